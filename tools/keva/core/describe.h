#pragma once
// How archive fields read for people: method names, lock states, DOS dates,
// attribute letters, ratios and names safe to print on a terminal.
#include <cstdint>
#include <string>

namespace keva {

std::string MethodName(uint8_t method);             // "NON" ... "LH5", or "#n" for an unknown code
std::string LockName(int32_t lock);                 // "open", "locked" or "scrambled"
std::string AttributeLetters(uint16_t attributes);  // "rhsa", "-" for a bit not set
std::string DosDateText(uint32_t dateTime);         // "2000-05-14" (from the high word)
std::string DosTimeText(uint32_t dateTime);         // "00:00:00" (from the low word)
bool IsValidDosDate(uint32_t dateTime);             // a month 1 to 12 and a day that month has
bool IsValidDosTime(uint32_t dateTime);             // at most 23:59:58
std::string Hex32(uint32_t value);                  // "000BB7BD"
std::string HexBytes(const uint8_t* bytes, size_t count);  // "3D 4D 02 DE"

// Stored size as a percentage of the expanded size, "-" for an empty file.
std::string RatioText(int64_t original, int64_t stored);

// A text in the code page for the terminal: UTF-8, with control characters
// shown as \xHH so that a name in an archive cannot drive the terminal.
std::string Printable(const std::string& ansi);
// The same for a text already in UTF-8 (a host path, a message naming one).
std::string PrintableUtf8(const std::string& utf8);

// A stored name as the host writes paths, in UTF-8: "\" and "/" between
// folders become the host's separator ("/" on Linux, "\" on Windows), as
// extract writes them.
std::string HostName(const std::string& ansi);
// A stored name for people: its host form, printable.
std::string ShownName(const std::string& ansi);

}  // namespace keva
