// LZH expansion: real streams from other tools, streams built symbol by
// symbol for the cases the tools never write, and the adaptive tree itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>

#include "archive/coder_io.h"
#include "archive/component.h"
#include "archive/decoders/lzh.h"
#include "archive/decoders/lzh_tree.h"
#include "packer/archive_writer.h"
#include "platform/stream.h"
#include "tests/support/archive_entry.h"
#include "tests/support/lzh_stream.h"
#include "tests/support/testdata.h"

namespace keva {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Repeat(uint8_t byte, size_t count) { return Bytes(count, byte); }

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

const std::filesystem::path BundledFolder =
    std::filesystem::path(KEVA_SOURCE_DIR) / "tests" / "data" / "lh1";

// Each stream as the stored data of an archive entry, checksum included. An
// archive whose sizes add up to 0 expands no entry, so the empty stream goes
// through a coder run directly.
TEST(LZHExpand, StreamsOfOtherToolsExpandExactly) {
    const std::vector<testdata::Case> cases = testdata::LoadCases("lh1");
    if (cases.empty()) GTEST_SKIP() << "test data folder absent (outside CI)";
    for (const testdata::Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes out = c.originalSize == 0
                              ? ExpandLZHStream(c.raw, 0)
                              : ExpandAsArchiveEntry(mcLZH, c.raw, c.originalSize, c.out);
        EXPECT_EQ(out.size(), c.out.size());
        EXPECT_TRUE(out == c.out);
    }
}

// Copies of two of those streams, so the basic check runs without the shared
// folder: a text, and 2 MiB of zeros whose 35000 symbols pass a rebuild.
TEST(LZHExpand, BundledStreamsExpandExactly) {
    const Bytes text = ReadFileBytes(BundledFolder / "t_lhasa_compressed_lh1.out");
    ASSERT_EQ(text.size(), 18092u);
    EXPECT_TRUE(ExpandLZHStream(ReadFileBytes(BundledFolder / "t_lhasa_compressed_lh1.raw"),
                                18092) == text);
    EXPECT_TRUE(ExpandLZHStream(ReadFileBytes(BundledFolder / "h_lengths_lh1-2m__m0.raw"),
                                2097152) == Repeat(0, 2097152));
}

// Each entry starts from the initial tree and a ring of spaces, reads its
// stored data to the end (so the next header follows) and is unscrambled
// when locked with the key.
TEST(LZHExpand, EntriesInARowDecodeIndependently) {
    const Bytes text = ReadFileBytes(BundledFolder / "t_lhasa_compressed_lh1.out");
    const Bytes shortText = Text("ababababab  short entry");
    std::vector<PackEntry> entries = {
        {.name = "one.txt", .data = text, .method = mcLZH},
        {.name = "empty.bin", .data = {}, .method = mcLZH},
        {.name = "two.txt", .data = text, .method = mcLZH, .lock = 2},
        {.name = "three.txt", .data = shortText, .method = mcLZH},
    };
    PackOptions options;
    options.key = 0x1234567;
    TMemoryStream archive(WriteArchive(entries, options));
    const TempDir dir;
    TSqueezer c;
    c.SetTargetPath(dir.Dos());
    c.Key = options.key;
    c.ExpandArchiveStream(archive, nullptr);
    for (const PackEntry& entry : entries) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(ReadFileBytes(dir.Path() / entry.name) == entry.data);
    }
}

// A source that counts its reads.
class CountingStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    int32_t Read(void* buffer, int32_t count) override {
        ++reads;
        return TMemoryStream::Read(buffer, count);
    }
    int reads = 0;
};

TEST(LZHExpand, SizeZeroReadsAndWritesNothing) {
    CountingStream source(Bytes(100, 0x55));
    TMemoryStream destination;
    CoderRun run(source, destination, 100, 0, false, nullptr);
    ExpandLZH(run, 0);
    EXPECT_EQ(run.EndCoderRun(), 0u);
    EXPECT_EQ(source.reads, 0);
    EXPECT_TRUE(destination.Bytes().empty());
}

