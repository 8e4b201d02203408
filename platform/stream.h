#pragma once
// Streams as the legacy platform knows them: signed 32-bit sizes and
// positions, Read returning a count, ReadBuffer/WriteBuffer whole or throw.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/host_handle.h"

namespace keva {

enum class SeekOrigin { Beginning, Current, End };

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes; returns how many arrived (0 at the end).
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    // Writes up to count bytes; returns how many were written.
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // Moves the position; returns the new position.
    virtual int32_t Seek(int32_t offset, SeekOrigin origin) = 0;

    // Reads up to count bytes at position; the stream's own position is
    // left undefined (Seek before the next Read). Where ReadsAtAnyPosition
    // holds, several threads may read at once.
    virtual int32_t ReadAt(int32_t position, void* buffer, int32_t count);
    virtual bool ReadsAtAnyPosition() const { return false; }

    int32_t Position() { return Seek(0, SeekOrigin::Current); }
    void SetPosition(int32_t position) { Seek(position, SeekOrigin::Beginning); }
    int32_t Size();

    // Whole-buffer transfers: EReadError / EWriteError when they come up short.
    void ReadBuffer(void* buffer, int32_t count);
    void WriteBuffer(const void* buffer, int32_t count);
    // Copies exactly count bytes from source (whole-buffer reads and writes).
    void CopyFrom(TStream& source, int32_t count);
};

// File open modes, as the legacy platform spells them.
namespace FileMode {
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyNone = 0x0040;
constexpr uint16_t fmCreate = 0xFFFF;  // create, or cut an existing file to 0
}  // namespace FileMode

// A stream over a file named by a DOS path. Opening fails with EFOpenError,
// creating with EFCreateError; both messages name the path.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& dosPath, uint16_t mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int32_t Seek(int32_t offset, SeekOrigin origin) override;
    int32_t ReadAt(int32_t position, void* buffer, int32_t count) override;
    bool ReadsAtAnyPosition() const override { return true; }

    // Gives the open file a DOS packed date (high word) and time (low word).
    // Returns false when the platform refuses.
    bool SetDosDateTime(uint32_t dosDateTime);
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    THostHandle handle_;
};

// A stream over bytes in memory, growing on writes.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int32_t Seek(int32_t offset, SeekOrigin origin) override;
    int32_t ReadAt(int32_t position, void* buffer, int32_t count) override;
    bool ReadsAtAnyPosition() const override { return true; }

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int32_t position_ = 0;
};

// Takes every byte written and keeps only their count and sum (modulo 2^32,
// as an entry's checksum); reads deliver nothing. For testing an archive
// without writing its files.
class TNullStream : public TStream {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override;
    int32_t Seek(int32_t, SeekOrigin) override { return written_; }

    int32_t Written() const { return written_; }
    uint32_t ByteSum() const { return sum_; }

private:
    int32_t written_ = 0;
    uint32_t sum_ = 0;
};

}  // namespace keva
