#pragma once
// What the copy of the embedded files takes out of the program file: the
// data file's name and the block it copies by. The copy itself is the
// dialog's (TForm1::CopyEmbeddedFiles).
#include <cstdint>

namespace keva {

// The name the data file is copied under, beside the archive's entries.
inline constexpr const char* DataFileName = "zdata1.dsk";

inline constexpr int32_t CopyBlockSize = 2049;  // bytes per read and write, not 2048

}  // namespace keva
