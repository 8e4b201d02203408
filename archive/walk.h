#pragma once
// The walk over an archive's entries, read-only: the archive header, then
// one entry header and name after another, each entry's stored data left to
// the caller, until the expanded sizes so far reach TotalSize or the archive
// ends. TSqueezer expands entries as the walk delivers them; keva lists,
// tests and extracts them.
#include <cstdint>
#include <string>

#include "archive/format.h"
#include "platform/stream.h"

namespace keva {

// How the expanded sizes are added up.
enum class WalkTotal : uint8_t {
    // The format's rule: a signed 32-bit sum that wraps, as the pre-setup
    // walks.
    Wrapping,
    // Not the format's: a 64-bit sum of the sizes (a negative size adds
    // nothing, as it expands nothing), and an entry that takes the sum past
    // TotalSize ends the walk as damage, so the sizes walked never add up to
    // more than TotalSize.
    Bounded,
};

// Why the walk ended.
enum class WalkEnd : uint8_t {
    None,                // not yet
    ReachedTotal,        // the sizes reached TotalSize: the archive's regular end
    ArchiveEnded,        // a header or name cut short by the end of the data
    BadNameLength,       // a NameLength outside 0 to 255
    NegativeStoredSize,  // a StoredSize below 0
    PastTotal,           // (bounded only) the entry's size takes the sum past TotalSize
};

struct WalkEntry {
    EntryHeader header;
    std::string name;          // as stored
    int32_t headerOffset = 0;  // stream positions
    int32_t dataOffset = 0;
};

class ArchiveWalker {
public:
    // Reads the archive header at the stream's position (ReadArchiveHeader:
    // its errors propagate).
    ArchiveWalker(TStream& stream, const TRecognizeEvent& onRecognize, int32_t key,
                  WalkTotal total = WalkTotal::Wrapping);

    const ArchiveHeader& Header() const { return header_; }
    const std::string& MethodID() const { return methodID_; }

    // Reads the next entry's header and name and leaves the stream at its
    // stored data; true when there is an entry to process. Wherever the
    // caller left the stream, the next header is read right after the
    // previous entry's stored data. False ends the walk: Ended() says why,
    // and for a bad header or an entry past the total, entry holds what was
    // read of it.
    bool Next(WalkEntry& entry);

    WalkEnd Ended() const { return ended_; }
    // The bad headers (BadNameLength, NegativeStoredSize) and, in the bounded
    // walk, PastTotal: the archive is damaged. An archive that ends early is
    // the format's quiet end; whether that is damage is the caller's view.
    bool EndedOnBadEntry() const;
    // The sum of the sizes walked, the entry of PastTotal included.
    int64_t RunningTotal() const { return runningTotal_; }

private:
    TStream& stream_;
    WalkTotal total_;
    ArchiveHeader header_;
    std::string methodID_;
    int64_t runningTotal_ = 0;
    int64_t nextHeader_ = -1;  // behind the last entry's stored data; -1 before the first
    WalkEnd ended_ = WalkEnd::None;
};

}  // namespace keva
