#pragma once
// Appends a payload to a pre-setup executable: the configuration block (one
// skipped byte, ten length-prefixed texts), the archive, the data file and
// the 4-byte trailer that locates the block; and in front of the trailer,
// unless left out, the block with the payload's SHA-256.
#include "archive/payload_format.h"
#include "packer/encoders.h"

namespace keva {

enum class PayloadDigest : uint8_t { Written, Omitted };

// stub + payload, texts 9 and 10 (the sizes) filled in. Throws EPackError
// when the stub is too large for the trailer (its size must not exceed
// kMaxConfigOffset) or a text is longer than kMaxShortString bytes.
Bytes AppendPayload(const Bytes& stub, ConfigTexts texts, const Bytes& archive, const Bytes& data,
                    PayloadDigest digest = PayloadDigest::Written);

}  // namespace keva
