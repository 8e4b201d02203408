/*
 * Turns raw archive fields into text for listings and messages: method codes, lock values, DOS
 * attribute bits, packed DOS dates and times, hex dumps, ratios and stored names. Names go through
 * the code page conversions (AnsiToUtf8, AnsiNameToUtf8) first and then through PrintableUtf8,
 * which escapes control characters before anything reaches the terminal. The validity checks are
 * separate from the formatters, which print whatever numbers the bits hold.
 */
#include "tools/keva/core/describe.h"

#include <cstdio>

#include "archive/methods.h"
#include "platform/dos_files.h"
#include "platform/output_host.h"
#include "tools/keva/core/codepage.h"

namespace keva {

std::string MethodName(uint8_t method) {
    if (const Method* known = FindMethod(method)) return known->id;
    // A code FindMethod does not know is shown by number, e.g. 7 becomes "#7".
    return "#" + std::to_string(method);
}

std::string LockName(int32_t lock) {
    // Zero and negative values read as open, 2 as scrambled and any other positive value as
    // locked.
    if (lock <= 0) return "open";
    return lock == 2 ? "scrambled" : "locked";
}

std::string AttributeLetters(uint16_t attributes) {
    std::string letters = "----";
    if (attributes & dos::faReadOnly) letters[0] = 'r';
    if (attributes & dos::faHidden) letters[1] = 'h';
    if (attributes & dos::faSysFile) letters[2] = 's';
    if (attributes & dos::faArchive) letters[3] = 'a';
    return letters;
}

std::string DosDateText(uint32_t dateTime) {
    // The date is the high word: bits 15 to 9 hold the years since 1980, bits 8 to 5 the month,
    // bits 4 to 0 the day; 0x28AE gives 20, 5 and 14, i.e. 2000-05-14.
    const uint32_t date = dateTime >> 16;
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", 1980 + (date >> 9), (date >> 5) & 15,
                  date & 31);
    return text;
}

std::string DosTimeText(uint32_t dateTime) {
    const uint32_t time = dateTime & 0xFFFF;
    char text[16];
    // Hours take 5 bits, minutes 6 bits, and seconds are stored halved in 5 bits, so a stored 29
    // shows as 58.
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", time >> 11, (time >> 5) & 63,
                  (time & 31) * 2);
    return text;
}

bool IsValidDosDate(uint32_t dateTime) {
    const uint32_t date = dateTime >> 16;
    const uint32_t year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
    if (month < 1 || month > 12 || day < 1) return false;
    constexpr uint32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: 2000 is a leap year and 2100 is not, so 29 February passes only in the
    // first.
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool IsValidDosTime(uint32_t dateTime) {
    const uint32_t time = dateTime & 0xFFFF;
    // A seconds field of at most 29 means at most 58 seconds.
    return (time >> 11) <= 23 && ((time >> 5) & 63) <= 59 && (time & 31) <= 29;
}

std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        if (i > 0) text += ' ';
        text += hex;
    }
    return text;
}

std::string RatioText(int64_t original, int64_t stored) {
    // An empty file has no ratio; otherwise, e.g., original 200 and stored 50 give "25.0%".
    if (original <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%",
                  100.0 * static_cast<double>(stored) / static_cast<double>(original));
    return text;
}

std::string Printable(const std::string& ansi) {
    // Converted whole: a code page may use more than one byte per character.
    return PrintableUtf8(AnsiToUtf8(ansi));
}

std::string HostName(const std::string& ansi) {
    // Converted before the other separators are found: some code pages put
    // "/" on another byte.
    std::string name = AnsiNameToUtf8(ansi);
    // The name is in UTF-8 by now, so both "\" and "/" become the host's separator.
    for (char& c : name)
        if (c == '\\' || c == '/') c = output_host::kSeparator;
    return name;
}

std::string ShownName(const std::string& ansi) { return PrintableUtf8(HostName(ansi)); }

std::string PrintableUtf8(const std::string& utf8) {
    // The C0 controls, DEL and the C1 controls (U+0080 to U+009F, two bytes
    // in UTF-8) escaped by their value.
    std::string shown;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<uint8_t>(utf8[i]);
        // U+0080 to U+009F are encoded as C2 80 to C2 9F; the escape shows the second byte, which
        // equals the code point, so C2 85 prints as \x85, and i skips past it.
        const bool c1 = byte == 0xC2 && i + 1 < utf8.size() &&
                        static_cast<uint8_t>(utf8[i + 1]) >= 0x80 &&
                        static_cast<uint8_t>(utf8[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1) {
            const unsigned value = c1 ? static_cast<uint8_t>(utf8[++i]) : byte;
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", value);
            shown += escaped;
        } else {
            shown += utf8[i];
        }
    }
    return shown;
}

}  // namespace keva
