/*
 * Walks an archive stream from offset 0: reads the archive header, then reads entry headers one
 * after another until the summed original sizes reach the header's total size. Each entry records
 * where its header and data start and how many stored bytes the stream actually holds. The walk
 * stops at the first problem, puts a readable message in problem, and keeps every entry read so
 * far. endOffset follows the end of the last consumed data.
 */
#include "tools/keva/walk.h"

#include <algorithm>

#include "archive/errors.h"

namespace keva {

namespace {

// index is zero-based but shown one-based, so index 0 at offset 16 gives "entry 1 (at offset 16)".
std::string EntryAt(size_t index, int32_t offset) {
    return "entry " + std::to_string(index + 1) + " (at offset " + std::to_string(offset) + ")";
}

}  // namespace

ArchiveWalk WalkArchive(TStream& archive) {
    ArchiveWalk walk;
    walk.archiveSize = archive.Size();
    archive.SetPosition(0);
    // Computed from the size alone; the header is read even when too few bytes exist.
    walk.headerPresent = walk.archiveSize >= ArchiveHeaderSize;
    walk.header = ReadArchiveHeader(archive, {}, 0, walk.methodID);
    walk.endOffset = archive.Position();

    int32_t runningTotal = 0;
    // Only original sizes count toward the total; stored sizes never do.
    while (runningTotal < walk.header.TotalSize) {
        WalkedEntry entry;
        entry.headerOffset = archive.Position();
        try {
            if (!ReadEntryHeader(archive, entry.header, entry.name)) {
                const size_t count = walk.entries.size();
                walk.problem = "the archive ends after " + std::to_string(count) +
                               (count == 1 ? " entry" : " entries") +
                               ", before their sizes reach its total size (" +
                               std::to_string(runningTotal) + " of " +
                               std::to_string(walk.header.TotalSize) + " bytes)";
                break;
            }
        } catch (const EInvalidHeader&) {
            walk.problem = EntryAt(walk.entries.size(), entry.headerOffset) +
                           " has a name length outside 0 to 255";
            break;
        }
        if (entry.header.StoredSize < 0) {
            walk.problem =
                EntryAt(walk.entries.size(), entry.headerOffset) + " has a negative stored size";
            break;
        }
        entry.dataOffset = archive.Position();
        // Clips to the bytes left, so a stored size of 100 with 40 bytes remaining gives 40.
        entry.storedPresent =
            std::min(entry.header.StoredSize, walk.archiveSize - entry.dataOffset);
        // Wraps as the component's longint sum does.
        runningTotal = static_cast<int32_t>(static_cast<uint32_t>(runningTotal) +
                                            static_cast<uint32_t>(entry.header.OriginalSize));
        archive.SetPosition(entry.DataEnd());
        walk.endOffset = entry.DataEnd();
        // Read before the move, since entry is moved-from afterwards.
        const bool truncated = entry.Truncated();
        walk.entries.push_back(std::move(entry));
        if (truncated) {
            const WalkedEntry& last = walk.entries.back();
            // The entry is already pushed, so its index is size() - 1.
            walk.problem = EntryAt(walk.entries.size() - 1, last.headerOffset) +
                           " is cut short: " + std::to_string(last.storedPresent) + " of " +
                           std::to_string(last.header.StoredSize) + " stored bytes present";
            break;
        }
    }
    return walk;
}

}  // namespace keva
