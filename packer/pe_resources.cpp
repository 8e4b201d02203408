/*
 * Rewrites the resource section of a Windows PE program to replace its version information and
 * icons. ReadLayout checks the headers and section table and rejects any layout the rewrite cannot
 * handle. Examples are a signed file, data behind the last section, or any section other than the
 * relocations following the resources. TreeReader parses the three-level resource directory into a
 * ResourceTree, which ReplaceResources edits and WriteTree lays out again at the same address. The
 * file is then rebuilt from the bytes in front of the resource section, the new section and the
 * moved relocation section, with the affected header fields and the checksum rewritten.
 * VersionResource and ReadIconFile build the replacement resource bytes.
 */
#include "packer/pe_resources.h"

#include <algorithm>
#include <map>
#include <optional>

#include "archive/payload_end.h"
#include "archive/payload_format.h"
#include "archive/pe_headers.h"
#include "packer/errors.h"

namespace keva {

namespace {

// Resource types and the language of what keva writes (US English, as the
// version information's string table says).
constexpr uint32_t kIconType = 3;
constexpr uint32_t kIconGroupType = 14;
constexpr uint32_t kVersionType = 16;
constexpr uint32_t kLanguage = 0x0409;
// Paired with kLanguage in the version information's translation entry and its string table's key.
constexpr uint16_t kUnicodeCodePage = 1200;

// Optional header fields at the same place in PE32 and PE32+.
constexpr int64_t kInitializedDataSizeField = 8;
constexpr int64_t kSectionAlignmentField = 32;
constexpr int64_t kFileAlignmentField = 36;
constexpr int64_t kImageSizeField = 56;
// Indices into the optional header's data directory.
constexpr uint32_t kSecurityEntry = 4;
constexpr uint32_t kResourceEntry = 2;
constexpr uint32_t kRelocationEntry = 5;

// A hostile tree may name one directory from many entries; this bounds the
// resources it can make us copy.
constexpr size_t kMaxResources = 4096;
// Counted by TreeReader::Budget across all data and name bytes read.
constexpr uint64_t kMaxResourceBytes = 64u << 20;
// The upper bound ReadLayout accepts for the file alignment.
constexpr uint32_t kMaxFileAlignment = 0x10000;

// Writes value little-endian into width bytes at offset, dropping higher bits. The bytes must
// already exist.
void Put(Bytes& bytes, size_t offset, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Grows bytes by width, then writes value into the new space with Put.
void Append(Bytes& bytes, uint32_t value, int width) {
    bytes.resize(bytes.size() + width);
    Put(bytes, bytes.size() - width, value, width);
}

// Appends zeros until the size is a multiple of alignment; alignment must not be zero.
void PadTo(Bytes& bytes, size_t alignment) {
    while (bytes.size() % alignment != 0) bytes.push_back(0);
}

// Rounds up to a multiple, e.g. AlignUp(0x1234, 0x1000) = 0x2000; a value that is already aligned
// is returned unchanged.
uint64_t AlignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// UTF-8 to UTF-16; a byte that starts no valid sequence stands for itself.
std::u16string Utf16(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<uint8_t>(utf8[i]);
        // The lead byte gives the sequence length. Continuation bytes (10xxxxxx) and bytes 0xF8
        // and above give 0 and fall to the invalid path.
        const int length = byte < 0x80       ? 1
                           : byte >> 5 == 6  ? 2
                           : byte >> 4 == 14 ? 3
                           : byte >> 3 == 30 ? 4
                                             : 0;
        uint32_t code = length == 1   ? byte
                        : length == 2 ? byte & 0x1F
                        : length == 3 ? byte & 0x0F
                                      : byte & 0x07;
        // A sequence is valid only if it fits in the string and every following byte is a
        // continuation byte.
        bool valid = length > 0 && i + length <= utf8.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<uint8_t>(utf8[i + k]);
            valid = next >> 6 == 2;
            code = code << 6 | (next & 0x3F);
        }
        if (!valid) {
            // An invalid byte becomes one code unit of the same value, e.g. a lone 0xE9 becomes
            // U+00E9.
            out += static_cast<char16_t>(byte);
            ++i;
            continue;
        }
        // Code points above the BMP become a surrogate pair, e.g. U+1F600 becomes 0xD83D 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += static_cast<size_t>(length);
    }
    return out;
}

// Each code unit is written little-endian; no terminator is added.
void AppendUtf16(Bytes& bytes, const std::u16string& text) {
    for (const char16_t c : text) Append(bytes, c, 2);
}

// ---- Version information ----

// One node of a VS_VERSIONINFO: its length, its value's length, its type (1:
// text), its key, the value and the children, each on a 4-byte boundary.
Bytes VersionNode(const std::string& key, uint16_t type, const Bytes& value, uint16_t valueLength,
                  const std::vector<Bytes>& children) {
    // The first six bytes hold the length, value length and type, which are filled in at the end
    // once the size is known.
    Bytes node(6, 0);
    AppendUtf16(node, Utf16(key));
    // The key's NUL terminator.
    Append(node, 0, 2);
    // Offsets are counted from the node's start, so the value begins on a 4-byte boundary. There
    // is no padding after the last child, so the recorded length excludes it.
    PadTo(node, 4);
    node.insert(node.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        PadTo(node, 4);
        node.insert(node.end(), child.begin(), child.end());
    }
    // The length field has 16 bits.
    if (node.size() > 0xFFFF) throw EPackError("The version information is too long");
    Put(node, 0, static_cast<uint32_t>(node.size()), 2);
    // The caller supplies the value length because its unit differs by type. Text values count
    // UTF-16 units; binary values count bytes.
    Put(node, 2, valueLength, 2);
    Put(node, 4, type, 2);
    return node;
}

// The two 32-bit halves of a version such as "1.2.3" (1.2.3.0) at the start
// of value.
std::pair<uint32_t, uint32_t> VersionNumbers(const std::string& key, const std::string& value) {
    // Reads dot-separated numbers from the start of value and ignores whatever follows them. For
    // example, "1.2.3 beta" gives {1,2,3}, padded to {1,2,3,0}, and returns (0x00010002,
    // 0x00030000).
    std::vector<uint32_t> numbers;
    size_t i = 0;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
        uint32_t number = 0;
        for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
            number = number * 10 + static_cast<uint32_t>(value[i] - '0');
            // The check runs after each digit, so number stays at most 65535 before the next
            // multiplication by 10.
            if (number > 0xFFFF)
                throw EPackError(key + " \"" + value + "\": each number is at most 65535");
        }
        numbers.push_back(number);
        // A dot is consumed only when a digit follows it, so in "1." the trailing dot ends the
        // version after {1}.
        if (i + 1 < value.size() && value[i] == '.' && value[i + 1] >= '0' && value[i + 1] <= '9')
            ++i;
        else
            break;
    }
    // Zero numbers means the value does not start with a digit. A fifth number is collected before
    // this check rejects it.
    if (numbers.empty() || numbers.size() > 4)
        throw EPackError(key + " \"" + value +
                         "\" does not begin with a version of 1 to 4 numbers, such as 1.2.3");
    numbers.resize(4, 0);
    return {numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]};
}

