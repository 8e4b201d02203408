#pragma once
// A test-only MSB-first bit writer for hand-made coded streams: fields are
// written most significant bit first, bytes filled from their top bit.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace keva {

class BitWriter {
public:
    // The low count bits of value (count 0..32).
    BitWriter& Put(uint32_t value, int count);
    size_t BitCount() const { return bits_.size(); }
    // The stream so far, its last byte padded with zero bits.
    std::vector<uint8_t> Finish() const;

private:
    std::vector<bool> bits_;
};

}  // namespace keva
