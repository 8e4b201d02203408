#pragma once
// A read-only window on part of another stream (the archive inside a
// program file, one entry seen as an archive of its own).
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace keva {

class TWindowStream : public TStream {
public:
    // The bytes of base from start on, length of them, behind prefix (bytes
    // held in memory). base must outlive the window.
    TWindowStream(TStream& base, int32_t start, int32_t length, std::vector<uint8_t> prefix = {});

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void*, int32_t) override { return 0; }  // read-only
    int32_t Seek(int32_t offset, SeekOrigin origin) override;
    int32_t ReadAt(int32_t position, void* buffer, int32_t count) override;
    bool ReadsAtAnyPosition() const override { return base_.ReadsAtAnyPosition(); }

private:
    TStream& base_;
    int32_t start_;
    int64_t length_;  // prefix and window together
    std::vector<uint8_t> prefix_;
    int32_t position_ = 0;
};

// A stream that several threads read, each through a reader of its own:
// a reader keeps its own position; it reads at that position at once where
// the base allows (files, memory, windows on them), else under the one lock.
class TSharedStream {
public:
    explicit TSharedStream(TStream& base) : base_(base) {}

    class Reader : public TStream {
    public:
        explicit Reader(TSharedStream& shared) : shared_(shared) {}
        int32_t Read(void* buffer, int32_t count) override;
        int32_t Write(const void*, int32_t) override { return 0; }  // read-only
        int32_t Seek(int32_t offset, SeekOrigin origin) override;

    private:
        TSharedStream& shared_;
        int32_t position_ = 0;
    };

private:
    TStream& base_;
    std::mutex lock_;
};
// The name a file operand gives standard input or output.
inline constexpr const char* StandardStreamName = "-";

// Why a file is too large to be read whole.
inline constexpr const char* TooLargeFile =
    "larger than 2147483647 bytes, the most an archive field holds";

// All of standard input; FileError "-" beyond 2147483647 bytes.
std::vector<uint8_t> ReadStandardInput();

// What keva calls standard output in its messages.
inline constexpr const char* StandardOutputName = "standard output";

// Flushes standard output (the C++ and the C stream). Raises FileError
// "standard output: why" when any write to it failed, now or earlier: the
// reason of the first failure seen is kept, as the stream keeps only that one
// failed.
void FlushStandardOutput();

// Standard output as a write-only stream, for entries printed whole. A
// failed write (a closed pipe, a full disk) writes short, which the caller's
// WriteBuffer turns into EWriteError; its reason is kept for
// FlushStandardOutput.
class TStandardOutputStream : public TStream {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override;
    int32_t Seek(int32_t, SeekOrigin) override { return written_; }

private:
    int32_t written_ = 0;
};

}  // namespace keva