// ---- The resource tree ----

ResourceId Number(uint32_t number) { return ResourceId{false, number, {}}; }

// The resource section's bytes as the tree's offsets count them, and the
// address it is loaded at.
class TreeReader {
public:
    // Keeps a reference to section, which must outlive the reader. address is the section's RVA,
    // used to turn data entries' RVAs into offsets.
    TreeReader(const Bytes& section, uint32_t address) : section_(section), address_(address) {}

    // Walks types, then names, then languages. Each Entries call fixes its level, so Read never
    // descends more than three directories.
    ResourceTree Read(uint32_t root) {
        ResourceTree tree;
        for (const auto& [type, names] : Entries(root, 0))
            for (const auto& [name, languages] : Entries(names, 1))
                for (const auto& [language, data] : Entries(languages, 2))
                    tree[type][name][language] = Data(data);
        return tree;
    }

private:
    // Reads a little-endian value of width bytes. The offset is 64-bit so that adding width cannot
    // wrap before the bounds check.
    uint32_t Value(uint64_t offset, int width) const {
        if (offset + width > section_.size())
            throw EPackError("Its resource directory points outside its resource section");
        uint32_t value = 0;
        for (int i = width - 1; i >= 0; --i) value = value << 8 | section_[offset + i];
        return value;
    }

