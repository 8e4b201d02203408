// The LH5 decode-table builder on its own: canonical assignment, codes
// longer than the table hanging in the tree, and the refusal of every length
// set that is not a complete code of at most 16 bits; the tree walk's guards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "archive/decoders/lh5_table.h"
#include "archive/errors.h"
#include "packer/huffman.h"

namespace keva {

namespace {

struct Built {
    std::vector<uint16_t> table;
    DecodeTree tree;
};

Built Build(const std::vector<uint8_t>& lengths, int tableBits) {
    Built b;
    b.table.assign(size_t{1} << tableBits, 0);
    MakeDecodeTable(static_cast<uint16_t>(lengths.size()), lengths, tableBits, b.table, b.tree);
    return b;
}

// A table entry: symbol or node from bit 6 up, a symbol's code length below.
uint16_t Packed(uint16_t value, uint16_t length = 0) {
    return static_cast<uint16_t>(value << lh5::PackedValueShift | length);
}

// The symbol that the 16 bits of window decode to.
uint16_t Decode(const Built& b, uint16_t alphabet, int tableBits, uint16_t window) {
    const uint16_t entry = b.table[window >> (16 - tableBits)] >> lh5::PackedValueShift;
    return entry < alphabet ? entry : WalkTree(b.tree, entry, alphabet, window, tableBits);
}

TEST(MakeDecodeTable, ShortCodesFillTheirRangesInCanonicalOrder) {
    // Symbol 2: 0; symbol 0: 10; symbols 3, 4: 110, 111.
    const Built b = Build({2, 0, 1, 3, 3}, 8);
    std::vector<uint16_t> expected(256);
    std::fill(expected.begin(), expected.begin() + 128, Packed(2, 1));
    std::fill(expected.begin() + 128, expected.begin() + 192, Packed(0, 2));
    std::fill(expected.begin() + 192, expected.begin() + 224, Packed(3, 3));
    std::fill(expected.begin() + 224, expected.end(), Packed(4, 3));
    EXPECT_EQ(b.table, expected);
}

TEST(MakeDecodeTable, LongCodesHangFromTheTableAsTreeNodes) {
    // With a 2-bit table, 110 and 111 share entry 3, which names node 4 (the
    // alphabet size) with the two symbols as its links.
    const Built b = Build({1, 2, 3, 3}, 2);
    EXPECT_EQ(b.table,
              (std::vector<uint16_t>{Packed(0, 1), Packed(0, 1), Packed(1, 2), Packed(4)}));
    EXPECT_EQ(b.tree.left[4], 2);
    EXPECT_EQ(b.tree.right[4], 3);
}

TEST(MakeDecodeTable, EveryCodeUpTo16BitsDecodesToItsSymbol) {
    // Lengths 1..15, 16, 16: codes 0, 10, 110, ..., 1111111111111110,
    // 1111111111111111, each at most one table look-up plus a tree walk.
    std::vector<uint8_t> lengths;
    for (uint8_t l = 1; l <= 16; ++l) lengths.push_back(l);
    lengths.push_back(16);
    for (int tableBits : {8, 12}) {
        const Built b = Build(lengths, tableBits);
        for (uint16_t s = 0; s < lengths.size(); ++s) {
            // s ones then a zero (the last symbol: all ones), left-aligned.
            const uint16_t window = s == 16 ? 0xFFFF : static_cast<uint16_t>(0xFFFF0000u >> s);
            EXPECT_EQ(Decode(b, 17, tableBits, window), s) << "table bits " << tableBits;
        }
    }
}

// Full-size codes made by the encoder's own builder: every used symbol's
// canonical code, looked up in a packed 12-bit table (and the tree past it),
// gives the symbol and its length. Symbols of one length lie all over the
// alphabet, so their order within each length is what is checked.
TEST(MakeDecodeTable, FullAlphabetsDecodeEveryCanonicalCode) {
    std::mt19937 random(7);
    const std::vector<std::pair<const char*, uint32_t>> shapes = {
        {"near-uniform", 4}, {"skewed", 1000}, {"very skewed, up to 16 bits", 1u << 20}};
    for (const auto& [name, spread] : shapes) {
        std::vector<uint32_t> counts(lh5::SymbolCount);
        for (uint32_t& c : counts) {
            // About one symbol in five unused; the others from 1 to spread,
            // evenly on a log scale.
            const double exponent = random() / 4294967296.0;
            c = random() % 5 == 0 ? 0 : 1 + static_cast<uint32_t>(std::pow(spread, exponent));
        }
        const std::vector<uint8_t> lengths = LimitedCodeLengths(counts, 16);
        const std::vector<uint16_t> codes = CanonicalCodes(lengths);
        if (spread > 1000) {
            EXPECT_GT(*std::max_element(lengths.begin(), lengths.end()), lh5::SymbolTableBits);
        }
        DecodeTree tree;
        std::vector<uint16_t> table(1u << lh5::SymbolTableBits);
        MakeDecodeTable(lh5::SymbolCount, lengths, lh5::SymbolTableBits, table, tree);
        for (uint16_t s = 0; s < lh5::SymbolCount; ++s) {
            if (lengths[s] == 0) continue;
            const auto window = static_cast<uint16_t>(codes[s] << (16 - lengths[s]));
            const uint16_t entry = table[window >> (16 - lh5::SymbolTableBits)];
            uint16_t symbol = entry >> lh5::PackedValueShift;
            if (symbol >= lh5::SymbolCount) {
                symbol = WalkTree(tree, symbol, lh5::SymbolCount, window, lh5::SymbolTableBits);
            } else {
                EXPECT_EQ(entry & lh5::PackedLengthMask, lengths[s]) << name << " symbol " << s;
            }
            EXPECT_EQ(symbol, s) << name << " length " << int{lengths[s]};
        }
    }
}

struct Refused {
    const char* name;
    std::vector<uint8_t> lengths;
};

class MakeDecodeTableRefuses : public testing::TestWithParam<Refused> {};

TEST_P(MakeDecodeTableRefuses, RaisesBadDecodeTable) {
    try {
        Build(GetParam().lengths, 8);
        FAIL() << "table built";
    } catch (const ELZHBadDecodeTable& e) {
        EXPECT_STREQ(e.what(), "Bad decode table in archive!");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MakeDecodeTableRefuses,
                         testing::Values(Refused{"SingleLengthOne", {1}},   // sums to 32768
                                         Refused{"Incomplete", {2, 2, 2}},  // 49152
                                         Refused{"OverFull", {1, 1, 1}},    // 98304
                                         Refused{"TwiceComplete",
                                                 {1, 1, 1, 1}},             // 131072: 0 in 16 bits
                                         Refused{"AllZero", {0, 0, 0, 0}},  // 0
                                         Refused{"Length17", {1, 1, 17}},   // 65536 without the 17
                                         Refused{"Length20", {1, 2, 2, 20}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MakeDecodeTable, IgnoresLengthsBeyondTheSymbolCount) {
    DecodeTree tree;
    std::vector<uint16_t> table(256);
    const std::vector<uint8_t> lengths = {1, 1, 20, 3};
    MakeDecodeTable(2, lengths, 8, table, tree);
    EXPECT_EQ(table[0], Packed(0, 1));
    EXPECT_EQ(table[255], Packed(1, 1));
}

TEST(WalkTree, UnsetLinkIsRefused) {
    // Node 5 with only its left link set: a 1 bit finds nothing.
    DecodeTree tree;
    tree.left[5] = 2;
    tree.right[5] = lh5::UnsetLink;
    EXPECT_EQ(WalkTree(tree, 5, 5, 0x0000, 8), 2);
    EXPECT_THROW(WalkTree(tree, 5, 5, 0x0080, 8), ELZHBadDecodeTable);
}

TEST(WalkTree, EndsAfterTheLastBitOfTheWindow) {
    // A node linked to itself would loop: the walk stops after 16 bits.
    DecodeTree tree;
    tree.left[7] = tree.right[7] = 7;
    EXPECT_THROW(WalkTree(tree, 7, 5, 0x1234, 8), ELZHBadDecodeTable);
}

}  // namespace

}  // namespace keva
