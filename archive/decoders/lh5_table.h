#pragma once
// The pieces of the LH5 method shared by the expander, the build side's
// encoder and the tests: the method's constants, and the decode table of a
// canonical Huffman code (a direct table for the short codes, tree links for
// the codes longer than the table's width).
#include <array>
#include <bit>
#include <cstdint>
#include <span>

namespace keva {

namespace lh5 {

inline constexpr int32_t WindowSize = 8192;  // ring buffer bytes
inline constexpr uint32_t WindowMask = WindowSize - 1;
inline constexpr uint8_t PresetByte = 0x20;  // fills the ring at the start
inline constexpr int32_t ShortestMatch = 3;  // bytes; symbol = length + 253
inline constexpr int32_t LongestMatch = 256;
inline constexpr uint16_t FirstMatchSymbol = 256;

// Alphabets: literal/length, match position (distance classes), pre-code.
inline constexpr uint16_t SymbolCount = 510;
inline constexpr uint16_t PositionCount = 14;
inline constexpr uint16_t PreCodeCount = 19;
static_assert(SymbolCount == FirstMatchSymbol + LongestMatch - ShortestMatch + 1,
              "a symbol for each byte and for each match length");
static_assert(std::bit_width(WindowMask) < PositionCount,
              "a class for the bit width of each distance in the window");

// Widths of the count fields in a block header.
inline constexpr int SymbolCountBits = 9;
inline constexpr int PositionCountBits = 4;
inline constexpr int PreCodeCountBits = 5;
inline constexpr int BlockSizeBits = 16;
inline constexpr int PreCodeZeroField = 3;  // the 2-bit zero run follows this many lengths
static_assert(SymbolCount < (1 << SymbolCountBits) && PositionCount < (1 << PositionCountBits) &&
                  PreCodeCount < (1 << PreCodeCountBits),
              "each alphabet's size fits its count field");

// Direct look-up widths; longer codes continue in the tree.
inline constexpr int SymbolTableBits = 12;
inline constexpr int SmallTableBits = 8;
inline constexpr int MaxCodeLength = 16;
static_assert(PreCodeCount == 3 + MaxCodeLength, "a pre-code symbol for each code length");

// Tree nodes are numbered upward from the alphabet size; the literal/length
// code's nodes (510..1018) are the highest any code reaches.
inline constexpr uint16_t TreeSize = 2 * SymbolCount;
// A table entry or link that the current code has not set.
inline constexpr uint16_t UnsetLink = 0xFFFF;

// A packed table entry: the symbol or tree node from bit 6 up and, for a
// symbol, its code length below, so that one look-up gives both and the
// length can be shifted by without masking. Nodes (at most 1019) fit; an
// unset entry (0xFFFF) reads as node 1023, which no tree has.
inline constexpr int PackedValueShift = 6;
inline constexpr uint16_t PackedLengthMask = (1u << PackedValueShift) - 1;
static_assert(TreeSize - 1 <= (0xFFFF >> PackedValueShift), "every node fits an entry");
static_assert((UnsetLink >> PackedValueShift) >= TreeSize, "an unset entry is no node");
static_assert(MaxCodeLength <= PackedLengthMask, "every code length fits an entry");

}  // namespace lh5

// The links of the inner nodes of codes longer than their table's width:
// left is followed on a 0 bit, right on a 1 bit. The three codes of a block
// share them; their node numbers never overlap while both are in use.
struct DecodeTree {
    std::array<uint16_t, lh5::TreeSize> left;
    std::array<uint16_t, lh5::TreeSize> right;
};

// Builds the decode table of the canonical code given by lengths[0 ..
// symbolCount - 1] (0 = symbol unused; symbolCount at most 510): table
// (2^tableBits entries) maps the next tableBits bits of the stream to a
// symbol, or to a tree node from which the longer codes continue in tree.
// Shorter codes come first and codes of one length go to their symbols in
// increasing order. Raises ELZHBadDecodeTable unless the lengths form a
// complete prefix code of at most 16 bits (their weights 2^(16 - length) sum
// to exactly 65536), so every entry and every link it leaves is set and lies
// inside its array. The table's entries are packed as above; the tree's
// links are plain node and symbol numbers.
void MakeDecodeTable(uint16_t symbolCount, std::span<const uint8_t> lengths, int tableBits,
                     std::span<uint16_t> table, DecodeTree& tree);

[[noreturn]] void RefuseDecodeTable();

// Resolves a table entry that names a tree node: follows the links with the
// bits of window (the next 16 bits of the stream) below the first tableBits,
// until it reaches a symbol (below alphabet). A link that the current code
// has not set, or a path longer than 16 bits, raises ELZHBadDecodeTable.
inline uint16_t WalkTree(const DecodeTree& tree, uint16_t node, uint16_t alphabet, uint16_t window,
                         int tableBits) {
    uint32_t mask = 0x8000u >> tableBits;
    while (node >= alphabet) {
        if (node >= lh5::TreeSize || mask == 0) [[unlikely]]
            RefuseDecodeTable();
        node = (window & mask) != 0 ? tree.right[node] : tree.left[node];
        mask >>= 1;
    }
    return node;
}

}  // namespace keva
