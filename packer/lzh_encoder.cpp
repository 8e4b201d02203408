// LZH encoding: LZSS over the expander's 4096-byte ring, matches of 3..60
// found by hash chains with one step of lazy evaluation, literals and lengths
// coded by the adaptive tree the expander keeps, offsets by the fixed prefix
// code of their upper 6 bits and 6 plain bits.
#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "archive/decoders/lzh_tree.h"
#include "packer/bit_sink.h"
#include "packer/encoders.h"
#include "packer/sliding_text.h"

namespace keva {

namespace {

using namespace lzh;

struct Match {
    int32_t length = 0;
    int32_t distance = 0;  // 1..4096: the expander's offset plus one
};

// Finds matches in the text the expander sees: the ring's 4036 preset spaces
// followed by the data. Sources never lie before the text, so no match reads
// the ring positions 4036..4095 before the data has written them.
class LZHMatcher {
public:
    explicit LZHMatcher(const SlidingText& text) : text_(text), head_(HashSize, -1) {
        prev_.fill(-1);
    }

    // The longest match for position v (at least 3 long, or length 0),
    // among the positions before v within the window.
    Match Find(int32_t v) {
        InsertUpTo(v);
        Match best;
        const int32_t limit = std::min(LongestMatch, text_.End() - v);
        if (limit < ShortestMatch) return best;
        const uint8_t* here = text_.At(v);
        int32_t bestLength = ShortestMatch - 1;
        int32_t chain = MaxChain;
        for (int32_t candidate = head_[Hash(v)]; candidate >= 0 && candidate >= v - WindowSize;
             candidate = prev_[candidate & WindowMask]) {
            const uint8_t* there = text_.At(candidate);
            if (there[bestLength] == here[bestLength] && there[0] == here[0]) {
                int32_t length = 0;
                while (length < limit && there[length] == here[length]) ++length;
                if (length > bestLength) {
                    bestLength = length;
                    best = {length, v - candidate};
                    if (length == limit) break;
                }
            }
            if (--chain == 0) break;
        }
        return best;
    }

private:
    static constexpr int32_t HashBits = 15;
    static constexpr int32_t HashSize = 1 << HashBits;
    static constexpr int32_t MaxChain = 256;  // candidates tried per position

    uint32_t Hash(int32_t v) const {
        const uint32_t key = text_[v] | (text_[v + 1] << 8) | (text_[v + 2] << 16);
        return (key * 2654435761u) >> (32 - HashBits);
    }

    // Chains every position below v that starts three bytes of text.
    void InsertUpTo(int32_t v) {
        for (; inserted_ < v && inserted_ + 2 < text_.End(); ++inserted_) {
            const uint32_t h = Hash(inserted_);
            prev_[inserted_ & WindowMask] = head_[h];
            head_[h] = inserted_;
        }
    }

    const SlidingText& text_;
    int32_t inserted_ = 0;
    std::vector<int32_t> head_;             // newest position per hash
    std::array<int32_t, WindowSize> prev_;  // next older position, by ring place
};

class LZHEncoder {
public:
    void PutLiteral(uint8_t byte) { PutSymbol(byte); }

    void PutMatch(const Match& match) {
        PutSymbol(SymbolOfLength(match.length));
        const uint32_t offset = static_cast<uint32_t>(match.distance - 1);
        const uint32_t high = offset >> OffsetLowBits;
        writer_.Put(OffsetCode.code[high], OffsetCode.length[high]);
        writer_.Put(offset & 63u, OffsetLowBits);
    }

    size_t HeldBytes() const { return writer_.HeldBytes(); }
    void Flush(const ByteSink& sink) { writer_.Flush(sink); }
    void Finish(const ByteSink& sink) { writer_.Finish(sink); }

private:
    void PutSymbol(uint16_t symbol) {
        const LZHTree::Code code = tree_.CodeOf(symbol);
        writer_.Put(code.bits, code.length);
        tree_.UpdateTree(symbol);
    }

    BitSink writer_;
    LZHTree tree_;
};

}  // namespace

void EncodeLZH(const ByteSource& source, const ByteSink& sink) {
    // The text the expander sees: the ring's preset spaces, then the input.
    SlidingText text(source, WindowSize + 1, std::vector<uint8_t>(FirstWritePosition, PresetByte));
    // The lazy look reads a whole match one byte further on.
    constexpr int32_t Ahead = LongestMatch + 2;
    int32_t v = FirstWritePosition;
    text.Reach(v, Ahead);
    if (text.End() == v) return;  // no input, no bits
    LZHMatcher matcher(text);
    LZHEncoder encoder;
    constexpr size_t FlushSize = 64 * 1024;  // coded bytes held before they go on
    Match current = matcher.Find(v);
    while (v < text.End()) {
        if (encoder.HeldBytes() >= FlushSize) encoder.Flush(sink);
        if (current.length == 0) {
            encoder.PutLiteral(text[v]);
            ++v;
            text.Reach(v, Ahead);
            current = matcher.Find(v);
            continue;
        }
        // One step of lazy evaluation: a longer match one byte later wins.
        if (current.length < LongestMatch) {
            const Match next = matcher.Find(v + 1);
            if (next.length > current.length) {
                encoder.PutLiteral(text[v]);
                ++v;
                text.Reach(v, Ahead);
                current = next;
                continue;
            }
        }
        encoder.PutMatch(current);
        v += current.length;
        text.Reach(v, Ahead);
        current = matcher.Find(v);
    }
    encoder.Finish(sink);
}

Bytes EncodeLZH(std::span<const uint8_t> data) {
    return EncodeWhole(
        data, [](const ByteSource& source, const ByteSink& sink) { EncodeLZH(source, sink); });
}

}  // namespace keva
