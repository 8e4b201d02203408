#pragma once
// Where a PE file's headers lie: the one reader of them, for the payload's
// end (the security directory) and for keva build's rewrite of the
// resources (the section table). Every offset is checked against the file.
#include <cstdint>
#include <optional>

#include "platform/stream.h"

namespace keva {

inline constexpr int64_t kDataDirectoryEntrySize = 8;
inline constexpr int64_t kSectionHeaderSize = 40;

struct PeHeaders {
    int64_t fileHeader = 0;      // behind "PE\0\0"
    int64_t optionalHeader = 0;  // behind the file header
    int64_t optionalSize = 0;
    bool plus = false;            // PE32+ (64-bit) rather than PE32
    int64_t checksumField = 0;    // the optional header's 4-byte checksum
    int64_t directories = 0;      // the first data directory entry
    uint32_t directoryCount = 0;  // as the optional header says
    int64_t sectionTable = 0;
    uint16_t sectionCount = 0;

    // Where data directory entry index lies, or nothing when the count or
    // the optional header's size leaves it out.
    std::optional<int64_t> DirectoryEntry(uint32_t index) const;
};

// The little-endian value of width (1 to 4) bytes at offset; nothing when the
// file holds fewer bytes there.
std::optional<uint32_t> ReadLittleEndian(TStream& file, int64_t offset, int width);

// The headers of a PE file, or nothing when the file is not one (or too
// broken to say).
std::optional<PeHeaders> ReadPeHeaders(TStream& file);

}  // namespace keva
