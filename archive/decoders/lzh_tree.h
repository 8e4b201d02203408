#pragma once
// The pieces of the LZH method shared by the expander and the build side's
// encoder: the constants, the adaptive Huffman tree of literals and match
// lengths, and the fixed prefix code of the offsets' upper 6 bits.
#include <array>
#include <cstdint>

namespace keva {

namespace lzh {

inline constexpr int32_t WindowSize = 4096;  // ring buffer bytes
inline constexpr uint32_t WindowMask = WindowSize - 1;
inline constexpr int32_t LongestMatch = 60;  // bytes
inline constexpr int32_t ShortestMatch = 3;  // bytes; symbol = length + 253
inline constexpr int32_t FirstWritePosition = WindowSize - LongestMatch;  // 4036
inline constexpr uint8_t PresetByte = 0x20;   // fills the ring at the start
inline constexpr uint16_t SymbolCount = 314;  // 256 literals + 58 lengths
inline constexpr uint16_t FirstMatchSymbol = 256;
inline constexpr uint16_t NodeCount = 2 * SymbolCount - 1;  // 627
inline constexpr uint16_t Root = NodeCount - 1;             // 626
inline constexpr uint16_t RebuildCount = 32768;             // root count that triggers a rebuild

inline constexpr uint16_t SymbolOfLength(int32_t length) {
    return static_cast<uint16_t>(length - ShortestMatch + FirstMatchSymbol);
}
inline constexpr int32_t LengthOfSymbol(uint16_t symbol) {
    return symbol - FirstMatchSymbol + ShortestMatch;
}

// The adaptive Huffman tree of the 314 symbols. Nodes are kept in
// non-decreasing order of count; the two children of an inner node are
// neighbours (an even node and the odd one after it). Every symbol coded or
// decoded is counted with UpdateTree, which keeps that order by exchanging
// nodes, and halves all counts by RebuildTree once the root reaches 32768.
class LZHTree {
public:
    LZHTree() { Init(); }

    // The initial tree: every leaf counted once, inner nodes paired in order.
    void Init();

    // Counts one more occurrence of symbol (0..313).
    void UpdateTree(uint16_t symbol);

    // The same for the symbol whose walk from the root passed the nodes
    // top[0 .. TopNodes - 1], padded with NoNode where the walk ended sooner,
    // and then below[0 .. depth - 1] (the last node passed holds the leaf).
    // While no node needs exchanging, the counts along the path are known
    // ahead and go up without following the parents one by one; the fixed
    // length of the top part spares a guess where it ends.
    static constexpr int32_t TopNodes = 7;
    static constexpr uint16_t NoNode = NodeCount + 1;
    void UpdateTreeAlong(uint16_t symbol, const uint16_t* top, const uint16_t* below,
                         int32_t depth);

    // A child entry of NodeCount or more holds the leaf of symbol
    // (entry - NodeCount); a smaller one names the first of two child nodes.
    uint16_t Child(uint16_t node) const { return child_[node]; }

    // The root-first code of a symbol in the current tree: length bits in the
    // low end of bits, the first bit the most significant of them.
    struct Code {
        uint64_t bits;
        int32_t length;
    };
    Code CodeOf(uint16_t symbol) const;

    uint16_t Frequency(uint16_t node) const { return frequency_[node]; }
    uint16_t Parent(uint16_t entry) const { return parent_[entry]; }

    // For a caller that keeps copies of some nodes' child entries: an
    // exchange at a watched node is listed in Changes() until ClearChanges();
    // a rebuild, the initial tree, or more exchanges than the list holds set
    // AllChanged() instead. Changed() tells whether there is any.
    static constexpr int32_t ChangeListSize = 64;
    void Watch(uint16_t node, bool on) { watched_[node] = on; }
    bool Changed() const { return changed_; }
    bool AllChanged() const { return allChanged_; }
    const uint16_t* Changes() const { return changes_.data(); }
    int32_t ChangeCount() const { return changeCount_; }
    void ClearChanges() {
        changed_ = allChanged_ = false;
        changeCount_ = 0;
    }

private:
    void RebuildTree();
    // Counts node n and the nodes above it.
    void CountUpFrom(uint32_t n);
    // After node n's count became q: moves it to the last node still counted
    // below q, so the order holds, and returns where it now is.
    uint32_t MoveUp(uint32_t n, uint16_t q);

