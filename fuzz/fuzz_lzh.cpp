// LZH expansion on arbitrary stored data, up to 128 KiB of output: enough
// for several tree rebuilds, small enough for many runs a second. Every bit
// sequence decodes, so nothing may be thrown.
#include "archive/decoders/lzh.h"
#include "decoder_run.h"

namespace keva {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzDecoder(data, size, 0x1FFFF, false, [](CoderRun& run, int32_t expandedSize) {
        ExpandLZH(run, expandedSize);
        return true;
    });
    return 0;
}

}  // namespace keva
