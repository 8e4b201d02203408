#include "archive/entry.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "archive/decoders/lh5.h"
#include "archive/decoders/lzh.h"
#include "archive/decoders/rle.h"
#include "archive/errors.h"

namespace keva {

namespace {

using Decoder = void (*)(CoderRun& run, int32_t expandedSize);

// Run-length streams end with their input, so the expanded size is not used.
void DecodeRLE(CoderRun& run, int32_t) { ExpandRLE(run); }

// The built-in decoder of each MethodCode; none for stored and custom entries.
constexpr std::array<Decoder, 5> Decoders = {nullptr, DecodeRLE, ExpandLZH, nullptr, ExpandLH5};

Decoder DecoderFor(uint8_t method) { return method < Decoders.size() ? Decoders[method] : nullptr; }

// Every built-in decoder holds at most 16 bits it has not yet used, so a
// sound stream is never read more than two bytes past its end.
constexpr int32_t MostReadPastEnd = 2;

}  // namespace

int64_t MostOutputOf(uint8_t method, int32_t storedSize) {
    const int64_t stored = std::max(storedSize, 0);
    switch (method) {
        case mcStored:
            return stored;
        case mcRLE:
            // A marker and a count give at most 254 copies: 127 per byte.
            return 127 * stored;
        case mcLZH:
            // A match gives at most 60 bytes for at least 10 bits (a 1-bit
            // symbol and a 9-bit offset), a literal 1 byte for 1 bit.
            return 48 * stored;
        case mcLH5:
            // A block's codes can take no bits at all, but each block spends
            // at least its 16-bit size field and holds at most 65536 symbols
            // of at most 256 bytes.
            return (stored + 1) / 2 * 65536 * 256;
        default:
            return -1;
    }
}

uint32_t DecodeEntry(TStream& dest, TStream& source, int32_t storedSize, int32_t expandedSize,
                     uint8_t method, bool scrambled, const EntrySettings& settings) {
    const Decoder decoder = DecoderFor(method);
    if (decoder == nullptr) throw std::logic_error("DecodeEntry: no built-in decoder for method");
    CoderRun run(source, dest, storedSize, settings.Key, scrambled,
                 settings.OnShowProgress != nullptr ? *settings.OnShowProgress
                                                    : TShowProgressEvent{});
    if (settings.BoundByInput) run.BoundByInput(MostOutputOf(method, storedSize), MostReadPastEnd);
    decoder(run, expandedSize);
    return run.EndCoderRun();
}

void ExpandEntry(TStream& dest, TStream& source, int32_t storedSize, int32_t expandedSize,
                 int32_t expectedChecksum, uint8_t method, const std::string& methodID,
                 int32_t lock, const EntrySettings& settings) {
    const bool locked = lock > 0;
    if (method != mcStored && locked && settings.Key == 0) throw EInvalidKey(messages::InvalidKey);

    if (method == mcStored) {
        // Copied as it stands: no lock, checksum, unscramble or progress.
        if (storedSize > 0) dest.CopyFrom(source, storedSize);
        return;
    }

    uint32_t computed = 0;
    bool expanded = true;
    if (DecoderFor(method) != nullptr) {
        try {
            computed = DecodeEntry(dest, source, storedSize, expandedSize, method, lock == 2, settings);
        } catch (const ELZHBadDecodeTable&) {
            // With a lock, a refused table most likely means a wrong key.
            if (locked) throw EInvalidKey(messages::InvalidKey);
            throw;
        }
    } else if (method == mcCustom && settings.OnExpand != nullptr && *settings.OnExpand) {
        int32_t checksum = 0;
        (*settings.OnExpand)(dest, source, storedSize, expandedSize, methodID, checksum);
        computed = static_cast<uint32_t>(checksum);
    } else {
        expanded = false;  // nothing can read this entry's data
    }

    const uint32_t expected = static_cast<uint32_t>(expectedChecksum);
    if (computed != expected) {
        if (!locked) throw EBadChecksum(messages::BadChecksum);
        if (computed + static_cast<uint32_t>(settings.Key) != expected)
            throw EInvalidKey(messages::InvalidKey);
    }
    // Data that nothing read must not be taken for the next entry's header.
    if (!expanded && storedSize > 0) source.Seek(storedSize, SeekOrigin::Current);
}

}  // namespace keva
