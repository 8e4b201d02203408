#include "packer/huffman.h"

#include <algorithm>
#include <queue>

#include "packer/errors.h"

namespace keva {

std::vector<uint8_t> LimitedCodeLengths(std::span<const uint32_t> counts, int maxLength) {
    std::vector<uint16_t> used;
    for (size_t s = 0; s < counts.size(); ++s)
        if (counts[s] != 0) used.push_back(static_cast<uint16_t>(s));
    if (used.size() < 2 || used.size() > (size_t{1} << maxLength))
        throw EPackError("LimitedCodeLengths: needs 2 .. 2^maxLength counted symbols");

    // Huffman's construction; each node's parent gives the leaves' depths.
    using Item = std::pair<uint64_t, uint32_t>;  // weight, node
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    std::vector<uint32_t> parent(2 * used.size(), 0);
    for (uint32_t i = 0; i < used.size(); ++i) queue.push({counts[used[i]], i});
    auto nextNode = static_cast<uint32_t>(used.size());
    while (queue.size() > 1) {
        const Item a = queue.top();
        queue.pop();
        const Item b = queue.top();
        queue.pop();
        parent[a.second] = parent[b.second] = nextNode;
        queue.push({a.first + b.first, nextNode++});
    }
    // Parents are numbered above their children, so one downward pass works.
    const uint32_t root = nextNode - 1;
    std::vector<uint32_t> depth(nextNode, 0);
    for (uint32_t node = root; node-- > 0;) depth[node] = depth[parent[node]] + 1;

    // Leaves per depth, then the overlong ones folded in: two leaves at the
    // deepest level become one a level up, and a shallower leaf splits into
    // two to take the other. The Kraft sum stays exactly 1.
    const auto limit = static_cast<size_t>(maxLength);
    std::vector<uint32_t> perLength(std::max(used.size(), limit) + 1, 0);
    for (uint32_t i = 0; i < used.size(); ++i) ++perLength[depth[i]];
    for (size_t length = perLength.size() - 1; length > limit; --length) {
        while (perLength[length] >= 2) {
            size_t j = length - 2;
            while (perLength[j] == 0) --j;
            perLength[length] -= 2;
            perLength[length - 1] += 1;
            perLength[j + 1] += 2;
            perLength[j] -= 1;
        }
    }

    std::stable_sort(used.begin(), used.end(),
                     [&](uint16_t a, uint16_t b) { return counts[a] > counts[b]; });
    std::vector<uint8_t> lengths(counts.size(), 0);
    size_t next = 0;
    for (size_t length = 1; length <= limit; ++length)
        for (uint32_t k = 0; k < perLength[length]; ++k)
            lengths[used[next++]] = static_cast<uint8_t>(length);
    return lengths;
}

std::vector<uint16_t> CanonicalCodes(std::span<const uint8_t> lengths) {
    std::vector<uint16_t> codes(lengths.size(), 0);
    uint32_t next = 0;  // the next code, left-aligned in 16 bits
    for (int length = 1; length <= 16; ++length) {
        for (size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] != length) continue;
            codes[s] = static_cast<uint16_t>(next >> (16 - length));
            next += 1u << (16 - length);
        }
    }
    return codes;
}

}  // namespace keva
