#pragma once
// Whole host files in and out, for the build side (pack and build).
#include <filesystem>
#include <optional>

#include "packer/encoders.h"

// Raises Exception naming the file when it cannot be read or is larger than
// 2147483647 bytes, the most a size field holds.
Bytes ReadWholeFile(const std::filesystem::path& path);

// Writes beside the target and renames over it, so that a failed write
// leaves an existing file as it was. Raises Exception naming the file.
void WriteFileReplacing(const std::filesystem::path& path, const Bytes& bytes,
                        std::optional<std::filesystem::perms> permissions = std::nullopt);
