#include "archive/walk.h"

#include <algorithm>

#include "archive/errors.h"

namespace keva {

ArchiveWalker::ArchiveWalker(TStream& stream, const TRecognizeEvent& onRecognize, int32_t key,
                             WalkTotal total)
    : stream_(stream), total_(total) {
    header_ = ReadArchiveHeader(stream, onRecognize, key, methodID_);
}

bool ArchiveWalker::EndedOnBadEntry() const {
    return ended_ == WalkEnd::BadNameLength || ended_ == WalkEnd::NegativeStoredSize ||
           ended_ == WalkEnd::PastTotal;
}

bool ArchiveWalker::Next(WalkEntry& entry) {
    if (ended_ != WalkEnd::None) return false;
    // Whatever the caller read of the last entry, the next header follows
    // its stored data.
    if (nextHeader_ >= 0)
        stream_.SetPosition(static_cast<int32_t>(std::min<int64_t>(nextHeader_, INT32_MAX)));
    // The total is tested before the next header is read, so bytes that
    // follow the archive in the same stream are never taken for a header.
    if (runningTotal_ >= header_.TotalSize) {
        ended_ = WalkEnd::ReachedTotal;
        return false;
    }
    entry.headerOffset = stream_.Position();
    try {
        if (!ReadEntryHeader(stream_, entry.header, entry.name)) {
            ended_ = WalkEnd::ArchiveEnded;
            return false;
        }
    } catch (const EInvalidHeader&) {
        ended_ = WalkEnd::BadNameLength;
        return false;
    }
    // A negative size would move the walk backwards, possibly for ever.
    if (entry.header.StoredSize < 0) {
        ended_ = WalkEnd::NegativeStoredSize;
        return false;
    }
    entry.dataOffset = stream_.Position();
    nextHeader_ = int64_t{entry.dataOffset} + entry.header.StoredSize;
    if (total_ == WalkTotal::Wrapping) {
        // Wraps as the legacy longint sum did; every pass reads a header, so it ends.
        runningTotal_ = static_cast<int32_t>(static_cast<uint32_t>(runningTotal_) +
                                             static_cast<uint32_t>(entry.header.OriginalSize));
        return true;
    }
    runningTotal_ += std::max(entry.header.OriginalSize, 0);
    if (runningTotal_ > header_.TotalSize) {
        ended_ = WalkEnd::PastTotal;
        return false;
    }
    return true;
}

}  // namespace keva
