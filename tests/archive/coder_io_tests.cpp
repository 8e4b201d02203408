// The coder run: progress events per input block, buffered output writes,
// short reads, the handler's abort, key unscrambling and refused sizes.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "archive/coder_io.h"
#include "archive/errors.h"
#include "tests/support/test_streams.h"

namespace keva {

namespace {

// The i/251 term shifts the i*7 sequence every 251 bytes, so the bytes do not repeat with a period
// of 256 and a block delivered at the wrong offset shows as a mismatch.
std::vector<uint8_t> Counting(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

// Reads the whole input through a run, returning the bytes delivered until
// InputEnded, and the events seen.
struct Drained {
    std::vector<uint8_t> bytes;
    std::vector<int32_t> events;
};

// The loop stops at the first read that leaves InputEnded set and drops that byte, which at the
// true end is the 0 that ReadInputByte returns. A handler abort also sets InputEnded, so Drain
// would stop there; the handler here only records each percent.
Drained Drain(TStream& source, int32_t storedSize, int32_t key = 0, bool scrambled = false) {
    Drained result;
    TMemoryStream sink;
    CoderRun run(source, sink, storedSize, key, scrambled,
                 [&](int32_t& percent) { result.events.push_back(percent); });
    for (;;) {
        const uint8_t byte = run.ReadInputByte();
        if (run.InputEnded()) break;
        result.bytes.push_back(byte);
    }
    return result;
}

// Up to a whole of 100000 the expectations match done*100/whole rounded down, which cannot
// overflow: at most 100000*100. Above that they match done/(whole/100). For whole 100001,
// whole/100 is 1000, so 999 gives 0 and 1000 gives 1. For INT32_MAX, whole/100 is 21474836, so
// INT32_MAX/2 gives 50 and 21474836 less gives 49.
TEST(ProgressPercent, SplitsAtOneHundredThousand) {
    const struct {
        int32_t done, whole;
        int16_t percent;
    } cases[] = {
        {0, 1, 0},
        {1, 1, 100},
        {1, 3, 33},
        {2, 3, 66},
        {99999, 100000, 99},
        {100000, 100000, 100},
        {999, 100001, 0},
        {1000, 100001, 1},
        {100001, 100001, 100},
        {8192, 248775, 3},
        {248775, 248775, 100},
        {INT32_MAX, INT32_MAX, 100},
        {INT32_MAX / 2, INT32_MAX, 50},
        {INT32_MAX / 2 - 21474836, INT32_MAX, 49},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressPercent(c.done, c.whole), c.percent) << c.done << "/" << c.whole;
}

// Percent counts the stored bytes read so far, the new block included. For 31333 the blocks end at
// 8192, 16384, 24576 and 31333, giving 26, 52, 78 and 100. 248775 bytes need 31 blocks: 30 full
// and one of 3015.
TEST(CoderRun, OneEventPerInputBlockBeforeItsFirstByte) {
    const struct {
        int32_t storedSize;
        std::vector<int32_t> first, last;
        size_t count;
    } cases[] = {
        {2116, {100}, {100}, 1},
        {8192, {100}, {100}, 1},
        {8193, {99, 100}, {99, 100}, 2},
        {31333, {26, 52, 78, 100}, {26, 52, 78, 100}, 4},
        {248775, {3, 6, 9}, {98, 100}, 31},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> data = Counting(c.storedSize);
        TMemoryStream source(data);
        const Drained drained = Drain(source, c.storedSize);
        EXPECT_EQ(drained.bytes, data) << c.storedSize;
        ASSERT_EQ(drained.events.size(), c.count) << c.storedSize;
        EXPECT_EQ(
            std::vector<int32_t>(drained.events.begin(), drained.events.begin() + c.first.size()),
            c.first);
        EXPECT_EQ(std::vector<int32_t>(drained.events.end() - c.last.size(), drained.events.end()),
                  c.last);
        EXPECT_TRUE(std::is_sorted(drained.events.begin(), drained.events.end()));
    }
}

// The handler sees the source already advanced by the whole block, so the percent it gets covers
// that block.
TEST(CoderRun, EventFiresBetweenRefillAndFirstByte) {
    TMemoryStream source(Counting(10));
    TMemoryStream sink;
    int events = 0;
    CoderRun run(source, sink, 10, 0, false, [&](int32_t&) {
        ++events;
        EXPECT_EQ(source.Position(), 10) << "the block is read before the event";
    });
    EXPECT_EQ(events, 0) << "nothing fires before the first read";
    run.ReadInputByte();
    EXPECT_EQ(events, 1);
    for (int i = 0; i < 9; ++i) run.ReadInputByte();
    EXPECT_EQ(events, 1);
}

// Each request is capped at the bytes still owed: 8192 for the first block, then 9000 - 8192 =
// 808. The 11000 bytes left in the source are never asked for.
TEST(CoderRun, NeverReadsPastTheStoredSize) {
    const std::vector<uint8_t> data = Counting(20000);
    ShortReadStream source(data, INT32_MAX);
    const Drained drained = Drain(source, 9000);
    EXPECT_EQ(drained.bytes, std::vector<uint8_t>(data.begin(), data.begin() + 9000));
    EXPECT_EQ(source.requests, (std::vector<int32_t>{8192, 808}));
    EXPECT_EQ(source.Position(), 9000);
}

// Each short read of 3000 becomes a block of its own with its own event. The requests shrink to
// the rest still owed: 10000 - 3000 = 7000, then 4000, then 1000.
TEST(CoderRun, ShortReadsContinueAndKeepThePercentOfTheStoredSize) {
    const std::vector<uint8_t> data = Counting(10000);
    ShortReadStream source(data, 3000);
    const Drained drained = Drain(source, 10000);
    EXPECT_EQ(drained.bytes, data);
    // Each request asks for min(request size, to read); the request size only falls.
    EXPECT_EQ(source.requests, (std::vector<int32_t>{8192, 7000, 4000, 1000}));
    EXPECT_EQ(drained.events, (std::vector<int32_t>{30, 60, 90, 100}));
}

// The first request gets only the 100 bytes there are, so the one event is 100*100/5000 = 2. The
// second request, for the remaining 4900, returns nothing; that ends the input and fires no event.
TEST(CoderRun, SourceThatEndsEarlyEndsTheInput) {
    const std::vector<uint8_t> data = Counting(100);
    ShortReadStream source(data, INT32_MAX);
    const Drained drained = Drain(source, 5000);
    EXPECT_EQ(drained.bytes, data);
    EXPECT_EQ(drained.events, (std::vector<int32_t>{2}));  // 100 of 5000 obtained
    EXPECT_EQ(source.requests, (std::vector<int32_t>{5000, 4900}));
}

// With nothing owed there is no refill, so no read request and no event. Every read returns 0 with
// InputEnded set, and the checksum of an empty output is 0.
TEST(CoderRun, StoredSizeZeroNeverTouchesTheSource) {
    ShortReadStream source(Counting(50), INT32_MAX);
    TMemoryStream sink;
    int events = 0;
    CoderRun run(source, sink, 0, 0, false, [&](int32_t&) { ++events; });
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(run.ReadInputByte(), 0);
        EXPECT_TRUE(run.InputEnded());
    }
    EXPECT_TRUE(source.requests.empty());
    EXPECT_EQ(events, 0);
    EXPECT_EQ(run.EndCoderRun(), 0u);
    EXPECT_TRUE(sink.Bytes().empty());
}

// The constructor refuses the size itself, before any read request is made.
TEST(CoderRun, NegativeStoredSizeIsRefusedBeforeAnyRead) {
    ShortReadStream source(Counting(50), INT32_MAX);
    TMemoryStream sink;
    EXPECT_THROW(CoderRun(source, sink, -1, 0, false, nullptr), EInvalidHeader);
    EXPECT_THROW(CoderRun(source, sink, INT32_MIN, 0, false, nullptr), EInvalidHeader);
    EXPECT_TRUE(source.requests.empty());
}

// A handler that sets the percent to -1 makes that read return 0 with InputEnded set. The refilled
// block is still kept, so later reads deliver it from its first byte. The flag stays set until the
// next refill, whose event runs the handler again.
TEST(CoderRun, AbortKeepsTheBlockForLaterReads) {
    const std::vector<uint8_t> data = Counting(9000);
    TMemoryStream source(data);
    TMemoryStream sink;
    int events = 0;
    CoderRun run(source, sink, 9000, 0, false, [&](int32_t& percent) {
        ++events;
        if (events == 1) percent = -1;
    });
    EXPECT_EQ(run.ReadInputByte(), 0);
    EXPECT_TRUE(run.InputEnded());
    // The block stays buffered: its bytes still arrive, InputEnded still set.
    EXPECT_EQ(run.ReadInputByte(), data[0]);
    EXPECT_EQ(run.ReadInputByte(), data[1]);
    EXPECT_TRUE(run.InputEnded());
    for (int i = 2; i < 8192; ++i) ASSERT_EQ(run.ReadInputByte(), data[i]);
    // The next refill fires again, and without an abort clears the flag.
    EXPECT_EQ(run.ReadInputByte(), data[8192]);
    EXPECT_FALSE(run.InputEnded());
    EXPECT_EQ(events, 2);
}

// Only -1 stops the input; any other value written back by the handler is ignored.
TEST(CoderRun, OtherChangesOfThePercentDoNotStopTheInput) {
    TMemoryStream source(Counting(10));
    TMemoryStream sink;
    CoderRun run(source, sink, 10, 0, false, [](int32_t& percent) { percent = -2; });
    EXPECT_EQ(run.ReadInputByte(), Counting(1)[0]);
    EXPECT_FALSE(run.InputEnded());
}

// A full buffer of 8192 is written only when the next byte arrives, so exactly 8192 bytes stay
// buffered until EndCoderRun. 20000 bytes give two writes during the run and 20000 - 16384 = 3616
// at the end.
TEST(CoderRun, OutputIsWrittenInWholeBlocksWhenTheNextByteArrives) {
    const struct {
        int32_t size;
        std::vector<int32_t> duringRun, atEnd;
    } cases[] = {
        {0, {}, {}},
        {1, {}, {1}},
        {8192, {}, {8192}},
        {8193, {8192}, {8192, 1}},
        {16384, {8192}, {8192, 8192}},
        {20000, {8192, 8192}, {8192, 8192, 3616}},
    };
    for (const auto& c : cases) {
        TMemoryStream source;
        RecordingStream sink;
        CoderRun run(source, sink, 0, 0, false, nullptr);
        const std::vector<uint8_t> data = Counting(c.size);
        for (const uint8_t byte : data) run.WriteOutputByte(byte);
        EXPECT_EQ(sink.writes, c.duringRun) << c.size;
        const uint32_t sum = run.EndCoderRun();
        EXPECT_EQ(sink.writes, c.atEnd) << c.size;
        EXPECT_EQ(sink.Bytes(), data);
        EXPECT_EQ(sum, std::accumulate(data.begin(), data.end(), 0u));
    }
}

TEST(CoderRun, ChecksumWrapsModulo2To32) {
    TMemoryStream source;
    RecordingStream sink;
    CoderRun run(source, sink, 0, 0, false, nullptr);
    // 16843010 bytes of 255 sum to 2^32 + 254.
    const int32_t count = 16843010;
    // Over 16 million single calls, kept to show that the sum returned by EndCoderRun wraps
    // instead of saturating or throwing.
    for (int32_t i = 0; i < count; ++i) run.WriteOutputByte(255);
    EXPECT_EQ(run.EndCoderRun(), 254u);
}

TEST(CoderRun, WriteFailurePassesThroughAndLosesTheBufferedRest) {
    TMemoryStream source;
    RecordingStream sink(100);
    {
        CoderRun run(source, sink, 0, 0, false, nullptr);
        for (int i = 0; i < 8192; ++i) run.WriteOutputByte(1);
        EXPECT_THROW(run.WriteOutputByte(2), EWriteError);
    }
    EXPECT_EQ(sink.writes, (std::vector<int32_t>{8192}));
}

TEST(CoderRun, ReadFailurePassesThroughUnchanged) {
    class FailingStream : public TMemoryStream {
    public:
        // The read error must reach the caller as the same EReadError, not converted into an
        // archive error.
        int32_t Read(void*, int32_t) override { throw EReadError("disk went away"); }
    } source;
    TMemoryStream sink;
    CoderRun run(source, sink, 10, 0, false, nullptr);
    EXPECT_THROW(run.ReadInputByte(), EReadError);
}

TEST(CoderRun, UnscrambleUsesTheKeyBytesInTurnFromTheLowest) {
    // The block edge at 8192 is a multiple of 4, so byte 8196 uses key byte 0 again; the key
    // position carries on across blocks and is not reset.
    const int32_t key = 0x44332200;  // lowest byte 0: bytes 1, 5, 9 ... pass unchanged
    std::vector<uint8_t> data(8200, 0xA5);
    TMemoryStream source(data);
    const Drained drained = Drain(source, 8200, key, true);
    ASSERT_EQ(drained.bytes.size(), data.size());
    const uint8_t keyBytes[4] = {0x00, 0x22, 0x33, 0x44};
    for (size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(drained.bytes[i], data[i] ^ keyBytes[i % 4]) << i;  // across the block edge too
    EXPECT_EQ(drained.bytes[0], 0xA5);
    EXPECT_EQ(drained.bytes[4], 0xA5);
    EXPECT_EQ(drained.bytes[8196], 0xA5);
}

TEST(CoderRun, NoUnscrambleWithoutTheFlagOrWithoutAKey) {
    const std::vector<uint8_t> data = Counting(300);
    // Each pair leaves out one of the two things unscrambling needs, the scrambled flag or a
    // non-zero key, and the bytes must come through unchanged.
    for (const auto& [key, scrambled] : {std::pair{0x01020304, false}, std::pair{0, true}}) {
        TMemoryStream source(data);
        EXPECT_EQ(Drain(source, 300, key, scrambled).bytes, data);
    }
}

TEST(CoderRun, EndOfInputZeroDoesNotAdvanceTheKey) {
    const std::vector<uint8_t> data = {0x10, 0x20};
    TMemoryStream source(data);
    TMemoryStream sink;
    CoderRun run(source, sink, 2, 0x04030201, true, nullptr);
    // 0x10 ^ 0x01 = 0x11 and 0x20 ^ 0x02 = 0x22. The end-of-input read returns 0 without using key
    // byte 0x03, so scrambling 0 next yields 0x03 itself.
    EXPECT_EQ(run.ReadInputByte(), 0x11);
    EXPECT_EQ(run.ReadInputByte(), 0x22);
    EXPECT_EQ(run.ReadInputByte(), 0);
    EXPECT_TRUE(run.InputEnded());
    // The key position after the two bytes is the third key byte.
    EXPECT_EQ(run.ScrambleByte(0), 0x03);
}

TEST(CoderRun, RunWritesMatchSingleWritesAcrossBlockEdges) {
    const struct {
        int32_t before, run, after;
    } cases[] = {{0, 0, 0},    {0, 8192, 0},  {0, 8193, 1},   {8000, 500, 3},
                 {8191, 1, 1}, {5, 30000, 7}, {8192, 8192, 0}};
    for (const auto& c : cases) {
        std::vector<uint8_t> expected;
        TMemoryStream source;
        RecordingStream single, bulk;
        CoderRun one(source, single, 0, 0, false, nullptr);
        CoderRun many(source, bulk, 0, 0, false, nullptr);
        for (int32_t i = 0; i < c.before; ++i) {
            one.WriteOutputByte(static_cast<uint8_t>(i));
            many.WriteOutputByte(static_cast<uint8_t>(i));
        }
        for (int32_t i = 0; i < c.run; ++i) one.WriteOutputByte(0xC3);
        many.WriteOutputRun(0xC3, c.run);
        EXPECT_EQ(bulk.writes, single.writes) << c.before << "+" << c.run;
        for (int32_t i = 0; i < c.after; ++i) {
            one.WriteOutputByte(9);
            many.WriteOutputByte(9);
        }
        EXPECT_EQ(many.EndCoderRun(), one.EndCoderRun());
        EXPECT_EQ(bulk.writes, single.writes);
        EXPECT_EQ(bulk.Bytes(), single.Bytes());
    }
}

// Takes every byte and keeps none.
class DiscardStream : public TStream {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t count) override { return count; }
    int32_t Seek(int32_t, SeekOrigin) override { return 0; }
};

TEST(CoderRun, OutputAllowanceEndsAt2147483647Bytes) {
    TMemoryStream source;
    DiscardStream sink;
    CoderRun run(source, sink, 0, 0, false, nullptr);
    // The zeros bring the output to 10 bytes short of the limit without changing the sum. The 10
    // ones then reach it exactly and make the checksum 10.
    run.WriteOutputRun(0, CoderRun::NoOutputLimit - 10);
    for (int i = 0; i < 10; ++i) run.WriteOutputByte(1);
    try {
        run.WriteOutputByte(1);
        ADD_FAILURE() << "byte 2147483648 was accepted";
    } catch (const EUnableToCompress& e) {
        EXPECT_STREQ(e.what(), "Could not compress data");
    }
    EXPECT_THROW(run.WriteOutputRun(1, 1), EUnableToCompress);
    // A run of length 0 at the limit adds nothing and must not throw, unlike a run of 1.
    run.WriteOutputRun(1, 0);  // nothing asked, nothing refused
    EXPECT_EQ(run.EndCoderRun(), 10u);
}

}  // namespace

}  // namespace keva
