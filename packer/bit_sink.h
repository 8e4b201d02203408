#pragma once
// The bit output of the encoders: most significant bit first, whole bytes
// handed on when asked, the last byte padded with zero bits.
#include <algorithm>
#include <cstdint>
#include <span>

#include "packer/encoders.h"

namespace keva {

class BitSink {
public:
    // The low `count` bits of bits (count at most 64).
    void Put(uint64_t bits, int count) {
        if (count <= Chunk) return PutChunk(static_cast<uint32_t>(bits), count);
        for (int left = count; left > 0;) {
            const int take = std::min(left, Chunk);
            left -= take;
            PutChunk(static_cast<uint32_t>(bits >> left), take);
        }
    }

    // The first `bits` bits of bytes, most significant first, from
    // wherever the last bit went.
    void Append(std::span<const uint8_t> bytes, size_t bits) {
        const size_t whole = bits / 8;
        if (pending_ == 0)
            bytes_.insert(bytes_.end(), bytes.begin(),
                          bytes.begin() + static_cast<ptrdiff_t>(whole));
        else
            for (size_t i = 0; i < whole; ++i) PutChunk(bytes[i], 8);
        if (const int rest = static_cast<int>(bits % 8); rest > 0)
            PutChunk(static_cast<uint32_t>(bytes[whole] >> (8 - rest)), rest);
    }

    size_t HeldBytes() const { return bytes_.size(); }
    size_t Bits() const { return 8 * bytes_.size() + static_cast<size_t>(pending_); }

    // Hands the whole bytes on; the bits of a started byte stay.
    void Flush(const ByteSink& sink) {
        if (!bytes_.empty()) sink(bytes_.data(), bytes_.size());
        bytes_.clear();
    }

    // Pads the started byte and hands everything on.
    void Finish(const ByteSink& sink) {
        if (pending_ > 0) bytes_.push_back(static_cast<uint8_t>(accumulator_ << (8 - pending_)));
        pending_ = 0;
        Flush(sink);
    }

private:
    // Bits taken in one step: with the 0..7 of a started byte they fit the accumulator.
    static constexpr int Chunk = 32;

    void PutChunk(uint32_t bits, int count) {
        const uint64_t mask = (uint64_t{1} << count) - 1;
        accumulator_ = (accumulator_ << count) | (bits & mask);
        pending_ += count;
        while (pending_ >= 8) {
            pending_ -= 8;
            bytes_.push_back(static_cast<uint8_t>(accumulator_ >> pending_));
        }
    }

    Bytes bytes_;
    uint64_t accumulator_ = 0;  // the pending bits in its low end, older ones above
    int pending_ = 0;           // 0..7 between calls
    static_assert(7 + Chunk <= 64);
};

}  // namespace keva
