/*
 * Reads and writes the TEXTS file. ReadTextsFile has ReadKeyValueFile split the file into lines,
 * hands each to ReadRole, which maps the key to a role index, rejects unknown, size and repeated
 * roles, converts UTF-8 into the code page and checks the length, and then it gathers every
 * missing required role into one error. FormatTextsFile writes the reverse: every value converted
 * to UTF-8, quoted and escaped, so that ReadTextsFile reads the same bytes back.
 */
#include "tools/keva/commands/texts.h"

#include <optional>
#include <vector>

#include "platform/exceptions.h"
#include "platform/short_string.h"
#include "platform/text_codec.h"
#include "tools/keva/cli.h"
#include "tools/keva/commands/key_value_file.h"
#include "tools/keva/core/codepage.h"

namespace keva {

namespace {

// A linear search; the index found is the role's position in kConfigTextRoles, which is also its
// slot in ConfigTexts.
std::optional<int> RoleIndex(const std::string& name) {
    for (size_t i = 0; i < kConfigTextRoles.size(); ++i)
        if (name == kConfigTextRoles[i].name) return static_cast<int>(i);
    return std::nullopt;
}

void ReadRole(const KeyValueLine& line, bool utf8,
              std::array<std::optional<std::string>, kConfigTextCount>& texts) {
    const std::string& name = line.key;
    const std::optional<int> index = RoleIndex(name);
    if (!index) throw Exception("unknown role \"" + name + "\"");
    // Roles from kFilledInByKeva onward are the two sizes, which keva build writes itself.
    if (*index >= kFilledInByKeva)
        throw Exception("\"" + name + "\" is filled in by keva build and cannot be given");
    if (texts[*index]) throw Exception("\"" + name + "\" is given twice");
    std::string value = line.value;
    // A file that is not UTF-8 keeps its bytes as they stand, already in the code page.
    if (utf8) value = Utf8ToAnsi(value);
    // Measured after conversion, in code page bytes, since that is the length that is stored.
    if (value.size() > kMaxShortString)
        throw Exception("the text of \"" + name + "\" is " + std::to_string(value.size()) +
                        " bytes long; at most " + std::to_string(kMaxShortString) + " fit");
    texts[*index] = std::move(value);
}

}  // namespace

ConfigTexts ReadTextsFile(const std::string& path) {
    const KeyValueFile file = ReadKeyValueFile(path, "texts file", "role");
    std::array<std::optional<std::string>, kConfigTextCount> texts;
    for (const KeyValueLine& line : file.lines) {
        try {
            ReadRole(line, file.utf8, texts);
        } catch (const Exception& error) {
            // Rethrown as LineError so that the message names the file and the line at fault.
            throw LineError(path, line, error.Message());
        }
    }
    ConfigTexts result;
    std::vector<std::string> missing;
    for (int i = 0; i < kFilledInByKeva; ++i) {
        // Only "unused" may be absent; its slot, like any role not given, becomes "".
        if (!texts[i] && std::string(kConfigTextRoles[i].name) != "unused")
            missing.push_back(std::string("\"") + kConfigTextRoles[i].name + "\"");
        result[i] = texts[i].value_or("");
    }
    // One missing role gets a singular message; several are joined, e.g. cancel, welcome and
    // caption missing gives "the roles "cancel", "welcome" and "caption" are missing".
    if (missing.size() == 1) throw FileError(path, "the role " + missing[0] + " is missing");
    if (!missing.empty()) {
        std::string names = missing[0];
        for (size_t i = 1; i < missing.size(); ++i)
            names += (i + 1 == missing.size() ? " and " : ", ") + missing[i];
        throw FileError(path, "the roles " + names + " are missing");
    }
    return result;
}

std::string FormatTextsFile(const ConfigTexts& texts, const std::string& heading) {
    std::string file = "# " + heading + "\n";
    for (int i = 0; i < kFilledInByKeva; ++i) {
        std::string value;
        // Every escape written here is one the quoted form reads back, so a value holding line
        // breaks, tabs, quotes or backslashes stays on one line and survives a round trip.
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
        // The role name is padded with blanks to 12 columns so that the "=" signs line up.
        role.resize(12, ' ');
        file += role + " = \"" + value + "\"\n";
    }
    return file;
}

}  // namespace keva
