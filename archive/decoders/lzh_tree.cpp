#include "archive/decoders/lzh_tree.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace keva {

namespace lzh {

void LZHTree::Init() {
    // Leaves: each symbol counted once, in symbol order.
    for (uint16_t s = 0; s < SymbolCount; ++s) {
        frequency_[s] = 1;
        child_[s] = s + NodeCount;
        parent_[s + NodeCount] = s;
    }
    // Inner nodes pair the nodes below them in order.
    uint16_t i = 0;
    for (uint16_t j = SymbolCount; j < NodeCount; ++j, i += 2) {
        frequency_[j] = frequency_[i] + frequency_[i + 1];
        child_[j] = i;
        parent_[i] = parent_[i + 1] = j;
    }
    std::fill(frequency_.begin() + NodeCount, frequency_.end(), 0xFFFF);
    parent_[Root] = 0;
    changeCount_ = 0;
    changed_ = allChanged_ = true;
}

void LZHTree::UpdateTree(uint16_t symbol) {
    if (frequency_[Root] == RebuildCount) RebuildTree();
    CountUpFrom(parent_[symbol + NodeCount]);
}

void LZHTree::UpdateTreeAlong(uint16_t symbol, const uint16_t* top, const uint16_t* below,
                              int32_t depth) {
    // A rebuild renumbers the nodes, so the path no longer holds.
    if (frequency_[Root] == RebuildCount) return UpdateTree(symbol);
    for (int32_t i = depth - 1; i >= 0; --i) {
        const uint32_t n = below[i];
        const uint16_t q = ++frequency_[n];
        // The node moves, and the rest of the way goes by the parents.
        if (q > frequency_[n + 1]) [[unlikely]]
            return CountUpFrom(parent_[MoveUp(n, q)]);
    }
    for (int32_t i = TopNodes - 1; i >= 0; --i) {
        const uint32_t n = top[i];
        const uint16_t q = ++frequency_[n];
        if (q > frequency_[n + 1]) [[unlikely]]
            return CountUpFrom(parent_[MoveUp(n, q)]);
    }
    ++frequency_[Root];
}

void LZHTree::CountUpFrom(uint32_t n) {
    // Counts along the path to the root; the root's parent entry 0 ends it.
    do {
        const uint16_t q = ++frequency_[n];
        if (q > frequency_[n + 1]) n = MoveUp(n, q);
        n = parent_[n];
    } while (n != 0);
}

uint32_t LZHTree::MoveUp(uint32_t n, uint16_t q) {
    // Exchange with the last node still counted below q; the sentinel keeps
    // the root in place.
    uint32_t l = n + 1;
#if defined(__SSE2__)
    // Eight counts a step, compared unsigned by flipping the sign bits.
    const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(q ^ 0x8000u));
    for (;;) {
        const __m128i counts = _mm_xor_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(&frequency_[l + 1])), flip);
        const uint32_t below =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi16(counts, limit)));
        if (below != 0xFFFF) {
            l += static_cast<uint32_t>(std::countr_one(below)) / 2;
            break;
        }
        l += 8;
    }
#else
    while (frequency_[l + 1] < q) ++l;
#endif
    if (watched_[n] | watched_[l]) [[unlikely]]
        NoteChange(n, l);
    frequency_[n] = frequency_[l];
    frequency_[l] = q;

    const uint16_t a = child_[n];
    parent_[a] = static_cast<uint16_t>(l);
    if (a < NodeCount) parent_[a + 1] = static_cast<uint16_t>(l);

    const uint16_t b = child_[l];
    child_[l] = a;
    parent_[b] = static_cast<uint16_t>(n);
    if (b < NodeCount) parent_[b + 1] = static_cast<uint16_t>(n);
    child_[n] = b;
    return l;
}

void LZHTree::NoteChange(uint32_t n, uint32_t l) {
    // n and l are distinct, so each exchange lists at most two nodes.
    changed_ = true;
    if (changeCount_ + 2 > ChangeListSize) {
        allChanged_ = true;
        return;
    }
    if (watched_[n]) changes_[changeCount_++] = static_cast<uint16_t>(n);
    if (watched_[l]) changes_[changeCount_++] = static_cast<uint16_t>(l);
}

void LZHTree::RebuildTree() {
    changed_ = allChanged_ = true;
    // Gather the leaves at the bottom in their current order, halving each
    // count and rounding up so no leaf drops to 0.
    uint16_t j = 0;
    for (uint16_t n = 0; n < NodeCount; ++n) {
        if (child_[n] >= NodeCount) {
            frequency_[j] = static_cast<uint16_t>((frequency_[n] + 1) / 2);
            child_[j] = child_[n];
            ++j;
        }
    }
    // Pair them again; each new inner node goes after every node of equal
    // count, moving the nodes above it up by one.
    uint16_t i = 0;
    for (j = SymbolCount; j < NodeCount; ++j, i += 2) {
        const uint16_t f = static_cast<uint16_t>(frequency_[i] + frequency_[i + 1]);
        uint16_t k = j;
        while (frequency_[k - 1] > f) --k;
        for (uint16_t m = j; m > k; --m) {
            frequency_[m] = frequency_[m - 1];
            child_[m] = child_[m - 1];
        }
        frequency_[k] = f;
        child_[k] = i;
    }
    // Parents follow from the children.
    for (uint16_t n = 0; n < NodeCount; ++n) {
        const uint16_t x = child_[n];
        parent_[x] = n;
        if (x < NodeCount) parent_[x + 1] = n;
    }
}

LZHTree::Code LZHTree::CodeOf(uint16_t symbol) const {
    // Walk up from the leaf; the odd node of a pair is the 1 branch. A
    // Huffman tree over counts below 65536 is far less than 64 levels deep.
    Code code{0, 0};
    for (uint16_t n = parent_[symbol + NodeCount]; n != Root; n = parent_[n]) {
        code.bits |= static_cast<uint64_t>(n & 1u) << code.length;
        ++code.length;
    }
    return code;
}

}  // namespace lzh

}  // namespace keva