    // The entries of the directory at offset: each id and what it points at,
    // a directory above the language level, a data entry at it.
    std::vector<std::pair<ResourceId, uint32_t>> Entries(uint32_t offset, int level) {
        // The header's counts of named entries (at +12) and id entries (at +14) are summed.
        // Entries follow from +16, 8 bytes each.
        const uint32_t count = Value(uint64_t{offset} + 12, 2) + Value(uint64_t{offset} + 14, 2);
        std::vector<std::pair<ResourceId, uint32_t>> entries;
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t entry = uint64_t{offset} + 16 + 8 * uint64_t{i};
            const uint32_t id = Value(entry, 4);
            const uint32_t target = Value(entry + 4, 4);
            // A target's high bit marks a subdirectory. It must be set at levels 0 and 1 and clear
            // at level 2, so trees of any other depth are rejected.
            if ((target >> 31 != 0) != (level < 2))
                throw EPackError("Its resource directory is not three levels deep");
            ResourceId key = Number(id);
            // A set high bit in the id gives a name's offset: a 16-bit length followed by that
            // many UTF-16 code units.
            if (id >> 31 != 0) {
                key = {true, 0, {}};
                const uint32_t at = id & 0x7FFFFFFF;
                const uint32_t length = Value(at, 2);
                // Name bytes count against the byte limit but not against the resource count.
                Budget(0, 2 * uint64_t{length});
                for (uint32_t k = 0; k < length; ++k)
                    key.name += static_cast<char16_t>(Value(uint64_t{at} + 2 + 2 * k, 2));
            }
            // Only the offset is kept; the level decides whether it is a directory or a data
            // entry.
            entries.emplace_back(std::move(key), target & 0x7FFFFFFF);
        }
        return entries;
    }

    // Running totals across the whole read. Every reference counts, so data named by several
    // entries is counted each time.
    void Budget(size_t resources, uint64_t bytes) {
        count_ += resources;
        bytes_ += bytes;
        if (count_ > kMaxResources || bytes_ > kMaxResourceBytes)
            throw EPackError("Its resource directory names more resources than a program holds");
    }

    // A data entry holds the data's RVA, size and code page. For example, with the section at
    // 0x5000, an RVA of 0x5230 becomes offset 0x230.
    Resource Data(uint32_t entry) {
        const uint32_t address = Value(entry, 4);
        const uint32_t size = Value(uint64_t{entry} + 4, 4);
        const uint64_t offset = uint64_t{address} - address_;
        // The first test catches RVAs below the section before the subtraction's wrapped result is
        // used.
        if (address < address_ || offset + size > section_.size())
            throw EPackError("A resource's data lies outside its resource section");
        Budget(1, size);
        Resource resource;
        // The code page is carried into the rewritten tree unchanged.
        resource.codePage = Value(uint64_t{entry} + 8, 4);
        resource.data.assign(section_.begin() + static_cast<ptrdiff_t>(offset),
                             section_.begin() + static_cast<ptrdiff_t>(offset + size));
        return resource;
    }

    const Bytes& section_;
    uint32_t address_;
    size_t count_ = 0;
    uint64_t bytes_ = 0;
};

