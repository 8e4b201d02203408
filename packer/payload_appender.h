#pragma once
// Appends a payload to a pre-setup executable: the configuration block (one
// skipped byte, ten length-prefixed texts), the archive, the data file and
// the 4-byte trailer that locates the block.
#include <array>
#include <cstdint>
#include <string>

#include "packer/encoders.h"

namespace keva {

// The trailer holds the offset as a 16-bit quotient by 10 and a remainder
// byte; readers accept any remainder byte, so 65535 * 10 + 255 is the limit.
inline constexpr int32_t MaxConfigOffset = 65535 * 10 + 255;  // 655,605
inline constexpr uint8_t PayloadMarker = 222;

// Texts 1..10 by their index 0..9; texts 9 and 10 (the sizes) are filled in.
using ConfigTexts = std::array<std::string, 10>;

// stub + payload. Throws Exception when the stub is too large for the
// trailer (its size must not exceed MaxConfigOffset) or a text is longer
// than 255 bytes.
Bytes AppendPayload(const Bytes& stub, ConfigTexts texts, const Bytes& archive, const Bytes& data);

std::array<uint8_t, 4> MakeTrailer(int32_t configOffset);

}  // namespace keva
