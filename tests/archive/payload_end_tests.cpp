// Where a program file's payload ends: the file's end, or the start of a
// certificate table (and the zeros that align it) that ends a PE file. Any
// header, however broken, gives an answer inside the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/payload_end.h"
#include "tests/support/pe_file.h"

namespace keva {

namespace {

int32_t EndOf(const Bytes& bytes) {
    TMemoryStream file(bytes);
    return PayloadEnd(file);
}

TEST(PayloadEnd, TheFileEndsThePayloadUnlessACertificateTableEndsAPeFile) {
    struct Case {
        std::string what;
        Bytes file;
        int32_t end;  // -1: the file's size
    };
    std::vector<Case> cases;
    cases.push_back({"nothing", {}, -1});
    cases.push_back({"one byte", {'M'}, -1});
    cases.push_back({"an archive", {'K', 'E', 'V', 'A', 0x1A, 0, 0, 0}, -1});
    Bytes mzOnly = {'M', 'Z'};
    mzOnly.resize(0x3E, 0);
    cases.push_back({"a DOS header cut inside its PE pointer", mzOnly, -1});

    for (const bool plus : {false, true}) {
        const std::string kind = plus ? "PE32+ " : "PE32 ";
        PeFile pe;
        pe.plus = plus;
        Bytes unsigned_ = pe.Build();
        AppendMarkedPayload(unsigned_, 301);
        cases.push_back({kind + "without a certificate table", unsigned_, -1});

        Bytes signed_ = unsigned_;
        Sign(signed_, pe);
        ASSERT_NE(unsigned_.size() % 8, 0u);  // so that the signing padded it
        cases.push_back({kind + "with a table ending the file, behind padding", signed_,
                         static_cast<int32_t>(unsigned_.size())});

        Bytes aligned = pe.Build();
        AppendMarkedPayload(aligned, 0x400 - 0x400 % 8);
        const int32_t alignedEnd = static_cast<int32_t>(aligned.size());
        Sign(aligned, pe);
        cases.push_back(
            {kind + "with a table right behind an aligned payload", aligned, alignedEnd});
    }

    PeFile pe;
    const Bytes image = pe.Build();
    Bytes signedBase = image;
    AppendMarkedPayload(signedBase, 301);
    Sign(signedBase, pe);
    const auto with = [&](size_t offset, uint32_t value, int width) {
        Bytes bytes = signedBase;
        PutLittleEndian(bytes, offset, value, width);
        return bytes;
    };

    Bytes trailing = signedBase;
    trailing.push_back(1);
    cases.push_back({"a table not at the end (a byte follows)", trailing, -1});
    cases.push_back(
        {"a table size past the file's end", with(pe.SecurityEntry() + 4, 0x29, 4), -1});
    cases.push_back(
        {"a table size that wraps 32 bits", with(pe.SecurityEntry() + 4, 0xFFFFFFF8, 4), -1});
    cases.push_back(
        {"a table offset past the file's end", with(pe.SecurityEntry(), 0xFFFFFFF0, 4), -1});
    Bytes inHeaders = with(pe.SecurityEntry(), 0x40, 4);
    PutLittleEndian(inHeaders, pe.SecurityEntry() + 4,
                    static_cast<uint32_t>(inHeaders.size() - 0x40), 4);
    cases.push_back({"a table that begins inside the headers", inHeaders, -1});
    cases.push_back({"a table too short for a certificate header",
                     [&] {
                         Bytes bytes = image;
                         AppendMarkedPayload(bytes, 300);
                         const uint32_t table = static_cast<uint32_t>(bytes.size());
                         bytes.resize(table + 4, 0);
                         PutLittleEndian(bytes, pe.SecurityEntry(), table, 4);
                         PutLittleEndian(bytes, pe.SecurityEntry() + 4, 4, 4);
                         return bytes;
                     }(),
                     -1});
    cases.push_back({"a PE pointer past the file's end", with(0x3C, 0xFFFFFFF0, 4), -1});
    cases.push_back(
        {"a PE pointer that wraps with the header's size", with(0x3C, 0xFFFFFFFE, 4), -1});
    cases.push_back({"no PE signature", with(pe.peOffset, 0x00004551, 4), -1});
    cases.push_back({"an unknown optional header magic", with(pe.OptionalHeader(), 0x107, 2), -1});
    cases.push_back({"four data directories", with(pe.CountField(), 4, 4), -1});
    cases.push_back(
        {"an optional header too short for the security entry",
         with(pe.peOffset + 20, static_cast<uint32_t>(pe.SecurityEntry() - pe.OptionalHeader()), 2),
         -1});
    cases.push_back({"the PE header cut off", Bytes(image.begin(), image.begin() + 0x90), -1});

    // A table right behind the security entry: zeros in front of it are taken
    // for padding back to the entry's end, never into it.
    PeFile unaligned;
    unaligned.peOffset = 0x84;
    const uint32_t behindEntry = static_cast<uint32_t>(unaligned.SecurityEntry() + 8);
    Bytes early = unaligned.Build();
    const uint32_t earlyTable = (behindEntry + 7) / 8 * 8;
    PutLittleEndian(early, unaligned.SecurityEntry(), earlyTable, 4);
    PutLittleEndian(early, unaligned.SecurityEntry() + 4,
                    static_cast<uint32_t>(early.size()) - earlyTable, 4);
    ASSERT_GT(earlyTable, behindEntry);
    ASSERT_LT(earlyTable - 7, behindEntry);
    cases.push_back({"a table right behind the headers", early, static_cast<int32_t>(behindEntry)});

    // Padding is at most 7 zeros: zeros of the payload in front of it stay.
    Bytes zeros = image;
    AppendMarkedPayload(zeros, 100);
    zeros.resize(zeros.size() + 10, 0);
    while (zeros.size() % 8 != 0) zeros.push_back(0);
    const int32_t zerosTable = static_cast<int32_t>(zeros.size());
    Sign(zeros, pe);
    cases.push_back({"a payload ending in zeros", zeros, zerosTable - 7});

    for (const Case& c : cases) {
        const int32_t expected = c.end < 0 ? static_cast<int32_t>(c.file.size()) : c.end;
        EXPECT_EQ(EndOf(c.file), expected) << c.what;
    }
}

TEST(PayloadEnd, TheSecurityEntryIsFoundInEitherHeaderAndMayBeEmpty) {
    for (const bool plus : {false, true}) {
        PeFile pe;
        pe.plus = plus;
        Bytes bytes = pe.Build();
        TMemoryStream unsigned_(bytes);
        const auto none = ReadSecurityDirectory(unsigned_);
        ASSERT_TRUE(none.has_value());
        EXPECT_TRUE(none->Empty());
        EXPECT_EQ(none->entryOffset, static_cast<int32_t>(pe.SecurityEntry()));
        EXPECT_EQ(none->checksumOffset, static_cast<int32_t>(pe.OptionalHeader() + 64));

        Sign(bytes, pe);
        TMemoryStream signed_(bytes);
        const auto table = ReadSecurityDirectory(signed_);
        ASSERT_TRUE(table.has_value());
        EXPECT_FALSE(table->Empty());
        EXPECT_EQ(table->tableOffset, pe.imageSize);
        EXPECT_EQ(table->tableSize, 0x28u);
    }
}

// The linker's sum: 16-bit words, carries folded back in, the checksum field
// as 0, an odd last byte a word of its own, then the length added.
TEST(PeChecksum, SumsWordsFoldsCarriesSkipsItsFieldAndAddsTheLength) {
    EXPECT_EQ(PeChecksum({}, 0), 0u);
    // 0x0201 + 0xFFFF folds to 0x0201; + 0x0003 (odd last byte); + 5 bytes.
    EXPECT_EQ(PeChecksum({0x01, 0x02, 0xFF, 0xFF, 0x03}, 100), 0x0209u);
    // The same with its field (bytes 2 to 5) counted as zeros.
    EXPECT_EQ(PeChecksum({0x01, 0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x03}, 2), 0x0204u + 7);
}

}  // namespace

}  // namespace keva
