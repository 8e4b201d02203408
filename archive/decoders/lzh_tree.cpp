#include "archive/decoders/lzh_tree.h"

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
    frequency_[NodeCount] = 0xFFFF;
    parent_[Root] = 0;
}

void LZHTree::UpdateTree(uint16_t symbol) {
    if (frequency_[Root] == RebuildCount) RebuildTree();
    CountUpFrom(parent_[symbol + NodeCount]);
}

void LZHTree::UpdateTreeAlong(uint16_t symbol, const uint16_t* path, int32_t depth) {
    // A rebuild renumbers the nodes, so the path no longer holds.
    if (frequency_[Root] == RebuildCount) return UpdateTree(symbol);
    for (int32_t i = depth - 1; i >= 0; --i) {
        const uint32_t n = path[i];
        const uint16_t q = ++frequency_[n];
        if (q > frequency_[n + 1]) [[unlikely]] {
            // The node moves, and the rest of the way goes by the parents.
            const uint32_t l = MoveUp(n, q);
            CountUpFrom(parent_[l]);
            return;
        }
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
    while (frequency_[l + 1] < q) ++l;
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

void LZHTree::RebuildTree() {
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
