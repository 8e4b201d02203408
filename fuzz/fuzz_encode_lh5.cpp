// The LH5 encoder, every level, against the expanders: what it codes must
// expand to its input through the product's expander and through the
// reference one. Byte 0 chooses the level; byte 1 whether the rest is
// repeated, and how often (192 and up: 2 to 64 copies, each with one byte
// changed, so that matches reach across blocks and stretches and still
// break); byte 2 how many bytes the encoder's source hands over per read.
// The input is coded whole and cut into pieces (of 4 to 64 KB, by byte 0's
// upper values) on one thread and on three: the cut stream must expand too,
// and be the same whatever the threads.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "archive/coder_io.h"
#include "archive/decoders/lh5.h"
#include "packer/lh5_pieces.h"
#include "platform/stream.h"
#include "tests/support/reference_decoders.h"

namespace keva {

namespace {

// What one run codes at most: three times over, under the sanitizers, in
// a few seconds whatever the data. The least-cost levels (7 to 9) spend
// about 50 times as much per byte there on repeated text: 256 KB of it at
// level 9 took 13 s, past the run's time limit.
constexpr size_t MaxInput = 256 * 1024;
constexpr size_t MaxLeastCostInput = 16 * 1024;

Bytes Input(const uint8_t* data, size_t size, size_t most) {
    const Bytes part(data + 3, data + size);
    const size_t asked = data[1] < 192 ? 1 : data[1] - 190;
    const size_t copies = std::min<size_t>(asked, part.empty() ? 1 : most / part.size());
    Bytes input;
    for (size_t copy = 0; copy < copies; ++copy) {
        input.insert(input.end(), part.begin(), part.end());
        if (!part.empty() && copy > 0) input[input.size() - 1 - copy % part.size()] ^= 0x5A;
    }
    return input;
}

// Coded with pieces of pieceSize on `jobs` threads.
Bytes Encode(const Bytes& input, int level, size_t readSize, size_t pieceSize, int jobs) {
    size_t read = 0;
    const ByteSource source = [&](uint8_t* buffer, size_t count) {
        const size_t n = std::min({count, readSize, input.size() - read});
        std::copy_n(input.begin() + static_cast<ptrdiff_t>(read), n, buffer);
        read += n;
        return n;
    };
    Bytes stored;
    EncodeLH5InPieces(
        source,
        [&](const uint8_t* bytes, size_t count) {
            stored.insert(stored.end(), bytes, bytes + count);
        },
        level, jobs, pieceSize);
    return stored;
}

template <typename Expander>
Bytes Expand(const Bytes& stored, int32_t size, Expander expand) {
    TMemoryStream source(stored);
    TMemoryStream sink;
    CoderRun run(source, sink, static_cast<int32_t>(stored.size()), 0, false, nullptr);
    expand(run, size);
    run.EndCoderRun();
    return sink.Bytes();
}

void Check(const Bytes& input, const Bytes& output, int level, const char* expander) {
    if (output == input) return;
    std::fprintf(stderr, "level %d: %s gave %zu bytes for an input of %zu\n", level, expander,
                 output.size(), input.size());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int level = MinLH5Level + data[0] % (MaxLH5Level - MinLH5Level + 1);
    const size_t readSize = data[2] == 0 ? SIZE_MAX : data[2];
    const Bytes input = Input(data, size, level < 7 ? MaxInput : MaxLeastCostInput);
    const size_t pieceSize = size_t{4096} << (data[0] / 9 % 5);
    const auto n = static_cast<int32_t>(input.size());
    for (const size_t piece : {LH5PieceSize, pieceSize}) {
        const Bytes stored = Encode(input, level, readSize, piece, 1);
        Check(input, Expand(stored, n, ExpandLH5), level, "the expander");
        Check(input, Expand(stored, n, reference::ExpandLH5), level, "the reference expander");
        if (piece != LH5PieceSize && Encode(input, level, readSize, piece, 3) != stored) {
            std::fprintf(stderr, "level %d: three threads coded another stream\n", level);
            std::abort();
        }
    }
    return 0;
}

}  // namespace keva
