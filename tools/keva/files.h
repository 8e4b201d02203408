#pragma once
// Host files in and out: whole files for the build side, standard input and
// output as "-", and the reason a platform error gives for one path.
#include <filesystem>
#include <optional>
#include <string>

#include "packer/encoders.h"
#include "platform/exceptions.h"

namespace keva {

// The name a file operand gives standard input or output.
inline constexpr const char* StandardStreamName = "-";

// The reason in a platform message about path ("Cannot open file PATH: why"
// gives "why"), or the whole message when it names no path.
std::string ReasonFor(const Exception& error, const std::string& path);

// Raises FileError when the file cannot be read or is larger than
// 2147483647 bytes, the most a size field holds.
Bytes ReadWholeFile(const std::filesystem::path& path);

// All of standard input; FileError "-" beyond 2147483647 bytes.
Bytes ReadStandardInput();

// Writes beside the target and renames over it, so that a failed write
// leaves an existing file as it was. Raises FileError.
void WriteFileReplacing(const std::filesystem::path& path, const Bytes& bytes,
                        std::optional<std::filesystem::perms> permissions = std::nullopt);

}  // namespace keva
