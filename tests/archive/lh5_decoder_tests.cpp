// LH5 expansion on hand-made streams: block headers and their three codes
// (count-0 single symbols, zero runs, surplus lengths, codes long enough to
// go through the tree), matches, where the input stops being read, and every
// code table that must be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <numeric>
#include <string>

#include "archive/coder_io.h"
#include "archive/decoders/lh5.h"
#include "archive/errors.h"
#include "tests/support/lh5_stream.h"
#include "tests/support/testdata.h"

namespace keva {

namespace {

using Bytes = std::vector<uint8_t>;
using Code = LH5TestCode;

Bytes Expand(const LH5StreamBuilder& stream, int32_t size, int32_t* bytesRead = nullptr) {
    return ExpandLH5Stream(stream.Finish(), size, bytesRead);
}

// A complete code over the given symbols: as even as it can be, the first
// ones one bit shorter than the rest.
Code Balanced(std::vector<uint16_t> symbols, size_t alphabet) {
    const size_t n = symbols.size();
    const int longer = std::bit_width(n - 1);
    std::vector<uint8_t> lengths(alphabet, 0);
    const size_t shorter = (size_t{1} << longer) - n;
    for (size_t i = 0; i < n; ++i)
        lengths[symbols[i]] = static_cast<uint8_t>(i < shorter ? longer - 1 : longer);
    while (!lengths.empty() && lengths.back() == 0) lengths.pop_back();
    return Code::Lengths(lengths);
}

// A pre-code that can write the lengths of symbols: the zero runs and each
// length used.
Code PreFor(const Code& symbols) {
    std::vector<uint16_t> used = {0, 1, 2};
    for (uint8_t length : symbols.lengths)
        if (length != 0 && std::find(used.begin(), used.end(), length + 2) == used.end())
            used.push_back(static_cast<uint16_t>(length + 2));
    std::sort(used.begin(), used.end());
    return Balanced(used, 19);
}

// What a stream of tokens expands to: literals as they are, a match copies
// the bytes distance back one at a time, spaces before the start.
struct Token {
    int32_t literal = -1;  // or a match:
    int32_t length = 0;
    int32_t distance = 0;
};

Bytes Reference(const std::vector<Token>& tokens) {
    Bytes out;
    for (const Token& t : tokens) {
        if (t.literal >= 0) {
            out.push_back(static_cast<uint8_t>(t.literal));
            continue;
        }
        for (int32_t k = 0; k < t.length; ++k) {
            const auto from = static_cast<int64_t>(out.size()) - t.distance;
            out.push_back(from < 0 ? ' ' : out[static_cast<size_t>(from)]);
        }
    }
    return out;
}

void Put(LH5StreamBuilder& stream, const std::vector<Token>& tokens) {
    for (const Token& t : tokens) {
        if (t.literal >= 0)
            stream.Literal(static_cast<uint8_t>(t.literal));
        else
            stream.Match(t.length, t.distance);
    }
}

Token Lit(char c) { return {static_cast<uint8_t>(c)}; }
Token Copy(int32_t length, int32_t distance) { return {-1, length, distance}; }

// One block with single-symbol codes: every symbol is `only` and costs no bits.
LH5StreamBuilder OnlySymbolBlock(uint16_t sizeField, uint16_t only) {
    LH5StreamBuilder stream;
    stream.Block(sizeField, Code::Only(0), Code::Only(only), Code::Only(0));
    return stream;
}

TEST(LH5Expand, LiteralsAndMatches) {
    const std::vector<Token> tokens = {
        Lit('a'),      Copy(10, 1),                 // distance 1 repeats one byte
        Lit('b'),      Lit('c'),    Copy(7, 2),     // shorter distance than length
        Copy(3, 8192),                              // back past the start: spaces
        Copy(4, 5),    Lit('d'),    Copy(256, 23),  // longest match
        Copy(3, 2)};
    const Code symbols = Balanced({'a', 'b', 'c', 'd', 256, 257, 260, 263, 509}, 510);
    LH5StreamBuilder stream;
    stream.Block(static_cast<uint16_t>(tokens.size()), PreFor(symbols), symbols,
                 Balanced({0, 1, 2, 3, 5, 13}, 14));
    Put(stream, tokens);
    const Bytes expected = Reference(tokens);
    EXPECT_EQ(Expand(stream, static_cast<int32_t>(expected.size())), expected);
}

TEST(LH5Expand, FarMatchesReachTheWholeWindow) {
    // 8196 bytes of a 4-byte pattern, then matches of position class 13
    // (distances 4097..8192), the farthest one 8192 back.
    std::vector<Token> tokens = {Lit('A'), Lit('B'), Lit('C'), Lit('D')};
    for (int i = 0; i < 32; ++i) tokens.push_back(Copy(256, 4));
    tokens.push_back(Lit('x'));
    tokens.push_back(Copy(5, 8192));
    tokens.push_back(Copy(6, 4097));
    const Code symbols = Balanced({'A', 'B', 'C', 'D', 'x', 258, 259, 509}, 510);
    LH5StreamBuilder stream;
    stream.Block(static_cast<uint16_t>(tokens.size()), PreFor(symbols), symbols,
                 Balanced({2, 13}, 14));
    Put(stream, tokens);
    const Bytes expected = Reference(tokens);
    EXPECT_EQ(Expand(stream, static_cast<int32_t>(expected.size())), expected);
}

TEST(LH5Expand, CodesLongerThanTheTablesGoThroughTheTree) {
    // Pre-code: symbols 0..12 with lengths 1..13, 13..14 with 15, 15..18
    // with 16. Literal/length code: 'a'..'n' with 1..14, four symbols with
    // 16. Position code: 0..11 with 1..12, 12..13 with 13. Every code
    // longer than 8 (12 for literals) bits is resolved through the tree.
    std::vector<uint8_t> pre(19);
    for (int s = 0; s < 13; ++s) pre[s] = static_cast<uint8_t>(s + 1);
    pre[13] = pre[14] = 15;
    for (int s = 15; s < 19; ++s) pre[s] = 16;
    std::vector<uint8_t> symbols(510, 0);
    for (int i = 0; i < 14; ++i) symbols['a' + i] = static_cast<uint8_t>(i + 1);
    for (uint16_t s : {256, 257, 300, 509}) symbols[s] = 16;
    std::vector<uint8_t> positions(14);
    for (int j = 0; j < 12; ++j) positions[j] = static_cast<uint8_t>(j + 1);
    positions[12] = positions[13] = 13;

    std::vector<Token> tokens;
    for (char c = 'a'; c <= 'n'; ++c) tokens.push_back(Lit(c));
    // One match per position class 0..13, with lengths of every long code.
    const int32_t lengths[] = {3, 4, 47, 256};
    for (int j = 0; j < 14; ++j)
        tokens.push_back(Copy(lengths[j % 4], j == 0 ? 1 : (1 << (j - 1)) + 1));
    for (char c = 'n'; c >= 'a'; --c) tokens.push_back(Lit(c));

    LH5StreamBuilder stream;
    stream.Block(static_cast<uint16_t>(tokens.size()), Code::Lengths(pre), Code::Lengths(symbols),
                 Code::Lengths(positions));
    Put(stream, tokens);
    const Bytes expected = Reference(tokens);
    EXPECT_EQ(Expand(stream, static_cast<int32_t>(expected.size())), expected);
}

TEST(LH5Expand, SingleSymbolCodesTakeNoBitsAndBlockSizeZeroIs65536) {
    LH5StreamBuilder stream = OnlySymbolBlock(0, 'A');
    stream.Block(1, Code::Only(0), Code::Only('B'), Code::Only(0));
    Bytes expected(65536, 'A');
    expected.push_back('B');
    EXPECT_EQ(Expand(stream, 65537), expected);
}

TEST(LH5Expand, SingleSymbolMatchCopiesFromTheInitialWindow) {
    // The highest symbol each alphabet allows: length 256, position class 13
    // with its 12 extra bits.
    LH5StreamBuilder stream;
    stream.Block(2, Code::Only(18), Code::Only(509), Code::Only(13));
    stream.Bits().Put(0, 12).Put(4095, 12);
    EXPECT_EQ(Expand(stream, 512), Bytes(512, ' '));
}

TEST(LH5Expand, LastMatchIsCopiedWholePastTheExpandedSize) {
    LH5StreamBuilder stream;
    const Code symbols = Balanced({'z', 265}, 510);
    stream.Block(2, PreFor(symbols), symbols, Code::Only(0));
    stream.Literal('z').Match(12, 1);
    EXPECT_EQ(Expand(stream, 5), Bytes(13, 'z'));
}

struct HeaderCase {
    const char* name;
    Code preCode;
    Code symbols;    // holds 'k', 'o', 256 and 257
    Code positions;  // holds 0 and 1
};

class LH5HeaderForms : public testing::TestWithParam<HeaderCase> {};

// Each header form is followed by literals and matches, so a field read too
// many or too few shifts everything after it.
TEST_P(LH5HeaderForms, AreReadAsWritten) {
    const HeaderCase& c = GetParam();
    const std::vector<Token> tokens = {Lit('k'), Lit('o'), Copy(3, 2), Lit('k'), Copy(4, 1)};
    LH5StreamBuilder stream;
    stream.Block(static_cast<uint16_t>(tokens.size()), c.preCode, c.symbols, c.positions);
    Put(stream, tokens);
    const Bytes expected = Reference(tokens);
    EXPECT_EQ(Expand(stream, static_cast<int32_t>(expected.size())), expected);
}

std::vector<uint8_t> WithSurplus(std::vector<uint8_t> lengths, size_t count,
                                 std::vector<uint8_t> surplus) {
    lengths.resize(count, 0);
    lengths.insert(lengths.end(), surplus.begin(), surplus.end());
    return lengths;
}

std::vector<HeaderCase> HeaderCases() {
    const Code ko = Balanced({'k', 'o', 256, 257}, 510);  // all of length 2
    const Code positions = Balanced({0, 1}, 14);
    // Sixteen symbols of length 4 (pre-code symbol 6).
    const Code sixteen = Balanced(
        {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'o', 256, 257}, 510);
    std::vector<uint8_t> lengths123(510, 0);
    lengths123['k'] = 1;
    lengths123['o'] = 2;
    lengths123[256] = lengths123[257] = 3;
    // Gaps of one zero, of 3..18 zeros and of 20 or more.
    const Code gaps = Balanced({'k', 'm', 'o', 's', 256, 257, 300}, 510);
    return {
        // Pre-code zeros after the third length: 3 (symbols 3..5 unused), 1, 0.
        {"PreCodeZeroFieldThree", Code::Lengths({2, 2, 0, 0, 0, 0, 2, 2}), sixteen, positions},
        {"PreCodeZeroFieldOne", Code::Lengths({2, 0, 2, 0, 2, 2}),
         Balanced({'k', 'o', 256, 257, 258, 259}, 510), positions},
        {"PreCodeZeroFieldZero", Code::Lengths({2, 2, 3, 3, 3, 3}), Code::Lengths(lengths123),
         positions},
        // Count fields above the alphabet: the surplus lengths are read and
        // ignored, even one too long for any code.
        {"PreCodeSurplusLengths", Code::Lengths(WithSurplus({1, 2, 3, 0, 3}, 19, {20, 5, 0})), ko,
         positions},
        {"PositionSurplusLength", PreFor(ko), ko, Code::Lengths(WithSurplus({1, 1}, 14, {9}))},
        {"ZeroRunsOfEveryKind", PreFor(gaps), gaps, positions},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, LH5HeaderForms, testing::ValuesIn(HeaderCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LH5HeaderFields, SinglePreCodeSymbolWritesEveryLength) {
    // Pre-code symbol 4 alone: each literal/length entry is a length of 2
    // and costs no bits.
    LH5StreamBuilder stream;
    stream.Block(4, Code::Only(4), Code::Lengths({2, 2, 2, 2}), Code::Only(0));
    stream.Literal(3).Literal(0).Literal(2).Literal(1);
    EXPECT_EQ(Expand(stream, 4), (Bytes{3, 0, 2, 1}));
}

TEST(LH5HeaderFields, PreCodeZeroFieldOnlyFromTheThirdLength) {
    // Counts 2 and 3 with single-symbol literal codes: only count 3 is
    // followed by the 2-bit field.
    for (const Code& preCode : {Code::Lengths({1, 1}), Code::Lengths({1, 2, 2})}) {
        LH5StreamBuilder stream;
        stream.Block(3, preCode, Code::Only('Y'), Code::Only(0));
        EXPECT_EQ(Expand(stream, 3), Bytes(3, 'Y'));
    }
}

TEST(LH5Input, ExpandedSizeZeroReadsNothing) {
    int32_t bytesRead = -1;
    EXPECT_TRUE(ExpandLH5Stream(Bytes(40, 0xFF), 0, &bytesRead).empty());
    EXPECT_EQ(bytesRead, 0);
}

TEST(LH5Input, NegativeExpandedSizeReadsTheFirstTwoBytesOnly) {
    int32_t bytesRead = -1;
    EXPECT_TRUE(ExpandLH5Stream(Bytes(40, 0xFF), -5, &bytesRead).empty());
    EXPECT_EQ(bytesRead, 2);
}

TEST(LH5Input, ReadsAsManyBytesAsA16BitReaderWithNoFurtherHeader) {
    // The stream's bits, then 16 bits of look-ahead, rounded up to bytes.
    // The block's count ends with the expanded size: the 0xFF bytes behind
    // would be a refused header if one were read.
    LH5StreamBuilder single = OnlySymbolBlock(3, 'k');  // 52 bits
    LH5StreamBuilder tree;  // codes long enough for the tree, 13 bits per literal
    std::vector<uint8_t> lengths(510, 0);
    for (int i = 0; i < 12; ++i) lengths['a' + i] = static_cast<uint8_t>(i + 1);
    lengths['m'] = lengths['n'] = 13;
    tree.Block(9, PreFor(Code::Lengths(lengths)), Code::Lengths(lengths), Code::Only(0));
    for (int i = 0; i < 9; ++i) tree.Literal('n');
    for (auto [stream, size, expected] :
         {std::tuple{&single, 3, Bytes(3, 'k')}, std::tuple{&tree, 9, Bytes(9, 'n')}}) {
        Bytes bytes = stream->Finish();
        bytes.insert(bytes.end(), 16, 0xFF);
        int32_t bytesRead = 0;
        EXPECT_EQ(ExpandLH5Stream(bytes, size, &bytesRead), expected);
        EXPECT_EQ(static_cast<size_t>(bytesRead), (stream->BitCount() + 16 + 7) / 8);
    }
}

// A block of one-bit literals whose last symbol ends exactly where a 16-bit
// reader with one spare byte needs byte 8192, or byte 8193, of the input.
struct EdgeStream {
    Bytes stored;  // the stream, then filler up to 20000 bytes
    int32_t symbols;
    Bytes expected;
};

EdgeStream StreamNeedingBytes(int32_t bytes) {
    const Code bit = Code::Lengths({1, 1});
    LH5StreamBuilder probe;
    probe.Block(0, PreFor(bit), bit, Code::Only(0));
    const auto header = static_cast<int32_t>(probe.BitCount());
    EdgeStream edge;
    edge.symbols = bytes * 8 - 16 - header;  // the last symbol's bits end there
    LH5StreamBuilder stream;
    stream.Block(static_cast<uint16_t>(edge.symbols), PreFor(bit), bit, Code::Only(0));
    for (int32_t i = 0; i < edge.symbols; ++i) {
        const uint8_t b = (i % 7) % 2;
        stream.Literal(b);
        edge.expected.push_back(b);
    }
    edge.stored = stream.Finish();
    edge.stored.resize(20000, 0xC3);
    return edge;
}

TEST(LH5Input, SourceIsReadWhereA16BitReaderNeedsTheNextBlock) {
    // Reading ahead inside the run's block is allowed; reading the source
    // (the next 8192-byte block, a progress event) must wait until the
    // stream needs byte 8193. Also with a scrambled entry.
    for (const int32_t key : {0, 0x5A3C0F01}) {
        for (const auto& [needed, position, events] :
             {std::tuple{8192, 8192, 1}, std::tuple{8193, 16384, 2}}) {
            SCOPED_TRACE(testing::Message() << "key " << key << ", byte " << needed);
            EdgeStream edge = StreamNeedingBytes(needed);
            for (size_t i = 0; i < edge.stored.size(); ++i)
                edge.stored[i] ^= static_cast<uint8_t>(static_cast<uint32_t>(key) >> (8 * (i % 4)));
            TMemoryStream source(edge.stored);
            TMemoryStream sink;
            int progressEvents = 0;
            CoderRun run(source, sink, static_cast<int32_t>(edge.stored.size()), key, key != 0,
                         [&](int32_t&) { ++progressEvents; });
            ExpandLH5(run, edge.symbols);
            run.EndCoderRun();
            EXPECT_EQ(sink.Bytes(), edge.expected);
            EXPECT_EQ(source.Position(), position);
            EXPECT_EQ(progressEvents, events);
        }
    }
}

TEST(LH5Input, AfterTheInputEndsTheStreamContinuesWithZeroBits) {
    // The zero bits after 5 'k's form a header of 65536 zero bytes.
    Bytes expected(5, 'k');
    expected.resize(12, 0);
    EXPECT_EQ(Expand(OnlySymbolBlock(5, 'k'), 12), expected);
}

TEST(LH5Input, AbortedInputIsNotReadAgain) {
    // The progress handler stops the input at the first block: the block
    // stays buffered in the run, yet the decoder must take zero bytes.
    const Bytes stored = OnlySymbolBlock(5, 'k').Finish();
    TMemoryStream source(stored);
    TMemoryStream sink;
    CoderRun run(source, sink, static_cast<int32_t>(stored.size()), 0, false,
                 [](int32_t& percent) { percent = -1; });
    ExpandLH5(run, 5);
    run.EndCoderRun();
    EXPECT_EQ(sink.Bytes(), Bytes(5, 0));
}

TEST(LH5Input, TruncatedRealStreamEndsCleanlyAndFailsTheChecksum) {
    const auto data = std::filesystem::path(KEVA_SOURCE_DIR) / "tests/data/lh5";
    const Bytes raw = ReadFileBytes(data / "lh2_222_eas.raw");
    const Bytes out = ReadFileBytes(data / "lh2_222_eas.out");
    const auto size = static_cast<int32_t>(out.size());
    ASSERT_EQ(ExpandLH5Stream(raw, size), out);
    const auto sum = [](const Bytes& b) { return std::accumulate(b.begin(), b.end(), 0u); };
    for (size_t cut = 0; cut < raw.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes part(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(cut));
        try {
            Bytes got = ExpandLH5Stream(part, size);
            EXPECT_GE(got.size(), out.size());
            EXPECT_LE(got.size(), out.size() + 255);
            got.resize(out.size());
            // The final symbols sit in the last two bytes; with zero bits in
            // their place they may by chance copy the same bytes.
            if (cut + 2 < raw.size()) {
                EXPECT_NE(sum(got), sum(out));
            }
        } catch (const ELZHBadDecodeTable&) {
            // A header cut inside its lengths may be refused: a failure too.
        }
    }
}

// Refused tables.

struct RefusalCase {
    const char* name;
    LH5StreamBuilder stream;
};

LH5StreamBuilder Header(const Code& preCode, const Code& symbols, const Code& positions) {
    LH5StreamBuilder stream;
    stream.Block(1, preCode, symbols, positions);
    return stream;
}

// A literal/length header by hand: pre-code with symbols 2 (code 0) and 3
// (code 1), the count, lengths of 1 for symbols 0 and 1 (codes 0 and 1),
// then one run of zeros.
LH5StreamBuilder ZeroRun(uint32_t count, uint32_t run) {
    LH5StreamBuilder stream;
    BitWriter& bits = stream.Bits();
    bits.Put(1, 16).Put(4, 5).Put(0, 3).Put(0, 3).Put(1, 3).Put(0, 2).Put(1, 3);
    bits.Put(count, 9).Put(1, 1).Put(1, 1).Put(0, 1).Put(run - 20, 9);
    bits.Put(0, 4).Put(0, 4);  // positions: only 0
    return stream;
}

std::vector<RefusalCase> RefusalCases() {
    const Code ok = Balanced({'a', 'b'}, 510);
    const Code pre = Balanced({0, 3}, 19);
    return {
        {"PreCodeLength17", Header(Code::Lengths({1, 1, 17}), Code::Only('a'), Code::Only(0))},
        {"PositionLength17", Header(pre, ok, Code::Lengths({1, 1, 17}))},
        {"PositionLength20", Header(pre, ok, Code::Lengths({1, 1, 20}))},
        {"PositionSumTwiceComplete", Header(pre, ok, Code::Lengths({1, 1, 1, 1}))},
        {"PreCodeSumTwiceComplete",
         Header(Code::Lengths({1, 1, 1, 1}), Code::Only('a'), Code::Only(0))},
        {"PreCodeAllZero", Header(Code::Lengths({0, 0, 0}), Code::Only('a'), Code::Only(0))},
        {"SymbolsAllZero",
         Header(Code::Only(0), Code::Lengths(std::vector<uint8_t>(5, 0)), Code::Only(0))},
        {"PositionsAllZero", Header(pre, ok, Code::Lengths({0}))},
        {"PositionSingleLengthOne", Header(pre, ok, Code::Lengths({1}))},
        {"SymbolsIncomplete",
         Header(Balanced({0, 3, 4}, 19), Code::Lengths({1, 2}), Code::Only(0))},
        {"SymbolsOverFull", Header(pre, Code::Lengths({1, 1, 1}), Code::Only(0))},
        {"PreCodeOnly19", Header(Code::Only(19), Code::Only('a'), Code::Only(0))},
        {"PreCodeOnly31", Header(Code::Only(31), Code::Only('a'), Code::Only(0))},
        {"SymbolsOnly510", Header(pre, Code::Only(510), Code::Only(0))},
        {"SymbolsOnly511", Header(pre, Code::Only(511), Code::Only(0))},
        {"PositionOnly14", Header(pre, ok, Code::Only(14))},
        {"PositionOnly15", Header(pre, ok, Code::Only(15))},
        {"ZeroRunPastTheLengths", ZeroRun(511, 510)},
        {"ZeroRunFromShortCountPastTheLengths", ZeroRun(3, 531)},
    };
}

class LH5Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(LH5Refusal, RaisesBadDecodeTable) {
    try {
        Expand(GetParam().stream, 1);
        FAIL() << "expanded without complaint";
    } catch (const ELZHBadDecodeTable& e) {
        EXPECT_STREQ(e.what(), "Bad decode table in archive!");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LH5Refusal, testing::ValuesIn(RefusalCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LH5Refusal, NeighboursOfTheRefusedCasesPass) {
    // Two length-1 codes; the highest single symbols; zero runs that end
    // exactly at the last length entry, one of them far past its count.
    EXPECT_EQ(
        Expand(Header(Balanced({0, 3}, 19), Code::Lengths({1, 1}), Code::Only(0)).Literal(1), 1),
        Bytes{1});
    EXPECT_EQ(Expand(Header(Code::Only(18), Code::Only(7), Code::Only(13)), 1), Bytes{7});
    for (uint32_t count : {511u, 300u}) {
        LH5StreamBuilder stream = ZeroRun(count, 509);
        stream.Bits().Put(1, 1);  // symbol 1
        EXPECT_EQ(Expand(stream, 1), Bytes{1});
    }
}

}  // namespace

}  // namespace keva
