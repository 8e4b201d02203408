/*
 * Reads the whole file, drops a UTF-8 byte order mark, notes whether the rest is valid UTF-8, and
 * splits it into lines. Each line that is neither blank nor a comment is cut at its first "=":
 * Trim gives the key and ValueOf the value, with Unquote handling a quoted value. Any Exception
 * raised for a line is rethrown through LineError with the file and the line number.
 */
#include "tools/keva/commands/key_value_file.h"

#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/text_codec.h"
#include "tools/keva/cli.h"
#include "tools/keva/core/codepage.h"

namespace keva {

namespace {

constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    // Only blanks and tabs are trimmed; a text made of nothing else gives "".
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
        // A backslash just before the closing quote has nothing to escape: in "a\" (4 bytes), i is
        // 2, and i + 2 reaches 4.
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

std::string ValueOf(const std::string& raw) {
    const std::string value = Trim(raw);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return Unquote(value);
    // A lone ", or an opening quote with no closing one such as "abc, lands here.
    if (!value.empty() && value.front() == '"')
        throw Exception("the closing double quote is missing");
    return value;
}

}  // namespace

Exception LineError(const std::string& path, const KeyValueLine& line, const std::string& message) {
    return Exception(path + ":" + std::to_string(line.number) + ": " + message);
}

KeyValueFile ReadKeyValueFile(const std::string& path, const std::string& what,
                              const std::string& keyName) {
    std::ifstream in(FsPath(path), std::ios::binary);
    if (!in) throw FileError(path, "the " + what + " cannot be read");
    std::ostringstream whole;
    whole << in.rdbuf();
    std::string content = whole.str();
    if (content.starts_with(Utf8ByteOrderMark)) content.erase(0, Utf8ByteOrderMark.size());

    KeyValueFile file;
    file.utf8 = IsValidUtf8(content);
    std::istringstream lines(content);
    std::string text;
    // number counts every line, skipped ones too, so messages point at the right line of the file.
    for (int number = 1; std::getline(lines, text); ++number) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const std::string trimmed = Trim(text);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        KeyValueLine line{number, "", ""};
        try {
            // The line is cut at the first "=", so "a = b = c" gives key "a" and value "b = c". An
            // empty key is kept as "".
            const size_t equals = text.find('=');
            if (equals == std::string::npos)
                throw Exception("\"" + keyName + " = value\" expected");
            line.key = Trim(text.substr(0, equals));
            line.value = ValueOf(text.substr(equals + 1));
        } catch (const Exception& error) {
            throw LineError(path, line, error.Message());
        }
        file.lines.push_back(std::move(line));
    }
    return file;
}

}  // namespace keva
