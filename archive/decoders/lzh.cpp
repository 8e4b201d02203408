#include "archive/decoders/lzh.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "archive/decoders/lzh_tree.h"

namespace keva {

namespace {

using namespace lzh;

// One entry's LZH expansion: the tree, the window and the bit buffer live as
// long as the object, so every entry starts afresh.
class LZHDecoder {
public:
    explicit LZHDecoder(CoderRun& run) : run_(run) {
        const CoderRun::InputSpan span = run.BufferedInput();
        next_ = span.next;
        end_ = span.end;
    }

    void Expand(int32_t originalSize);

private:
    uint16_t DecodeLZHSymbol();
    uint16_t DecodeLZHOffset();

    // The next input byte as ReadInputByte delivers it, taken straight from
    // the run's block while it lasts.
    uint8_t NextByte() {
        if (next_ != end_) [[likely]]
            return *next_++;
        return NextBlockByte();
    }
    uint8_t NextBlockByte();

    // The symbol walk's refill takes the byte as the run returns it; the
    // offset's refill takes 0 once the input has ended, also for a byte
    // still buffered after an abort by the progress handler.
    void RefillForOffset() {
        const uint8_t byte = NextByte();
        bitValue_ |= static_cast<uint32_t>(inputEnded_ ? 0 : byte) << (8 - bitCount_);
        bitCount_ += 8;
    }

    // Takes count (1..8) bits from the top of the 16-bit buffer.
    uint32_t TakeBits(int32_t count) {
        const uint32_t bits = bitValue_ >> (16 - count);
        bitValue_ = (bitValue_ << count) & 0xFFFF;
        bitCount_ -= count;
        return bits;
    }

    // Hands the bytes decoded since the last hand-over to the run. Done
    // before every source read, so the run sees writes and reads in the
    // order of a byte-at-a-time expansion.
    void HandOver() {
        run_.WriteOutputBytes(pending_, static_cast<int32_t>(to_ - pending_));
        pending_ = to_;
    }

    static void CopyMatch(uint8_t* to, uint32_t distance, int32_t length);

    // The first TableBits steps of every walk at once. The tree changes after
    // every symbol, but its top levels seldom: the tree lists the exchanges
    // at the nodes the table passes, and only the entries under those are
    // made again before the next walk.
    static constexpr int32_t TableBits = LZHTree::TopNodes;
    struct alignas(32) Step {
        // The nodes passed, up to the leaf or to depth TableBits; NoNode after.
        std::array<uint16_t, TableBits> path;
        uint16_t next;  // the child entry of the last node passed
        uint8_t bits;   // how many nodes were passed
    };
    void UpdateTable();
    void BuildTable();
    void FillUnder(uint16_t node, int32_t depth, uint32_t code, Step& step);

    CoderRun& run_;
    LZHTree tree_;
    std::array<Step, 1u << TableBits> table_;  // by the next TableBits bits
    std::array<uint16_t, NodeCount> below_;    // the nodes passed after the table's
    uint32_t bitValue_ = 0;                    // 16 valid bit places, the next bit the highest
    int32_t bitCount_ = 0;                     // 0..16
    const uint8_t* next_;                      // the unread rest of the run's block
    const uint8_t* end_;
    bool inputEnded_ = false;  // the run's InputEnded, as of the last block read

