#pragma once
// Host files in and out for the build side: whole files read, outputs the
// user named written.
#include <filesystem>
#include <string>

#include "packer/encoders.h"
#include "tools/keva/core/streams.h"

namespace keva {

// Raises FileError when the file cannot be read or is larger than
// 2147483647 bytes, the most a size field holds.
Bytes ReadWholeFile(const std::string& path);

// Writes a file the user named as an output, under TNamedOutput's rules: a
// fresh file renamed over a missing name or a regular file, so that a failed
// write leaves an existing file as it was; a device or FIFO written
// directly; anything else refused. mode: the permission bits of a new file.
// Raises FileError "PATH: cannot be written: why".
void WriteOutputFile(const std::string& path, const Bytes& bytes, uint32_t mode = 0666);

// Raises FileError naming input when it is the output: the same file (device
// and inode) or the same name.
void RefuseOutputAsInput(const std::string& input, const std::string& output);

}  // namespace keva
