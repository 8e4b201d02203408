#include "packer/payload_appender.h"

#include <algorithm>

#include "platform/exceptions.h"

namespace keva {

std::array<uint8_t, 4> MakeTrailer(int32_t configOffset) {
    // The canonical form is q = P div 10, r = P mod 10; past 655,359 the
    // quotient no longer fits 16 bits and the remainder byte takes the rest.
    const int32_t quotient = std::min(configOffset / 10, 65535);
    const int32_t remainder = configOffset - quotient * 10;
    return {static_cast<uint8_t>(quotient & 0xFF), static_cast<uint8_t>(quotient >> 8),
            static_cast<uint8_t>(remainder), PayloadMarker};
}

Bytes AppendPayload(const Bytes& stub, ConfigTexts texts, const Bytes& archive, const Bytes& data) {
    // The trailer stores the offset as a 16-bit quotient by 10 and a remainder.
    if (stub.size() > static_cast<size_t>(MaxConfigOffset))
        throw Exception("The program is too large to carry a payload: " +
                        std::to_string(stub.size()) + " bytes, the trailer reaches at most " +
                        std::to_string(MaxConfigOffset));
    texts[8] = std::to_string(archive.size());
    texts[9] = std::to_string(data.size());
    Bytes out = stub;
    const auto configOffset = static_cast<int32_t>(out.size());
    out.push_back(0);  // the skipped byte
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].size() > 255)
            throw Exception("Configuration text " + std::to_string(i + 1) + " is longer than 255 bytes");
        out.push_back(static_cast<uint8_t>(texts[i].size()));
        out.insert(out.end(), texts[i].begin(), texts[i].end());
    }
    out.insert(out.end(), archive.begin(), archive.end());
    out.insert(out.end(), data.begin(), data.end());
    const auto trailer = MakeTrailer(configOffset);
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

}  // namespace keva
