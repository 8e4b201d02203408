#pragma once
// Inputs the benchmarks share.
#include <filesystem>

#include "packer/encoders.h"

namespace keva {

Bytes ReadWhole(const std::filesystem::path& path);
// Every .cpp and .h of the project, in path order: ordinary text.
Bytes ProjectSources();
// Compiled code: the running benchmark program, up to 4 MB.
Bytes CompiledCode();
// The independent tools' streams ($KEVA_TESTDATA or ../shared/testdata).
std::filesystem::path TestData();

}  // namespace keva
