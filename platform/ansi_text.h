#pragma once
// The legacy texts are Windows-1252 ("ANSI") bytes; the host's window system
// and terminals take UTF-8.
#include <string>

namespace keva {

// Whether Windows-1252 gives the byte a character (five bytes it leaves out).
bool AnsiDefines(unsigned char byte);

// The text in UTF-8; a byte without a character becomes U+FFFD.
std::string Utf8FromAnsi(const std::string& text);

}  // namespace keva
