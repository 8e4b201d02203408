#pragma once
// Host files in and out: whole files for the build side, standard input and
// output as "-", and the reason a platform error gives for one path.
#include <filesystem>
#include <string>

#include "packer/encoders.h"
#include "platform/exceptions.h"

namespace keva {

// The name a file operand gives standard input or output.
inline constexpr const char* StandardStreamName = "-";

// The reason in a platform message about path ("Cannot open file PATH: why"
// gives "why"), or the whole message when it names no path.
std::string ReasonFor(const Exception& error, const std::string& path);

// Why a file is too large to be read whole.
inline constexpr const char* TooLargeFile =
    "larger than 2147483647 bytes, the most an archive field holds";

// Raises FileError when the file cannot be read or is larger than
// 2147483647 bytes, the most a size field holds.
Bytes ReadWholeFile(const std::string& path);

// All of standard input; FileError "-" beyond 2147483647 bytes.
Bytes ReadStandardInput();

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
