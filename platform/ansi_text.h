#pragma once
// The legacy texts are Windows-1252 ("ANSI") bytes; the host's window system
// and terminals take UTF-8.
#include <string>

namespace keva {

// Whether Windows-1252 gives the byte a character (five bytes it leaves out).
bool AnsiDefines(unsigned char byte);

// The byte's character in Windows-1252; 0 for the five it leaves out.
char32_t AnsiCodePoint(unsigned char byte);

// The character appended in UTF-8.
void AppendUtf8(std::string& out, char32_t code);

// The text in UTF-8; a byte without a character becomes U+FFFD.
std::string Utf8FromAnsi(const std::string& text);

// The character a byte of a name stands for: its Windows-1252 character, and
// for the five bytes the code page leaves out the C1 control of the same
// value, as Windows reads them, so that every name converts and back.
char32_t AnsiNameCodePoint(unsigned char byte);

// The name in UTF-8, byte by byte as AnsiNameCodePoint reads it.
std::string Utf8FromAnsiName(const std::string& name);

}  // namespace keva