// The tree laid out for loading at address: the directories (root, types,
// names), the data entries, the names, then the data, each on an 8-byte
// boundary.
Bytes WriteTree(const ResourceTree& tree, uint32_t address) {
    // A directory is a 16-byte header plus 8 bytes per entry.
    const auto directorySize = [](size_t entries) { return 16 + 8 * entries; };
    // A first pass sizes all directories so that the data entries and names can be placed behind
    // them. For example, one type, one name and one language give 3 × 24 = 72 bytes of
    // directories, and names start at 72 + 16 = 88.
    size_t directories = directorySize(tree.size());
    size_t resources = 0;
    for (const auto& [type, names] : tree) {
        directories += directorySize(names.size());
        for (const auto& [name, languages] : names) {
            directories += directorySize(languages.size());
            resources += languages.size();
        }
    }
    Bytes names;  // behind the data entries
    const size_t namesAt = directories + 16 * resources;
    // The zero-filled directories keep every header field except the two counts at zero.
    Bytes out(namesAt, 0);
    size_t nextDirectory = 0;
    size_t nextData = directories;
    std::vector<std::pair<size_t, const Resource*>> dataEntries;

    // Entries name their ids (a name's offset with the high bit set) and
    // their targets (a directory's offset with the high bit set).
    const auto idField = [&](const ResourceId& id) -> uint32_t {
        if (!id.named) return id.number;
        const size_t at = namesAt + names.size();
        Append(names, static_cast<uint32_t>(id.name.size()), 2);
        AppendUtf16(names, id.name);
        return static_cast<uint32_t>(at) | 0x80000000u;
    };
    // Writes the counts of named and numbered entries, which Entries sums when reading.
    const auto header = [&](size_t at, const auto& map) {
        const auto named = static_cast<uint32_t>(std::count_if(
            map.begin(), map.end(), [](const auto& item) { return item.first.named; }));
        Put(out, at + 12, named, 2);
        Put(out, at + 14, static_cast<uint32_t>(map.size()) - named, 2);
    };

    // Breadth first: the root, every type's directory, every name's.
    const size_t root = nextDirectory;
    nextDirectory += directorySize(tree.size());
    header(root, tree);
    std::vector<std::pair<size_t, const NameMap*>> typeDirectories;
    size_t slot = root + 16;
    for (const auto& [type, nameMap] : tree) {
        Put(out, slot, idField(type), 4);
        Put(out, slot + 4, static_cast<uint32_t>(nextDirectory) | 0x80000000u, 4);
        typeDirectories.emplace_back(nextDirectory, &nameMap);
        header(nextDirectory, nameMap);
        nextDirectory += directorySize(nameMap.size());
        slot += 8;
    }
    std::vector<std::pair<size_t, const LanguageMap*>> nameDirectories;
    for (const auto& [at, nameMap] : typeDirectories) {
        slot = at + 16;
        for (const auto& [name, languages] : *nameMap) {
            Put(out, slot, idField(name), 4);
            Put(out, slot + 4, static_cast<uint32_t>(nextDirectory) | 0x80000000u, 4);
            nameDirectories.emplace_back(nextDirectory, &languages);
            header(nextDirectory, languages);
            nextDirectory += directorySize(languages.size());
            slot += 8;
        }
    }
    for (const auto& [at, languages] : nameDirectories) {
        slot = at + 16;
        for (const auto& [language, resource] : *languages) {
            Put(out, slot, idField(language), 4);
            // Language entries point at a data entry, so the high bit stays clear.
            Put(out, slot + 4, static_cast<uint32_t>(nextData), 4);
            dataEntries.emplace_back(nextData, &resource);
            nextData += 16;
            slot += 8;
        }
    }
    out.insert(out.end(), names.begin(), names.end());
    // Each resource's data starts on an 8-byte boundary. The data entry receives its RVA, size and
    // code page; its fourth field stays zero.
    for (const auto& [entry, resource] : dataEntries) {
        PadTo(out, 8);
        Put(out, entry, address + static_cast<uint32_t>(out.size()), 4);
        Put(out, entry + 4, static_cast<uint32_t>(resource->data.size()), 4);
        Put(out, entry + 8, resource->codePage, 4);
        out.insert(out.end(), resource->data.begin(), resource->data.end());
    }
    return out;
}

// ---- The section table ----

struct Section {
    int64_t header = 0;  // where its entry in the section table lies
    uint32_t virtualSize = 0;
    uint32_t address = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;

    // The larger of the two sizes is used because either may exceed the other. The sum is 64-bit
    // so it cannot wrap.
    uint64_t MemoryEnd() const { return uint64_t{address} + std::max(virtualSize, rawSize); }
    uint64_t FileEnd() const { return uint64_t{rawOffset} + rawSize; }
};

// Reads header fields through ReadLittleEndian, throwing instead of returning an empty value when
// a field lies past the end.
class HeaderFields {
public:
    explicit HeaderFields(const Bytes& program) : file_(program) {}

    uint32_t Get(int64_t offset, int width) {
        const auto value = ReadLittleEndian(file_, offset, width);
        if (!value) throw EPackError("Its headers are cut short");
        return *value;
    }

    TMemoryStream& File() { return file_; }

private:
    TMemoryStream file_;
};

// Zero is excluded; value & (value - 1) clears the lowest set bit and leaves zero only for a
// single bit.
bool PowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// What ReadLayout has checked and ReplaceResources relies on.
struct Layout {
    PeHeaders pe;
    std::vector<Section> sections;
    size_t resourceIndex = 0;
    std::optional<std::pair<uint32_t, uint32_t>> relocations;  // address, size
    uint32_t treeOffset = 0;  // the root directory's, within the resource section
    uint32_t fileAlignment = 0;
    uint32_t sectionAlignment = 0;
    // Kept so the rewrite can adjust it by the change in the resource section's raw size.
    uint32_t initializedDataSize = 0;
};

