/*
 * Locates a PE file's headers by following the DOS header's pointer to the signature, then reading
 * the file header's counts and the optional header's magic, which picks where the data directory
 * count lies. Every read goes through ReadLittleEndian, which checks the range against the file's
 * size, so a truncated or damaged file yields nothing rather than a read past its end.
 * DirectoryEntry bounds each entry by both the declared count and the optional header's declared
 * size.
 */
#include "archive/pe_headers.h"

#include <array>

namespace keva {

namespace {

// The DOS header's offset of the "PE\0\0" signature, the file header behind
// it, then the optional header, whose data directories begin at an offset
// that depends on its magic (PE32 or PE32+).
constexpr int64_t kNewHeaderOffsetField = 0x3C;
constexpr int64_t kFileHeaderSize = 20;
constexpr int64_t kSectionCountField = 2;         // within the file header
constexpr int64_t kOptionalHeaderSizeField = 16;  // within the file header
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr int64_t kChecksumField = 64;  // within the optional header, either kind
// The directory count sits 16 bytes deeper in PE32+ because its four stack and heap size fields
// are 8 bytes wide each.
constexpr int64_t kCountFieldPe32 = 92;
constexpr int64_t kCountFieldPe32Plus = 108;

}  // namespace

std::optional<int64_t> PeHeaders::DirectoryEntry(uint32_t index) const {
    // For index 4 the entry lies 32 bytes past directories and must end within optionalHeader +
    // optionalSize; index is widened to 64 bits before the multiply, so it cannot overflow.
    const int64_t entry = directories + index * kDataDirectoryEntrySize;
    if (index >= directoryCount || entry + kDataDirectoryEntrySize > optionalHeader + optionalSize)
        return std::nullopt;
    return entry;
}

std::optional<uint32_t> ReadLittleEndian(TStream& file, int64_t offset, int width) {
    if (offset < 0 || offset + width > file.Size()) return std::nullopt;
    std::array<uint8_t, 4> bytes{};
    file.SetPosition(static_cast<int32_t>(offset));
    if (file.Read(bytes.data(), width) != width) return std::nullopt;
    uint32_t value = 0;
    // Bytes are assembled from the highest address down: 4D 5A at offset 0 give 0x5A4D.
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[static_cast<size_t>(i)];
    return value;
}

std::optional<PeHeaders> ReadPeHeaders(TStream& file) {
    // A failed read gives an empty optional, which never equals a value, so a file too short for
    // any of these checks is rejected by the same comparison.
    if (ReadLittleEndian(file, 0, 2) != 0x5A4Du) return std::nullopt;  // "MZ"
    const auto peOffset = ReadLittleEndian(file, kNewHeaderOffsetField, 4);
    if (!peOffset) return std::nullopt;
    const int64_t pe = *peOffset;
    if (ReadLittleEndian(file, pe, 4) != 0x00004550u) return std::nullopt;  // "PE\0\0"
    PeHeaders headers;
    headers.fileHeader = pe + 4;
    headers.optionalHeader = headers.fileHeader + kFileHeaderSize;
    const auto sections = ReadLittleEndian(file, headers.fileHeader + kSectionCountField, 2);
    const auto optionalSize =
        ReadLittleEndian(file, headers.fileHeader + kOptionalHeaderSizeField, 2);
    const auto magic = ReadLittleEndian(file, headers.optionalHeader, 2);
    if (!sections || !optionalSize || !magic) return std::nullopt;
    if (*magic != kMagicPe32 && *magic != kMagicPe32Plus) return std::nullopt;
    headers.plus = *magic == kMagicPe32Plus;
    const int64_t countField =
        headers.optionalHeader + (headers.plus ? kCountFieldPe32Plus : kCountFieldPe32);
    const auto directoryCount = ReadLittleEndian(file, countField, 4);
    if (!directoryCount) return std::nullopt;
    headers.optionalSize = *optionalSize;
    headers.checksumField = headers.optionalHeader + kChecksumField;
    headers.directories = countField + 4;
    headers.directoryCount = *directoryCount;
    // The section table follows the optional header by its declared size, not by the directory
    // count.
    headers.sectionTable = headers.optionalHeader + headers.optionalSize;
    headers.sectionCount = static_cast<uint16_t>(*sections);
    return headers;
}

}  // namespace keva
