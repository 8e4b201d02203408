#pragma once
// How DOS names map to host names, for the POSIX files that create or find them.
#include <string>

#include "platform/ascii_case.h"

namespace keva {

namespace dos {

using keva::SameIgnoringAsciiCase;  // DOS names compare by ASCII case alone

// DOS runs programs by their extension: such files get execute bits.
inline bool RunsByExtension(const std::string& path) {
    if (path.size() < 4) return false;
    const std::string ext = path.substr(path.size() - 4);
    return SameIgnoringAsciiCase(ext, ".EXE") || SameIgnoringAsciiCase(ext, ".COM") ||
           SameIgnoringAsciiCase(ext, ".BAT");
}

}  // namespace dos

}  // namespace keva