// With no input every bit is 0: symbol 116 ('t'), then a match of 60 at
// offset 0, then one of 59; each match is copied whole.
TEST(LZHExpand, EmptyInputDecodesZeroBits) {
    struct Case {
        int32_t size;
        size_t expected;
    };
    for (const Case c : {Case{1, 1}, Case{16, 61}, Case{61, 61}, Case{62, 120}, Case{70, 120}}) {
        SCOPED_TRACE(c.size);
        EXPECT_TRUE(ExpandLZHStream({}, c.size) == Repeat(0x74, c.expected));
    }
}

TEST(LZHExpand, BuiltStreams) {
    struct Case {
        const char* name;
        LZHStreamBuilder stream;
        int32_t size;
        Bytes expected;
    };
    const Case cases[] = {
        {"match at the start reads the preset space before the write position",
         LZHStreamBuilder().Match(5, 0).Literal('x'), 6, Text("     x")},
        {"match at the start reads ring position 0", LZHStreamBuilder().Match(4, 4035).Literal('x'),
         5, Text("    x")},
        // Our fill: the ring positions not preset by the method read as spaces.
        {"ring positions not yet written read as spaces",
         LZHStreamBuilder().Match(3, 4095).Literal('x'), 4, Text("   x")},
        {"offset 0 length 60 repeats the byte before", LZHStreamBuilder().Literal('a').Match(60, 0),
         61, Repeat('a', 61)},
        {"an offset below the length repeats a pattern",
         LZHStreamBuilder().Literal('a').Literal('b').Match(7, 1), 9, Text("ababababa")},
        {"the last match is written whole past the size",
         LZHStreamBuilder().Literal('z').Match(60, 0), 2, Repeat('z', 61)},
        {"a literal ends the expansion at the size",
         LZHStreamBuilder().Literal('1').Literal('2').Literal('3'), 2, Text("12")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ExpandLZHStream(c.stream.Finish(), c.size) == c.expected);
    }
}

// Every value 0..63 of the offset code's upper six bits, each with a different lower
// part, read back over a ring full of varied bytes.
TEST(LZHExpand, EveryOffsetCodeReachesItsSource) {
    std::mt19937 random(7);
    LZHStreamBuilder stream;
    Bytes expected;
    for (int i = 0; i < 4096; ++i) {
        const auto byte = static_cast<uint8_t>(random());
        stream.Literal(byte);
        expected.push_back(byte);
    }
    for (int32_t k = 0; k < 64; ++k) {
        const int32_t offset = k * 64 + (63 - k);
        stream.Match(3 + k % 58, offset);
        for (int32_t i = 0; i < 3 + k % 58; ++i)
            expected.push_back(expected[expected.size() - offset - 1]);
    }
    EXPECT_TRUE(ExpandLZHStream(stream.Finish(), static_cast<int32_t>(expected.size())) ==
                expected);
}

TEST(LZHExpand, TruncatedInputContinuesOnZeroBits) {
    const Bytes raw = ReadFileBytes(BundledFolder / "t_lhasa_compressed_lh1.raw");
    const Bytes text = ReadFileBytes(BundledFolder / "t_lhasa_compressed_lh1.out");
    const Bytes cut(raw.begin(), raw.begin() + raw.size() / 2);
    const Bytes out = ExpandLZHStream(cut, 18092);
    ASSERT_GE(out.size(), 18092u);
    EXPECT_TRUE(std::equal(text.begin(), text.begin() + 4000, out.begin()));
    EXPECT_NE(std::accumulate(out.begin(), out.begin() + 18092, 0u),
              std::accumulate(text.begin(), text.end(), 0u));
}

