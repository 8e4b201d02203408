#include "platform/win32/wide_path.h"

#include <array>

#include "platform/ansi_text.h"

namespace keva {

namespace {

constexpr unsigned char kEscape = 0x81;

// The 1252 byte of a character, or -1 when it has none. The escape byte's own
// character has none: it always begins an escape.
int ByteOf(char32_t code) {
    static const std::array<char32_t, 256> table = [] {
        std::array<char32_t, 256> codes{};
        for (int b = 0; b < 256; ++b) codes[b] = AnsiNameCodePoint(static_cast<unsigned char>(b));
        return codes;
    }();
    if (code < 0x80) return static_cast<int>(code);
    if (code == kEscape) return -1;
    for (int b = 0x80; b < 256; ++b)
        if (table[b] == code) return b;
    return -1;
}

// The UTF-8 character at text[at], its length in bytes; 0 when it is not a
// well-formed one (overlong forms and values beyond U+10FFFF refused).
// Surrogate values are taken: a Windows name may hold a lone one.
size_t ReadUtf8(const std::string& text, size_t at, char32_t& code) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    if (at >= text.size()) return 0;
    const unsigned char lead = byte(at);
    size_t length = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    return code < least || code > 0x10FFFF ? 0 : length;
}

void AppendUtf16(std::wstring& out, char32_t code) {
    if (code < 0x10000) {
        out += static_cast<wchar_t>(code);
    } else {
        code -= 0x10000;
        out += static_cast<wchar_t>(0xD800 | (code >> 10));
        out += static_cast<wchar_t>(0xDC00 | (code & 0x3FF));
    }
}

}  // namespace

std::wstring WidePath(const std::string& legacy) {
    std::wstring wide;
    wide.reserve(legacy.size());
    for (size_t i = 0; i < legacy.size() && legacy[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(legacy[i]);
        char32_t code = 0;
        if (byte == kEscape) {
            if (const size_t length = ReadUtf8(legacy, i + 1, code)) {
                AppendUtf16(wide, code);
                i += length;
                continue;
            }
        }
        wide += static_cast<wchar_t>(AnsiNameCodePoint(byte));
    }
    return wide;
}

std::string LegacyPath(const std::wstring& wide) {
    std::string legacy;
    legacy.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t code = static_cast<uint16_t>(wide[i]);
        // A surrogate pair is one character; a lone surrogate stays itself.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] < 0xE000)
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint16_t>(wide[++i]) - 0xDC00);
        const int byte = ByteOf(code);
        if (byte >= 0) {
            legacy += static_cast<char>(byte);
        } else {
            legacy += static_cast<char>(kEscape);
            AppendUtf8(legacy, code);
        }
    }
    return legacy;
}

}  // namespace keva
