/*
 * Converts Windows-1252 bytes to UTF-8. AnsiCodePoint looks up only 0x80..0x9F in the table and
 * returns every other byte as its own code point, and AppendUtf8 encodes that code point in one to
 * four bytes. Utf8FromAnsi turns the five undefined bytes into U+FFFD. Utf8FromAnsiName keeps
 * those bytes' own values instead, so no byte of a name is lost.
 */
#include "platform/ansi_text.h"

#include <array>

namespace keva {

namespace {

// Windows-1252 0x80..0x9F; 0 where the code page defines nothing.
constexpr std::array<char32_t, 32> kAnsiHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

char32_t AnsiCodePoint(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? kAnsiHigh[byte - 0x80] : byte;
}

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        // Two bytes carry 11 bits: 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// AnsiCodePoint also returns 0 for byte 0, so byte 0 is tested first; only the table's gaps count
// as undefined.
bool AnsiDefines(unsigned char byte) { return byte == 0 || AnsiCodePoint(byte) != 0; }

std::string Utf8FromAnsi(const std::string& text) {
    std::string out;
    // Half again the input's size is only a first guess, since a high byte may take two or three
    // UTF-8 bytes.
    out.reserve(text.size() + text.size() / 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        AppendUtf8(out, AnsiDefines(byte) ? AnsiCodePoint(byte) : 0xFFFD);
    }
    return out;
}

char32_t AnsiNameCodePoint(unsigned char byte) {
    return AnsiDefines(byte) ? AnsiCodePoint(byte) : byte;
}

std::string Utf8FromAnsiName(const std::string& name) {
    std::string out;
    out.reserve(name.size() + name.size() / 2);
    for (const char c : name) AppendUtf8(out, AnsiNameCodePoint(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace keva
