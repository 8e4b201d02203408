#pragma once
// An encoder's input as a text of absolute positions, read from its source
// as the encoder comes near the end of what it holds, and kept only as far
// back as a match can reach. Memory stays bounded whatever the input's size.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "packer/encoders.h"
#include "packer/errors.h"

namespace keva {

class SlidingText {
public:
    // preset: bytes in front of the input (at positions 0..), as a window
    // that starts filled; keepBehind: how far before the position in work
    // bytes are still read.
    SlidingText(const ByteSource& source, int32_t keepBehind, std::vector<uint8_t> preset = {})
        : source_(source),
          keepBehind_(keepBehind),
          bytes_(std::move(preset)),
          filled_(bytes_.size()) {}

    // Makes the positions below pos + ahead readable (fewer only at the end
    // of the input); bytes more than keepBehind before pos may go.
    void Reach(int32_t pos, int32_t ahead) {
        if (pos + ahead <= End() || ended_) return;
        const int64_t drop = int64_t{pos} - keepBehind_ - base_;
        if (drop >= DropStep) {
            std::copy(bytes_.begin() + drop, bytes_.begin() + static_cast<ptrdiff_t>(filled_),
                      bytes_.begin());
            filled_ -= static_cast<size_t>(drop);
            base_ += drop;
        }
        while (pos + ahead > End() && !ended_) {
            // Room for a whole step; a source that hands over little at a
            // time fills it over several reads.
            if (bytes_.size() < filled_ + ReadStep) bytes_.resize(filled_ + 2 * ReadStep);
            const size_t n = source_(bytes_.data() + filled_, ReadStep);
            filled_ += n;
            if (n == 0) ended_ = true;
            // Positions are signed 32-bit, like an entry's sizes.
            if (base_ + static_cast<int64_t>(filled_ + ReadStep) > INT32_MAX)
                throw EPackError("encoder input larger than an entry can hold");
        }
    }

    // One past the last position read so far; the input's end once it ended.
    int32_t End() const { return static_cast<int32_t>(base_ + static_cast<int64_t>(filled_)); }
    bool Ended() const { return ended_; }
    uint8_t operator[](int32_t pos) const { return bytes_[static_cast<size_t>(pos - base_)]; }
    const uint8_t* At(int32_t pos) const { return bytes_.data() + (pos - base_); }

private:
    static constexpr size_t ReadStep = 64 * 1024;     // bytes per source read
    static constexpr int64_t DropStep = 1024 * 1024;  // bytes dropped at once, so rarely

    const ByteSource& source_;
    int32_t keepBehind_;
    std::vector<uint8_t> bytes_;
    size_t filled_ = 0;  // bytes of bytes_ read; the rest is room
    int64_t base_ = 0;   // the position of bytes_[0]
    bool ended_ = false;
};

// The whole-buffer forms: a source over data, a sink into a vector.
inline Bytes EncodeWhole(std::span<const uint8_t> data,
                         const std::function<void(const ByteSource&, const ByteSink&)>& encode) {
    size_t read = 0;
    const ByteSource source = [&](uint8_t* buffer, size_t count) {
        const size_t n = std::min(count, data.size() - read);
        std::copy_n(data.begin() + static_cast<ptrdiff_t>(read), n, buffer);
        read += n;
        return n;
    };
    Bytes out;
    encode(source, [&](const uint8_t* bytes, size_t count) {
        out.insert(out.end(), bytes, bytes + count);
    });
    return out;
}

}  // namespace keva
