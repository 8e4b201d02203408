#pragma once
// The entries of an archive from their headers alone, by the bounded walk
// (ArchiveWalker, WalkTotal::Bounded): entries are read until their expanded
// sizes reach TotalSize or the data ends; stored data is passed over, never
// read.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/format.h"
#include "platform/stream.h"

namespace keva {

struct WalkedEntry {
    EntryHeader header;
    std::string name;          // as stored (ANSI)
    int32_t headerOffset = 0;  // in the archive
    int32_t dataOffset = 0;
    int32_t storedPresent = 0;  // stored bytes the archive really holds

    bool Truncated() const { return storedPresent < header.StoredSize; }
    int32_t DataEnd() const { return dataOffset + storedPresent; }
};

struct ArchiveWalk {
    bool headerPresent = false;  // false: 20 bytes or fewer, an empty archive
    ArchiveHeader header;
    std::string methodID;
    std::vector<WalkedEntry> entries;
    int32_t archiveSize = 0;
    int32_t endOffset = 0;  // where the last entry's stored data ends
    // Why the walk ended early, "" when the entries reached TotalSize. An
    // archive that ends early or holds a bad header is damaged.
    std::string problem;

    // The problem is the last entry's cut stored data, already told with it.
    bool EndsInTruncatedEntry() const { return !entries.empty() && entries.back().Truncated(); }
};

// Reads from the stream's start. Header errors (signature, archive type,
// method ID) propagate as the component's exceptions.
ArchiveWalk WalkArchive(TStream& archive);

}  // namespace keva