// After a progress abort the run keeps delivering the buffered bytes with
// InputEnded set: the symbol walk uses them, the offset's refills use 0.
TEST(LZHExpand, OffsetRefillTakesZeroAfterProgressAbort) {
    // The abort's 0 byte gives the all-zero walk: 't'. Then a match of 3 whose
    // offset code starts with 000 from a byte the symbol walk fetched; its
    // last bit comes from an offset refill: 0, though the byte is 0xFF.
    lzh::LZHTree tree;
    tree.UpdateTree('t');
    const lzh::LZHTree::Code code = tree.CodeOf(lzh::SymbolOfLength(3));
    ASSERT_EQ(code.length, 8);
    const Bytes stored = {static_cast<uint8_t>(code.bits), 0x00, 0xFF, 0xFF, 0xFF, 0xFF};

    TMemoryStream source(stored);
    TMemoryStream destination;
    int events = 0;
    CoderRun run(source, destination, static_cast<int32_t>(stored.size()), 0, false,
                 [&](int32_t& percentageDone) {
                     ++events;
                     percentageDone = -1;
                 });
    ExpandLZH(run, 4);
    run.EndCoderRun();
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(destination.Bytes() == Text("tttt"));  // offset 0; with 0xFF it would be 1
}

// The tree after the 32454 counts that bring the root to 32768: the next
// count rebuilds first, halving every leaf and rounding up.
TEST(LZHTree, FirstRebuildHalvesCountsRoundingUp) {
    lzh::LZHTree tree;
    for (int i = 0; i < 32454; ++i) tree.UpdateTree('a');
    EXPECT_EQ(tree.Frequency(lzh::Root), 32768);
    tree.UpdateTree('b');
    const auto countOf = [&](uint16_t symbol) {
        return tree.Frequency(tree.Parent(symbol + lzh::NodeCount));
    };
    EXPECT_EQ(countOf('a'), (32455 + 1) / 2);
    EXPECT_EQ(countOf('b'), 2);  // 1 kept, then counted
    EXPECT_EQ(countOf('c'), 1);
    EXPECT_EQ(countOf(313), 1);
    EXPECT_EQ(tree.Frequency(lzh::Root), 16228 + 313 + 1);
}

// Whatever the symbols, the tree stays a Huffman tree in sibling order:
// counts non-decreasing by node, each inner node the sum of its children,
// parent entries consistent, every symbol in exactly one leaf.
void ExpectSiblingOrder(const lzh::LZHTree& tree) {
    std::vector<int> leaves(lzh::SymbolCount, 0);
    for (uint16_t n = 0; n < lzh::NodeCount; ++n) {
        if (n + 1 < lzh::NodeCount) {
            ASSERT_LE(tree.Frequency(n), tree.Frequency(n + 1)) << n;
        }
        const uint16_t c = tree.Child(n);
        if (c >= lzh::NodeCount) {
            ++leaves[c - lzh::NodeCount];
            ASSERT_EQ(tree.Parent(c), n);
            continue;
        }
        ASSERT_LT(c, n);
        ASSERT_EQ(c % 2, 0);
        ASSERT_EQ(tree.Frequency(n), tree.Frequency(c) + tree.Frequency(c + 1)) << n;
        ASSERT_EQ(tree.Parent(c), n);
        ASSERT_EQ(tree.Parent(c + 1), n);
    }
    EXPECT_TRUE(std::all_of(leaves.begin(), leaves.end(), [](int k) { return k == 1; }));
}

TEST(LZHTree, KeepsSiblingOrderThroughRebuilds) {
    lzh::LZHTree tree;
    ExpectSiblingOrder(tree);
    std::mt19937 random(11);
    std::geometric_distribution<int> skewed(0.05);
    for (int i = 1; i <= 150000; ++i) {
        tree.UpdateTree(static_cast<uint16_t>(skewed(random) % lzh::SymbolCount));
        if (i % 5000 == 0) {
            ASSERT_NO_FATAL_FAILURE(ExpectSiblingOrder(tree)) << i;
        }
    }
}

}  // namespace

}  // namespace keva