// Where the resources lie, checked to be laid out as the rewrite expects.
Layout ReadLayout(const Bytes& program) {
    HeaderFields fields(program);
    const auto pe = ReadPeHeaders(fields.File());
    if (!pe) throw EPackError("not a Windows program (no PE headers)");
    // Returns a data directory entry's RVA and size, or nothing when DirectoryEntry gives no
    // position for index.
    const auto directory = [&](uint32_t index) -> std::optional<std::pair<uint32_t, uint32_t>> {
        const auto entry = pe->DirectoryEntry(index);
        if (!entry) return std::nullopt;
        return std::pair{fields.Get(*entry, 4), fields.Get(*entry + 4, 4)};
    };
    const auto security = directory(kSecurityEntry);
    // Any nonzero security entry rejects the program.
    if (security && (security->first != 0 || security->second != 0))
        throw EPackError("signed: its resources cannot change under its signature");
    const auto resources = directory(kResourceEntry);
    // The first value is the directory's RVA; zero means the program has none.
    if (!resources || resources->first == 0) throw EPackError("has no resources to rewrite");

    std::vector<Section> sections(pe->sectionCount);
    for (size_t i = 0; i < sections.size(); ++i) {
        Section& s = sections[i];
        s.header = pe->sectionTable + static_cast<int64_t>(i) * kSectionHeaderSize;
        s.virtualSize = fields.Get(s.header + 8, 4);
        s.address = fields.Get(s.header + 12, 4);
        s.rawSize = fields.Get(s.header + 16, 4);
        s.rawOffset = fields.Get(s.header + 20, 4);
    }
    // Finds the section whose memory range holds an RVA.
    const auto holding = [&](uint32_t address) -> std::optional<size_t> {
        for (size_t i = 0; i < sections.size(); ++i)
            if (address >= sections[i].address && address < sections[i].MemoryEnd()) return i;
        return std::nullopt;
    };
    const auto resourceIndex = holding(resources->first);
    if (!resourceIndex) throw EPackError("its resource directory lies in no section");
    const Section rsrc = sections[*resourceIndex];
    // The headers this rewrite changes lie in front of the resources.
    if (rsrc.rawSize == 0 ||
        pe->sectionTable + int64_t{pe->sectionCount} * kSectionHeaderSize > rsrc.rawOffset ||
        pe->checksumField + 4 > rsrc.rawOffset)
        throw EPackError("its resource section holds no data or overlaps its headers");
    const auto relocations = directory(kRelocationEntry);
    // Empty when there is no relocation entry or its RVA is zero.
    const auto relocationIndex =
        relocations && relocations->first != 0 ? holding(relocations->first) : std::nullopt;

    // Behind the resources: only the relocations' section, each in rising
    // order in memory and in the file.
    uint64_t fileEnd = 0;
    // Finds where the last section's raw data ends and checks the order of every section around
    // the resources.
    for (size_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        if (s.rawSize > 0 && s.FileEnd() > program.size())
            throw EPackError("a section lies beyond the file's end");
        fileEnd = std::max(fileEnd, s.rawSize > 0 ? s.FileEnd() : 0);
        if (i < *resourceIndex) {
            // Sections in front of the resources must end before it in memory and in the file,
            // because the rewrite leaves them in place while the resource section changes size.
            if (s.MemoryEnd() > rsrc.address || (s.rawSize > 0 && s.FileEnd() > rsrc.rawOffset))
                throw EPackError("a section lies behind its resource section but comes first");
        } else if (i > *resourceIndex) {
            // At most one section may follow, and only the relocation section directly behind the
            // resources; it is the only section that gets moved.
            if (i != relocationIndex || i != *resourceIndex + 1)
                throw EPackError("a section other than the relocations follows its resources");
            if (s.address < rsrc.MemoryEnd() || s.rawOffset < rsrc.FileEnd())
                throw EPackError("its relocations lie in front of its resources");
        }
    }
    // The rebuilt file keeps only section data, so any bytes behind the last section would be
    // lost.
    if (fileEnd != program.size())
        throw EPackError("data lies behind its last section (a payload or a signature?)");
    // Other directory entries are not adjusted, so they must point in front of the resources,
    // whose end moves. The loop stops at the first index that DirectoryEntry cannot place.
    for (uint32_t index = 0; index < pe->directoryCount; ++index) {
        const auto entry = directory(index);
        if (!entry) break;
        if (index == kResourceEntry || index == kRelocationEntry || index == kSecurityEntry)
            continue;
        if (entry->first != 0 && entry->first >= rsrc.address)
            throw EPackError("data directory entry " + std::to_string(index) +
                             " points into its resources or behind them");
    }
    const uint32_t fileAlignment = fields.Get(pe->optionalHeader + kFileAlignmentField, 4);
    const uint32_t sectionAlignment = fields.Get(pe->optionalHeader + kSectionAlignmentField, 4);
    // PadTo aligns the rebuilt file's total size. That marks a section boundary only because the
    // resource section's raw offset is itself a multiple of the file alignment.
    if (!PowerOfTwo(fileAlignment) || !PowerOfTwo(sectionAlignment) ||
        fileAlignment > kMaxFileAlignment || sectionAlignment < fileAlignment ||
        rsrc.rawOffset % fileAlignment != 0)
        throw EPackError("its file and section alignments are not ones a linker writes");

    const uint32_t initialized = fields.Get(pe->optionalHeader + kInitializedDataSizeField, 4);
    // The root need not sit at the section's start; its offset within the section is what
    // TreeReader reads from.
    return Layout{*pe,
                  sections,
                  *resourceIndex,
                  relocations,
                  resources->first - rsrc.address,
                  fileAlignment,
                  sectionAlignment,
                  initialized};
}

