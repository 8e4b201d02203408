#include "archive/payload_end.h"

#include <algorithm>
#include <array>

namespace keva {

namespace {

// PE layout: the DOS header's offset of the "PE\0\0" signature, the file
// header behind it, then the optional header, whose data directories begin
// at an offset that depends on its magic (PE32 or PE32+).
constexpr int64_t kNewHeaderOffsetField = 0x3C;
constexpr int64_t kFileHeaderSize = 20;
constexpr int64_t kOptionalHeaderSizeField = 16;  // within the file header
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr int64_t kChecksumField = 64;  // within the optional header, either kind
constexpr int kSecurityEntry = 4;
constexpr int64_t kCertificateHeaderSize = 8;  // length, revision, type
constexpr int32_t kTableAlignment = 8;

// Little-endian value of width bytes at offset; nothing when the file holds
// fewer bytes there.
std::optional<uint32_t> ReadValue(TStream& file, int64_t offset, int width, int64_t fileSize) {
    if (offset < 0 || offset + width > fileSize) return std::nullopt;
    std::array<uint8_t, 4> bytes{};
    file.SetPosition(static_cast<int32_t>(offset));
    if (file.Read(bytes.data(), width) != width) return std::nullopt;
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[static_cast<size_t>(i)];
    return value;
}

}  // namespace

std::optional<SecurityDirectory> ReadSecurityDirectory(TStream& file) {
    const int64_t size = file.Size();
    const auto dosMagic = ReadValue(file, 0, 2, size);
    if (dosMagic != 0x5A4Du) return std::nullopt;  // "MZ"
    const auto peOffset = ReadValue(file, kNewHeaderOffsetField, 4, size);
    if (!peOffset) return std::nullopt;
    const int64_t pe = *peOffset;
    if (ReadValue(file, pe, 4, size) != 0x00004550u) return std::nullopt;  // "PE\0\0"
    const int64_t fileHeader = pe + 4;
    const auto optionalSize = ReadValue(file, fileHeader + kOptionalHeaderSizeField, 2, size);
    const int64_t optional = fileHeader + kFileHeaderSize;
    const auto magic = ReadValue(file, optional, 2, size);
    if (!optionalSize || !magic) return std::nullopt;
    int64_t countField = 0;
    if (*magic == kMagicPe32)
        countField = 92;
    else if (*magic == kMagicPe32Plus)
        countField = 108;
    else
        return std::nullopt;
    const auto directoryCount = ReadValue(file, optional + countField, 4, size);
    const int64_t entry = optional + countField + 4 + kSecurityEntry * kSecurityDirectoryEntrySize;
    // The entry must exist by count and lie inside the optional header.
    if (!directoryCount || *directoryCount <= kSecurityEntry ||
        entry + kSecurityDirectoryEntrySize > optional + *optionalSize)
        return std::nullopt;
    const auto tableOffset = ReadValue(file, entry, 4, size);
    const auto tableSize = ReadValue(file, entry + 4, 4, size);
    if (!tableOffset || !tableSize) return std::nullopt;
    return SecurityDirectory{static_cast<int32_t>(optional + kChecksumField),
                             static_cast<int32_t>(entry), *tableOffset, *tableSize};
}

uint32_t PeChecksum(const std::vector<uint8_t>& file, int32_t checksumOffset) {
    const auto inField = [checksumOffset](size_t i) {
        return checksumOffset >= 0 && i >= static_cast<size_t>(checksumOffset) &&
               i < static_cast<size_t>(checksumOffset) + 4;
    };
    const auto byteAt = [&](size_t i) -> uint32_t {
        return i < file.size() && !inField(i) ? file[i] : 0;
    };
    uint64_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2) {
        sum += byteAt(i) | byteAt(i + 1) << 8;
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
    if (offset % kTableAlignment == 0) {
        // Never back into the headers, which a broken file may let the table touch.
        const int32_t earliest = std::max<int32_t>(
            directory->entryOffset + kSecurityDirectoryEntrySize, start - (kTableAlignment - 1));
        while (start > earliest && ReadValue(file, start - 1, 1, size) == 0u) --start;
    }
    return CertificateTable{start, static_cast<int32_t>(offset)};
}

int32_t PayloadEnd(TStream& file) {
    const auto table = FindCertificateTable(file);
    return table ? table->start : file.Size();
}

}  // namespace keva
