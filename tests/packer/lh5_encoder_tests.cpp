// The LH5 encoder: what it writes expands back through our decoder, its
// blocks use the count-0 form for one-symbol codes, and its code lengths stay
// within 16 bits when the counts would make them longer.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "packer/encoders.h"
#include "packer/errors.h"
#include "packer/lh5_blocks.h"
#include "tests/support/bit_writer.h"
#include "tests/support/lh5_stream.h"

namespace keva {

namespace {

Bytes Text(size_t size) {
    // Words from a small vocabulary with varied punctuation, like prose.
    static const char* const words[] = {"the",     "archive",  "entry",  "of",    "a",    "window",
                                        "decoder", "bytes",    "and",    "block", "code", "table",
                                        "length",  "position", "stream", "to",    "is",   "in"};
    std::mt19937 random(7);
    Bytes out;
    while (out.size() < size) {
        const std::string word = words[random() % std::size(words)];
        out.insert(out.end(), word.begin(), word.end());
        out.push_back(random() % 11 == 0 ? '\n' : random() % 7 == 0 ? ',' : ' ');
    }
    out.resize(size);
    return out;
}

Bytes Random(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random());
    return out;
}

// Byte frequencies that grow like the Fibonacci numbers: an unlimited
// Huffman code for them would need codes far longer than 16 bits.
Bytes Skewed() {
    Bytes out;
    std::mt19937 random(3);
    uint32_t a = 1, b = 1;
    for (uint8_t symbol = 0; symbol < 24; ++symbol) {
        out.insert(out.end(), a, symbol);
        const uint32_t next = a + b;
        a = b;
        b = next;
    }
    std::shuffle(out.begin(), out.end(), random);  // few matches: mostly literals
    return out;
}

Bytes RoundTrip(const Bytes& data, int level) {
    const Bytes stored = EncodeLH5(data, level);
    return ExpandLH5Stream(stored, static_cast<int32_t>(data.size()));
}

struct EncoderCase {
    const char* name;
    Bytes data;
};

class LH5EncoderRoundTrip : public testing::TestWithParam<EncoderCase> {};

TEST_P(LH5EncoderRoundTrip, ExpandsToTheInputAtEveryLevel) {
    const Bytes& data = GetParam().data;
    for (int level = MinLH5Level; level <= MaxLH5Level; ++level)
        EXPECT_EQ(RoundTrip(data, level), data) << "level " << level;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes AllBytes() {
    Bytes out;
    for (int i = 0; i < 256 * 3; ++i) out.push_back(static_cast<uint8_t>(i * 37));
    return out;
}

// A block of random bytes repeated exactly 8192 bytes later: the longest
// distance the window allows.
Bytes FarRepeat() {
    const Bytes block = Random(8192, 11);
    return Concat({block, block, Bytes(5, 'z')});
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, LH5EncoderRoundTrip,
    testing::Values(
        EncoderCase{"OneByte", {'x'}}, EncoderCase{"TwoBytes", {'x', 'y'}},
        EncoderCase{"RepeatedByte", Bytes(300000, 0xAA)}, EncoderCase{"Text", Text(100000)},
        EncoderCase{"RandomBinary", Random(70000, 1)}, EncoderCase{"AllByteValues", AllBytes()},
        EncoderCase{"FarRepeat", FarRepeat()}, EncoderCase{"SkewedCounts", Skewed()},
        // Enough symbols for several blocks, mixing text and noise.
        EncoderCase{"ManyBlocks", Concat({Text(200000), Random(30000, 2), Text(150000)})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LH5Encoder, EmptyInputGivesAnEmptyStream) {
    for (int level = MinLH5Level; level <= MaxLH5Level; ++level)
        EXPECT_TRUE(EncodeLH5({}, level).empty()) << "level " << level;
}

TEST(LH5Encoder, LevelsOutsideOneToNineAreRefused) {
    for (int level : {0, -1, 10}) EXPECT_THROW(EncodeLH5(Text(100), level), EPackError) << level;
}

// The stream must not depend on how the source hands its bytes over: a pipe
// may give a few at a time.
TEST(LH5Encoder, SmallReadsGiveTheSameStream) {
    const Bytes data = Concat({Text(90000), Random(20000, 4), Text(40000)});
    for (int level : {DefaultLH5Level, MaxLH5Level}) {
        size_t read = 0;
        size_t step = 0;
        const ByteSource trickle = [&](uint8_t* buffer, size_t count) {
            const size_t n = std::min({count, 1 + step++ % 7, data.size() - read});
            std::copy_n(data.begin() + static_cast<ptrdiff_t>(read), n, buffer);
            read += n;
            return n;
        };
        Bytes stored;
        EncodeLH5(
            trickle, [&](const uint8_t* b, size_t n) { stored.insert(stored.end(), b, b + n); },
            level);
        EXPECT_EQ(stored, EncodeLH5(data, level)) << "level " << level;
    }
}

// Each level spends more to make smaller streams: on text and on a mix,
// level 9 beats the default and the default beats level 1.
TEST(LH5Encoder, HigherLevelsMakeSmallerStreams) {
    for (const Bytes& data :
         {Text(150000), Concat({Text(100000), Random(30000, 5), Text(50000)})}) {
        const size_t fastest = EncodeLH5(data, MinLH5Level).size();
        const size_t standard = EncodeLH5(data, DefaultLH5Level).size();
        const size_t smallest = EncodeLH5(data, MaxLH5Level).size();
        EXPECT_LT(standard, fastest);
        EXPECT_LT(smallest, standard);
    }
}

// Text of two letters, or a short pattern with one byte in `every` changed:
// matches everywhere, of many lengths and distances.
Bytes LowEntropy(size_t size, const char* pattern, size_t every) {
    std::mt19937 random(9);
    const std::string letters = pattern;
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(every == 0 ? letters[random() % letters.size()]
                                                 : letters[i % letters.size()]);
    for (size_t i = 0; every != 0 && i + every <= size; i += every)
        out[i + random() % every] = static_cast<uint8_t>(random());
    return out;
}

// The fault: on long runs the least-cost levels came out larger than the
// greedy default (100 MB of zeros: 51,353 bytes against 10,341), as each
// round of the least-cost parse cut its last match short. On inputs of long
// matches the least-cost levels must never lose to the default.
TEST(LH5Encoder, LeastCostLevelsAreNoLargerThanTheDefaultOnLongRuns) {
    const struct {
        const char* name;
        Bytes data;
    } inputs[] = {
        {"zeros", Bytes(3000000, 0)},
        {"random a/b text", LowEntropy(128 * 1024, "ab", 0)},
        {"abcd, one byte in 64 changed", LowEntropy(128 * 1024, "abcd", 64)},
    };
    for (const auto& input : inputs) {
        const size_t standard = EncodeLH5(input.data, DefaultLH5Level).size();
        for (int level = DefaultLH5Level + 1; level <= MaxLH5Level; ++level) {
            const Bytes stored = EncodeLH5(input.data, level);
            EXPECT_LE(stored.size(), standard) << input.name << ", level " << level;
            EXPECT_EQ(ExpandLH5Stream(stored, static_cast<int32_t>(input.data.size())), input.data)
                << input.name << ", level " << level;
        }
    }
}

// Part of the same fault: the least-cost levels hand their tokens over a
// round at a time, and a round that did not fit started the next blocks
// early, so 16 MiB of zeros ended in a block of 256 two-symbol tokens where
// the default's held two. The blocks must not depend on how the tokens come.
TEST(LH5Encoder, BlocksDoNotDependOnHowTheTokensAreHandedOver) {
    std::mt19937 random(5);
    std::vector<lh5::Token> tokens(150000);
    for (lh5::Token& t : tokens)
        t = random() % 4 == 0 ? lh5::Token{lh5::MatchSymbol(3 + random() % 20),
                                           static_cast<uint16_t>(random() % 8192)}
                              : lh5::Token{static_cast<uint16_t>(random() % 64), 0};
    const auto write = [&](size_t step) {
        Bytes out;
        const ByteSink sink = [&](const uint8_t* b, size_t n) { out.insert(out.end(), b, b + n); };
        lh5::BlockWriter blocks(sink);  // keeps a reference to the sink
        for (size_t i = 0; i < tokens.size(); i += step)
            blocks.Add(std::span(tokens).subspan(i, std::min(step, tokens.size() - i)));
        blocks.Finish();
        return out;
    };
    const Bytes oneByOne = write(1);
    EXPECT_EQ(write(300), oneByOne);
    EXPECT_EQ(write(65535 + 256), oneByOne);
}

TEST(LH5Encoder, OneSymbolCodesUseTheCountZeroForm) {
    // One literal: every code of the block has a single symbol, so each is
    // sent as a zero count and its symbol, and the literal takes no bits.
    BitWriter expected;
    expected
        .Put(1, 16)  // block of one symbol
        .Put(0, 5)
        .Put(0, 5)  // pre-code: only symbol 0
        .Put(0, 9)
        .Put('x', 9)  // literal/length code: only 'x'
        .Put(0, 4)
        .Put(0, 4);  // position code: only 0 (no matches)
    EXPECT_EQ(EncodeLH5(Bytes{'x'}), expected.Finish());
}

}  // namespace

}  // namespace keva
