/*
 * Fields go into a list of bits, most significant bit first; Finish packs the list into bytes,
 * filling each byte from its top bit.
 */
#include "bit_writer.h"

namespace keva {

BitWriter& BitWriter::Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1u) != 0);
    return *this;
}

std::vector<uint8_t> BitWriter::Finish() const {
    // Rounds up: 10 bits give 2 bytes, the second holding 2 bits and 6 zero bits.
    std::vector<uint8_t> bytes((bits_.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits_.size(); ++i)
        if (bits_[i]) bytes[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
    return bytes;
}

}  // namespace keva
