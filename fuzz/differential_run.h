#pragma once
// Runs the product's expander and the reference expander of one method on
// the same input and stops the fuzzer at the first difference in anything a
// caller can observe (see tests/support/expander_comparison.h).
//
// The first 4 bytes choose the run as for the single-decoder targets (the
// bits of sizeMask the expanded size, bit 29 a negative size when asked for,
// bit 30 an abort, bit 31 a scrambled entry, all 32 bits the key); besides,
// bits 20..23 choose at which progress event (1..16) the abort comes, and
// bits 24..28 how many bytes the source delivers per read, so that blocks
// end at every place of the stream. The rest is the stored data.
#include <cstdio>
#include <cstdlib>

#include "tests/support/expander_comparison.h"

namespace keva {

inline void ReportDifference(const ExpanderOutcome& ours, const ExpanderOutcome& ref) {
    auto line = [](const char* who, const ExpanderOutcome& o) {
        std::fprintf(stderr,
                     "%s: %zu bytes out, %zu writes, %zu requests, %zu events, "
                     "position %d, checksum %u, error '%s'\n",
                     who, o.output.size(), o.writes.size(), o.requests.size(), o.events.size(),
                     o.sourcePosition, o.checksum, o.error.c_str());
    };
    line("product  ", ours);
    line("reference", ref);
    size_t i = 0;
    while (i < ours.output.size() && i < ref.output.size() && ours.output[i] == ref.output[i]) ++i;
    std::fprintf(stderr, "first differing output byte: %zu\n", i);
    std::abort();
}

template <typename Product, typename Reference>
void CompareExpanders(const uint8_t* data, size_t size, uint32_t sizeMask, bool negativeSizes,
                      Product product, Reference reference) {
    if (size < 4) return;
    const uint32_t choice =
        data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
    RunShape shape;
    shape.expandedSize = static_cast<int32_t>(choice & sizeMask);
    if (negativeSizes && ((choice >> 29) & 1)) shape.expandedSize = -shape.expandedSize;
    if ((choice >> 30) & 1) shape.abortAt = static_cast<int32_t>((choice >> 20) & 15) + 1;
    const uint32_t chunk = (choice >> 24) & 31;
    if (chunk != 0) shape.chunk = static_cast<int32_t>(chunk < 16 ? chunk : (chunk - 15) * 509);
    shape.scrambled = (choice >> 31) & 1;
    shape.key = static_cast<int32_t>(choice * 2654435761u);

    const std::vector<uint8_t> stored(data + 4, data + size);
    const ExpanderOutcome ours = RunExpander(stored, shape, product);
    const ExpanderOutcome ref = RunExpander(stored, shape, reference);
    if (!(ours == ref)) ReportDifference(ours, ref);
}

}  // namespace keva
