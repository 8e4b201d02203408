#pragma once
// How DOS names map to host names, for the POSIX files that create or find them.
#include <string>

namespace keva {

namespace dos {

// ASCII letters only: DOS folds no other byte, whatever the host locale says.
inline char FoldAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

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
