#pragma once
// Two small streams: a read-only window on part of another stream (the
// archive inside a program file, one entry seen as an archive of its own),
// and a sink that keeps only the count and the byte sum of what it is given.
#include <cstdint>
#include <vector>

#include "platform/stream.h"

class TWindowStream : public TStream {
public:
    // The bytes of base from start on, length of them, behind prefix (bytes
    // held in memory). base must outlive the window.
    TWindowStream(TStream& base, int32_t start, int32_t length, std::vector<uint8_t> prefix = {});

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void*, int32_t) override { return 0; }  // read-only
    int32_t Seek(int32_t offset, SeekOrigin origin) override;

private:
    TStream& base_;
    int32_t start_;
    int64_t length_;  // prefix and window together
    std::vector<uint8_t> prefix_;
    int32_t position_ = 0;
};

class TNullStream : public TStream {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override;
    int32_t Seek(int32_t, SeekOrigin) override { return written_; }

    uint32_t ByteSum() const { return sum_; }

private:
    int32_t written_ = 0;
    uint32_t sum_ = 0;  // modulo 2^32, as an entry's checksum
};
