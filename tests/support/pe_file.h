#pragma once
// The headers of a PE file as far as a signature concerns them, built in
// memory, and its signing as the signing tools lay it out; and a small
// program with sections and resources: for tests that need a Windows
// program without a linker.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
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

namespace keva {

// A program as the linker lays it out, small: headers, .text, .rsrc (a
// manifest, a resource named "MYDATA" and a version resource), then .reloc,
// which the base relocation directory names. File alignment 0x200, section
// alignment 0x1000.
struct LinkedProgram {
    bool plus = false;
    static constexpr uint32_t kPeOffset = 0x80;
    static constexpr uint32_t kResourceAddress = 0x2000;
    static constexpr uint32_t kRelocationAddress = 0x3000;
    inline static const std::string manifest = "<assembly>as a linker keeps it</assembly>";
    inline static const std::string myData = "named data";
    inline static const std::string oldVersion = "the linker's version information";
    inline static const Bytes relocations = {0x00, 0x10, 0, 0, 0x0C, 0, 0, 0, 0x10, 0xA0, 0, 0};

    size_t OptionalHeader() const { return kPeOffset + 24; }
    size_t Directories() const { return OptionalHeader() + (plus ? 112 : 96); }
    size_t SectionTable() const { return Directories() + 16 * 8; }

    // The resource tree: root (one named type, two numbered), the types'
    // directories, the names', the data entries, the name, the data.
    static Bytes Tree() {
        Bytes tree(512, 0);
        const auto directory = [&](size_t at, uint32_t named, uint32_t numbered) {
            PutLittleEndian(tree, at + 12, named, 2);
            PutLittleEndian(tree, at + 14, numbered, 2);
        };
        const auto entry = [&](size_t at, uint32_t id, uint32_t target) {
            PutLittleEndian(tree, at, id, 4);
            PutLittleEndian(tree, at + 4, target, 4);
        };
        constexpr uint32_t sub = 0x80000000u;
        directory(0, 1, 2);  // root: "MYDATA", 16, 24
        entry(16, sub | 300, sub | 40);
        entry(24, 16, sub | 64);
        entry(32, 24, sub | 88);
        size_t names = 112;  // three name directories of one entry each
        for (const uint32_t at : {40u, 64u, 88u}) {
            directory(at, 0, 1);
            entry(at + 16, at == 40 ? 7 : 1, sub | static_cast<uint32_t>(names));
            directory(names, 0, 1);
            entry(names + 16, 1033, 200 + (at - 40) / 24 * 16);
            names += 24;
        }
        // Name "MYDATA" at 300, data at 320, 360, 440.
        PutLittleEndian(tree, 300, 6, 2);
        const std::string name = "MYDATA";
        for (size_t i = 0; i < name.size(); ++i) PutLittleEndian(tree, 302 + 2 * i, name[i], 2);
        const std::pair<size_t, const std::string*> data[] = {
            {320, &myData}, {360, &oldVersion}, {440, &manifest}};
        for (size_t i = 0; i < 3; ++i) {
            PutLittleEndian(tree, 200 + 16 * i, kResourceAddress + data[i].first, 4);
            PutLittleEndian(tree, 204 + 16 * i, static_cast<uint32_t>(data[i].second->size()), 4);
            std::copy(data[i].second->begin(), data[i].second->end(),
                      tree.begin() + static_cast<ptrdiff_t>(data[i].first));
        }
        return tree;
    }

    Bytes Build() const {
        Bytes bytes(0x400, 0);
        PutLittleEndian(bytes, 0, 0x5A4D, 2);
        PutLittleEndian(bytes, 0x3C, kPeOffset, 4);
        PutLittleEndian(bytes, kPeOffset, 0x00004550, 4);
        PutLittleEndian(bytes, kPeOffset + 4, plus ? 0x8664 : 0x14C, 2);
        PutLittleEndian(bytes, kPeOffset + 6, 3, 2);  // sections
        PutLittleEndian(bytes, kPeOffset + 20,
                        static_cast<uint32_t>(SectionTable() - OptionalHeader()), 2);
        const size_t optional = OptionalHeader();
        PutLittleEndian(bytes, optional, plus ? 0x20B : 0x10B, 2);
        PutLittleEndian(bytes, optional + 8, 0x400, 4);  // initialized data: .rsrc, .reloc
        PutLittleEndian(bytes, optional + 32, 0x1000, 4);
        PutLittleEndian(bytes, optional + 36, 0x200, 4);
        PutLittleEndian(bytes, optional + 56, 0x4000, 4);
        PutLittleEndian(bytes, optional + 60, 0x400, 4);
        PutLittleEndian(bytes, Directories() - 4, 16, 4);
        const Bytes tree = Tree();
        PutLittleEndian(bytes, Directories() + 2 * 8, kResourceAddress, 4);
        PutLittleEndian(bytes, Directories() + 2 * 8 + 4, static_cast<uint32_t>(tree.size()), 4);
        PutLittleEndian(bytes, Directories() + 5 * 8, kRelocationAddress, 4);
        PutLittleEndian(bytes, Directories() + 5 * 8 + 4, static_cast<uint32_t>(relocations.size()),
                        4);
        const struct {
            const char* name;
            uint32_t virtualSize, address, rawOffset;
        } sections[] = {
            {".text", 0x100, 0x1000, 0x400},
            {".rsrc", static_cast<uint32_t>(tree.size()), kResourceAddress, 0x600},
            {".reloc", static_cast<uint32_t>(relocations.size()), kRelocationAddress, 0x800}};
        for (size_t i = 0; i < 3; ++i) {
            const size_t at = SectionTable() + 40 * i;
            std::copy_n(sections[i].name, std::char_traits<char>::length(sections[i].name),
                        bytes.begin() + static_cast<ptrdiff_t>(at));
            PutLittleEndian(bytes, at + 8, sections[i].virtualSize, 4);
            PutLittleEndian(bytes, at + 12, sections[i].address, 4);
            PutLittleEndian(bytes, at + 16, 0x200, 4);
            PutLittleEndian(bytes, at + 20, sections[i].rawOffset, 4);
        }
        bytes.resize(0xA00, 0);
        std::fill_n(bytes.begin() + 0x400, 0x100, uint8_t{0xC3});  // the code
        std::copy(tree.begin(), tree.end(), bytes.begin() + 0x600);
        std::copy(relocations.begin(), relocations.end(), bytes.begin() + 0x800);
        return bytes;
    }
};

}  // namespace keva
