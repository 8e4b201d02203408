// RLE expansion inside a coder run over arbitrary stored bytes; the first
// byte chooses a key scramble (bit 0) and an abort at the second progress
// event (bit 1). What comes out must survive the writer's encoder and the
// expander again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/coder_io.h"
#include "archive/decoders/rle.h"
#include "packer/encoders.h"
#include "platform/stream.h"

namespace keva {

namespace {

std::vector<uint8_t> Expand(const std::vector<uint8_t>& stored, bool scrambled, bool abortInput,
                            uint32_t& checksum) {
    TMemoryStream source(stored);
    TMemoryStream sink;
    int events = 0;
    TShowProgressEvent progress;
    if (abortInput)
        progress = [&events](int32_t& percent) {
            if (++events == 2) percent = -1;
        };
    CoderRun run(source, sink, static_cast<int32_t>(stored.size()), 0x5A0000C3, scrambled,
                 progress);
    ExpandRLE(run);
    checksum = run.EndCoderRun();
    return sink.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::vector<uint8_t> stored(data + 1, data + size);
    uint32_t checksum = 0;
    const std::vector<uint8_t> expanded = Expand(stored, data[0] & 1, data[0] & 2, checksum);

    uint32_t sum = 0;
    for (const uint8_t b : expanded) sum += b;
    if (sum != checksum) abort();

    uint32_t again = 0;
    if (Expand(EncodeRLE(expanded), false, false, again) != expanded) abort();
    return 0;
}

}  // namespace keva
