#pragma once
// The payload a pre-setup program carries behind its own image, as the
// pre-setup reads it, keva inspects it and the packer writes it:
//
//   offset P:  one byte that is never read, then ten texts, each a length
//              byte and that many bytes (code page 1252);
//   then:      the archive (text 9 is its size in decimal), then the data
//              file (text 10);
//   then, unless built with --no-digest, a digest block of 44 bytes:
//              the SHA-256 of every byte from P to the block (the
//              configuration block, the archive and the data file); the
//              block's version (1) and its length (44), each 16 bits
//              little-endian; and the 8 bytes "KEVA-SHA". A reader finds it
//              by those last 12 bytes in front of the trailer; the copy
//              reads the exact sizes the texts give and never reaches it;
//   the end:   a 4-byte trailer: P div 10 as 16 bits little-endian, the
//              remainder, and the marker byte.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "platform/short_string.h"

namespace keva {

inline constexpr uint8_t kPayloadMarker = 222;  // the trailer's last byte
inline constexpr int32_t kTrailerSize = 4;

inline constexpr int32_t kDigestSize = 32;  // SHA-256
inline constexpr int32_t kDigestBlockSize = kDigestSize + 2 + 2 + 8;
inline constexpr uint16_t kDigestBlockVersion = 1;
inline constexpr std::array<uint8_t, 8> kDigestBlockMagic = {'K', 'E', 'V', 'A',
                                                             '-', 'S', 'H', 'A'};

inline constexpr int kConfigTextCount = 10;
// Texts 1 to 10 at 0 to 9.
using ConfigTexts = std::array<std::string, kConfigTextCount>;
inline constexpr int kArchiveSizeText = 9;    // the archive's size, a number
inline constexpr int kDataFileSizeText = 10;  // the data file's size, a number
// The skipped byte and ten texts of the longest length.
inline constexpr int32_t kMaxConfigBlockSize =
    1 + kConfigTextCount * (1 + static_cast<int32_t>(kMaxShortString));

// What each text is for, by role: the names a TEXTS file gives them.
struct ConfigTextRole {
    const char* name;
    const char* description;  // what the pre-setup does with the text
};
inline constexpr std::array<ConfigTextRole, kConfigTextCount> kConfigTextRoles = {{
    {"cancel", "caption of the Cancel button"},
    {"welcome", "the dialog's status line until OK is pressed"},
    {"no16bit", "message on a 16-bit system when the archive holds no kiv_s16.exe"},
    {"unused", "not used"},
    {"expandfailed", "message when the archive cannot be expanded"},
    {"preparing", "the status line while the files are copied and expanded"},
    {"startfailed",
     "message when the setup program cannot start; the error number follows "
     "directly, so end it with a blank"},
    {"caption", "caption of the dialog"},
    {"archivesize", "size of the archive in bytes"},
    {"datasize", "size of the data file in bytes"},
}};

// The configuration offset P the trailer bytes b0 b1 b2 give. Readers take
// any remainder byte, so 65535 * 10 + 255 is the farthest P a trailer
// reaches: a program in front of a payload is at most that long.
constexpr int32_t ConfigOffset(uint8_t b0, uint8_t b1, uint8_t b2) {
    return (int32_t{b0} + 256 * int32_t{b1}) * 10 + int32_t{b2};
}
inline constexpr int32_t kMaxConfigOffset = ConfigOffset(0xFF, 0xFF, 0xFF);  // 655,605

// The trailer for P (0 to kMaxConfigOffset). The canonical form is q = P div
// 10, r = P mod 10; past 655,359 the quotient no longer fits 16 bits and the
// remainder byte takes the rest.
constexpr std::array<uint8_t, kTrailerSize> MakeTrailer(int32_t configOffset) {
    const int32_t quotient = std::min(configOffset / 10, 65535);
    const int32_t remainder = configOffset - quotient * 10;
    return {static_cast<uint8_t>(quotient & 0xFF), static_cast<uint8_t>(quotient >> 8),
            static_cast<uint8_t>(remainder), kPayloadMarker};
}

}  // namespace keva
