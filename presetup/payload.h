#pragma once
// The payload behind the program image: the trailer that locates the
// configuration block, the ten configuration texts and the two embedded
// files' position and sizes; and the choice of the temporary directory.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/payload_format.h"
#include "platform/short_string.h"

namespace keva {

struct PayloadConfiguration {
    std::array<std::string, kConfigTextCount> ConfigTexts;  // ConfigText 1..10 at 0..9
    int32_t EmbeddedStart = 0;
    int32_t ArchiveSize = 0;
    int32_t DataFileSize = 0;

    // ConfigText i, i from 1 to 10.
    const std::string& ConfigText(int i) const { return ConfigTexts.at(i - 1); }
};

// The temporary directory from the environment entries (NAME=value, in
// order): TMP when it names a directory, else TEMP when it does, else "c:\temp".
std::string FindTempDir(const std::vector<std::string>& environment);

// The program file ends its payload with a trailer that carries the marker.
bool HasPayloadTrailer(const std::string& programPath);

// Reads the trailer and the configuration block of the program file. False
// when there is no payload (wrong marker, or a file that cannot be read).
// A size text that is not a whole number raises EConvertError after the
// file is closed, with the texts, EmbeddedStart and the sizes parsed before
// it already set.
bool ReadPayloadConfiguration(const std::string& programPath, PayloadConfiguration& config);

// A signed 32-bit decimal: leading blanks, an optional sign, then digits to
// the end. Anything else raises EConvertError quoting the text.
int32_t StrToInt(const std::string& text);

}  // namespace keva
