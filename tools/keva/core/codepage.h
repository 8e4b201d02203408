#pragma once
// Archive names and configuration texts are single bytes in a Windows code
// page, 1252 unless --codepage names another; the terminal, JSON and host
// file names are UTF-8. The code page is chosen once, from the command line,
// and every conversion follows it.
#include <cstddef>
#include <optional>
#include <string>

namespace keva {

// "1252" (the default, built in), a number N for the host's "CPN", or any
// encoding name the host knows. Exception when the host knows it not.
void SetCodePage(const std::string& name);
// How messages name it: "Windows-1252 (ANSI)", "CP850", ...
std::string CodePageName();

// Never fails. Under 1252 every byte has a form (the five bytes it leaves
// undefined become the C1 controls of the same value), so nothing is lost;
// under another code page a byte without a form becomes U+FFFD.
std::string AnsiToUtf8(const std::string& ansi);

// Throws Exception naming the first character that has no form in the code
// page, or the first byte that is not valid UTF-8.
std::string Utf8ToAnsi(const std::string& utf8);

// Stored names have the byte 0x5C between their folders whatever the code
// page. A name in UTF-8 with "\" there: converted whole where the code
// page's byte 0x5C is "\" itself (a character of several bytes stays
// whole), else part by part between the 0x5C bytes.
std::string AnsiNameToUtf8(const std::string& ansi);

// One part of a stored name (between two "\") in the code page. Throws as
// Utf8ToAnsi does, and also when a character would give the byte 0x5C, which
// would then read as a separator.
std::string Utf8ToAnsiNamePart(const std::string& utf8);

bool IsValidUtf8(const std::string& text);

// Decodes the character at position; nullopt for a malformed, overlong or
// surrogate sequence. Advances position past the character.
std::optional<char32_t> NextCodePoint(const std::string& text, size_t& position);

}  // namespace keva
