#pragma once
// The payload's digest: the block in front of the trailer that carries the
// SHA-256 of the payload (archive/payload_format.h), written by keva build
// and checked by the installer before it copies anything, by its --check
// and by keva.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "archive/payload_format.h"
#include "archive/sha256.h"
#include "platform/stream.h"

namespace keva {

// The block that carries digest.
std::array<uint8_t, kDigestBlockSize> MakeDigestBlock(const Sha256Digest& digest);

struct DigestBlock {
    int32_t offset = 0;  // where the block begins: where the digested bytes end
    Sha256Digest digest{};
};

// The digest block that ends at trailerOffset, when one is there.
std::optional<DigestBlock> FindDigestBlock(TStream& file, int32_t trailerOffset);

// Called after each piece of the bytes digested, so that a window stays alive.
using DigestProgress = std::function<void()>;

// The SHA-256 of the file's bytes from `from` to `to`; nothing when the
// file holds fewer.
std::optional<Sha256Digest> DigestOfRange(TStream& file, int32_t from, int32_t to,
                                          const DigestProgress& progress = {});

enum class DigestState : uint8_t {
    Absent,   // no digest block: built with --no-digest or by an earlier keva
    Matches,  // the payload is as it was built
    Differs,  // the payload was changed or damaged after it was built
};

struct DigestCheck {
    DigestState state = DigestState::Absent;
    DigestBlock block;         // when present
    Sha256Digest computed{};   // the payload's own digest, when present
    int32_t configOffset = 0;  // where the digested bytes begin
};

// Checks the digest of a file whose payload ends in a trailer (a certificate
// table behind the payload is passed over): Absent when there is no trailer
// or no digest block.
DigestCheck CheckPayloadDigest(TStream& file, const DigestProgress& progress = {});

// What a mismatch means, for the messages that report it.
inline constexpr const char* kDigestDiffersText =
    "the payload's SHA-256 digest does not match the one it was built with: the installer "
    "is damaged";

}  // namespace keva
