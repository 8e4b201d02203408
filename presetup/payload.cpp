// The payload reader and the choice of the temporary directory.
#include "presetup/payload.h"

#include <memory>

#include "archive/payload_end.h"
#include "platform/ascii_case.h"
#include "platform/dos_files.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace keva {

namespace {

// One byte of the program file; a byte past its end reads as nothing.
bool ReadByte(TStream& file, uint8_t& byte) { return file.Read(&byte, 1) == 1; }

// A program file that cannot be opened counts as one without a payload.
std::unique_ptr<TFileStream> OpenProgram(const std::string& programPath) {
    try {
        return std::make_unique<TFileStream>(programPath, FileMode::fmOpenRead);
    } catch (const EFOpenError&) {
        return nullptr;
    }
}

// The trailer in front of the payload's end, when it carries the marker. A
// signed program's certificate table lies behind the trailer.
bool ReadTrailer(TStream& file, uint8_t (&trailer)[kTrailerSize]) {
    const int32_t end = PayloadEnd(file);
    if (end < kTrailerSize) return false;
    file.SetPosition(end - kTrailerSize);
    for (uint8_t& byte : trailer)
        if (!ReadByte(file, byte)) return false;
    return trailer[3] == kPayloadMarker;
}

}  // namespace

std::string FindTempDir(const std::vector<std::string>& environment) {
    std::string temp;
    std::string tmp;
    for (const std::string& entry : environment) {
        const std::string text = ShortString(entry);
        const std::string upper = UpperAscii(text);
        const size_t equals = text.find('=');
        const std::string value = equals == std::string::npos ? "" : text.substr(equals + 1);
        // The names are looked for anywhere in the entry: WINTMP= counts as TMP.
        if (upper.find("TMP=") != std::string::npos) tmp = value;
        if (upper.find("TEMP=") != std::string::npos) temp = value;
        if (upper.find("TMP =") != std::string::npos) tmp = value;
        if (upper.find("TEMP =") != std::string::npos) temp = value;
    }
    // Taken unchanged: a trailing backslash or a leading blank stays.
    if (IsDirectory(tmp)) return tmp;  // TMP wins when both qualify
    if (IsDirectory(temp)) return temp;
    return "c:\\temp";  // neither tested nor created
}

int32_t StrToInt(const std::string& text) {
    const auto fail = [&text]() -> int32_t {
        throw EConvertError("'" + text + "' is not a valid integer value");
    };
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return fail();
    // The magnitude is gathered in 64 bits and checked against the signed
    // 32-bit range, so no arithmetic overflows on the way.
    int64_t magnitude = 0;
    const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MAX};
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return fail();
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit) return fail();
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

bool HasPayloadTrailer(const std::string& programPath) {
    const std::unique_ptr<TFileStream> file = OpenProgram(programPath);
    uint8_t trailer[kTrailerSize] = {};
    return file && ReadTrailer(*file, trailer);
}

bool ReadPayloadConfiguration(const std::string& programPath, PayloadConfiguration& config) {
    {
        const std::unique_ptr<TFileStream> file = OpenProgram(programPath);
        if (!file) return false;
        uint8_t trailer[kTrailerSize] = {};
        if (!ReadTrailer(*file, trailer)) return false;

        // The byte at P is skipped; then ten length-prefixed texts. Past the
        // end of the file a length reads as 0 and a text stops short.
        file->SetPosition(ConfigOffset(trailer[0], trailer[1], trailer[2]) + 1);
        for (std::string& text : config.ConfigTexts) {
            text.clear();
            uint8_t length = 0;
            ReadByte(*file, length);
            uint8_t byte = 0;
            for (int n = 0; n < length && ReadByte(*file, byte); ++n)
                text.push_back(static_cast<char>(byte));
        }
        config.EmbeddedStart = file->Position();
    }
    config.ArchiveSize = StrToInt(config.ConfigText(kArchiveSizeText));
    config.DataFileSize = StrToInt(config.ConfigText(kDataFileSizeText));
    return true;
}

}  // namespace keva
