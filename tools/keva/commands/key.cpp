/*
 * Finds the key for locked entries: a named key file comes first, then the first KEVA_KEY entry in
 * the environment, and otherwise there is no key. Either text goes through ParseKey, which strips
 * trailing line ends, blanks and tabs, converts the rest with StrToInt and refuses 0. Its
 * UsageError names only where the text came from.
 */
#include "tools/keva/commands/key.h"

#include <fstream>

#include "platform/environment.h"
#include "platform/text_codec.h"
#include "presetup/payload.h"
#include "tools/keva/cli.h"

namespace keva {

namespace {

// The "=" is part of the prefix, so a variable such as KEVA_KEYS does not match.
constexpr const char* KeyVariable = "KEVA_KEY=";
constexpr size_t MaxKeyFileSize = 256;

// The message names where the key came from but never quotes it.
int32_t ParseKey(std::string text, const std::string& origin) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '\t'))
        text.pop_back();
    int32_t key = 0;
    try {
        key = StrToInt(text);
    } catch (const EConvertError&) {
        throw UsageError(origin +
                         ": does not hold a key: a decimal signed 32-bit number is expected");
    }
    if (key == 0) throw UsageError(origin + ": holds 0, which means no key");
    return key;
}

}  // namespace

KeySource LoadKey(const std::string& keyFile) {
    if (!keyFile.empty()) {
        const std::string shown = ShownPath(keyFile);
        std::ifstream in(FsPath(keyFile), std::ios::binary);
        if (!in) throw UsageError(shown + ": the key file cannot be read");
        // A key is a dozen characters; a large file is not a key file.
        std::string text(MaxKeyFileSize + 1, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<size_t>(in.gcount()));
        if (text.size() > MaxKeyFileSize) throw UsageError(shown + ": too large to be a key file");
        return {ParseKey(text, shown), "the key file " + shown};
    }
    for (const std::string& entry : GetDOSEnvironment()) {
        if (!entry.starts_with(KeyVariable)) continue;
        const std::string value = entry.substr(std::string(KeyVariable).size());
        // An empty variable counts as unset.
        return value.empty() ? KeySource{} : KeySource{ParseKey(value, "KEVA_KEY"), "KEVA_KEY"};
    }
    return {};
}

}  // namespace keva
