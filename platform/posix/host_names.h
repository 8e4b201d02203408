#pragma once
// How DOS names and attributes map to the host's, for the POSIX files that
// create or find them.
#include <sys/stat.h>

#include <string>

#include "platform/ascii_case.h"

namespace keva {

namespace dos {

// A DOS read-only file is one that no one may write.
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

using keva::SameIgnoringAsciiCase;  // DOS names compare by ASCII case alone

// DOS runs programs by their extension: such files get execute bits.
inline bool RunsByExtension(const std::string& path) {
    if (path.size() < 4) return false;
    const std::string ext = path.substr(path.size() - 4);
    return SameIgnoringAsciiCase(ext, ".EXE") || SameIgnoringAsciiCase(ext, ".COM") ||
           SameIgnoringAsciiCase(ext, ".BAT");
}

// The name in the open directory that differs from name only in ASCII case
// (the first in byte order when there are several), or name itself.
std::string MatchCaseAt(int directory, const std::string& name);

}  // namespace dos

}  // namespace keva
