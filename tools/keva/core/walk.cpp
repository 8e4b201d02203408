/*
 * Builds an ArchiveWalk from an archive's headers. It drives ArchiveWalker from position 0 and
 * copies each entry, noting how many of its stored bytes the stream really holds. It stops at the
 * first entry cut short by the stream's end and describes that entry. Otherwise it turns the
 * walker's end reason into a sentence with Problem, or "" when the sizes reached the total.
 */
#include "tools/keva/core/walk.h"

#include <algorithm>

#include "archive/walk.h"
#include "platform/short_string.h"

namespace keva {

namespace {

// index counts from 0 and is shown from 1: index 2 at offset 300 gives "entry 3 (at offset 300)".
std::string EntryAt(size_t index, int32_t offset) {
    return "entry " + std::to_string(index + 1) + " (at offset " + std::to_string(offset) + ")";
}

std::string OfTotal(int64_t sum, int32_t total) {
    return "(" + std::to_string(sum) + " of " + std::to_string(total) + " bytes)";
}

// Why the walk ended early, "" when the entries reached the total size.
std::string Problem(const ArchiveWalker& walker, const WalkEntry& last, size_t count) {
    // count entries were accepted, so the failing one is shown as number count + 1, using the
    // offset held in the WalkEntry filled by the last Next call.
    const std::string entry = EntryAt(count, last.headerOffset);
    switch (walker.Ended()) {
        case WalkEnd::ArchiveEnded:
            return "the archive ends after " + std::to_string(count) +
                   (count == 1 ? " entry" : " entries") +
                   ", before their sizes reach its total size " +
                   OfTotal(walker.RunningTotal(), walker.Header().TotalSize);
        case WalkEnd::BadNameLength:
            return entry + " has a name length outside 0 to " + std::to_string(kMaxShortString);
        case WalkEnd::NegativeStoredSize:
            return entry + " has a negative stored size";
        case WalkEnd::PastTotal:
            return entry + " takes the sizes past the archive's total size " +
                   OfTotal(walker.RunningTotal(), walker.Header().TotalSize);
        // Neither case is a fault, so both fall through to "".
        case WalkEnd::None:
        case WalkEnd::ReachedTotal:
            break;
    }
    return "";
}

}  // namespace

ArchiveWalk WalkArchive(TStream& archive) {
    ArchiveWalk walk;
    walk.archiveSize = archive.Size();
    archive.SetPosition(0);
    walk.headerPresent = walk.archiveSize >= ArchiveHeaderSize;
    // Bounded: whatever the sizes say, the work they ask for adds up to no
    // more than the archive's total size.
    ArchiveWalker walker(archive, {}, 0, WalkTotal::Bounded);
    walk.header = walker.Header();
    walk.methodID = walker.MethodID();
    // Starts right after the header, so an archive without entries reports its data ending there.
    walk.endOffset = archive.Position();

    WalkEntry read;
    while (walker.Next(read)) {
        WalkedEntry entry;
        entry.header = read.header;
        entry.name = read.name;
        entry.headerOffset = read.headerOffset;
        entry.dataOffset = read.dataOffset;
        // Clamped to the bytes left in the stream: archive size 1000, data offset 900 and stored
        // size 250 give 100 present, and the entry is truncated.
        entry.storedPresent =
            std::min(entry.header.StoredSize, walk.archiveSize - entry.dataOffset);
        walk.endOffset = entry.DataEnd();
        walk.entries.push_back(std::move(entry));
        const WalkedEntry& last = walk.entries.back();
        if (last.Truncated()) {
            walk.problem = EntryAt(walk.entries.size() - 1, last.headerOffset) +
                           " is cut short: " + std::to_string(last.storedPresent) + " of " +
                           std::to_string(last.header.StoredSize) + " stored bytes present";
            // Returns without asking the walker, so the cut entry's message replaces any end
            // reason. EndsInTruncatedEntry lets callers recognise this case.
            return walk;
        }
    }
    walk.problem = Problem(walker, read, walk.entries.size());
    return walk;
}

}  // namespace keva
