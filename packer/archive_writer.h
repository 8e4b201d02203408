#pragma once
// Writes archives: the header, then per entry its header, name and stored
// data coded by the entry's method, with checksum, lock and key scramble.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/format.h"
#include "packer/coding_pipeline.h"
#include "packer/encoders.h"
#include "platform/stream.h"

namespace keva {

struct PackEntry {
    std::string name;  // as stored, DOS separators
    Bytes data;        // the file's bytes
    uint8_t method = mcLZH;
    uint32_t dateTime = 0;  // DOS packed date (high word) and time (low word)
    uint16_t attributes = 0x20;
    int32_t lock = 0;              // 0 open, 1 locked, 2 locked and scrambled by the key
    bool checksumWithKey = false;  // a locked entry's checksum may include the key
};

struct PackOptions {
    std::string methodID = "LZH";  // the archive header's method ID
    int32_t key = 0;               // scrambles lock-2 entries; ArchiveLock 2 when > 0
    int jobs =
        1;  // threads coding entries and LH5 pieces; the bytes are the same whatever their number
};

// One entry as it will stand in the archive: header fields, name, stored
// bytes. Tests build odd or damaged entries from these directly.
struct RawEntry {
    EntryHeader header;
    std::string name;
    Bytes stored;
};

// An archive written as it goes into a stream that can seek back (a file, a
// spool, memory). Each entry's data is read whole as it is added, coded on
// the options' jobs (packer/coding_pipeline.cpp: entries side by side, a
// large LH5 entry in pieces) and written in order: its header, whose sizes
// come last, is written again over a placeholder; the archive header's
// TotalSize likewise once every entry is in. What waits is bounded whatever
// the entries' sizes. The stream's failures pass as they come.
class TArchiveWriter {
public:
    // Called with an entry's header as written.
    using Written = std::function<void(const EntryHeader& header)>;

    // Writes the archive header at out's position.
    TArchiveWriter(TStream& out, const PackOptions& options);
    ~TArchiveWriter();

    // One entry, its data read from data to the end now, on this thread.
    // header gives the Method, DateTime, Attributes and Lock; the name, the
    // data and the key (with checksumWithKey) give the rest. The entry is
    // written once those before it are, by this call, a later one or Flush;
    // written (may be empty) is called then. EPackError, from the call
    // that writes it, when the name or the sizes do not fit the format.
    void AddEntry(EntryHeader header, const std::string& name, const ByteSource& data, int level,
                  bool checksumWithKey, Written written);

    // AddEntry, then Flush; returns the header as written.
    EntryHeader WriteEntry(EntryHeader header, const std::string& name, const ByteSource& data,
                           int level = DefaultLH5Level, bool checksumWithKey = false);

    // Writes every entry added.
    void Flush();

    // One entry as it stands, whatever its fields say.
    void WriteRawEntry(const RawEntry& entry);

    // Writes every entry added, then TotalSize, the sum of the entries'
    // OriginalSize, into the archive header.
    void Finish();

private:
    struct Pending;

    void WriteHeader(int32_t totalSize);
    void End(Pending& entry);

    TStream& out_;
    PackOptions options_;
    int32_t start_;
    uint32_t total_ = 0;  // longint sum, wrapping like the reader's
    Bytes scrambled_;     // a scrambled entry's bytes on their way out
    TCodingPipeline pipeline_;
};

// The stored data of one entry for its method (0, 1, 2 or 4); the level
// counts for LH5 only.
Bytes EncodeForMethod(uint8_t method, std::span<const uint8_t> data, int level = DefaultLH5Level);

// The same as it goes: reads source to its end, hands the coded bytes to
// sink; LH5 on `jobs` threads, in pieces.
void EncodeForMethod(uint8_t method, const ByteSource& source, const ByteSink& sink,
                     int level = DefaultLH5Level, int jobs = 1);

// The plain checksum: the sum of the bytes modulo 2^32.
uint32_t ByteSum(std::span<const uint8_t> data);

// The DOS packed date and time (date in the high word) of a host time read
// in UTC, so that an archive comes out the same in every time zone. Times
// before 1980 clamp to 1980-01-01 00:00:00, after 2107 to its last second.
uint32_t DosDateTimeUtc(int64_t unixTime);

// The entry as TArchiveWriter writes it.
RawEntry MakeRawEntry(const PackEntry& entry, const PackOptions& options);

// A whole archive in memory, as TArchiveWriter writes it.
Bytes WriteArchive(const std::vector<PackEntry>& entries, const PackOptions& options = {});
Bytes WriteRawArchive(const std::vector<RawEntry>& entries, const PackOptions& options = {});

}  // namespace keva
