// The coder run's bulk calls that the LH5 expansion uses: they must do
// exactly what the same number of single-byte calls would do.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "archive/coder_io.h"
#include "tests/support/test_streams.h"

namespace keva {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
    return bytes;
}

TEST(CoderRunBulk, WriteOutputBytesFlushesWhereSingleWritesWould) {
    // 8190 single bytes, then 10 in one call: one 8192-byte write when the
    // 8193rd byte arrives, the rest at the end, as with single writes.
    const Bytes data = Pattern(8200);
    for (const bool bulk : {false, true}) {
        SCOPED_TRACE(bulk);
        TMemoryStream source;
        RecordingStream sink;
        CoderRun run(source, sink, 0, 0, false, nullptr);
        for (size_t i = 0; i < 8190; ++i) run.WriteOutputByte(data[i]);
        if (bulk)
            run.WriteOutputBytes(data.data() + 8190, 10);
        else
            for (size_t i = 8190; i < 8200; ++i) run.WriteOutputByte(data[i]);
        EXPECT_EQ(sink.writes, (std::vector<int32_t>{8192}));
        EXPECT_EQ(run.EndCoderRun(), std::accumulate(data.begin(), data.end(), 0u));
        EXPECT_EQ(sink.writes, (std::vector<int32_t>{8192, 8}));
        EXPECT_EQ(sink.Bytes(), data);
    }
}

// Takes up to count bytes from the run's block as the LH5 reader does.
Bytes TakeBuffered(CoderRun& run, size_t count) {
    const CoderRun::InputSpan span = run.BufferedInput();
    const size_t n = std::min<size_t>(count, span.end - span.next);
    run.TakeBufferedInput(span.next + n);
    return Bytes(span.next, span.next + n);
}

TEST(CoderRunBulk, BufferedInputStopsAtTheBlockWithoutReadingTheSource) {
    // 8195 stored bytes: a block of 8192, then 3.
    const Bytes stored = Pattern(8195);
    TMemoryStream source(stored);
    TMemoryStream sink;
    int events = 0;
    CoderRun run(source, sink, 8195, 0, false, [&](int32_t&) { ++events; });
    EXPECT_TRUE(TakeBuffered(run, 8).empty());  // nothing buffered before the first read
    EXPECT_EQ(source.Position(), 0);
    Bytes delivered = {run.ReadInputByte()};
    while (delivered.size() < 8192) {
        const Bytes taken = TakeBuffered(run, 7);
        ASSERT_FALSE(taken.empty());
        delivered.insert(delivered.end(), taken.begin(), taken.end());
    }
    EXPECT_TRUE(TakeBuffered(run, 7).empty());
    EXPECT_EQ(source.Position(), 8192);
    EXPECT_EQ(events, 1);
    EXPECT_FALSE(run.InputEnded());
    delivered.push_back(run.ReadInputByte());  // the next block
    EXPECT_EQ(source.Position(), 8195);
    EXPECT_EQ(delivered, Bytes(stored.begin(), stored.begin() + 8193));
}

TEST(CoderRunBulk, BufferedInputIsUnscrambledInStepWithSingleReads) {
    // Single reads and bytes taken from the block, mixed and across blocks,
    // must see one key sequence.
    const int32_t key = 0x11223344;
    const Bytes plain = Pattern(40);
    Bytes stored = plain;
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] ^= static_cast<uint8_t>(static_cast<uint32_t>(key) >> (8 * (i % 4)));
    ShortReadStream source(stored, 13);
    TMemoryStream sink;
    CoderRun run(source, sink, 40, key, true, nullptr);
    Bytes delivered = {run.ReadInputByte()};
    for (size_t step : {3, 8, 1, 5, 8, 8, 1, 1}) {  // 40 bytes in all
        const Bytes taken = TakeBuffered(run, step);
        delivered.insert(delivered.end(), taken.begin(), taken.end());
        delivered.push_back(run.ReadInputByte());
    }
    EXPECT_EQ(delivered, plain);
}

}  // namespace

}  // namespace keva
