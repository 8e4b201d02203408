/*
 * Turns the archive's two records into bytes and back, reads them from a stream with checks, and
 * maps method IDs to codes. Each Encode and Decode pair uses the same fixed offsets, so a field
 * moved in one must move in the other. A reader calls ReadArchiveHeader once at the stream's
 * start, then ReadEntryHeader for each entry until it returns false. Each call reads from the
 * current position, so an entry's stored data must be read or skipped before the next call.
 */
#include "archive/format.h"

#include <algorithm>
#include <type_traits>

#include "archive/errors.h"

namespace keva {

namespace {

// Every multi-byte field of the records is little-endian; these two are the
// only place that knows it.
template <typename T>
T GetLE(const uint8_t* bytes) {
    using U = std::make_unsigned_t<T>;
    U value = 0;
    // Byte i lands at bit 8*i, and the unsigned type keeps the shifts and ORs free of sign. For
    // example, bytes 0x34 0x12 give 0x1234, and for int16_t the bytes 0xFF 0xFF give -1 after the
    // final cast.
    for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<U>(U{bytes[i]} << (8 * i));
    return static_cast<T>(value);
}

template <typename T>
void PutLE(uint8_t* bytes, T value) {
    using U = std::make_unsigned_t<T>;
    // Going through the unsigned type turns a negative value into its two's-complement bytes,
    // which are written low byte first.
    const U bits = static_cast<U>(value);
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The result always has three characters, zero bytes included, since a header's ID has no
// terminator.
std::string MethodIDString(const std::array<char, 3>& id) { return std::string(id.data(), 3); }

}  // namespace

uint8_t MethodCodeOf(const std::string& methodID, const TRecognizeEvent& onRecognize) {
    // An exact match with a row's ID returns before the handler is asked, so a handler cannot take
    // over a built-in ID.
    for (const Method& method : kMethods)
        if (methodID == method.id) return method.code;
    if (onRecognize) {
        // The handler sees false and must set it to claim the ID, and any ID it claims is treated
        // as custom data.
        bool recognized = false;
        onRecognize(methodID, recognized);
        if (recognized) return mcCustom;
    }
    throw EUnrecognizedCompressionMethod("Unrecognized compression method: \"" + methodID +
                                         "\" in header");
}

ArchiveHeader MakeArchiveHeader(const std::string& methodID, uint8_t archiveType, int32_t totalSize,
                                int32_t key) {
    ArchiveHeader header;
    header.MethodID = {0, 0, 0};
    // Longer IDs are cut to three characters, and shorter ones are padded with zero bytes.
    std::copy_n(methodID.begin(), std::min<size_t>(methodID.size(), 3), header.MethodID.begin());
    header.TotalSize = totalSize;
    header.ArchiveType = archiveType;
    header.Reserved = 0;
    // A key of 0 or less leaves the archive unlocked.
    header.ArchiveLock = key > 0 ? 2 : 0;
    return header;
}

ArchiveHeader ReadArchiveHeader(TStream& stream, const TRecognizeEvent& onRecognize, int32_t key,
                                std::string& methodID) {
    // Too short to hold a header: an empty archive, not an error.
    if (stream.Size() - stream.Position() < ArchiveHeaderSize) {
        // The stream is not advanced here, and the lock follows key as it would for a new archive.
        const ArchiveHeader empty = MakeArchiveHeader("", caMulti, 0, key);
        methodID = MethodIDString(empty.MethodID);
        return empty;
    }
    std::array<uint8_t, ArchiveHeaderSize> bytes;
    stream.ReadBuffer(bytes.data(), ArchiveHeaderSize);
    const ArchiveHeader header = DecodeArchiveHeader(bytes.data());
    if (header.Signature != ArchiveSignature) throw EInvalidHeader(messages::InvalidHeader);
    // The signature is checked before the type, so a foreign file reports a bad header rather than
    // a bad type.
    if (header.ArchiveType != caMulti)
        throw EInvalidHeaderArchiveType(messages::InvalidArchiveType);
    methodID = MethodIDString(header.MethodID);
    // This call is made only for its exception: the code is not kept, and the caller gets just
    // methodID.
    MethodCodeOf(methodID, onRecognize);
    return header;
}

bool ReadEntryHeader(TStream& stream, EntryHeader& header, std::string& name) {
    std::array<uint8_t, EntryHeaderSize> bytes;
    // A short read here is the normal end of the archive, and header is left untouched.
    if (stream.Read(bytes.data(), EntryHeaderSize) != EntryHeaderSize) return false;
    // From here on, header is overwritten even if the name check throws or the name turns out
    // short.
    header = DecodeEntryHeader(bytes.data());
    // The name is a legacy string; another length is no archive of ours.
    if (header.NameLength < 0 || static_cast<size_t>(header.NameLength) > kMaxShortString)
        throw EInvalidHeader(messages::InvalidHeader);
    name.resize(static_cast<size_t>(header.NameLength));
    // A name cut short by the end of the stream also returns false.
    return stream.Read(name.data(), header.NameLength) == header.NameLength;
}

std::array<uint8_t, ArchiveHeaderSize> EncodeArchiveHeader(const ArchiveHeader& header) {
    std::array<uint8_t, ArchiveHeaderSize> bytes{};
    std::copy(header.Signature.begin(), header.Signature.end(), bytes.begin());
    // The offsets are signature 0..4, ID 5..7, total size 8..11, type 12, reserved 13..16 and lock
    // 17..20. Since most fields sit unaligned, each one is placed byte by byte.
    std::copy(header.MethodID.begin(), header.MethodID.end(), bytes.begin() + 5);
    PutLE(bytes.data() + 8, header.TotalSize);
    bytes[12] = header.ArchiveType;
    PutLE(bytes.data() + 13, header.Reserved);
    PutLE(bytes.data() + 17, header.ArchiveLock);
    return bytes;
}

ArchiveHeader DecodeArchiveHeader(const uint8_t* bytes) {
    ArchiveHeader header;
    std::copy_n(bytes, 5, header.Signature.begin());
    std::copy_n(bytes + 5, 3, header.MethodID.begin());
    header.TotalSize = GetLE<int32_t>(bytes + 8);
    header.ArchiveType = bytes[12];
    header.Reserved = GetLE<uint32_t>(bytes + 13);
    header.ArchiveLock = GetLE<int32_t>(bytes + 17);
    return header;
}

std::array<uint8_t, EntryHeaderSize> EncodeEntryHeader(const EntryHeader& header) {
    std::array<uint8_t, EntryHeaderSize> bytes{};
    // The offsets are name length 0..1, time 2..5, attributes 6..7, original size 8..11, stored
    // size 12..15, method 16, checksum 17..20 and lock 21..24.
    PutLE(bytes.data() + 0, header.NameLength);
    PutLE(bytes.data() + 2, header.DateTime);
    PutLE(bytes.data() + 6, header.Attributes);
    PutLE(bytes.data() + 8, header.OriginalSize);
    PutLE(bytes.data() + 12, header.StoredSize);
    bytes[16] = header.Method;
    PutLE(bytes.data() + 17, header.Checksum);
    PutLE(bytes.data() + 21, header.Lock);
    return bytes;
}

EntryHeader DecodeEntryHeader(const uint8_t* bytes) {
    EntryHeader header;
    header.NameLength = GetLE<int16_t>(bytes + 0);
    header.DateTime = GetLE<uint32_t>(bytes + 2);
    header.Attributes = GetLE<uint16_t>(bytes + 6);
    header.OriginalSize = GetLE<int32_t>(bytes + 8);
    header.StoredSize = GetLE<int32_t>(bytes + 12);
    header.Method = bytes[16];
    header.Checksum = GetLE<int32_t>(bytes + 17);
    header.Lock = GetLE<int32_t>(bytes + 21);
    return header;
}

}  // namespace keva
