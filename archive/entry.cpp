#include "archive/entry.h"

#include <cassert>

#include "archive/coder_io.h"
#include "archive/errors.h"
#include "archive/key_scramble.h"

namespace keva {

namespace {

using Decoder = void (*)(CoderRun& run, int32_t expandedSize);

// The built-in decoder of a MethodCode; none for stored and custom entries.
Decoder DecoderFor(uint8_t code) {
    const Method* method = FindMethod(code);
    return method != nullptr ? method->decode : nullptr;
}

// Every built-in decoder holds at most 16 bits it has not yet used, so a
// sound stream is never read more than two bytes past its end.
constexpr int32_t kMostReadPastEnd = 2;

}  // namespace

uint32_t DecodeEntry(TStream& dest, TStream& source, int32_t storedSize, int32_t expandedSize,
                     uint8_t method, bool scrambled, const EntrySettings& settings) {
    const Decoder decoder = DecoderFor(method);
    assert(decoder != nullptr && "DecodeEntry is called for methods with a built-in decoder");
    CoderRun run(
        source, dest, storedSize, settings.Key, scrambled,
        settings.OnShowProgress != nullptr ? *settings.OnShowProgress : TShowProgressEvent{});
    if (settings.BoundByInput) run.BoundByInput(MostOutputOf(method, storedSize), kMostReadPastEnd);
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
            computed = DecodeEntry(dest, source, storedSize, expandedSize, method,
                                   IsScrambled(method, lock), settings);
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
