/*
 * Builds and checks the digest block that sits right before the payload trailer and holds the
 * SHA-256 of the bytes from the trailer's ConfigOffset up to the block. CheckPayloadDigest finds
 * the trailer through PayloadEnd and has FindDigestBlock check the block's fixed fields. It then
 * hashes the range in pieces with DigestOfRange. Every read moves the stream's position.
 */
#include "archive/payload_digest.h"

#include <algorithm>
#include <vector>

#include "archive/payload_end.h"

namespace keva {

namespace {

// The block holds the digest first, then the version and the block length as two little-endian
// bytes each, then the magic. Any bytes not written stay zero.
constexpr int32_t kVersionField = kDigestSize;
constexpr int32_t kLengthField = kDigestSize + 2;
constexpr int32_t kMagicField = kDigestSize + 4;
constexpr int32_t kDigestPiece = 1 << 20;  // bytes read at a time

}  // namespace

std::array<uint8_t, kDigestBlockSize> MakeDigestBlock(const Sha256Digest& digest) {
    std::array<uint8_t, kDigestBlockSize> block{};
    std::copy(digest.begin(), digest.end(), block.begin());
    block[kVersionField] = kDigestBlockVersion & 0xFF;
    block[kVersionField + 1] = kDigestBlockVersion >> 8;
    block[kLengthField] = kDigestBlockSize & 0xFF;
    block[kLengthField + 1] = kDigestBlockSize >> 8;
    std::copy(kDigestBlockMagic.begin(), kDigestBlockMagic.end(), block.begin() + kMagicField);
    return block;
}

std::optional<DigestBlock> FindDigestBlock(TStream& file, int32_t trailerOffset) {
    // The block ends exactly where the trailer starts.
    const int32_t offset = trailerOffset - kDigestBlockSize;
    if (offset < 0) return std::nullopt;
    std::array<uint8_t, kDigestBlockSize> block{};
    file.SetPosition(offset);
    if (file.Read(block.data(), kDigestBlockSize) != kDigestBlockSize) return std::nullopt;
    // A later version may add fields in front: it keeps the magic, its
    // length and a larger version number, which this reader does not know.
    const bool known =
        std::equal(kDigestBlockMagic.begin(), kDigestBlockMagic.end(),
                   block.begin() + kMagicField) &&
        (block[kVersionField] | block[kVersionField + 1] << 8) == kDigestBlockVersion &&
        (block[kLengthField] | block[kLengthField + 1] << 8) == kDigestBlockSize;
    // Any mismatch, a larger version included, yields no block, and CheckPayloadDigest then
    // returns its result without a state set from a digest.
    if (!known) return std::nullopt;
    DigestBlock found;
    found.offset = offset;
    std::copy_n(block.begin(), kDigestSize, found.digest.begin());
    return found;
}

std::optional<Sha256Digest> DigestOfRange(TStream& file, int32_t from, int32_t to,
                                          const DigestProgress& progress) {
    Sha256 sha;
    // The buffer holds at least one byte, so it exists even for an empty range. A 2.5 MiB range is
    // read as pieces of 1, 1 and 0.5 MiB, with progress called after each.
    std::vector<uint8_t> piece(static_cast<size_t>(std::min(kDigestPiece, std::max(to - from, 1))));
    file.SetPosition(from);
    // When to is equal to or below from, the loop is skipped and the result is the digest of no
    // bytes.
    for (int32_t left = to - from; left > 0;) {
        const int32_t wanted = std::min(left, static_cast<int32_t>(piece.size()));
        // A stream that ends early gives no digest rather than the digest of fewer bytes.
        if (file.Read(piece.data(), wanted) != wanted) return std::nullopt;
        sha.Update(piece.data(), static_cast<size_t>(wanted));
        left -= wanted;
        if (progress) progress();
    }
    return sha.Finish();
}

DigestCheck CheckPayloadDigest(TStream& file, const DigestProgress& progress) {
    DigestCheck check;
    const int32_t trailerOffset = PayloadEnd(file) - kTrailerSize;
    if (trailerOffset < 0) return check;
    std::array<uint8_t, kTrailerSize> trailer{};
    file.SetPosition(trailerOffset);
    // The fourth trailer byte must be the marker, and the first three give the offset where the
    // hashed range starts.
    if (file.Read(trailer.data(), kTrailerSize) != kTrailerSize || trailer[3] != kPayloadMarker)
        return check;
    const auto block = FindDigestBlock(file, trailerOffset);
    if (!block) return check;
    check.block = *block;
    check.configOffset = ConfigOffset(trailer[0], trailer[1], trailer[2]);
    // A damaged trailer may point behind the block: nothing then matches.
    const auto computed = check.configOffset <= block->offset
                              ? DigestOfRange(file, check.configOffset, block->offset, progress)
                              : std::nullopt;
    if (computed) check.computed = *computed;
    // A failed read or an offset past the block counts as Differs, unlike a missing block.
    check.state =
        computed && *computed == block->digest ? DigestState::Matches : DigestState::Differs;
    return check;
}

}  // namespace keva
