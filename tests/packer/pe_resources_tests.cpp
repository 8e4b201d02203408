// keva build's rewrite of a Windows program's resources: the author's
// version information and icon in, everything else the program holds kept,
// and its headers telling the new layout.
#include <gtest/gtest.h>

#include "archive/payload_end.h"
#include "packer/errors.h"
#include "packer/pe_resources.h"
#include "tests/support/pe_file.h"

namespace keva {

namespace {

// Reads `width` bytes at `offset` as a little-endian number, highest byte first: bytes 0x34, 0x12
// with width 2 give 0x12 and then 0x1234. `at()` throws `std::out_of_range` when a field runs past
// the end, so a truncated output fails loudly.
uint32_t Get(const Bytes& bytes, size_t offset, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes.at(offset + i);
    return value;
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A numbered identifier with an empty name, the form used for types, names and languages here; the
// named form appears only for MYDATA.
ResourceId Id(uint32_t number) { return ResourceId{false, number, {}}; }

// The data of the one resource of this type, name and language; nothing when
// the program holds none.
std::optional<Bytes> Find(const ResourceTree& tree, const ResourceId& type, uint32_t name,
                          uint32_t language = 1033) {
    // Walks the tree's three levels in turn: type, then name, then language. The default language
    // 1033 is 0x0409, the same US English that the version resource's translation names.
    const auto names = tree.find(type);
    if (names == tree.end()) return std::nullopt;
    const auto languages = names->second.find(Id(name));
    if (languages == names->second.end()) return std::nullopt;
    const auto resource = languages->second.find(Id(language));
    if (resource == languages->second.end()) return std::nullopt;
    return resource->second.data;
}

// An icon file of two images: a bitmap (its header's size field 40) and a PNG.
Bytes TwoImageIcon() {
    // A 104-byte bitmap of 0x11 whose first four bytes hold 40, the size of a bitmap header that
    // `ReadIconFile` looks for.
    Bytes bitmap(40 + 64, 0x11);
    PutLittleEndian(bitmap, 0, 40, 4);
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
    Bytes ico;
    // Icon file header: reserved 0, type 1 for an icon, and 2 images.
    PutLittleEndian(ico, 0, 0, 2);
    PutLittleEndian(ico, 2, 1, 2);
    PutLittleEndian(ico, 4, 2, 2);
    const Bytes* images[] = {&bitmap, &png};
    // Images begin after the 6-byte header and two 16-byte entries, at 38. The bitmap's 104 bytes
    // put the PNG at 142.
    uint32_t offset = 6 + 2 * 16;
    for (size_t i = 0; i < 2; ++i) {
        const size_t entry = 6 + 16 * i;
        // Width and height bytes are written as one 2-byte field. 0x2020 is 32 by 32; 0 stands for
        // 256.
        PutLittleEndian(ico, entry, i == 0 ? 0x2020 : 0, 2);  // 32x32; 256x256
        PutLittleEndian(ico, entry + 4, 1, 2);
        PutLittleEndian(ico, entry + 6, 32, 2);
        PutLittleEndian(ico, entry + 8, static_cast<uint32_t>(images[i]->size()), 4);
        PutLittleEndian(ico, entry + 12, offset, 4);
        offset += static_cast<uint32_t>(images[i]->size());
    }
    ico.insert(ico.end(), bitmap.begin(), bitmap.end());
    ico.insert(ico.end(), png.begin(), png.end());
    return ico;
}

const std::vector<std::pair<std::string, std::string>> kStrings = {
    {"ProductName", "Caf\xC3\xA9 Writer"},
    {"CompanyName", "Example Co."},
    {"FileVersion", "2.5.1.77 beta"},
    {"ProductVersion", "2.5"}};

TEST(ReplaceResources, PutsTheAuthorsResourcesInAndKeepsTheRest) {
    const IconResources icon = ReadIconFile(TwoImageIcon());
    const Bytes version = VersionResource(kStrings);
    struct Case {
        const char* name;
        bool version;
        bool icon;
    };
    // Each replacement runs on both a PE32 and a PE32+ build of the same linked program.
    for (const bool plus : {false, true}) {
        for (const Case& c : {Case{"version information", true, false}, Case{"icon", false, true},
                              Case{"both", true, true}}) {
            SCOPED_TRACE(std::string(c.name) + (plus ? ", PE32+" : ", PE32"));
            LinkedProgram linked;
            linked.plus = plus;
            const Bytes program = linked.Build();
            ResourceReplacement replacement;
            if (c.version) replacement.version = version;
            if (c.icon) replacement.icon = icon;
            const Bytes out = ReplaceResources(program, replacement);

            const ResourceTree tree = ReadResources(out);
            EXPECT_EQ(Find(tree, Id(24), 1), BytesOf(LinkedProgram::manifest));
            EXPECT_EQ(Find(tree, ResourceId{true, 0, u"MYDATA"}, 7),
                      BytesOf(LinkedProgram::myData));
            EXPECT_EQ(Find(tree, Id(16), 1),
                      c.version ? version : BytesOf(LinkedProgram::oldVersion));
            // The linked program holds no icons, so icon types 3 and 14 appear only when the
            // replacement brings them: one group and one image type.
            EXPECT_EQ(tree.count(Id(3)) + tree.count(Id(14)), c.icon ? 2u : 0u);
            if (c.icon) {
                EXPECT_EQ(Find(tree, Id(14), 1), icon.group);
                EXPECT_EQ(Find(tree, Id(3), 1), icon.images[0]);
                EXPECT_EQ(Find(tree, Id(3), 2), icon.images[1]);
            }

            // The resources' section: as long as the tree, in whole file
            // blocks; the relocations behind it, moved in the file and in
            // memory with their directory entry; the image ends with them.
            const size_t table = linked.SectionTable();
            const size_t directories = linked.Directories();
            // Section headers are 40 bytes each, so table + 40 is the resources' header and table
            // + 80 the relocations'. Offsets 8, 12, 16 and 20 are virtual size, address, raw size
            // and file offset.
            const uint32_t treeSize = Get(out, table + 40 + 8, 4);
            const uint32_t rawSize = Get(out, table + 40 + 16, 4);
            // Data directory entries are 8 bytes: +16 is entry 2 (resources) and +40 is entry 5
            // (base relocations).
            EXPECT_EQ(Get(out, directories + 16, 4), LinkedProgram::kResourceAddress);
            EXPECT_EQ(Get(out, directories + 20, 4), treeSize);
            EXPECT_EQ(rawSize % 0x200, 0u);
            EXPECT_GE(rawSize, treeSize);
            const uint32_t relocationAddress = Get(out, table + 80 + 12, 4);
            const uint32_t relocationOffset = Get(out, table + 80 + 20, 4);
            // The resources' raw data starts at file offset 0x600, so the relocations follow
            // directly after their rounded raw size.
            EXPECT_EQ(relocationOffset, 0x600 + rawSize);
            EXPECT_EQ(relocationAddress % 0x1000, 0u);
            EXPECT_GE(relocationAddress, LinkedProgram::kResourceAddress + treeSize);
            EXPECT_EQ(Get(out, directories + 40, 4), relocationAddress);
            EXPECT_TRUE(std::equal(LinkedProgram::relocations.begin(),
                                   LinkedProgram::relocations.end(),
                                   out.begin() + relocationOffset));
            EXPECT_EQ(out.size(), relocationOffset + 0x200);
            // Optional header +56 is the image size and +8 the initialized data size. Both lie at
            // the same offsets in PE32 and PE32+, and here the second is the relocations' 0x200
            // plus the resources.
            EXPECT_EQ(Get(out, linked.OptionalHeader() + 56, 4), relocationAddress + 0x1000);
            EXPECT_EQ(Get(out, linked.OptionalHeader() + 8, 4), 0x200 + rawSize);
            // The checksum at +64 must be recomputed over the rewritten bytes; `PeChecksum` is
            // given its offset so that it skips the field itself.
            const auto checksumAt = static_cast<int32_t>(linked.OptionalHeader() + 64);
            EXPECT_EQ(Get(out, static_cast<size_t>(checksumAt), 4), PeChecksum(out, checksumAt));
            // In front of the resources nothing but those header fields changed.
            EXPECT_TRUE(
                std::equal(out.begin() + 0x400, out.begin() + 0x600, program.begin() + 0x400));
        }
    }
}

TEST(ReplaceResources, AGrownResourceSectionPushesTheRelocationsOn) {
    // An icon larger than a section alignment: the relocations move by pages.
    Bytes ico = TwoImageIcon();
    // Grows the bitmap to 40 + 0x3000 bytes: its entry's size, then padding inserted at 142, the
    // bitmap's end. The PNG's offset is then set to the last 11 bytes, where it now lies.
    PutLittleEndian(ico, 6 + 8, 40 + 0x3000, 4);
    ico.insert(ico.begin() + 6 + 32 + 40 + 64, 0x3000 - 64, 0x22);
    PutLittleEndian(ico, 6 + 16 + 12, static_cast<uint32_t>(ico.size() - 11), 4);
    ResourceReplacement replacement;
    replacement.icon = ReadIconFile(ico);
    LinkedProgram linked;
    const Bytes out = ReplaceResources(linked.Build(), replacement);
    const uint32_t relocationAddress = Get(out, linked.SectionTable() + 80 + 12, 4);
    // Resources over 0x3000 bytes need more pages, pushing the relocations to 0x6000, page-aligned
    // behind them.
    EXPECT_EQ(relocationAddress, 0x6000u);
    EXPECT_EQ(Get(out, linked.Directories() + 40, 4), relocationAddress);
    EXPECT_EQ(ReadResources(out).at(Id(3)).at(Id(1)).at(Id(1033)).data.size(), 40u + 0x3000);
}

TEST(ReplaceResources, RelocationsOfAPartBlockEndTheFileAsAWholeSection) {
    // The fuzzer's find: relocations whose raw size is no whole file block
    // were padded in the file but not in the section table, so the rewrite's
    // own result read as having data behind its last section.
    LinkedProgram linked;
    Bytes program = linked.Build();
    // A relocation raw size of 0x10 and a file cut to end exactly there (0x800 + 0x10) give
    // relocations of a part block.
    PutLittleEndian(program, linked.SectionTable() + 80 + 16, 0x10, 4);
    program.resize(0x810);
    ResourceReplacement replacement;
    replacement.version = VersionResource(kStrings);
    const Bytes out = ReplaceResources(program, replacement);
    // The rewrite rounds the relocations' raw size up to a whole 0x200 block, matching the padding
    // it writes in the file.
    EXPECT_EQ(Get(out, linked.SectionTable() + 80 + 16, 4), 0x200u);
    EXPECT_EQ(Find(ReadResources(out), Id(16), 1), replacement.version);
}

// The text of a version information's string: UTF-16 as Windows keeps it.
Bytes Utf16Of(const std::u16string& text) {
    Bytes bytes;
    // Each UTF-16 unit is appended as two little-endian bytes at the current end.
    for (const char16_t c : text) PutLittleEndian(bytes, bytes.size(), c, 2);
    return bytes;
}

TEST(VersionResource, HoldsTheStringsAndTheVersionsTheyBeginWith) {
    const Bytes version = VersionResource(kStrings);
    // The first word is the resource's whole length; the second is the fixed part's length, 52.
    EXPECT_EQ(Get(version, 0, 2), version.size());
    EXPECT_EQ(Get(version, 2, 2), 52u);  // the fixed part
    // Behind the key "VS_VERSION_INFO" (15 characters and a 0, padded): the fixed part.
    EXPECT_EQ(Get(version, 40, 4), 0xFEEF04BDu);
    EXPECT_EQ(Get(version, 48, 4), 0x00020005u);  // file version 2.5
    EXPECT_EQ(Get(version, 52, 4), 0x0001004Du);  // .1.77
    EXPECT_EQ(Get(version, 56, 4), 0x00020005u);  // product version 2.5
    EXPECT_EQ(Get(version, 60, 4), 0u);           // .0.0
    for (const std::u16string text :
         {u"StringFileInfo", u"040904B0", u"ProductName", u"Caf\u00E9 Writer", u"2.5.1.77 beta",
          u"VarFileInfo", u"Translation"}) {
        const Bytes utf16 = Utf16Of(text);
        EXPECT_NE(std::search(version.begin(), version.end(), utf16.begin(), utf16.end()),
                  version.end());
    }
    const Bytes translation = {0x09, 0x04, 0xB0, 0x04};  // US English, Unicode
    EXPECT_NE(std::search(version.begin(), version.end(), translation.begin(), translation.end()),
              version.end());
}

TEST(VersionResource, RefusesAVersionThatIsNoNumbers) {
    // Covers no digits, empty text, a part over 16 bits (70000), five parts, and a leading dot.
    for (const char* bad : {"beta", "", "1.70000", "1.2.3.4.5", ".1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(VersionResource({{"FileVersion", bad}}), EPackError);
        EXPECT_THROW(VersionResource({{"ProductVersion", bad}}), EPackError);
    }
    // A version that begins with numbers may go on with other text. Keys other than the two
    // versions are never read as versions.
    EXPECT_NO_THROW(VersionResource({{"FileVersion", "1.2.3-rc1"}, {"Comments", "beta"}}));
}

TEST(ReadIconFile, RefusesWhatIsNoIcon) {
    const Bytes good = TwoImageIcon();
    struct Case {
        const char* name;
        Bytes ico;
        const char* message;
    };
    // The PNG case starts at byte 142, the PNG alone. The cursor, no-images and garbage cases copy
    // the good icon and are damaged below by index.
    std::vector<Case> cases = {
        {"empty", {}, "not an .ico file"},
        {"a PNG file", Bytes(good.begin() + 6 + 32 + 104, good.end()), "not an .ico file"},
        {"a cursor", good, "not an .ico file"},
        {"no images", good, "without images"},
        {"cut short", Bytes(good.begin(), good.end() - 1), "image 2 lies outside"},
        {"an image of garbage", good, "image 1 is neither"}};
    // Type 2 marks a cursor, count 0 leaves no images, and a header size of 41 makes image 1
    // neither a bitmap nor a PNG.
    PutLittleEndian(cases[2].ico, 2, 2, 2);
    PutLittleEndian(cases[3].ico, 4, 0, 2);
    PutLittleEndian(cases[5].ico, 6 + 32, 41, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReadIconFile(c.ico);
            // Reached only when no `EPackError` was thrown for input that must be refused.
            ADD_FAILURE() << "taken";
        } catch (const EPackError& error) {
            EXPECT_NE(error.Message().find(c.message), std::string::npos) << error.Message();
        }
    }
}

TEST(ReplaceResources, RefusesALayoutItWouldHaveToGuessAt) {
    const Bytes linked = LinkedProgram().Build();
    const size_t directories = LinkedProgram().Directories();
    struct Case {
        const char* name;
        Bytes program;
        const char* message;
    };
    std::vector<Case> cases = {
        {"a Linux program",
         BytesOf("\x7F"
                 "ELF and the rest"),
         "not a Windows program"},
        {"signed", linked, "signed"},
        {"no resources", linked, "no resources"},
        {"data behind the last section", linked, "data lies behind its last section"},
        {"another section behind the resources", linked, "other than the relocations"},
        {"a directory pointing behind the resources", linked, "data directory entry 9"},
        {"the resource directory outside its section", linked, "outside its resource section"},
    };
    // A nonzero directory entry 4 (certificates) makes the program read as signed.
    PutLittleEndian(cases[1].program, directories + 4 * 8, 0xA00, 4);
    PutLittleEndian(cases[1].program, directories + 4 * 8 + 4, 8, 4);
    PutLittleEndian(cases[2].program, directories + 2 * 8, 0, 4);
    cases[3].program.push_back(222);
    // With entry 5 cleared, the section behind the resources is no longer known as the
    // relocations.
    PutLittleEndian(cases[4].program, directories + 5 * 8, 0, 4);  // .reloc unnamed
    // Entry 9 pointed at the relocations' address is a directory behind the resources, one that
    // moving them would break.
    PutLittleEndian(cases[5].program, directories + 9 * 8, LinkedProgram::kRelocationAddress, 4);
    // The resource directory sits at 0x600. Its first entry's offset field (header 16 plus 4) gets
    // the high bit, which marks a subdirectory, and offset 0x1FC, which must be refused as outside
    // the section.
    PutLittleEndian(cases[6].program, 0x600 + 16 + 4, 0x80000000u | 0x1FC, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // An empty replacement, so the refusal comes from the layout checks alone, not from
            // any resource.
            ReplaceResources(c.program, {});
            ADD_FAILURE() << "taken";
        } catch (const EPackError& error) {
            EXPECT_NE(error.Message().find(c.message), std::string::npos) << error.Message();
        }
    }
}

TEST(SetPeChecksum, CoversTheWholeFile) {
    LinkedProgram linked;
    Bytes program = linked.Build();
    // The checksum must count bytes appended behind the last section, as a payload would be.
    program.insert(program.end(), 1001, 0x5A);  // a payload
    SetPeChecksum(program);
    const auto at = static_cast<int32_t>(linked.OptionalHeader() + 64);
    EXPECT_EQ(Get(program, static_cast<size_t>(at), 4), PeChecksum(program, at));
    // The checksum over the file without the payload differs, so those bytes really take part.
    EXPECT_NE(PeChecksum(program, at), PeChecksum(linked.Build(), at));
}

}  // namespace

}  // namespace keva
