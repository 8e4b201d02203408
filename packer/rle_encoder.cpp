#include "packer/encoders.h"
#include "packer/sliding_text.h"

namespace keva {

namespace {

constexpr uint8_t RunMarker = 148;
constexpr int32_t LongestRun = 255;  // a count byte holds at most 255
constexpr int32_t ShortestRun = 3;   // two equal bytes cost less as literals

}  // namespace

// Every run token is preceded by a literal of its byte, because the expander
// repeats the lead byte of the token before: after "b, 148, k" that is the
// marker itself, so a following run must open with a literal again.
void EncodeRLE(const ByteSource& source, const ByteSink& sink) {
    SlidingText text(source, 0);
    Bytes out;
    constexpr size_t FlushSize = 64 * 1024;  // coded bytes held before they go on
    int32_t i = 0;
    for (text.Reach(i, LongestRun); i < text.End(); text.Reach(i, LongestRun)) {
        if (out.size() >= FlushSize) {
            sink(out.data(), out.size());
            out.clear();
        }
        const uint8_t byte = text[i];
        if (byte == RunMarker) {
            // A data marker is always the escaped literal and never starts a run.
            out.push_back(RunMarker);
            out.push_back(0);
            ++i;
            continue;
        }
        int32_t run = 1;
        while (run < LongestRun && i + run < text.End() && text[i + run] == byte) ++run;
        out.push_back(byte);
        if (run >= ShortestRun) {
            out.push_back(RunMarker);
            out.push_back(static_cast<uint8_t>(run));
            i += run;
        } else {
            ++i;
        }
    }
    if (!out.empty()) sink(out.data(), out.size());
}

Bytes EncodeRLE(std::span<const uint8_t> data) {
    return EncodeWhole(
        data, [](const ByteSource& source, const ByteSink& sink) { EncodeRLE(source, sink); });
}

}  // namespace keva