    // The window, kept flat instead of as a ring: the last 4096 bytes written
    // always lie right in front of to_, which moves over Span bytes before
    // they are moved back to the start. Before the first byte all 4096 are
    // spaces. A match never wraps, and a copy may write up to 7 bytes past
    // its end.
    static constexpr uint32_t Span = 4 * WindowSize;
    static constexpr uint32_t CopySlack = 8;
    std::array<uint8_t, WindowSize + Span + LongestMatch + CopySlack> window_;
    uint8_t* to_ = nullptr;       // the next byte's place
    uint8_t* pending_ = nullptr;  // the first byte not yet handed to the run
};

uint8_t LZHDecoder::NextBlockByte() {
    HandOver();
    run_.TakeBufferedInput(next_);
    const uint8_t byte = run_.ReadInputByte();
    const CoderRun::InputSpan span = run_.BufferedInput();
    next_ = span.next;
    end_ = span.end;
    inputEnded_ = run_.InputEnded();
    return byte;
}

uint16_t LZHDecoder::DecodeLZHSymbol() {
    // The table's step, then one step per bit down to a leaf, noting the
    // nodes passed for the update. The buffer lives in locals meanwhile so
    // that it stays in registers across the walk.
    uint32_t value = bitValue_;
    int32_t count = bitCount_;
    if (count <= 8) {
        value |= static_cast<uint32_t>(NextByte()) << (8 - count);
        count += 8;
    }
    if (tree_.Changed()) [[unlikely]]
        UpdateTable();
    const Step& step = table_[value >> (16 - TableBits)];
    uint32_t n = step.next;
    value = (value << step.bits) & 0xFFFF;
    count -= step.bits;
    // A bit at a time, the next byte would have come before the first bit
    // that found 8 or fewer left; with no output in between, now is the
    // same. (Only an entry's first walk starts with 8 bits, and it is
    // longer than the table's step, so it too reads the byte in the step.)
    if (count < 8) {
        value |= static_cast<uint32_t>(NextByte()) << (8 - count);
        count += 8;
    }
    int32_t depth = 0;
    while (n < NodeCount) {
        if (count <= 8) {
            value |= static_cast<uint32_t>(NextByte()) << (8 - count);
            count += 8;
        }
        const uint32_t node = n + (value >> 15);
        below_[depth++] = static_cast<uint16_t>(node);
        n = tree_.Child(static_cast<uint16_t>(node));
        value = (value << 1) & 0xFFFF;
        --count;
    }
    bitValue_ = value;
    bitCount_ = count;
    const uint16_t symbol = static_cast<uint16_t>(n - NodeCount);
    tree_.UpdateTreeAlong(symbol, step.path.data(), below_.data(), depth);
    return symbol;
}

void LZHDecoder::UpdateTable() {
    if (tree_.AllChanged()) {
        BuildTable();
        tree_.ClearChanges();
        return;
    }
    // An entry is stale only if a node it passes took other children; the
    // first such node on its way is listed, so making again the entries
    // under each listed node, as the tree is now, renews them all.
    for (int32_t i = 0; i < tree_.ChangeCount(); ++i) {
        const uint16_t node = tree_.Changes()[i];
        int32_t depth = 0;
        uint32_t code = 0;
        for (uint16_t n = node; n != Root && depth <= TableBits; n = tree_.Parent(n), ++depth)
            code |= static_cast<uint32_t>(n & 1u) << depth;
        if (depth > TableBits) {
            tree_.Watch(node, false);  // it has sunk below the table
            continue;
        }
        // The entries under the node agree on the nodes above it.
        Step step = table_[code << (TableBits - depth)];
        FillUnder(node, depth, code, step);
    }
    tree_.ClearChanges();
}

void LZHDecoder::BuildTable() {
    for (uint16_t node = 0; node < NodeCount; ++node) tree_.Watch(node, false);
    Step step{};
    const uint16_t first = tree_.Child(Root);
    FillUnder(first, 1, 0, step);
    FillUnder(static_cast<uint16_t>(first + 1), 1, 1, step);
}

// Makes the entries whose walk passes node, which lies at depth 1..TableBits
// with the code `code` (its last bit the node's own); step.path holds the
// nodes above it.
void LZHDecoder::FillUnder(uint16_t node, int32_t depth, uint32_t code, Step& step) {
    step.path[depth - 1] = node;
    tree_.Watch(node, true);
    const uint16_t child = tree_.Child(node);
    if (child < NodeCount && depth < TableBits) {
        FillUnder(child, depth + 1, code << 1, step);
        FillUnder(static_cast<uint16_t>(child + 1), depth + 1, (code << 1) | 1, step);
        return;
    }
    std::fill(step.path.begin() + depth, step.path.end(), LZHTree::NoNode);
    step.next = child;
    step.bits = static_cast<uint8_t>(depth);
    const int32_t spare = TableBits - depth;
    std::fill(table_.begin() + (code << spare), table_.begin() + ((code + 1) << spare), step);
}

uint16_t LZHDecoder::DecodeLZHOffset() {
    // The next 8 bits start the code of the upper 6 bits; the bits after the
    // code, together with m more, are the lower 6 bits.
    if (bitCount_ <= 8) RefillForOffset();
    const uint32_t v = TakeBits(8);
    const uint32_t high = OffsetHighCode[v];
    const int32_t m = OffsetCodeLength[v] - 2;
    if (bitCount_ <= 8) RefillForOffset();
    const uint32_t w = TakeBits(m);
    return static_cast<uint16_t>((high << OffsetLowBits) | (((v << m) | w) & 63u));
}

// Copies length bytes from distance back to `to`, with the result of a copy
// byte by byte in order: a distance shorter than the length repeats the
// bytes just written.
void LZHDecoder::CopyMatch(uint8_t* to, uint32_t distance, int32_t length) {
    const uint8_t* from = to - distance;
    if (distance >= 8) {
        // Eight bytes a step; each step reads only bytes already in place.
        for (int32_t k = 0; k < length; k += 8) {
            uint64_t chunk;
            std::memcpy(&chunk, from + k, 8);
            std::memcpy(to + k, &chunk, 8);
        }
    } else {
        for (int32_t k = 0; k < length; ++k) to[k] = from[k];
    }
}

void LZHDecoder::Expand(int32_t originalSize) {
    std::fill_n(window_.begin(), WindowSize, PresetByte);
    uint8_t* const start = window_.data() + WindowSize;
    to_ = start;
    pending_ = start;
    int32_t count = 0;
    while (count < originalSize) {
        if (to_ >= start + Span) [[unlikely]] {
            HandOver();
            std::memmove(window_.data(), to_ - WindowSize, WindowSize);
            to_ = start;
            pending_ = start;
        }
        const uint16_t symbol = DecodeLZHSymbol();
        if (symbol < FirstMatchSymbol) {
            *to_++ = static_cast<uint8_t>(symbol);
            ++count;
            continue;
        }
        // A match is always copied whole, even past the expanded size.
        const uint32_t distance = DecodeLZHOffset() + 1u;
        const int32_t length = LengthOfSymbol(symbol);
        CopyMatch(to_, distance, length);
        to_ += length;
        count += length;
    }
    HandOver();
    run_.TakeBufferedInput(next_);
}

}  // namespace

void ExpandLZH(CoderRun& run, int32_t originalSize) {
    if (originalSize == 0) return;  // nothing is read, set up or written
    LZHDecoder decoder(run);
    decoder.Expand(originalSize);
}

}  // namespace keva
