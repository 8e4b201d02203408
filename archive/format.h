#pragma once
// The archive's records: a 21-byte ArchiveHeader, then entries of a 25-byte
// EntryHeader, the name and the stored data. All integers little-endian.
#include <array>
#include <cstdint>
#include <string>

#include "archive/events.h"
#include "archive/methods.h"
#include "platform/short_string.h"
#include "platform/stream.h"

namespace keva {

inline constexpr uint8_t caMulti = 1;
inline constexpr std::array<uint8_t, 5> ArchiveSignature = {'K', 'E', 'V', 'A', 0x1A};
inline constexpr int32_t ArchiveHeaderSize = 21;
inline constexpr int32_t EntryHeaderSize = 25;

struct ArchiveHeader {
    std::array<uint8_t, 5> Signature = ArchiveSignature;
    std::array<char, 3> MethodID = {'N', 'O', 'N'};
    int32_t TotalSize = 0;
    uint8_t ArchiveType = caMulti;
    uint32_t Reserved = 0;
    int32_t ArchiveLock = 0;
};

struct EntryHeader {
    int16_t NameLength = 0;
    uint32_t DateTime = 0;  // DOS time in the low word, DOS date in the high word
    uint16_t Attributes = 0;
    int32_t OriginalSize = 0;
    int32_t StoredSize = 0;
    uint8_t Method = mcStored;
    int32_t Checksum = 0;
    int32_t Lock = 0;  // > 0 locked; exactly 2 locked and scrambled
};

// The MethodCode of a method ID; EUnrecognizedCompressionMethod when neither
// kMethods nor onRecognize knows it.
uint8_t MethodCodeOf(const std::string& methodID, const TRecognizeEvent& onRecognize);

// Fills a header in memory; ArchiveLock is 2 when key > 0.
ArchiveHeader MakeArchiveHeader(const std::string& methodID, uint8_t archiveType, int32_t totalSize,
                                int32_t key);

// Reads and validates the header at the stream's position. A stream with 20
// or fewer bytes left yields an empty archive's header (TotalSize 0).
ArchiveHeader ReadArchiveHeader(TStream& stream, const TRecognizeEvent& onRecognize, int32_t key,
                                std::string& methodID);

// Reads one EntryHeader and its name; false at the end of the archive (a
// short header or name). A NameLength outside 0..255 raises EInvalidHeader.
bool ReadEntryHeader(TStream& stream, EntryHeader& header, std::string& name);

// The records as bytes, for the writer and for tests.
std::array<uint8_t, ArchiveHeaderSize> EncodeArchiveHeader(const ArchiveHeader& header);
std::array<uint8_t, EntryHeaderSize> EncodeEntryHeader(const EntryHeader& header);
EntryHeader DecodeEntryHeader(const uint8_t* bytes);
ArchiveHeader DecodeArchiveHeader(const uint8_t* bytes);

}  // namespace keva
