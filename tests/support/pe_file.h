#pragma once
// The headers of a PE file as far as a signature concerns them, built in
// memory, and its signing as the signing tools lay it out: for tests that
// need a signed or unsigned Windows program without a linker.
#include <cstdint>
#include <vector>

namespace keva {

using Bytes = std::vector<uint8_t>;

inline void PutLittleEndian(Bytes& bytes, size_t offset, uint32_t value, int width) {
    if (bytes.size() < offset + width) bytes.resize(offset + width);
    for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The headers a linker writes, as far as they matter here: the DOS header's
// pointer to "PE\0\0" at 0x80, the file header, an optional header of 16
// data directories (PE32 or PE32+), then a stand-in for the image.
struct PeFile {
    bool plus = false;  // PE32+ (64-bit) instead of PE32
    uint32_t peOffset = 0x80;
    uint32_t directoryCount = 16;
    int32_t optionalHeaderSize = -1;  // -1: the size 16 directories take
    uint32_t imageSize = 0x400;

    size_t OptionalHeader() const { return peOffset + 24; }
    size_t CountField() const { return OptionalHeader() + (plus ? 108 : 92); }
    size_t SecurityEntry() const { return CountField() + 4 + 4 * 8; }

    Bytes Build() const {
        Bytes bytes(imageSize, 0x90);
        PutLittleEndian(bytes, 0, 0x5A4D, 2);
        PutLittleEndian(bytes, 0x3C, peOffset, 4);
        PutLittleEndian(bytes, peOffset, 0x00004550, 4);
        const uint32_t optionalSize =
            optionalHeaderSize >= 0
                ? static_cast<uint32_t>(optionalHeaderSize)
                : static_cast<uint32_t>(CountField() + 4 + 16 * 8 - OptionalHeader());
        PutLittleEndian(bytes, peOffset + 4 + 16, optionalSize, 2);
        PutLittleEndian(bytes, OptionalHeader(), plus ? 0x20B : 0x10B, 2);
        PutLittleEndian(bytes, CountField(), directoryCount, 4);
        for (size_t i = CountField() + 4; i < CountField() + 4 + 16 * 8; ++i) bytes[i] = 0;
        return bytes;
    }
};

// A payload whose trailer ends in the marker, as keva build appends it.
inline void AppendMarkedPayload(Bytes& bytes, size_t length) {
    for (size_t i = 0; i + 1 < length; ++i) bytes.push_back(static_cast<uint8_t>(i * 7 + 1));
    bytes.push_back(222);
}

// The file signed: zeros up to an 8-byte boundary, then a table of tableSize
// bytes that the security entry names.
inline void Sign(Bytes& bytes, const PeFile& pe, uint32_t tableSize = 0x28) {
    while (bytes.size() % 8 != 0) bytes.push_back(0);
    const uint32_t table = static_cast<uint32_t>(bytes.size());
    PutLittleEndian(bytes, pe.OptionalHeader() + 64, 0x5EED, 4);  // the tools set a checksum
    PutLittleEndian(bytes, pe.SecurityEntry(), table, 4);
    PutLittleEndian(bytes, pe.SecurityEntry() + 4, tableSize, 4);
    PutLittleEndian(bytes, table, tableSize, 4);  // the certificate's own header
    PutLittleEndian(bytes, table + 4, 0x0200, 2);
    PutLittleEndian(bytes, table + 6, 0x0002, 2);
    bytes.resize(table + tableSize, 0x30);
}

}  // namespace keva
