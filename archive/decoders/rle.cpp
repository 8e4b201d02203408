#include "archive/decoders/rle.h"

#include <cstdint>

namespace keva {

namespace {

// The marker that opens a run token; after it comes the count byte.
constexpr uint8_t RunMarker = 148;

}  // namespace

void ExpandRLE(CoderRun& run) {
    // A count repeats the lead byte of the token before, whatever it was.
    uint8_t previousLead = 0;
    for (;;) {
        const uint8_t lead = run.ReadInputByte();
        if (run.InputEnded()) return;
        if (lead != RunMarker) {
            run.WriteOutputByte(lead);
        } else {
            // At the end of the input the count reads as 0: a literal marker.
            const uint8_t count = run.ReadInputByte();
            if (count == 0) {
                run.WriteOutputByte(RunMarker);
            } else {
                run.WriteOutputRun(previousLead, count - 1);
            }
        }
        previousLead = lead;
    }
}

}  // namespace keva
