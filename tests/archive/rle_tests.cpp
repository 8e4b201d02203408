// Run-length expansion: the token rules, including the previous lead byte
// that a count repeats, and the stop on an aborted input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/coder_io.h"
#include "archive/decoders/rle.h"

namespace keva {

namespace {

using Bytes = std::vector<uint8_t>;

// Runs ExpandRLE over the whole of stored, with its size as the input length, and returns what
// reached the sink once EndCoderRun has been called; a progress callback, when given, goes to the
// CoderRun so a test can abort the run.
Bytes Expand(const Bytes& stored, TShowProgressEvent progress = nullptr) {
    TMemoryStream source(stored);
    TMemoryStream sink;
    CoderRun run(source, sink, static_cast<int32_t>(stored.size()), 0, false, std::move(progress));
    ExpandRLE(run);
    run.EndCoderRun();
    return sink.Bytes();
}

Bytes Repeat(uint8_t byte, size_t count) { return Bytes(count, byte); }

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct RleCase {
    const char* what;
    Bytes stored;
    Bytes expanded;
};

class RleExpansion : public testing::TestWithParam<RleCase> {};

TEST_P(RleExpansion, ProducesTheStatedBytes) {
    EXPECT_EQ(Expand(GetParam().stored), GetParam().expanded);
}

// Byte 148 is the marker: a count n after it adds n - 1 copies of the previous lead byte (count 4
// after 9 gives four 9s), count 0 makes it a literal 148, and before any literal that byte is 0.
// The name lambda turns every non-alphanumeric character into '_', since test names may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RleExpansion,
    testing::Values(
        RleCase{"empty", {}, {}}, RleCase{"literals", {1, 2, 3, 255, 0}, {1, 2, 3, 255, 0}},
        RleCase{"run before any literal repeats zero", {148, 4}, {0, 0, 0}},
        RleCase{"lone marker at the end is a literal", {7, 148}, {7, 148}},
        RleCase{"escaped marker then a run of markers", {148, 0, 148, 5}, Repeat(148, 5)},
        RleCase{"longest run", {9, 148, 255}, Repeat(9, 255)},
        RleCase{"count one adds nothing", {9, 148, 1}, {9}},
        RleCase{"count two adds one copy", {9, 148, 2}, {9, 9}},
        RleCase{"a run repeats the marker after a run token",
                {9, 148, 3, 148, 3},
                Join({Repeat(9, 3), Repeat(148, 2)})},
        RleCase{"literal after a run", {9, 148, 3, 1}, {9, 9, 9, 1}},
        RleCase{"runs of different bytes", {9, 148, 4, 8, 148, 3}, {9, 9, 9, 9, 8, 8, 8}},
        RleCase{"run after the escaped marker repeats it", {148, 0, 148, 2}, {148, 148}}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(RleExpansion, RunsAcrossTheInputBlockEdge) {
    // A token split by the 8192-byte block edge reads on into the next block.
    Bytes stored(8191, 'a');
    // 'z' is the last byte of the first 8192-byte block, while its marker and count 200 lie in the
    // second, so 'z' plus 199 copies gives 200 of them.
    stored.push_back('z');
    stored.push_back(148);
    stored.push_back(200);
    const Bytes expanded = Expand(stored);
    EXPECT_EQ(expanded, Join({Repeat('a', 8191), Repeat('z', 200)}));
}

TEST(RleExpansion, AbortStopsAtTheFirstLeadByteReadAfterIt) {
    Bytes stored(20000, 'x');
    int events = 0;
    // The second progress call sets the percent to -1, which the run takes as an abort.
    const Bytes expanded = Expand(stored, [&](int32_t& percent) {
        if (++events == 2) percent = -1;
    });
    // The first block expands; the read that refills the second one ends it.
    EXPECT_EQ(expanded, Repeat('x', 8192));
    EXPECT_EQ(events, 2);
}

}  // namespace

}  // namespace keva
