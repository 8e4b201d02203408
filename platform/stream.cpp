/*
 * Streams with signed 32-bit sizes and positions. TStream builds its shared operations (ReadAt,
 * Size, ReadBuffer, WriteBuffer, CopyFrom) on the three virtuals Read, Write and Seek, which each
 * kind supplies. TMemoryStream keeps a byte vector and a position; its Read goes through its own
 * ReadAt, which leaves the position alone, then advances it. TNullStream keeps only a running
 * count and byte sum of what is written.
 */
#include "platform/stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "platform/byte_sum.h"

namespace keva {

// The default moves the stream's own position, which is why ReadsAtAnyPosition is false unless a
// kind overrides both.
int32_t TStream::ReadAt(int32_t position, void* buffer, int32_t count) {
    SetPosition(position);
    return Read(buffer, count);
}

// Size is found by seeking to the end and then returning to where the stream was, so a caller's
// position survives the call.
int32_t TStream::Size() {
    const int32_t position = Seek(0, SeekOrigin::Current);
    const int32_t size = Seek(0, SeekOrigin::End);
    Seek(position, SeekOrigin::Beginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
    // A zero count never calls Read, so it succeeds even on a stream that delivers nothing.
    if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

void TStream::CopyFrom(TStream& source, int32_t count) {
    // A fixed 60 KiB block: copying 100000 bytes goes as 61440 and then 38560.
    std::array<uint8_t, 61440> block;
    while (count > 0) {
        const int32_t n = std::min<int32_t>(count, block.size());
        source.ReadBuffer(block.data(), n);
        WriteBuffer(block.data(), n);
        count -= n;
    }
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
    const int32_t n = ReadAt(position_, buffer, count);
    position_ += n;
    return n;
}

int32_t TMemoryStream::ReadAt(int32_t position, void* buffer, int32_t count) {
    // Computed in 64 bits so a position past the end gives a negative figure rather than wrapping:
    // with 10 bytes and position 12, available is -2 and nothing is copied.
    const int64_t available = static_cast<int64_t>(bytes_.size()) - position;
    if (count <= 0 || position < 0 || available <= 0) return 0;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, available));
    std::memcpy(buffer, bytes_.data() + position, n);
    return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
    // Positions are signed 32-bit: a write stops short at the largest one.
    count = std::min(count, INT32_MAX - position_);
    if (count <= 0) return 0;
    const size_t end = static_cast<size_t>(position_) + count;
    try {
        // The vector only grows, never shrinks, and bad_alloc becomes the platform's EOutOfMemory.
        if (end > bytes_.size()) bytes_.resize(end);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory");
    }
    std::memcpy(bytes_.data() + position_, buffer, count);
    position_ += count;
    return count;
}

// The offset is added to its base in 64 bits, so Seek(-8, Current) from position 5 lands on 0
// rather than overflowing.
int32_t TMemoryStream::Seek(int32_t offset, SeekOrigin origin) {
    int64_t base = 0;
    if (origin == SeekOrigin::Current) base = position_;
    if (origin == SeekOrigin::End) base = static_cast<int64_t>(bytes_.size());
    // Like a file, a memory stream may be positioned past its end; reads
    // there deliver nothing and a write fills the gap with zeros.
    position_ = static_cast<int32_t>(std::clamp<int64_t>(base + offset, 0, INT32_MAX));
    return position_;
}

int32_t TNullStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    sum_ = AddBytes(sum_, static_cast<const uint8_t*>(buffer), static_cast<size_t>(count));
    // The count saturates at INT32_MAX while the sum keeps adding; Seek reports this count, so
    // Position and Size give the number of bytes written.
    written_ = static_cast<int32_t>(std::min<int64_t>(int64_t{written_} + count, INT32_MAX));
    return count;
}

}  // namespace keva
