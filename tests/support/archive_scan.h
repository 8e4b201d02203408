#pragma once
// A quick look at an archive's entry headers without expanding anything, for
// tests and fuzz targets that must keep damaged inputs cheap: a coded entry
// expands to the size its header announces, whatever its data holds.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/format.h"
#include "platform/stream.h"

namespace keva {

// The largest OriginalSize among the entries the walk would reach (each
// entry's data is taken to end StoredSize bytes after its name); 0 when the
// headers cannot be read that far.
inline int32_t LargestAnnouncedSize(const std::vector<uint8_t>& archive) {
    TMemoryStream stream(archive);
    int32_t largest = 0;
    try {
        std::string methodID;
        const ArchiveHeader header = ReadArchiveHeader(stream, nullptr, 0, methodID);
        (void)header;
    } catch (const Exception&) {
        // An unknown method ID still lets the walk go on when a handler accepts it.
        stream.SetPosition(ArchiveHeaderSize);
    }
    EntryHeader entry;
    std::string name;
    try {
        while (ReadEntryHeader(stream, entry, name)) {
            largest = std::max(largest, entry.OriginalSize);
            if (entry.StoredSize < 0) break;
            stream.Seek(entry.StoredSize, SeekOrigin::Current);
        }
    } catch (const Exception&) {
    }
    return largest;
}

}  // namespace keva
