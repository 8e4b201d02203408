/*
 * Builds an installer by copying the stub and appending the payload at its end. The pieces go in
 * this order: the configuration block, the archive, the data file, an optional SHA-256 digest
 * block, and the trailer that locates the block. The two size texts are filled in before anything
 * is written.
 */
#include "packer/payload_appender.h"

#include "archive/payload_digest.h"
#include "packer/errors.h"
#include "platform/short_string.h"

namespace keva {

Bytes AppendPayload(const Bytes& stub, ConfigTexts texts, const Bytes& archive, const Bytes& data,
                    PayloadDigest digest) {
    // The trailer stores the offset as a 16-bit quotient by 10 and a remainder.
    if (stub.size() > static_cast<size_t>(kMaxConfigOffset))
        throw EPackError(
            "The program is too large to carry a payload: " + std::to_string(stub.size()) +
            " bytes, the trailer reaches at most " + std::to_string(kMaxConfigOffset));
    // The constants count texts from 1. Whatever the caller put in these two slots is overwritten,
    // so the sizes match the bytes appended below.
    texts[kArchiveSizeText - 1] = std::to_string(archive.size());
    texts[kDataFileSizeText - 1] = std::to_string(data.size());
    Bytes out = stub;
    // The block starts where the stub ends; the check above keeps this offset within
    // kMaxConfigOffset.
    const auto configOffset = static_cast<int32_t>(out.size());
    out.push_back(0);  // the skipped byte
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].size() > kMaxShortString)
            throw EPackError("Configuration text " + std::to_string(i + 1) + " is longer than " +
                             std::to_string(kMaxShortString) + " bytes");
        // Each text is one length byte followed by its bytes.
        out.push_back(static_cast<uint8_t>(texts[i].size()));
        out.insert(out.end(), texts[i].begin(), texts[i].end());
    }
    out.insert(out.end(), archive.begin(), archive.end());
    out.insert(out.end(), data.begin(), data.end());
    if (digest == PayloadDigest::Written) {
        Sha256 sha;
        // The digest covers everything from the skipped byte through the data file, but not the
        // stub or the trailer.
        sha.Update(out.data() + configOffset, out.size() - static_cast<size_t>(configOffset));
        const auto block = MakeDigestBlock(sha.Finish());
        out.insert(out.end(), block.begin(), block.end());
    }
    // The trailer goes last so that a reader can find it from the file's end.
    const auto trailer = MakeTrailer(configOffset);
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

}  // namespace keva