// Only the section's raw bytes are copied, so a tree that points into the part beyond rawSize is
// rejected as lying outside the section. ReadLayout has checked that these bytes lie within the
// file.
ResourceTree ReadTree(const Bytes& program, const Layout& layout) {
    const Section& rsrc = layout.sections[layout.resourceIndex];
    const Bytes section(program.begin() + rsrc.rawOffset, program.begin() + rsrc.FileEnd());
    return TreeReader(section, rsrc.address).Read(layout.treeOffset);
}

}  // namespace

// Builds a VS_VERSIONINFO node: the fixed information, a string table with every pair in the given
// order, and the translation. The fixed versions come from FileVersion and ProductVersion; they
// stay zero when those keys are absent, and a later duplicate key overrides an earlier one.
Bytes VersionResource(const std::vector<std::pair<std::string, std::string>>& strings) {
    std::pair<uint32_t, uint32_t> fileVersion{0, 0};
    std::pair<uint32_t, uint32_t> productVersion{0, 0};
    std::vector<Bytes> texts;
    for (const auto& [key, value] : strings) {
        if (key == "FileVersion") fileVersion = VersionNumbers(key, value);
        if (key == "ProductVersion") productVersion = VersionNumbers(key, value);
        Bytes text;
        const std::u16string utf16 = Utf16(value);
        AppendUtf16(text, utf16);
        Append(text, 0, 2);
        // The value length counts UTF-16 units including the NUL, e.g. "1.0" gives 4.
        texts.push_back(VersionNode(key, 1, text, static_cast<uint16_t>(utf16.size() + 1), {}));
    }
    Bytes fixed;
    // Thirteen 32-bit fields, so the fixed value is 52 bytes.
    for (const uint32_t field : {0xFEEF04BDu, 0x00010000u, fileVersion.first, fileVersion.second,
                                 productVersion.first, productVersion.second,
                                 0x3Fu,        // the flags' mask
                                 0u,           // flags: none
                                 0x00040004u,  // Windows NT, 32-bit
                                 1u, 0u,       // an application, no subtype
                                 0u, 0u})      // no date
        Append(fixed, field, 4);
    // Language and code page, the same pair that the string table's key spells in hex (0409 and
    // 04B0 = 1200).
    Bytes translation;
    Append(translation, kLanguage, 2);
    Append(translation, kUnicodeCodePage, 2);
    // The table, StringFileInfo and VarFileInfo nodes carry no value, only children.
    const Bytes table = VersionNode("040904B0", 1, {}, 0, texts);
    const Bytes stringInfo = VersionNode("StringFileInfo", 1, {}, 0, {table});
    const Bytes varInfo =
        VersionNode("VarFileInfo", 1, {}, 0, {VersionNode("Translation", 0, translation, 4, {})});
    return VersionNode("VS_VERSION_INFO", 0, fixed, static_cast<uint16_t>(fixed.size()),
                       {stringInfo, varInfo});
}

