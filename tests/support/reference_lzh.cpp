// The reference LZH expander: the adaptive tree in three flat tables, one
// tree step per bit, the ring copied byte by byte.
#include <array>

#include "tests/support/reference_decoders.h"

namespace keva {

namespace reference {
namespace {

constexpr uint32_t Window = 4096;
// 256 literals and 58 lengths, with length = s - 253, so symbols 256 to 313 copy 3 to 60 bytes.
constexpr uint16_t Symbols = 314;
// A full binary tree over 314 leaves has 2*314 - 1 = 627 nodes; the root sits last.
constexpr uint16_t Nodes = 627;
constexpr uint16_t Root = 626;

class LZH {
public:
    explicit LZH(CoderRun& run) : run_(run) { InitTree(); }

    void Expand(int32_t originalSize) {
        std::array<uint8_t, Window> ring;
        ring.fill(0x20);
        uint32_t r = 4036;
        int32_t count = 0;
        while (count < originalSize) {
            const uint16_t s = DecodeSymbol();
            if (s < 256) {
                Put(ring, r, static_cast<uint8_t>(s));
                ++count;
                continue;
            }
            // Unsigned wrap, then % 4096, lands on the right ring cell because 4096 divides 2^32.
            const uint32_t p = (r - DecodeOffset() - 1) % Window;
            const int32_t length = s - 253;
            // Copying byte by byte through the ring makes an overlapping match repeat bytes it has
            // just written.
            for (int32_t k = 0; k < length; ++k) Put(ring, r, ring[(p + k) % Window]);
            count += length;
        }
    }

private:
    void Put(std::array<uint8_t, Window>& ring, uint32_t& r, uint8_t byte) {
        run_.WriteOutputByte(byte);
        ring[r] = byte;
        r = (r + 1) % Window;
    }

    // A child_ value of s + Nodes marks leaf s, whose parent is stored at parent_[s + Nodes]. An
    // internal node stores only its left child; the right child is always child_ + 1.
    void InitTree() {
        for (uint16_t s = 0; s < Symbols; ++s) {
            freq_[s] = 1;
            child_[s] = s + Nodes;
            parent_[s + Nodes] = s;
        }
        for (uint16_t i = 0, j = Symbols; j < Nodes; ++j, i += 2) {
            freq_[j] = freq_[i] + freq_[i + 1];
            child_[j] = i;
            parent_[i] = parent_[i + 1] = j;
        }
        // The sentinel lies above every real count, so UpdateTree's search for a swap place stops
        // at the last real node.
        freq_[Nodes] = 0xFFFF;
        // The root's parent 0 ends UpdateTree's climb once the root's count has been raised.
        parent_[Root] = 0;
    }

    // A refill puts the byte right below the valid bits.
    void Refill(uint8_t byte) {
        // value_ keeps its count_ valid bits at the top, and the byte goes just below them. For
        // example, count_ 3 places the byte at bits 12 down to 5.
        value_ = (value_ | byte << (8 - count_)) & 0xFFFF;
        count_ += 8;
    }
    uint32_t TakeBit() {
        const uint32_t bit = value_ >> 15;
        value_ = (value_ << 1) & 0xFFFF;
        --count_;
        return bit;
    }

    uint16_t DecodeSymbol() {
        uint32_t n = child_[Root];
        while (n < Nodes) {
            // A refill happens only at 8 or fewer bits, so count_ never exceeds 16 and the shift
            // in Refill is never negative.
            if (count_ <= 8) Refill(run_.ReadInputByte());
            // child_[n] is the left child and child_[n] + 1 the right, so the bit picks between
            // them.
            n = child_[n + TakeBit()];
        }
        const auto s = static_cast<uint16_t>(n - Nodes);
        UpdateTree(s);
        return s;
    }

    // The offset's refills take 0 for a byte read once the input has ended.
    uint32_t TakeOffsetBits(int m) {
        // One refill leaves at least 9 bits, enough for the 8 bits, or the at most 6, that a
        // single call takes.
        if (count_ <= 8) {
            const uint8_t byte = run_.ReadInputByte();
            Refill(run_.InputEnded() ? 0 : byte);
        }
        uint32_t bits = 0;
        for (int i = 0; i < m; ++i) bits = bits << 1 | TakeBit();
        return bits;
    }

