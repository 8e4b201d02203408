// LH5: the product's expander against the plain reference expander, on
// arbitrary stored data up to 256 KiB of output; any observable difference
// is a finding.
#include "archive/decoders/lh5.h"
#include "differential_run.h"
#include "tests/support/reference_decoders.h"

namespace keva {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CompareExpanders(data, size, 0x3FFFF, true, ExpandLH5, reference::ExpandLH5);
    return 0;
}

}  // namespace keva