// Reads an .ico file: a 6-byte header (0, 1, count) and 16-byte directory entries. The group
// resource reuses that header with 14-byte entries, and each image becomes its own resource with
// an id from 1 to count, which ReplaceResources uses as the icon resources' names.
IconResources ReadIconFile(const Bytes& ico) {
    const auto value = [&](size_t offset, int width) -> uint32_t {
        // A little-endian reader that throws when a field lies past the file's end.
        if (offset + width > ico.size()) throw EPackError("cut short: not an .ico file");
        uint32_t v = 0;
        for (int i = width - 1; i >= 0; --i) v = v << 8 | ico[offset + i];
        return v;
    };
    if (value(0, 2) != 0 || value(2, 2) != 1)
        throw EPackError("not an .ico file (it does not begin as an icon file does)");
    const uint32_t count = value(4, 2);
    if (count == 0) throw EPackError("an .ico file without images");
    // Image data must lie behind the directory.
    const size_t imagesFrom = 6 + 16 * size_t{count};
    IconResources icon;
    uint64_t total = 0;
    Append(icon.group, 0, 2);
    Append(icon.group, 1, 2);
    Append(icon.group, count, 2);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = 6 + 16 * size_t{i};
        const uint32_t size = value(entry + 8, 4);
        const uint32_t offset = value(entry + 12, 4);
        const std::string which = "image " + std::to_string(i + 1);
        if (size == 0 || offset < imagesFrom || uint64_t{offset} + size > ico.size())
            throw EPackError(which + " lies outside the file: not a whole .ico file");
        // Images may share their bytes; a program holds only so much.
        if ((total += size) > static_cast<uint64_t>(kMaxConfigOffset))
            throw EPackError("its images hold more than the " + std::to_string(kMaxConfigOffset) +
                             " bytes an installer's program can carry");
        const Bytes image(ico.begin() + offset, ico.begin() + offset + size);
        static const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        const bool isPng =
            image.size() >= png.size() && std::equal(png.begin(), png.end(), image.begin());
        // The bitmap test reads the image's first 32-bit value; the size check before it keeps
        // that read inside the image.
        const bool isBitmap = image.size() >= 40 && value(offset, 4) == 40;
        if (!isPng && !isBitmap)
            throw EPackError(which + " is neither a PNG image nor a bitmap: not an .ico file");
        // The group's entry: the directory entry's first 12 bytes, then the id.
        icon.group.insert(icon.group.end(), ico.begin() + entry, ico.begin() + entry + 12);
        // Must equal the name this image gets in ReplaceResources (i + 1).
        Append(icon.group, i + 1, 2);
        icon.images.push_back(image);
    }
    return icon;
}