    uint32_t DecodeOffset() {
        const uint32_t v = TakeOffsetBits(8);
        // The upper 6 bits: canonical code lengths 3 (k 0), 4 (1..3), 5
        // (4..11), 6 (12..23), 7 (24..47), 8 (48..63), found by the code that
        // begins v.
        static constexpr int countOfLength[] = {1, 3, 8, 12, 24, 16};
        // For example, v 0x50 (01010000): 010 is not below 1 and 0101 is not below 5, but 01010 is
        // below 18, giving k 4 and length 5. Then 3 more bits w join v's low 3 bits, and w 5 gives
        // 4*64 + 5 = 261.
        uint32_t code = 0;
        uint32_t k = 0;
        int length = 3;
        for (;; ++length) {
            const uint32_t top = v >> (8 - length);
            if (top < code + countOfLength[length - 3]) {
                k += top - code;
                break;
            }
            k += countOfLength[length - 3];
            code = (code + countOfLength[length - 3]) << 1;
        }
        // The 8 bits already taken hold the code's length bits plus 8 - length low bits, so m =
        // length - 2 more bits complete the 6 low bits.
        const int m = length - 2;
        const uint32_t w = TakeOffsetBits(m);
        return k * 64 + (((v << m) | w) & 63);
    }

    void UpdateTree(uint16_t s) {
        // Counts are halved as soon as the root reaches 32768, before this increment, so no count
        // overflows 16 bits.
        if (freq_[Root] == 32768) RebuildTree();
        uint32_t n = parent_[s + Nodes];
        do {
            const uint16_t q = ++freq_[n];
            // A count that now exceeds the next node's moves to the last place l whose count is
            // still below q, keeping freq_ ascending. The two subtrees trade places by swapping
            // child_ entries and fixing their children's parent_ links.
            if (q > freq_[n + 1]) {
                uint32_t l = n + 1;
                while (freq_[l + 1] < q) ++l;
                freq_[n] = freq_[l];
                freq_[l] = q;
                const uint16_t a = child_[n];
                parent_[a] = static_cast<uint16_t>(l);
                // A leaf has one parent_ entry, at its s + Nodes code; an internal node's two
                // children both need one.
                if (a < Nodes) parent_[a + 1] = static_cast<uint16_t>(l);
                const uint16_t b = child_[l];
                child_[l] = a;
                parent_[b] = static_cast<uint16_t>(n);
                if (b < Nodes) parent_[b + 1] = static_cast<uint16_t>(n);
                child_[n] = b;
                n = l;
            }
            n = parent_[n];
        } while (n != 0);
    }

    void RebuildTree() {
        // Gathers the leaves into the low slots with their counts halved and rounded up, so no
        // count drops to 0.
        uint16_t j = 0;
        for (uint16_t n = 0; n < Nodes; ++n) {
            if (child_[n] >= Nodes) {
                freq_[j] = static_cast<uint16_t>((freq_[n] + 1) / 2);
                child_[j] = child_[n];
                ++j;
            }
        }
        // Internal nodes are rebuilt pairwise as in InitTree, each inserted at the sorted place
        // for its count so that freq_ stays ascending.
        for (uint16_t i = 0, j2 = Symbols; j2 < Nodes; ++j2, i += 2) {
            const auto f = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
            int k = j2 - 1;
            while (freq_[k] > f) --k;
            ++k;
            for (int m = j2; m > k; --m) {
                freq_[m] = freq_[m - 1];
                child_[m] = child_[m - 1];
            }
            freq_[k] = f;
            child_[k] = i;
        }
        // Parent links are recomputed from child_ last, since the moves above left them stale.
        for (uint16_t n = 0; n < Nodes; ++n) {
            const uint16_t x = child_[n];
            parent_[x] = n;
            if (x < Nodes) parent_[x + 1] = n;
        }
    }

    CoderRun& run_;
    std::array<uint16_t, Nodes + 1> freq_;
    std::array<uint16_t, Nodes> child_;
    std::array<uint16_t, Nodes + Symbols> parent_;
    uint32_t value_ = 0;
    int count_ = 0;
};

}  // namespace

void ExpandLZH(CoderRun& run, int32_t originalSize) {
    // A zero size returns before any input byte is read.
    if (originalSize == 0) return;
    LZH(run).Expand(originalSize);
}

}  // namespace reference

}  // namespace keva