    // Node counts. The entries from NodeCount on are 65535: the first one
    // stops the exchange scan, which reads 8 counts at a time, at the root;
    // NoNode's entry is counted up (and may wrap) without effect.
    std::array<uint16_t, NodeCount + 8> frequency_;
    std::array<uint16_t, NodeCount> child_;
    // Parents of nodes 0..626; entry NodeCount + s is the node of symbol s.
    std::array<uint16_t, NodeCount + SymbolCount> parent_;

    void NoteChange(uint32_t n, uint32_t l);
    std::array<uint8_t, NodeCount> watched_{};
    std::array<uint16_t, ChangeListSize> changes_;
    int32_t changeCount_;
    bool changed_;
    bool allChanged_;
};

// The prefix code of an offset's upper 6 bits (0..63): canonical, with
// lengths 3 for 0, 4 for 1..3, 5 for 4..11, 6 for 12..23, 7 for 24..47 and
// 8 for 48..63, codes assigned in increasing order. The lower 6 bits follow
// plain.
inline constexpr int32_t OffsetLowBits = 6;

struct OffsetPrefixCode {
    std::array<uint8_t, 64> code;    // the code of upper part k, right-aligned
    std::array<uint8_t, 64> length;  // its length, 3..8
};

constexpr OffsetPrefixCode MakeOffsetPrefixCode() {
    // How many upper parts have each length 3..8.
    constexpr std::array<int32_t, 6> countOfLength = {1, 3, 8, 12, 24, 16};
    OffsetPrefixCode result{};
    uint32_t code = 0;
    int32_t k = 0;
    for (int32_t length = 3; length <= 8; ++length) {
        for (int32_t i = 0; i < countOfLength[length - 3]; ++i, ++k) {
            result.code[k] = static_cast<uint8_t>(code);
            result.length[k] = static_cast<uint8_t>(length);
            ++code;
        }
        code <<= 1;  // the next length extends the next free code by a zero
    }
    return result;
}

inline constexpr OffsetPrefixCode OffsetCode = MakeOffsetPrefixCode();

// Decoding by the next 8 bits of the stream: the upper part whose code
// starts those bits, and that code's length.
struct OffsetDecodeTables {
    std::array<uint8_t, 256> high;    // OffsetHighCode
    std::array<uint8_t, 256> length;  // OffsetCodeLength
};

constexpr OffsetDecodeTables MakeOffsetDecodeTables() {
    OffsetDecodeTables result{};
    for (uint32_t k = 0; k < 64; ++k) {
        const uint32_t spare = 8 - OffsetCode.length[k];
        const uint32_t first = static_cast<uint32_t>(OffsetCode.code[k]) << spare;
        for (uint32_t v = first; v < first + (1u << spare); ++v) {
            result.high[v] = static_cast<uint8_t>(k);
            result.length[v] = OffsetCode.length[k];
        }
    }
    return result;
}

inline constexpr OffsetDecodeTables OffsetDecode = MakeOffsetDecodeTables();
inline constexpr const std::array<uint8_t, 256>& OffsetHighCode = OffsetDecode.high;
inline constexpr const std::array<uint8_t, 256>& OffsetCodeLength = OffsetDecode.length;

static_assert(OffsetCode.code[1] == 0b0010 && OffsetCode.code[4] == 0b01010);
static_assert(OffsetCode.code[63] == 0xFF && OffsetCode.length[63] == 8);
static_assert(OffsetHighCode[31] == 0 && OffsetCodeLength[31] == 3);
static_assert(OffsetHighCode[240] == 48 && OffsetHighCode[255] == 63);

}  // namespace lzh

}  // namespace keva
