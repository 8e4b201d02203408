// Encodings through the system's code pages ("CP850" is code page 850,
// "UTF-8" 65001, "ISO-8859-1" 28591, "WINDOWS-1252" 1252).
#include "platform/text_codec.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "platform/ascii_case.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_api.h"

namespace keva {

namespace {

std::optional<UINT> CodePageOf(std::string name) {
    // Maps a charset name to a Windows code page, case aside, or nullopt for a name of no known
    // shape. Whether the page is installed is not checked here: ConvertText asks IsValidCodePage.
    name = UpperAscii(name);  // not toupper: the locale would decide
    if (name == "UTF-8" || name == "UTF8") return CP_UTF8;
    // Reads decimal digits from position from to the end of the name. "CP850" gives 850, but "CP",
    // "CP85x" and "CP0" give nullopt, because no digit was read, a byte was left over, or the
    // value is zero.
    const auto number = [&](size_t from, UINT offset) -> std::optional<UINT> {
        char* end = nullptr;
        const unsigned long value = std::strtoul(name.c_str() + from, &end, 10);
        if (end == name.c_str() + from || *end != '\0' || value == 0) return std::nullopt;
        return static_cast<UINT>(value) + offset;
    };
    if (name.starts_with("CP")) return number(2, 0);
    if (name.starts_with("WINDOWS-")) return number(8, 0);
    // ISO-8859 parts sit at 28590 plus the part's number, so "ISO-8859-2" gives 28592.
    if (name.starts_with("ISO-8859-")) return number(9, 28590);
    return std::nullopt;
}

// The whole text in the target code page; nullopt when a character has no form.
std::optional<std::string> Convert(const std::string& text, UINT from, UINT to) {
    // An empty text converts to empty at once, since the system calls fail on a length of zero.
    if (text.empty()) return std::string();
    const int length = static_cast<int>(text.size());
    // The first call, with no buffer, measures the UTF-16 length. MB_ERR_INVALID_CHARS makes a
    // sequence that is invalid in the source page fail instead of being replaced.
    const int wide =
        ::MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (wide <= 0) return std::nullopt;
    std::wstring middle(static_cast<size_t>(wide), L'\0');
    ::MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), length, middle.data(), wide);
    BOOL defaulted = FALSE;
    // UTF-8 has a form for everything and takes no "default used" flag.
    BOOL* lossy = to == CP_UTF8 ? nullptr : &defaulted;
    // WC_NO_BEST_FIT_CHARS stops a lookalike, such as a plain letter for an accented one, from
    // being put in its place. A character without an exact byte then sets defaulted.
    const DWORD flags = to == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int n = ::WideCharToMultiByte(to, flags, middle.data(), wide, nullptr, 0, nullptr, lossy);
    // Checked after both the measuring call and the writing call, since either may report a
    // default character.
    if (n <= 0 || defaulted) return std::nullopt;
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(to, flags, middle.data(), wide, out.data(), n, nullptr, lossy);
    if (defaulted) return std::nullopt;
    return out;
}

}  // namespace

std::optional<ConvertedText> ConvertText(const std::string& text, const std::string& from,
                                         const std::string& to) {
    const auto source = CodePageOf(from);
    const auto target = CodePageOf(to);
    if (!source || !target || !::IsValidCodePage(*source) || !::IsValidCodePage(*target))
        return std::nullopt;
    ConvertedText result;
    if (auto whole = Convert(text, *source, *target)) {
        result.text = std::move(*whole);
        return result;
    }
    // The longest beginning that converts: the byte after it has no form.
    size_t good = text.size();
    while (good > 0 && !Convert(text.substr(0, good), *source, *target)) --good;
    // good may be 0 when even the first byte fails. The empty beginning then converts to "".
    result.text = Convert(text.substr(0, good), *source, *target).value_or(std::string());
    result.failedAt = good;
    return result;
}

std::optional<std::string> HostNameProblem(const std::string& utf8) {
    // Checks run in order, so the first reason that applies is the one returned, as words that
    // follow the name in a message.
    if (utf8.empty()) return "is empty";
    if (utf8 == "." || utf8 == "..") return "is \"" + utf8 + "\", not a file name";
    if (utf8.find_first_of("/\\") != std::string::npos) return "holds a separator inside one name";
    if (utf8.find('\0') != std::string::npos) return "holds a NUL byte";
    if (utf8.find(':') != std::string::npos) return "holds a \":\" (a drive or a stream)";
    // Refuses control bytes below 0x20 and the reserved characters. Bytes of 0x80 and above, which
    // are parts of UTF-8 characters, pass.
    for (const char c : utf8)
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string_view("<>\"|?*").find(c) != std::string_view::npos)
            return "holds a character Windows file names cannot hold";
    // utf8 is known to be non-empty here, so back() is defined.
    if (utf8.back() == '.' || utf8.back() == ' ')
        return "ends in a dot or blank, which Windows drops";
    return std::nullopt;
}

}  // namespace keva
