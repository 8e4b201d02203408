#pragma once
// Where a program file's payload ends. Usually at the file's end; but a PE
// file signed after the payload was appended carries its certificate table
// behind the payload, and the table's start, not the file's end, is then
// where the trailer ends. The installer and keva ask this one place.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/stream.h"

namespace keva {

inline constexpr int kSecurityDirectoryEntrySize = 8;

// A PE file's security directory entry (data directory entry 4). Its
// "address" is a file offset, unlike every other entry's.
struct SecurityDirectory {
    int32_t checksumOffset = 0;  // the optional header's 4-byte checksum field
    int32_t entryOffset = 0;     // where the 8-byte entry itself lies in the file
    uint32_t tableOffset = 0;
    uint32_t tableSize = 0;

    bool Empty() const { return tableOffset == 0 && tableSize == 0; }
};

// The security directory entry of a PE file, or nothing when the file is not
// one (or too broken to say) or its optional header has no entry 4.
std::optional<SecurityDirectory> ReadSecurityDirectory(TStream& file);

// The checksum a linker writes into a PE file's optional header: the file's
// 16-bit little-endian words summed with their carries folded back (the
// checksum field taken as 0, an odd last byte as a word of its own), plus
// the file's length.
uint32_t PeChecksum(const std::vector<uint8_t>& file, int32_t checksumOffset);

// The certificate table that ends a PE file: where its alignment padding (up
// to 7 zero bytes in front of an 8-aligned table) begins, and its end, the
// file's size. Nothing when the file has no such table.
struct CertificateTable {
    int32_t start = 0;  // the payload's end: the padding's first byte
    int32_t tableOffset = 0;
};
std::optional<CertificateTable> FindCertificateTable(TStream& file);

// The end of the payload: the start of a certificate table that ends the
// file, else the file's size. Defined for every input.
int32_t PayloadEnd(TStream& file);

}  // namespace keva
