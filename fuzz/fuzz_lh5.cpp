// LH5 expansion on arbitrary stored data. The first 4 bytes choose the run:
// bits 0..17 the expanded size (several blocks of real data, small enough
// for many runs a second), bit 29 a negative size, bit 30 a progress handler
// that aborts the input, bit 31 a scrambled entry; all 32 bits, mixed, give
// the key. Bad tables end in ELZHBadDecodeTable; anything else escaping,
// a crash, an out-of-bounds access or a hang is a finding.
#include <cstddef>
#include <cstdint>

#include "archive/coder_io.h"
#include "archive/decoders/lh5.h"
#include "archive/errors.h"
#include "platform/stream.h"

namespace {

// Takes every byte and keeps none.
class DiscardStream : public TStream {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t count) override { return count; }
    int32_t Seek(int32_t, SeekOrigin) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint32_t choice = data[0] | (data[1] << 8) | (data[2] << 16) |
                            (static_cast<uint32_t>(data[3]) << 24);
    auto expandedSize = static_cast<int32_t>(choice & 0x3FFFF);
    if ((choice >> 29) & 1) expandedSize = -expandedSize;
    const bool abortInput = (choice >> 30) & 1;
    const bool scrambled = (choice >> 31) & 1;
    const auto key = static_cast<int32_t>(choice * 2654435761u);

    TMemoryStream source(std::vector<uint8_t>(data + 4, data + size));
    DiscardStream destination;
    TShowProgressEvent progress;
    if (abortInput) progress = [](int32_t& percentageDone) { percentageDone = -1; };
    CoderRun run(source, destination, static_cast<int32_t>(size - 4), key, scrambled, progress);
    try {
        ExpandLH5(run, expandedSize);
    } catch (const ELZHBadDecodeTable&) {
        return 0;
    }
    run.EndCoderRun();
    return 0;
}
