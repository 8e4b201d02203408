// The archive's records: decoding the example header bytes, header
// validation and its order, method IDs, and reading entry headers.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "archive/format.h"

namespace keva {

namespace {

// Twenty-one bytes of an archive header. ReadArchiveHeader must decode them to the values checked
// below, and EncodeArchiveHeader must reproduce them exactly, so both directions pin every byte.
const std::vector<uint8_t> ExampleHeader = {0x4B, 0x45, 0x56, 0x41, 0x1A, 0x4C, 0x5A,
                                            0x48, 0x9F, 0xA6, 0x08, 0x00, 0x01, 0x00,
                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// The fixed part of an entry header, without its name. The name bytes come right after it, which
// is why tests append the name with Concat.
const std::vector<uint8_t> ExampleEntry = {0x09, 0x00, 0x00, 0x00, 0xAE, 0x28, 0x20, 0x00, 0x18,
                                           0x7E, 0x00, 0x00, 0x44, 0x08, 0x00, 0x00, 0x02, 0xBD,
                                           0xB7, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00};

// Takes a by value, so the caller's vector stays unchanged. The string's characters are appended
// as raw bytes, with no length prefix or terminator.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::string& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ArchiveHeader, ExampleBytesDecodeAndReadBack) {
    TMemoryStream stream(ExampleHeader);
    std::string methodID;
    const ArchiveHeader header = ReadArchiveHeader(stream, nullptr, 0, methodID);
    EXPECT_EQ(header.Signature, ArchiveSignature);
    EXPECT_EQ(methodID, "LZH");
    EXPECT_EQ(header.TotalSize, 566943);
    EXPECT_EQ(header.ArchiveType, caMulti);
    EXPECT_EQ(header.Reserved, 0u);
    EXPECT_EQ(header.ArchiveLock, 0);
    // Reading consumes exactly ArchiveHeaderSize bytes, no more and no fewer.
    EXPECT_EQ(stream.Position(), ArchiveHeaderSize);

    // Round trip: re-encoding the decoded record must give back identical bytes, so decoding
    // neither loses nor normalises any field.
    const auto encoded = EncodeArchiveHeader(header);
    EXPECT_EQ(std::vector<uint8_t>(encoded.begin(), encoded.end()), ExampleHeader);
}

TEST(EntryHeader, ExampleBytesDecodeWithNameAndEncodeBack) {
    TMemoryStream stream(Concat(ExampleEntry, "kiv12.bmp"));
    EntryHeader header;
    std::string name;
    ASSERT_TRUE(ReadEntryHeader(stream, header, name));
    EXPECT_EQ(name, "kiv12.bmp");
    EXPECT_EQ(header.NameLength, 9);
    EXPECT_EQ(header.DateTime, 0x28AE0000u);
    EXPECT_EQ(header.DateTime >> 16, (2000u - 1980) * 512 + 5 * 32 + 14);  // 14 May 2000
    EXPECT_EQ(header.Attributes, 0x0020);
    EXPECT_EQ(header.OriginalSize, 32280);
    EXPECT_EQ(header.StoredSize, 2116);
    EXPECT_EQ(header.Method, mcLZH);
    EXPECT_EQ(header.Checksum, 767933);
    EXPECT_EQ(header.Lock, 0);

    const auto encoded = EncodeEntryHeader(header);
    EXPECT_EQ(std::vector<uint8_t>(encoded.begin(), encoded.end()), ExampleEntry);
}

// Extreme values in every field check that encoding and decoding keep whole bit patterns: signed
// fields keep their sign and unsigned ones their top bit.
TEST(EntryHeader, NegativeAndHighFieldsSurviveTheRoundTrip) {
    EntryHeader header;
    header.NameLength = 255;
    header.DateTime = 0xFFFFFFFFu;
    header.Attributes = 0xFFFF;
    header.OriginalSize = INT32_MIN;
    header.StoredSize = -1;
    header.Method = 255;
    header.Checksum = INT32_MIN + 5;
    header.Lock = -7;
    const auto bytes = EncodeEntryHeader(header);
    const EntryHeader back = DecodeEntryHeader(bytes.data());
    EXPECT_EQ(back.NameLength, 255);
    EXPECT_EQ(back.DateTime, 0xFFFFFFFFu);
    EXPECT_EQ(back.Attributes, 0xFFFF);
    EXPECT_EQ(back.OriginalSize, INT32_MIN);
    EXPECT_EQ(back.StoredSize, -1);
    EXPECT_EQ(back.Method, 255);
    EXPECT_EQ(back.Checksum, INT32_MIN + 5);
    EXPECT_EQ(back.Lock, -7);
}

// The five IDs in `known` map to codes 0 to 4. Matching is exact, so case, length and letters must
// all agree.
TEST(MethodCodeOf, TableIsCaseSensitiveAndOnRecognizeDecidesTheRest) {
    const struct {
        std::string id;
        uint8_t code;
    } known[] = {{"NON", 0}, {"RLE", 1}, {"LZH", 2}, {"CUS", 3}, {"LH5", 4}};
    for (const auto& c : known) EXPECT_EQ(MethodCodeOf(c.id, nullptr), c.code) << c.id;

    // Each of these differs from a table ID by case, length or letters, so with no handler every
    // one must throw.
    for (const std::string id : {"lzh", "LZ", "LZHX", "XYZ", ""}) {
        try {
            MethodCodeOf(id, nullptr);
            ADD_FAILURE() << "accepted " << id;
        } catch (const EUnrecognizedCompressionMethod& e) {
            // The message quotes the ID exactly as given between double quotes, an empty ID
            // included.
            EXPECT_EQ(e.Message(), "Unrecognized compression method: \"" + id + "\" in header");
        }
    }

    // Records each ID the handler is asked about, to show when the handler is consulted at all.
    std::vector<std::string> asked;
    const TRecognizeEvent acceptLower = [&](const std::string& id, bool& recognized) {
        asked.push_back(id);
        EXPECT_FALSE(recognized);  // cleared before the call
        recognized = id == "lzh";
    };
    // An ID the handler accepts maps to mcCustom, not to a table code, even though "lzh" differs
    // from a table ID only in case.
    EXPECT_EQ(MethodCodeOf("lzh", acceptLower), mcCustom);
    EXPECT_THROW(MethodCodeOf("abc", acceptLower), EUnrecognizedCompressionMethod);
    EXPECT_EQ(MethodCodeOf("LH5", acceptLower), mcLH5);  // the table comes first
    // Only "lzh" and "abc" reached the handler, in call order. "LH5" matched the table and never
    // reached it.
    EXPECT_EQ(asked, (std::vector<std::string>{"lzh", "abc"}));
}

TEST(MakeArchiveHeader, LockFollowsTheSignOfTheKey) {
    // The lock is 2 for any positive key and 0 otherwise: 1 and INT32_MAX give 2, while 0, -1 and
    // INT32_MIN give 0.
    for (const auto& [key, lock] : std::vector<std::pair<int32_t, int32_t>>{
             {0, 0}, {1, 2}, {-1, 0}, {INT32_MAX, 2}, {INT32_MIN, 0}}) {
        const ArchiveHeader header = MakeArchiveHeader("RLE", caMulti, 77, key);
        EXPECT_EQ(header.ArchiveLock, lock) << key;
        EXPECT_EQ(header.TotalSize, 77);
        EXPECT_EQ(header.Signature, ArchiveSignature);
        EXPECT_EQ(std::string(header.MethodID.data(), 3), "RLE");
    }
}

// Header validation: each case is the 21 header bytes after one change.
struct HeaderCase {
    // Describes the case and also becomes the test name, through the name generator at the end of
    // the instantiation.
    const char* what;
    // Pairs of byte offset and new value, applied in order to a copy of the example header.
    std::vector<std::pair<size_t, uint8_t>> changes;
    // The outcome the changed header must produce. Good means reading raises no exception.
    enum { Good, BadSignature, BadType, BadMethod } expect;
};

class ArchiveHeaderValidation : public testing::TestWithParam<HeaderCase> {};

// Some cases change two fields at once, so the exception that comes out shows the order of the
// checks: signature first, then archive type, then method ID.
TEST_P(ArchiveHeaderValidation, RaisesInTheStatedOrder) {
    std::vector<uint8_t> bytes = ExampleHeader;
    for (const auto& [offset, value] : GetParam().changes) bytes[offset] = value;
    TMemoryStream stream(bytes);
    std::string methodID;
    try {
        ReadArchiveHeader(stream, nullptr, 0, methodID);
        // Reached only when reading succeeds, so a case that expects an exception fails here.
        EXPECT_EQ(GetParam().expect, HeaderCase::Good);
    } catch (const EInvalidHeader& e) {
        EXPECT_EQ(GetParam().expect, HeaderCase::BadSignature);
        EXPECT_STREQ(e.what(), "Can't recognize compressed file header");
    } catch (const EInvalidHeaderArchiveType& e) {
        EXPECT_EQ(GetParam().expect, HeaderCase::BadType);
        EXPECT_STREQ(e.what(), "Archive type must be caMulti");
    } catch (const EUnrecognizedCompressionMethod&) {
        EXPECT_EQ(GetParam().expect, HeaderCase::BadMethod);
    }
}

// The offsets follow the cases' names: 0 to 4 belong to the signature, 5 to 7 to the method ID, 12
// to the archive type, and 13, 17 and 20 to fields the reader ignores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveHeaderValidation,
    testing::Values(
        HeaderCase{
            "reserved and lock are never read", {{13, 9}, {17, 2}, {20, 0x80}}, HeaderCase::Good},
        HeaderCase{"0x1A replaced", {{4, 0x1B}}, HeaderCase::BadSignature},
        HeaderCase{"0x1A replaced by 0", {{4, 0}}, HeaderCase::BadSignature},
        HeaderCase{"lower-case signature",
                   {{0, 'k'}, {1, 'e'}, {2, 'v'}, {3, 'a'}},
                   HeaderCase::BadSignature},
        HeaderCase{"type 0", {{12, 0}}, HeaderCase::BadType},
        HeaderCase{"type 2", {{12, 2}}, HeaderCase::BadType},
        HeaderCase{"signature before type", {{0, 'X'}, {12, 2}}, HeaderCase::BadSignature},
        HeaderCase{"type before method", {{12, 0}, {5, 'l'}}, HeaderCase::BadType},
        HeaderCase{"lower-case method", {{5, 'l'}, {6, 'z'}, {7, 'h'}}, HeaderCase::BadMethod},
        HeaderCase{"method with a zero byte", {{7, 0}}, HeaderCase::BadMethod}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so every other character is
        // replaced; "0x1A replaced" becomes "0x1A_replaced".
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(ArchiveHeader, OnRecognizeLetsACustomIDThrough) {
    std::vector<uint8_t> bytes = ExampleHeader;
    // The changed first method byte gives an ID that is not in the table. The handler accepts
    // every ID, so reading succeeds and returns the ID as stored.
    bytes[5] = 'Q';
    TMemoryStream stream(bytes);
    std::string methodID;
    const TRecognizeEvent accept = [](const std::string&, bool& recognized) { recognized = true; };
    ReadArchiveHeader(stream, accept, 0, methodID);
    EXPECT_EQ(methodID, "QZH");
}

// A stream with 20 or fewer bytes after its position yields a default header: size zero, caMulti,
// and a lock derived from the key.
TEST(ArchiveHeader, TwentyOrFewerBytesAreAnEmptyArchive) {
    for (size_t size : {0, 1, 5, 20}) {
        // Even bytes that are clearly no header are not examined.
        TMemoryStream stream(std::vector<uint8_t>(size, 0xEE));
        std::string methodID = "old";
        for (int32_t key : {0, 5}) {
            stream.SetPosition(0);
            const ArchiveHeader header = ReadArchiveHeader(stream, nullptr, key, methodID);
            EXPECT_EQ(header.TotalSize, 0) << size;
            EXPECT_EQ(header.ArchiveType, caMulti);
            // Key 5 gives lock 2 and key 0 gives lock 0, the same sign rule that MakeArchiveHeader
            // follows.
            EXPECT_EQ(header.ArchiveLock, key > 0 ? 2 : 0);
            EXPECT_EQ(stream.Position(), 0) << "nothing is read";
        }
    }
    // What counts is what remains after the position.
    std::vector<uint8_t> bytes(10, 0);
    // Ten padding bytes plus 20 of the header's 21 bytes make 30 in all. Only 20 follow position
    // 10, so the stream still counts as empty.
    bytes.insert(bytes.end(), ExampleHeader.begin(), ExampleHeader.end() - 1);
    TMemoryStream stream(bytes);
    stream.SetPosition(10);
    std::string methodID;
    EXPECT_EQ(ReadArchiveHeader(stream, nullptr, 0, methodID).TotalSize, 0);
}

TEST(EntryHeader, ShortHeaderOrNameEndsTheArchive) {
    const std::vector<uint8_t> whole = Concat(ExampleEntry, "kiv12.bmp");
    // Every prefix of the whole entry, from 0 bytes up to one byte short of the full name, makes
    // ReadEntryHeader return false rather than throw.
    for (size_t size = 0; size < whole.size(); ++size) {
        TMemoryStream stream(std::vector<uint8_t>(whole.begin(), whole.begin() + size));
        EntryHeader header;
        std::string name;
        EXPECT_FALSE(ReadEntryHeader(stream, header, name)) << size;
    }
}

TEST(EntryHeader, EmptyNameIsAWholeEntry) {
    std::vector<uint8_t> bytes = ExampleEntry;
    // A name length of 0 needs no bytes after the fixed part. The name output is then set to an
    // empty string, not left as it was.
    bytes[0] = 0;
    TMemoryStream stream(bytes);
    EntryHeader header;
    std::string name = "left over";
    EXPECT_TRUE(ReadEntryHeader(stream, header, name));
    EXPECT_EQ(name, "");
}

TEST(EntryHeader, NameLengthOutsideTheStringIsRefused) {
    for (const int16_t length : {int16_t{256}, int16_t{-1}, int16_t{INT16_MIN}, int16_t{0x7FFF}}) {
        std::vector<uint8_t> bytes = ExampleEntry;
        // The name length fills the first two bytes, low byte first. Values outside 0 to 255,
        // negative ones included, must throw EInvalidHeader.
        bytes[0] = static_cast<uint8_t>(length);
        bytes[1] = static_cast<uint8_t>(static_cast<uint16_t>(length) >> 8);
        // 300 filler bytes rule out a short read as the cause of the refusal.
        bytes.resize(bytes.size() + 300, 'x');
        TMemoryStream stream(bytes);
        EntryHeader header;
        std::string name;
        EXPECT_THROW(ReadEntryHeader(stream, header, name), EInvalidHeader) << length;
    }
    // 255, the largest accepted length, reads a full 255-character name.
    std::vector<uint8_t> bytes = ExampleEntry;
    bytes[0] = 255;
    bytes.resize(bytes.size() + 255, 'n');
    TMemoryStream stream(bytes);
    EntryHeader header;
    std::string name;
    EXPECT_TRUE(ReadEntryHeader(stream, header, name));
    EXPECT_EQ(name, std::string(255, 'n'));
}

}  // namespace

}  // namespace keva
