#pragma once
// Streams for tests that need to see or shape the traffic: how much each read
// asked for and delivered, the size of each write, a write that fails.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/stream.h"

namespace keva {

// A memory stream that delivers at most `chunk` bytes per read and records
// every request.
class ShortReadStream : public TMemoryStream {
public:
    ShortReadStream(std::vector<uint8_t> bytes, int32_t chunk)
        : TMemoryStream(std::move(bytes)), chunk_(chunk) {}

    int32_t Read(void* buffer, int32_t count) override {
        requests.push_back(count);
        return TMemoryStream::Read(buffer, std::min(count, chunk_));
    }

    std::vector<int32_t> requests;

private:
    int32_t chunk_;
};

// A memory stream that records the size of every write and can refuse to
// write once it holds `capacity` bytes (a full disk).
class RecordingStream : public TMemoryStream {
public:
    explicit RecordingStream(int32_t capacity = INT32_MAX) : capacity_(capacity) {}

    int32_t Write(const void* buffer, int32_t count) override {
        writes.push_back(count);
        const int32_t room = capacity_ - static_cast<int32_t>(Bytes().size());
        return TMemoryStream::Write(buffer, std::min(count, std::max(room, 0)));
    }

    std::vector<int32_t> writes;

private:
    int32_t capacity_;
};

}  // namespace keva
