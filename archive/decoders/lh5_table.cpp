#include "archive/decoders/lh5_table.h"

#include <algorithm>

#include "archive/errors.h"

namespace keva {

void RefuseDecodeTable() { throw ELZHBadDecodeTable(messages::BadDecodeTable); }

namespace {

constexpr int MaxCodeLength = lh5::MaxCodeLength;

// The symbols are taken in four parts of consecutive symbols, side by side:
// each part's counters then form a chain of their own, so the counting and
// the sorting do not wait on one counter at a time.
constexpr int Parts = 4;

// The used symbols sorted by code length, each length in increasing symbol
// order, which is the order their canonical codes follow.
struct SymbolsByLength {
    std::array<uint16_t, MaxCodeLength + 1> count{};        // symbols of each length 0..16
    std::array<uint16_t, lh5::SymbolCount + Parts> sorted;  // the unused ones last
};

SymbolsByLength SortByLength(uint16_t symbolCount, std::span<const uint8_t> lengths) {
    const int partSize = (symbolCount + Parts - 1) / Parts;
    std::array<uint8_t, lh5::SymbolCount + Parts> padded{};  // 0 past symbolCount
    std::copy_n(lengths.begin(), symbolCount, padded.begin());
    if (*std::max_element(padded.begin(), padded.begin() + symbolCount) > MaxCodeLength)
        RefuseDecodeTable();

    std::array<std::array<uint16_t, MaxCodeLength + 1>, Parts> partCount{};
    for (int i = 0; i < partSize; ++i)
        for (int part = 0; part < Parts; ++part) ++partCount[part][padded[part * partSize + i]];
    SymbolsByLength result;
    for (int part = 0; part < Parts; ++part)
        for (int l = 0; l <= MaxCodeLength; ++l) result.count[l] += partCount[part][l];

    // place[part][L]: where the part's next symbol of length L goes.
    std::array<std::array<uint16_t, MaxCodeLength + 1>, Parts> place;
    uint16_t next = 0;
    for (int l : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0}) {
        for (int part = 0; part < Parts; ++part) {
            place[part][l] = next;
            next = static_cast<uint16_t>(next + partCount[part][l]);
        }
    }
    for (int i = 0; i < partSize; ++i) {
        for (int part = 0; part < Parts; ++part) {
            const int ch = part * partSize + i;
            result.sorted[place[part][padded[ch]]++] = static_cast<uint16_t>(ch);
        }
    }
    return result;
}

}  // namespace

void MakeDecodeTable(uint16_t symbolCount, std::span<const uint8_t> lengths, int tableBits,
                     std::span<uint16_t> table, DecodeTree& tree) {
    if (symbolCount > lh5::SymbolCount) RefuseDecodeTable();
    const SymbolsByLength symbols = SortByLength(symbolCount, lengths);
    const auto& count = symbols.count;

    // start[L]: the first code of length L, left-aligned in 16 bits. Only a
    // complete code ends at exactly 65536: an over-full one would write past
    // the table, an incomplete one would leave entries and links unset.
    std::array<uint32_t, MaxCodeLength + 2> start{};
    for (int l = 1; l <= MaxCodeLength; ++l)
        start[l + 1] = start[l] + (uint32_t{count[l]} << (MaxCodeLength - l));
    if (start[MaxCodeLength + 1] != 0x10000) RefuseDecodeTable();

    // The short codes cover the front of the table, one run of entries
    // each, of the same size for all codes of a length.
    auto fill = table.begin();
    const uint16_t* symbol = symbols.sorted.data();
    for (int length = 1; length <= tableBits; ++length) {
        const uint32_t entries = 1u << (tableBits - length);
        for (uint16_t n = count[length]; n > 0; --n, ++symbol) {
            const auto entry = static_cast<uint16_t>(*symbol << lh5::PackedValueShift | length);
            fill = std::fill_n(fill, entries, entry);
        }
    }
    // The long codes hang from the entries after them. Each takes its first
    // tableBits bits to an entry and each further bit one link down,
    // creating the nodes it needs.
    std::fill(fill, table.end(), lh5::UnsetLink);
    const int shift = MaxCodeLength - tableBits;
    uint16_t avail = symbolCount;  // next free tree node
    auto newNode = [&] {
        if (avail >= lh5::TreeSize) RefuseDecodeTable();
        tree.left[avail] = lh5::UnsetLink;
        tree.right[avail] = lh5::UnsetLink;
        return avail++;
    };
    for (int length = tableBits + 1; length <= MaxCodeLength; ++length) {
        for (uint16_t n = count[length]; n > 0; --n, ++symbol) {
            const uint32_t code = start[length];
            start[length] = code + (1u << (MaxCodeLength - length));
            uint16_t& first = table[code >> shift];
            if (first == lh5::UnsetLink) {
                const uint16_t node = newNode();
                first = static_cast<uint16_t>(node << lh5::PackedValueShift);
            }
            uint16_t node = first >> lh5::PackedValueShift;
            uint16_t* cell = nullptr;
            uint32_t rest = code << tableBits;
            for (int depth = tableBits; depth < length; ++depth) {
                if (cell != nullptr) {
                    if (*cell == lh5::UnsetLink) *cell = newNode();
                    node = *cell;
                }
                // A complete prefix code never passes through a leaf.
                if (node < symbolCount) RefuseDecodeTable();
                cell = (rest & 0x8000u) != 0 ? &tree.right[node] : &tree.left[node];
                rest <<= 1;
            }
            *cell = *symbol;
        }
    }
}

}  // namespace keva
