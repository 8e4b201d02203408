/*
 * Converts texts between the chosen single-byte code page and UTF-8. SetCodePage sets the
 * file-wide hostCodePage, which every conversion reads: when it is empty the built-in Windows-1252
 * path runs through ByteOf and Utf8FromAnsiName, otherwise the host's ConvertText does the work.
 * NextCodePoint is the UTF-8 decoder under IsValidUtf8, Utf8ToAnsi1252 and the messages that name
 * a character. The code page must be set before any conversion for the conversions to follow it.
 */
#include "tools/keva/core/codepage.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/ansi_text.h"
#include "platform/exceptions.h"
#include "platform/text_codec.h"

namespace keva {

namespace {

// The host's name of the chosen code page; empty for the built-in 1252.
std::string hostCodePage;

// Code points below 0x80 and from 0xA0 to 0xFF are the same number as the byte, e.g. U+00E9 gives
// 0xE9; only 0x80 to 0x9F differ, so just those 32 bytes are searched through AnsiNameCodePoint.
std::optional<uint8_t> ByteOf(char32_t codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<uint8_t>(codePoint);
    for (unsigned byte = 0x80; byte < 0xA0; ++byte)
        if (AnsiNameCodePoint(static_cast<uint8_t>(byte)) == codePoint)
            return static_cast<uint8_t>(byte);
    return std::nullopt;
}

}  // namespace

std::optional<char32_t> NextCodePoint(const std::string& text, size_t& position) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(position);
    size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    // The lead byte fixes the length: C3 A9 has C3 & E0 == C0, so length 2 and value 3, then (3 <<
    // 6) | (A9 & 3F) = 0xE9.
    if (lead < 0x80) {
        ++position;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        // A stray continuation byte or a lead from F8 up fails here, and position is left where it
        // was.
        return std::nullopt;
    }
    // A sequence cut off by the end of the text is rejected before any byte past the end is read.
    if (position + length > text.size()) return std::nullopt;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(position + i) & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (byte(position + i) & 0x3F);
    }
    // smallest rejects overlong forms, e.g. C0 80 decodes to 0, below 0x80; values above 0x10FFFF
    // and surrogates fail too.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    position += length;
    return value;
}

// The built-in conversion: throws at the first malformed byte or character without a form.
static std::string Utf8ToAnsi1252(const std::string& utf8);

void SetCodePage(const std::string& name) {
    const bool number = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
    // Only these four spellings select the built-in table; any other name goes to the host.
    if (name == "1252" || name == "CP1252" || name == "cp1252" || name == "WINDOWS-1252") {
        hostCodePage.clear();
        return;
    }
    // A plain number is given the "CP" prefix, e.g. "850" becomes "CP850".
    const std::string host = number ? "CP" + name : name;
    // An empty conversion probes whether the host knows the name; on failure hostCodePage keeps
    // its old value.
    if (!ConvertText("", host, "UTF-8")) throw Exception("the host knows no code page " + name);
    hostCodePage = host;
}

std::string CodePageName() { return hostCodePage.empty() ? "Windows-1252 (ANSI)" : hostCodePage; }

std::string AnsiToUtf8(const std::string& ansi) {
    // The built-in 1252 is the installer's own rule for names (stored_name.h).
    if (hostCodePage.empty()) return Utf8FromAnsiName(ansi);
    std::string out;
    out.reserve(ansi.size());
    // When a byte fails, the text converted before it is kept, U+FFFD is appended and conversion
    // resumes one byte later: failing at index 2 of four bytes gives the first two converted,
    // U+FFFD, then the last byte converted.
    for (std::string rest = ansi; !rest.empty();) {
        const auto converted = ConvertText(rest, hostCodePage, "UTF-8");
        if (!converted) throw Exception(hostCodePage + ": the host no longer converts it");
        out += converted->text;
        if (converted->failedAt == std::string::npos) break;
        AppendUtf8(out, 0xFFFD);
        rest.erase(0, converted->failedAt + 1);
    }
    return out;
}

std::string Utf8ToAnsi(const std::string& utf8) {
    // Malformed UTF-8 is named by the built-in path whatever the code page.
    if (!hostCodePage.empty() && IsValidUtf8(utf8)) {
        const auto converted = ConvertText(utf8, "UTF-8", hostCodePage);
        if (!converted) throw Exception(hostCodePage + ": the host no longer converts it");
        if (converted->failedAt == std::string::npos) return converted->text;
        size_t position = converted->failedAt;
        const size_t start = position;
        // The message quotes the character's UTF-8 bytes and its U+ value.
        const char32_t c = *NextCodePoint(utf8, position);
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
        throw Exception("the character " + utf8.substr(start, position - start) + " (" + code +
                        ") has no " + hostCodePage + " form");
    }
    return Utf8ToAnsi1252(utf8);
}

std::string AnsiNameToUtf8(const std::string& ansi) {
    constexpr char kSeparator = '\\';  // the byte 0x5C
    // When the separator byte alone converts to "\", the whole name is converted at once;
    // otherwise each part between 0x5C bytes is converted on its own and joined with "\".
    if (AnsiToUtf8(std::string(1, kSeparator)) == "\\") return AnsiToUtf8(ansi);
    std::string name;
    for (size_t start = 0;;) {
        const size_t end = ansi.find(kSeparator, start);
        name += AnsiToUtf8(ansi.substr(start, end - start));
        if (end == std::string::npos) return name;
        name += '\\';
        start = end + 1;
    }
}

std::string Utf8ToAnsiNamePart(const std::string& utf8) {
    std::string ansi = Utf8ToAnsi(utf8);
    // Most names hold no 0x5C byte at all and return here without a per-character scan.
    if (ansi.find('\\') == std::string::npos) return ansi;
    // Name the character that gives the byte.
    for (size_t position = 0; position < utf8.size();) {
        const size_t start = position;
        NextCodePoint(utf8, position);
        const std::string character = utf8.substr(start, position - start);
        if (Utf8ToAnsi(character).find('\\') != std::string::npos)
            throw Exception("the character " + character + " is the byte 0x5C in " +
                            CodePageName() + ", which separates folders in a stored name");
    }
    throw Exception("its form in " + CodePageName() +
                    " holds the byte 0x5C, which separates folders in a stored name");
}

static std::string Utf8ToAnsi1252(const std::string& utf8) {
    std::string out;
    size_t position = 0;
    while (position < utf8.size()) {
        const size_t start = position;
        const std::optional<char32_t> c = NextCodePoint(utf8, position);
        if (!c) {
            char where[64];
            // The position is 1-based: a bad first byte is reported as byte 1.
            std::snprintf(where, sizeof where, "invalid UTF-8 at byte %zu", start + 1);
            throw Exception(where);
        }
        const std::optional<uint8_t> b = ByteOf(*c);
        if (!b) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*c));
            throw Exception("the character " + utf8.substr(start, position - start) + " (" + code +
                            ") has no Windows-1252 (ANSI) form");
        }
        out += static_cast<char>(*b);
    }
    return out;
}

bool IsValidUtf8(const std::string& text) {
    size_t position = 0;
    while (position < text.size())
        if (!NextCodePoint(text, position)) return false;
    return true;
}

}  // namespace keva