Bytes ReplaceResources(const Bytes& program, const ResourceReplacement& replacement) {
    const Layout layout = ReadLayout(program);
    const PeHeaders& pe = layout.pe;
    const std::vector<Section>& sections = layout.sections;
    const Section& rsrc = sections[layout.resourceIndex];
    const auto& relocations = layout.relocations;
    const uint32_t fileAlignment = layout.fileAlignment;
    const uint32_t sectionAlignment = layout.sectionAlignment;
    // The tree, changed.
    ResourceTree tree = ReadTree(program, layout);
    // The whole version type is replaced: every name and language goes, and one entry remains with
    // name 1, language kLanguage and code page 0.
    if (replacement.version) {
        tree.erase(Number(kVersionType));
        tree[Number(kVersionType)][Number(1)][Number(kLanguage)] = {0, *replacement.version};
    }
    if (replacement.icon) {
        // Both icon types are erased so that no image from the old program remains. The new images
        // are named 1 to n, matching the group's ids.
        tree.erase(Number(kIconType));
        tree.erase(Number(kIconGroupType));
        for (size_t i = 0; i < replacement.icon->images.size(); ++i)
            tree[Number(kIconType)][Number(static_cast<uint32_t>(i + 1))][Number(kLanguage)] = {
                0, replacement.icon->images[i]};
        tree[Number(kIconGroupType)][Number(1)][Number(kLanguage)] = {0, replacement.icon->group};
    }
    // Written for the old section's RVA, so the resource section itself does not move.
    const Bytes written = WriteTree(tree, rsrc.address);

    // The program rebuilt: everything in front of the resources, the new
    // section, the relocations moved behind it.
    Bytes out(program.begin(), program.begin() + rsrc.rawOffset);
    out.insert(out.end(), written.begin(), written.end());
    PadTo(out, fileAlignment);
    const auto newRawSize = static_cast<uint32_t>(out.size() - rsrc.rawOffset);
    const auto treeSize = static_cast<uint32_t>(written.size());
    // Virtual size is the tree's size; raw size includes the padding to the file alignment.
    Put(out, static_cast<size_t>(rsrc.header + 8), treeSize, 4);
    Put(out, static_cast<size_t>(rsrc.header + 16), newRawSize, 4);
    // Tracks the memory end of the last section placed, starting from the new resource section.
    uint64_t imageEnd = uint64_t{rsrc.address} + treeSize;
    const auto resourceEntry = *pe.DirectoryEntry(kResourceEntry);
    // The root is now at the section's start, so the entry gets the section's RVA.
    Put(out, static_cast<size_t>(resourceEntry), rsrc.address, 4);
    Put(out, static_cast<size_t>(resourceEntry + 4), treeSize, 4);
    // ReadLayout allows only the relocation section here, so this runs at most once. When it runs,
    // relocations has a value.
    for (size_t i = layout.resourceIndex + 1; i < sections.size(); ++i) {
        const Section& s = sections[i];
        const uint64_t address = AlignUp(imageEnd, sectionAlignment);
        if (address + std::max(s.virtualSize, s.rawSize) > 0xFFFFFFFFu)
            throw EPackError("its image would grow beyond 4 GiB");
        const auto rawOffset = static_cast<uint32_t>(out.size());
        if (s.rawSize > 0)
            out.insert(out.end(), program.begin() + s.rawOffset, program.begin() + s.FileEnd());
        // The file ends with a whole section.
        PadTo(out, fileAlignment);  // the file ends with a whole section
        const auto rawSize = static_cast<uint32_t>(out.size() - rawOffset);
        Put(out, static_cast<size_t>(s.header + 12), static_cast<uint32_t>(address), 4);
        Put(out, static_cast<size_t>(s.header + 16), rawSize, 4);
        // Sections without file data keep a raw offset of 0.
        Put(out, static_cast<size_t>(s.header + 20), s.rawSize > 0 ? rawOffset : 0, 4);
        const auto entry = *pe.DirectoryEntry(kRelocationEntry);
        // The relocation directory shifts with its section. For example, a directory at 0x9010 in
        // a section that moves from 0x9000 to 0xA000 becomes 0xA010.
        Put(out, static_cast<size_t>(entry),
            static_cast<uint32_t>(relocations->first - s.address + address), 4);
        imageEnd = address + std::max(s.virtualSize, rawSize);
    }
    // SizeOfImage is the last section's memory end rounded up to the section alignment.
    const uint64_t imageSize = AlignUp(imageEnd, sectionAlignment);
    if (imageSize > 0xFFFFFFFFu) throw EPackError("its image would grow beyond 4 GiB");
    Put(out, static_cast<size_t>(pe.optionalHeader + kImageSizeField),
        static_cast<uint32_t>(imageSize), 4);
    // Adjusted by the growth or shrinkage of the resource section's raw size, e.g. 0x3000 with
    // 0x1000 replaced by 0x1400 gives 0x3400.
    Put(out, static_cast<size_t>(pe.optionalHeader + kInitializedDataSizeField),
        layout.initializedDataSize - rsrc.rawSize + newRawSize, 4);
    // Computed last because it covers the header fields patched above.
    SetPeChecksum(out);
    return out;
}

// Runs the same layout checks as ReplaceResources, so a program it would reject cannot be read
// here either.
ResourceTree ReadResources(const Bytes& program) { return ReadTree(program, ReadLayout(program)); }

// Does nothing when the program has no PE headers or its checksum field lies past the end.
// PeChecksum is given the field's offset.
void SetPeChecksum(Bytes& program) {
    TMemoryStream file(program);
    const auto pe = ReadPeHeaders(file);
    if (!pe || pe->checksumField + 4 > static_cast<int64_t>(program.size())) return;
    const auto at = static_cast<int32_t>(pe->checksumField);
    Put(program, static_cast<size_t>(at), PeChecksum(program, at), 4);
}

}  // namespace keva
