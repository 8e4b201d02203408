/*
 * Stream adapters used by keva. TWindowStream shows a prefix held in memory followed by a slice of
 * another stream. TSharedStream::Reader gives each thread its own position over one base stream.
 * TStandardOutputStream and FlushStandardOutput write to stdout and share a file-level string
 * holding the reason of the first failed write, which the flush reports. ReadStandardInput reads
 * all of stdin into memory.
 */
#include "tools/keva/core/streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/keva/core/errors.h"

namespace keva {

// A negative length counts as 0, and length_ is 64-bit so a large prefix plus INT32_MAX cannot
// overflow.
TWindowStream::TWindowStream(TStream& base, int32_t start, int32_t length,
                             std::vector<uint8_t> prefix)
    : base_(base),
      start_(start),
      length_(static_cast<int64_t>(prefix.size()) + std::max(length, 0)),
      prefix_(std::move(prefix)) {}

int32_t TWindowStream::Read(void* buffer, int32_t count) {
    const int32_t n = ReadAt(position_, buffer, count);
    position_ += n;
    return n;
}

// Positions below the prefix size are served from prefix_, later ones from base at start_ plus the
// rest. With a 4-byte prefix and start 100, position 6 reads base offset 102. A read that crosses
// the boundary loops once per part. position_ is left alone.
int32_t TWindowStream::ReadAt(int32_t position, void* buffer, int32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t total = 0;
    while (count > 0 && position >= 0 && position < length_) {
        const auto available = static_cast<int32_t>(std::min<int64_t>(count, length_ - position));
        int32_t n = 0;
        if (static_cast<size_t>(position) < prefix_.size()) {
            n = std::min<int32_t>(available, static_cast<int32_t>(prefix_.size()) - position);
            std::memcpy(out + total, prefix_.data() + position, static_cast<size_t>(n));
        } else {
            const int32_t at = start_ + (position - static_cast<int32_t>(prefix_.size()));
            n = base_.ReadAt(at, out + total, available);
            // A short base read ends the loop and returns only what was gathered so far.
            if (n <= 0) break;  // the base ended early
        }
        position += n;
        total += n;
        count -= n;
    }
    return total;
}

int32_t TWindowStream::Seek(int32_t offset, SeekOrigin origin) {
    int64_t base = 0;
    if (origin == SeekOrigin::Current) base = position_;
    if (origin == SeekOrigin::End) base = length_;
    // Like a file: any position from 0 on, reads past the end deliver nothing.
    position_ = static_cast<int32_t>(std::clamp<int64_t>(base + offset, 0, INT32_MAX));
    return position_;
}

int32_t TSharedStream::Reader::Read(void* buffer, int32_t count) {
    std::unique_lock lock(shared_.lock_, std::defer_lock);
    // The lock is taken only for a base that cannot read at an arbitrary position; other bases are
    // read by all threads at once.
    if (!shared_.base_.ReadsAtAnyPosition()) lock.lock();
    const int32_t n = shared_.base_.ReadAt(position_, buffer, count);
    // A negative result leaves the reader's position where it was.
    position_ += std::max(n, 0);
    return n;
}

int32_t TSharedStream::Reader::Seek(int32_t offset, SeekOrigin origin) {
    int64_t base = 0;
    if (origin == SeekOrigin::Current) base = position_;
    if (origin == SeekOrigin::End) {
        const std::lock_guard lock(shared_.lock_);
        base = shared_.base_.Size();
    }
    position_ = static_cast<int32_t>(std::clamp<int64_t>(base + offset, 0, INT32_MAX));
    return position_;
}

namespace {

// Set only once per run, so later failures never overwrite the first reason.
std::string outputFailure;  // the reason of the first failed write to standard output

void NoteOutputFailure(int error) {
    if (outputFailure.empty() && error != 0) outputFailure = std::strerror(error);
}

}  // namespace

void FlushStandardOutput() {
    // errno is cleared so a stale value is not taken as this flush's reason. The stdout error flag
    // stays set from any earlier failed fwrite, so those failures are raised here too, with their
    // kept reason.
    errno = 0;
    // std::cout is synchronised with stdio (never unset here): what it
    // writes goes through stdout, whose state tells its failures too.
    std::fflush(stdout);
    if (!std::ferror(stdout)) return;
    NoteOutputFailure(errno);
    throw FileError(StandardOutputName,
                    outputFailure.empty() ? "cannot be written" : outputFailure);
}

int32_t TStandardOutputStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    errno = 0;
    const size_t n = std::fwrite(buffer, 1, static_cast<size_t>(count), stdout);
    if (n < static_cast<size_t>(count)) NoteOutputFailure(errno);
    // written_ is the sum of accepted bytes, which Seek reports as the position.
    written_ += static_cast<int32_t>(n);
    return static_cast<int32_t>(n);
}

std::vector<uint8_t> ReadStandardInput() {
    std::vector<uint8_t> bytes;
    constexpr size_t Chunk = 1 << 16;
    // The vector grows 64 KiB at a time. A chunk read short means end of input or an error, which
    // ferror then tells apart. The size check runs after each chunk, so up to one chunk beyond
    // INT32_MAX is held before the error.
    for (;;) {
        const size_t used = bytes.size();
        bytes.resize(used + Chunk);
        const size_t n = std::fread(bytes.data() + used, 1, Chunk, stdin);
        bytes.resize(used + n);
        if (bytes.size() > size_t{INT32_MAX}) throw FileError(StandardStreamName, TooLargeFile);
        if (n < Chunk) break;
    }
    if (std::ferror(stdin)) throw FileError(StandardStreamName, "standard input cannot be read");
    return bytes;
}

}  // namespace keva
