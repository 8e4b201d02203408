/*
 * Reads a texts file of "role = value" lines into ConfigTexts and writes one back out.
 * ReadTextsFile loads the whole file, drops a UTF-8 byte order mark, and converts values to ANSI
 * only when the whole content is valid UTF-8. It skips blank and '#' lines and hands each other
 * line to ReadLine, whose errors are prefixed with path and line number. Roles below
 * kFilledInByKeva, other than "unused", must each appear once. FormatTextsFile writes the same
 * layout with the escapes Unquote reverses.
 */
#include "tools/keva/texts.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/exceptions.h"
#include "platform/short_string.h"
#include "platform/text_codec.h"
#include "tools/keva/cli.h"
#include "tools/keva/codepage.h"

namespace keva {

namespace {

constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

// Trims only spaces and tabs; an all-blank text gives "". For example, " a b\t" gives "a b".
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Unquote(const std::string& quoted) {
    std::string text;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] != '\\') {
            if (quoted[i] == '"') throw Exception("a double quote inside the value needs a \\");
            text += quoted[i];
            continue;
        }
        // A backslash just before the closing quote would escape it. For example, `"a\"` has its
        // backslash at i=2, and 2+2 >= 4, so it throws.
        if (i + 2 >= quoted.size()) throw Exception("a \\ ends the value");
        switch (quoted[++i]) {
            case '"':
                text += '"';
                break;
            case '\\':
                text += '\\';
                break;
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            case 't':
                text += '\t';
                break;
            default:
                throw Exception(std::string("unknown escape \\") + quoted[i]);
        }
    }
    return text;
}

// Quoted values keep their inner spaces. An unquoted value is the trimmed text as it stands; a
// lone `"` has size 1 and reaches the missing-quote error.
std::string ValueOf(const std::string& raw) {
    const std::string value = Trim(raw);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return Unquote(value);
    if (!value.empty() && value.front() == '"')
        throw Exception("the closing double quote is missing");
    return value;
}

// An exact, case-sensitive match against each role name in turn.
std::optional<int> RoleIndex(const std::string& name) {
    for (size_t i = 0; i < kConfigTextRoles.size(); ++i)
        if (name == kConfigTextRoles[i].name) return static_cast<int>(i);
    return std::nullopt;
}

void ReadLine(const std::string& line, bool utf8,
              std::array<std::optional<std::string>, kConfigTextCount>& texts) {
    // Splits at the first '=', so the value may itself contain '='.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) throw Exception("\"role = value\" expected");
    const std::string name = Trim(line.substr(0, equals));
    const std::optional<int> index = RoleIndex(name);
    if (!index) throw Exception("unknown role \"" + name + "\"");
    // The role, keva-filled and duplicate checks come before the value is parsed, so those errors
    // win over a bad value.
    if (*index >= kFilledInByKeva)
        throw Exception("\"" + name + "\" is filled in by keva build and cannot be given");
    if (texts[*index]) throw Exception("\"" + name + "\" is given twice");
    std::string value = ValueOf(line.substr(equals + 1));
    if (utf8) value = Utf8ToAnsi(value);
    // The limit counts bytes after conversion to ANSI.
    if (value.size() > kMaxShortString)
        throw Exception("the text of \"" + name + "\" is " + std::to_string(value.size()) +
                        " bytes long; at most " + std::to_string(kMaxShortString) + " fit");
    texts[*index] = std::move(value);
}

}  // namespace

ConfigTexts ReadTextsFile(const std::string& path) {
    std::ifstream in(FsPath(path), std::ios::binary);
    if (!in) throw FileError(path, "the texts file cannot be read");
    std::ostringstream whole;
    whole << in.rdbuf();
    std::string content = whole.str();
    if (content.starts_with(Utf8ByteOrderMark)) content.erase(0, Utf8ByteOrderMark.size());
    // One decision for the whole file: any invalid sequence means every value is taken as already
    // ANSI.
    const bool utf8 = IsValidUtf8(content);

    std::array<std::optional<std::string>, kConfigTextCount> texts;
    std::istringstream lines(content);
    std::string line;
    // number counts skipped lines too, so the reported number matches the line in the file.
    for (int number = 1; std::getline(lines, line); ++number) {
        // Drops the '\r' of a CRLF line ending.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        try {
            // Passes the untrimmed line; ReadLine trims the name and value itself.
            ReadLine(line, utf8, texts);
        } catch (const Exception& error) {
            throw Exception(path + ":" + std::to_string(number) + ": " + error.Message());
        }
    }
    ConfigTexts result;
    std::vector<std::string> missing;
    // Roles from kFilledInByKeva on are left at their defaults in result.
    for (int i = 0; i < kFilledInByKeva; ++i) {
        if (!texts[i] && std::string(kConfigTextRoles[i].name) != "unused")
            missing.push_back(std::string("\"") + kConfigTextRoles[i].name + "\"");
        result[i] = texts[i].value_or("");
    }
    if (missing.size() == 1) throw FileError(path, "the role " + missing[0] + " is missing");
    if (!missing.empty()) {
        std::string names = missing[0];
        // Missing a, b and c give `"a", "b" and "c"`: ", " goes before every name but the last,
        // which gets " and ".
        for (size_t i = 1; i < missing.size(); ++i)
            names += (i + 1 == missing.size() ? " and " : ", ") + missing[i];
        throw FileError(path, "the roles " + names + " are missing");
    }
    return result;
}

// Writes ANSI texts as UTF-8 with the same escapes Unquote decodes; the '#' heading is skipped on
// reading.
std::string FormatTextsFile(const ConfigTexts& texts, const std::string& heading) {
    std::string file = "# " + heading + "\n";
    for (int i = 0; i < kFilledInByKeva; ++i) {
        std::string value;
        for (const char c : AnsiToUtf8(texts[i])) {
            switch (c) {
                case '"':
                    value += "\\\"";
                    break;
                case '\\':
                    value += "\\\\";
                    break;
                case '\n':
                    value += "\\n";
                    break;
                case '\r':
                    value += "\\r";
                    break;
                case '\t':
                    value += "\\t";
                    break;
                default:
                    value += c;
            }
        }
        std::string role = kConfigTextRoles[i].name;
        // Resizes the name to 12 characters so the '=' signs line up.
        role.resize(12, ' ');
        file += role + " = \"" + value + "\"\n";
    }
    return file;
}

}  // namespace keva
