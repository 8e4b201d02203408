// LH5 expansion on arbitrary stored data, up to 256 KiB of output (several
// blocks of real data), negative sizes included. Bad tables end in
// ELZHBadDecodeTable; anything else escaping is a finding.
#include "archive/decoders/lh5.h"
#include "archive/errors.h"
#include "decoder_run.h"

namespace keva {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzDecoder(data, size, 0x3FFFF, true, [](CoderRun& run, int32_t expandedSize) {
        try {
            ExpandLH5(run, expandedSize);
        } catch (const ELZHBadDecodeTable&) {
            return false;
        }
        return true;
    });
    return 0;
}

}  // namespace keva
