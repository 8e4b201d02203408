/*
 * Finds where an appended payload ends in a program file that may have been signed afterwards.
 * ReadSecurityDirectory reads data directory entry 4 through the PE header reader.
 * FindCertificateTable accepts that entry's table only when it lies past the entry and runs
 * exactly to the file's end, then backs over zero padding in front of it. PayloadEnd falls back to
 * the file's size when no such table is found, while PeChecksum works on bytes already in memory.
 */
#include "archive/payload_end.h"

#include <algorithm>

#include "archive/pe_headers.h"

namespace keva {

namespace {

constexpr uint32_t kSecurityEntry = 4;
constexpr int64_t kCertificateHeaderSize = 8;  // length, revision, type
constexpr int32_t kTableAlignment = 8;

}  // namespace

std::optional<SecurityDirectory> ReadSecurityDirectory(TStream& file) {
    const auto headers = ReadPeHeaders(file);
    if (!headers) return std::nullopt;
    const auto entry = headers->DirectoryEntry(kSecurityEntry);
    if (!entry) return std::nullopt;
    // Both values are read at the entry's own offset; a file that ends inside the 8-byte entry
    // gives nothing.
    const auto tableOffset = ReadLittleEndian(file, *entry, 4);
    const auto tableSize = ReadLittleEndian(file, *entry + 4, 4);
    if (!tableOffset || !tableSize) return std::nullopt;
    return SecurityDirectory{static_cast<int32_t>(headers->checksumField),
                             static_cast<int32_t>(*entry), *tableOffset, *tableSize};
}

uint32_t PeChecksum(const std::vector<uint8_t>& file, int32_t checksumOffset) {
    const auto inField = [checksumOffset](size_t i) {
        // A negative checksumOffset excludes no bytes.
        return checksumOffset >= 0 && i >= static_cast<size_t>(checksumOffset) &&
               i < static_cast<size_t>(checksumOffset) + 4;
    };
    const auto byteAt = [&](size_t i) -> uint32_t {
        return i < file.size() && !inField(i) ? file[i] : 0;
    };
    uint64_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2) {
        sum += byteAt(i) | byteAt(i + 1) << 8;
        // Folding the carry after every word keeps sum within 16 bits. Bytes 01 02 03 with no
        // field excluded give words 0x0201 and 0x0003, sum 0x0204, and with the length 3 a
        // checksum of 0x0207.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint32_t>(sum + file.size());
}

std::optional<CertificateTable> FindCertificateTable(TStream& file) {
    const auto directory = ReadSecurityDirectory(file);
    if (!directory || directory->Empty()) return std::nullopt;
    const int64_t size = file.Size();
    const int64_t offset = directory->tableOffset;
    // The table lies behind the headers, holds at least one certificate's
    // header, and ends the file.
    if (offset <= directory->entryOffset + kSecurityDirectoryEntrySize ||
        directory->tableSize < kCertificateHeaderSize || offset + directory->tableSize != size)
        return std::nullopt;
    // Signing tools align the table to 8 bytes with zeros in front of it.
    int32_t start = static_cast<int32_t>(offset);
    // Only an 8-aligned table can have padding in front of it. A table at 1000 with zeros at 995
    // to 999 and the trailer's marker 222 at 994 gives start 995: the nonzero marker stops the
    // walk before it reaches the trailer.
    if (offset % kTableAlignment == 0) {
        // Never back into the headers, which a broken file may let the table touch.
        const int32_t earliest = std::max<int32_t>(
            directory->entryOffset + kSecurityDirectoryEntrySize, start - (kTableAlignment - 1));
        while (start > earliest && ReadLittleEndian(file, start - 1, 1) == 0u) --start;
    }
    return CertificateTable{start, static_cast<int32_t>(offset)};
}

int32_t PayloadEnd(TStream& file) {
    const auto table = FindCertificateTable(file);
    return table ? table->start : file.Size();
}

}  // namespace keva
