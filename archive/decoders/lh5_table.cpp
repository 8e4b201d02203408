#include "archive/decoders/lh5_table.h"

#include <algorithm>

#include "archive/errors.h"

namespace keva {

void RefuseDecodeTable() { throw ELZHBadDecodeTable(messages::BadDecodeTable); }

void MakeDecodeTable(uint16_t symbolCount, std::span<const uint8_t> lengths, int tableBits,
                     std::span<uint16_t> table, DecodeTree& tree, int lengthShift) {
    using lh5::MaxCodeLength;
    // How many symbols have each length 1..16.
    std::array<uint32_t, MaxCodeLength + 1> count{};
    for (uint16_t ch = 0; ch < symbolCount; ++ch) {
        const uint8_t length = lengths[ch];
        if (length > MaxCodeLength) RefuseDecodeTable();
        if (length != 0) ++count[length];
    }

    // start[L]: the first code of length L, left-aligned in 16 bits. Only a
    // complete code ends at exactly 65536: an over-full one would write past
    // the table, an incomplete one would leave entries and links unset.
    std::array<uint32_t, MaxCodeLength + 2> start{};
    for (int length = 1; length <= MaxCodeLength; ++length)
        start[length + 1] = start[length] + (count[length] << (MaxCodeLength - length));
    if (start[MaxCodeLength + 1] != 0x10000) RefuseDecodeTable();

    // The short codes cover the front of the table; the long codes hang
    // from the entries after them.
    const int shift = MaxCodeLength - tableBits;
    std::fill(table.begin() + (start[tableBits + 1] >> shift), table.end(), lh5::UnsetLink);
    uint16_t avail = symbolCount;  // next free tree node
    for (uint16_t ch = 0; ch < symbolCount; ++ch) {
        const int length = lengths[ch];
        if (length == 0) continue;
        const uint32_t code = start[length];
        const uint32_t next = code + (1u << (MaxCodeLength - length));
        start[length] = next;
        if (length <= tableBits) {
            // A short code owns every entry that begins with it.
            const auto entry =
                static_cast<uint16_t>(lengthShift == 0 ? ch : ch | length << lengthShift);
            std::fill(table.begin() + (code >> shift), table.begin() + (next >> shift), entry);
            continue;
        }
        // A long code hangs from the entry of its first tableBits bits; each
        // further bit goes one link down, creating the nodes it needs.
        uint16_t* cell = &table[code >> shift];
        uint32_t rest = code << tableBits;
        for (int depth = tableBits; depth < length; ++depth) {
            if (*cell == lh5::UnsetLink) {
                if (avail >= lh5::TreeSize) RefuseDecodeTable();
                tree.left[avail] = lh5::UnsetLink;
                tree.right[avail] = lh5::UnsetLink;
                *cell = avail++;
            }
            // A complete prefix code never passes through a leaf.
            if (*cell < symbolCount) RefuseDecodeTable();
            cell = (rest & 0x8000u) != 0 ? &tree.right[*cell] : &tree.left[*cell];
            rest <<= 1;
        }
        *cell = ch;
    }
}

}  // namespace keva
