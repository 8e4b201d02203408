#include "packer/encoders.h"

namespace {

constexpr uint8_t RunMarker = 148;
constexpr size_t LongestRun = 255;  // a count byte holds at most 255
constexpr size_t ShortestRun = 3;   // two equal bytes cost less as literals

}  // namespace

// Every run token is preceded by a literal of its byte, because the expander
// repeats the lead byte of the token before: after "b, 148, k" that is the
// marker itself, so a following run must open with a literal again.
Bytes EncodeRLE(std::span<const uint8_t> data) {
    Bytes out;
    out.reserve(data.size() + data.size() / 8 + 16);
    size_t i = 0;
    while (i < data.size()) {
        const uint8_t byte = data[i];
        if (byte == RunMarker) {
            // A data marker is always the escaped literal and never starts a run.
            out.push_back(RunMarker);
            out.push_back(0);
            ++i;
            continue;
        }
        size_t run = 1;
        while (run < LongestRun && i + run < data.size() && data[i + run] == byte) ++run;
        out.push_back(byte);
        if (run >= ShortestRun) {
            out.push_back(RunMarker);
            out.push_back(static_cast<uint8_t>(run));
            i += run;
        } else {
            ++i;
        }
    }
    return out;
}
