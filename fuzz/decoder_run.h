#pragma once
// The coder run that a decoder fuzz target sets up from its input. The first
// 4 bytes choose it: the bits of sizeMask the expanded size, bit 29 a
// negative size (when asked for), bit 30 a progress handler that aborts the
// input, bit 31 a scrambled entry; all 32 bits, mixed, give the key. The rest
// is the stored data. Output goes nowhere: only crashes, hangs and stray
// exceptions are findings.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/coder_io.h"
#include "platform/stream.h"

namespace keva {

template <typename Expander>
void FuzzDecoder(const uint8_t* data, size_t size, uint32_t sizeMask, bool negativeSizes,
                 Expander expand) {
    if (size < 4) return;
    const uint32_t choice =
        data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
    auto expandedSize = static_cast<int32_t>(choice & sizeMask);
    if (negativeSizes && ((choice >> 29) & 1)) expandedSize = -expandedSize;
    const bool abortInput = (choice >> 30) & 1;
    const bool scrambled = (choice >> 31) & 1;
    const auto key = static_cast<int32_t>(choice * 2654435761u);

    TMemoryStream source(std::vector<uint8_t>(data + 4, data + size));
    TNullStream destination;
    TShowProgressEvent progress;
    if (abortInput) progress = [](int32_t& percentageDone) { percentageDone = -1; };
    CoderRun run(source, destination, static_cast<int32_t>(size - 4), key, scrambled, progress);
    if (expand(run, expandedSize)) run.EndCoderRun();
}

}  // namespace keva
