/*
 * Replaces a Windows stub's own version information and icon with the author's. When neither path
 * is given, the stub comes back untouched and unchecked. Otherwise the stub must have PE headers.
 * The version information file is read into checked key and value pairs in UTF-8, and the icon
 * file is read whole. Both go to ReplaceResources as one replacement. Any packer error is thrown
 * again as a FileError that names the file at fault: the version file, the icon or the stub.
 */
#include "tools/keva/commands/author_resources.h"

#include <algorithm>
#include <iterator>

#include "archive/pe_headers.h"
#include "packer/errors.h"
#include "packer/pe_resources.h"
#include "tools/keva/cli.h"
#include "tools/keva/commands/files.h"
#include "tools/keva/commands/key_value_file.h"
#include "tools/keva/core/codepage.h"

namespace keva {

namespace {

std::string KnownKeys() {
    std::string keys;
    // Joins the keys with ", " and no leading separator, so keys A and B give "A, B".
    for (const char* key : kVersionInfoKeys) keys += (keys.empty() ? "" : ", ") + std::string(key);
    return keys;
}

std::vector<std::pair<std::string, std::string>> ReadVersionInfo(const std::string& path) {
    const KeyValueFile file = ReadKeyValueFile(path, "version information", "key");
    std::vector<std::pair<std::string, std::string>> strings;
    for (const KeyValueLine& line : file.lines) {
        if (std::find(std::begin(kVersionInfoKeys), std::end(kVersionInfoKeys), line.key) ==
            std::end(kVersionInfoKeys))
            throw LineError(path, line,
                            "unknown key \"" + line.key + "\"; the keys are " + KnownKeys());
        const auto given = [&](const auto& string) { return string.first == line.key; };
        // A key already taken is refused, so each key appears at most once in the result.
        if (std::any_of(strings.begin(), strings.end(), given))
            throw LineError(path, line, "\"" + line.key + "\" is given twice");
        // A file that is not UTF-8 is converted from the single-byte code page, so every value
        // handed on is UTF-8.
        strings.emplace_back(line.key, file.utf8 ? line.value : AnsiToUtf8(line.value));
    }
    // A file with no key lines is refused rather than giving an empty resource.
    if (strings.empty())
        throw FileError(path, "gives no version information; its keys are " + KnownKeys());
    return strings;
}

}  // namespace

std::string VersionInfoHelp() {
    return "Version information file (--version-info, Windows): \"key = value\" lines as in the "
           "texts file, each key at most once: " +
           KnownKeys() +
           ". FileVersion and ProductVersion begin with 1 to 4 numbers, such as 1.2.3; Windows "
           "shows the file version from them.";
}

Bytes WithAuthorResources(const Bytes& stub, const std::string& stubPath,
                          const std::string& versionInfoPath, const std::string& iconPath) {
    // With neither option given, even a Linux stub passes, since the PE check below is skipped.
    if (versionInfoPath.empty() && iconPath.empty()) return stub;
    TMemoryStream file(stub);
    if (!ReadPeHeaders(file))
        throw FileError(stubPath,
                        "is not a Windows program: --version-info and --icon set the version "
                        "information and icon Windows shows for an installer, and only a Windows "
                        "pre-setup program carries them");
    // The version and icon parts are filled only for the paths given.
    ResourceReplacement replacement;
    if (!versionInfoPath.empty()) {
        const auto strings = ReadVersionInfo(versionInfoPath);
        try {
            replacement.version = VersionResource(strings);
        } catch (const EPackError& error) {
            throw FileError(versionInfoPath, error.Message());
        }
    }
    if (!iconPath.empty()) {
        const Bytes ico = ReadWholeFile(iconPath);
        try {
            replacement.icon = ReadIconFile(ico);
        } catch (const EPackError& error) {
            throw FileError(iconPath, error.Message());
        }
    }
    try {
        return ReplaceResources(stub, replacement);
    } catch (const EPackError& error) {
        throw FileError(stubPath, "its resources cannot be rewritten: " + error.Message());
    }
}

}  // namespace keva
