#pragma once
// The legacy string: a length byte, then the text. Names, paths and texts
// that travel in one are bounded by it; where a rule joins strings into one,
// what passes its end is lost.
#include <cstddef>
#include <string>

namespace keva {

inline constexpr size_t kMaxShortString = 255;  // a length byte's reach

// The text as a legacy string holds it: cut after kMaxShortString bytes.
inline std::string ShortString(const std::string& text) { return text.substr(0, kMaxShortString); }

}  // namespace keva
