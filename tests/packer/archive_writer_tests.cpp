// The build side: the canonical RLE form, the archive writer's records,
// checksums, locks and key scramble, and round trips through the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "archive/coder_io.h"
#include "archive/component.h"
#include "archive/decoders/rle.h"
#include "archive/key_scramble.h"
#include "packer/archive_writer.h"
#include "packer/errors.h"
#include "tests/support/testdata.h"

namespace keva {

namespace {

// Builds the input for runs of one byte, such as the 255-, 256- and 510-byte cases of the
// canonical-form table.
Bytes Repeat(uint8_t byte, size_t count) { return Bytes(count, byte); }

// Concatenates the parts in order, so the two runs of three case becomes 1,1,1,2,2,2.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Feeds stored RLE bytes through the reader's own ExpandRLE, giving the size of the stored bytes
// as the run's length, and ends the run before taking the sink's bytes.
Bytes ExpandRLEBytes(const Bytes& stored) {
    TMemoryStream source(stored);
    TMemoryStream sink;
    CoderRun run(source, sink, static_cast<int32_t>(stored.size()), 0, false, nullptr);
    ExpandRLE(run);
    run.EndCoderRun();
    return sink.Bytes();
}

// Varied data: text, binary-like, runs, noise, markers, and sizes around the
// 8192-byte coder blocks.
std::vector<std::pair<std::string, Bytes>> Corpus() {
    // The fixed seed makes the noise the same on every call, so both tests that call Corpus see
    // identical entries.
    std::mt19937 random(7);
    auto noise = [&](size_t size) {
        Bytes bytes(size);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        return bytes;
    };
    const std::string sentence = "It was the best of times, it was the worst of times.\r\n";
    Bytes text;
    while (text.size() < 20000) text.insert(text.end(), sentence.begin(), sentence.end());
    Bytes binary;
    for (uint32_t i = 0; i < 12000; ++i) {
        // 12000 words of 4 bytes give 48000 bytes, with runs only in the high bytes that change
        // slowly.
        const uint32_t word = i * 4 + 0x00401000;  // a table of little-endian addresses
        for (int b = 0; b < 4; ++b) binary.push_back(static_cast<uint8_t>(word >> (8 * b)));
    }
    Bytes runs;
    // Run lengths are (i * 37) % 600, from 0 to 599. For example, i = 0 adds nothing and i = 17
    // adds 29 bytes of 17.
    for (int i = 0; i < 300; ++i) runs.insert(runs.end(), (i * 37) % 600, static_cast<uint8_t>(i));
    Bytes markers;
    // The marker byte 148 appears in pairs between single 'a' bytes, so it is escaped often but
    // never forms a run.
    for (int i = 0; i < 5000; ++i) markers.push_back(i % 3 == 0 ? 'a' : 148);
    return {
        {"empty", {}},
        {"one byte", {42}},
        {"one marker", {148}},
        {"text", text},
        {"binary", binary},
        {"runs", runs},
        {"noise", noise(30000)},
        {"markers", markers},
        {"all markers", Repeat(148, 1000)},
        {"8191 zeros", Repeat(0, 8191)},
        {"8192 noise", noise(8192)},
        {"8193 noise", noise(8193)},
        {"16385 text", Bytes(text.begin(), text.begin() + 16385)},
    };
}

// Each case is checked both ways: the encoder must give exactly this stored form, and the reader
// must expand it back. A run is the byte once as a literal, then the marker 148 and a count of at
// most 255, and a lone 148 becomes 148, 0.
TEST(EncodeRLE, CanonicalForm) {
    const struct {
        const char* what;
        Bytes data, stored;
    } cases[] = {
        {"empty", {}, {}},
        {"literals", {1, 2, 3}, {1, 2, 3}},
        {"two equal bytes are two literals", {5, 5}, {5, 5}},
        {"three open a run", {5, 5, 5}, {5, 148, 3}},
        {"run of 255", Repeat(7, 255), {7, 148, 255}},
        {"256 close the run and start afresh", Repeat(7, 256), {7, 148, 255, 7}},
        {"510 are two runs", Repeat(7, 510), {7, 148, 255, 7, 148, 255}},
        {"marker is escaped", {148}, {148, 0}},
        {"markers never run", Repeat(148, 4), {148, 0, 148, 0, 148, 0, 148, 0}},
        {"run after a run opens with a literal",
         Join({Repeat(1, 3), Repeat(2, 3)}),
         {1, 148, 3, 2, 148, 3}},
        {"run after a marker", {148, 9, 9, 9}, {148, 0, 9, 148, 3}},
        {"zeros first are a literal, not a bare count", {0, 0, 0, 0}, {0, 148, 4}},
    };
    for (const auto& c : cases) {
        // Only one form is accepted, not merely any form that decodes.
        EXPECT_EQ(EncodeRLE(c.data), c.stored) << c.what;
        EXPECT_EQ(ExpandRLEBytes(c.stored), c.data) << c.what;
    }
}

// Runs and literals never cost more than their input, and each 148 costs one extra escape byte.
// For "all markers", 1000 bytes may store as up to 2000.
TEST(EncodeRLE, RoundTripsAndNeverGrowsBeyondTheMarkers) {
    for (const auto& [name, data] : Corpus()) {
        const Bytes stored = EncodeRLE(data);
        EXPECT_EQ(ExpandRLEBytes(stored), data) << name;
        const size_t markers = std::count(data.begin(), data.end(), 148);
        EXPECT_LE(stored.size(), data.size() + markers) << name;
    }
}

// 255 times 16843010 is 4294967550, which is 2^32 + 254, so the sum wraps to 254.
TEST(ByteSumAndScramble, SumWrapsAndScrambleUsesTheLowestKeyByteFirst) {
    EXPECT_EQ(ByteSum(Repeat(255, 16843010)), 254u);  // 2^32 + 254
    Bytes stored = {0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};
    ScrambleWithKey(stored, 0x44332211);
    // The key's bytes XOR the data from the lowest byte up and repeat: 0x11, 0x22, 0x33, 0x44,
    // then 0x11 again, and 0xFF ^ 0x22 = 0xDD.
    EXPECT_EQ(stored, (Bytes{0x11, 0x22, 0x33, 0x44, 0x11, 0xDD}));
    // XOR with the same key undoes itself.
    ScrambleWithKey(stored, 0x44332211);
    EXPECT_EQ(stored, (Bytes{0, 0, 0, 0, 0, 0xFF}));
    // A key of -1 has every byte 0xFF, so each byte is inverted.
    ScrambleWithKey(stored, -1);
    EXPECT_EQ(stored, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
}

// The checksum 376 is the byte sum of data (10+20+30+148+148+5·4). With checksumWithKey the key is
// added, so a key of -1 gives 375. In these cases the stored bytes are scrambled only under lock
// 2, with a nonzero key, for RLE, LZH or LH5.
TEST(MakeRawEntry, HeaderFieldsChecksumLockAndScramble) {
    const Bytes data = {10, 20, 30, 148, 148, 5, 5, 5, 5};
    const int32_t key = 0x01020304;
    const struct {
        uint8_t method;
        int32_t lock, key;
        bool withKey;
        int32_t checksum;
        bool scrambled;
    } cases[] = {
        {mcStored, 0, 0, false, 376, false},     {mcRLE, 0, key, false, 376, false},
        {mcRLE, 1, key, true, 376 + key, false}, {mcRLE, 2, key, false, 376, true},
        {mcRLE, 2, 0, true, 376, false},        // no key: nothing to scramble with
        {mcStored, 2, key, false, 376, false},  // stored data is never unscrambled
        {mcCustom, 2, key, false, 376, false},  // nor is the owner's
        {mcLZH, 2, key, true, 376 + key, true},  {mcLH5, 2, -1, true, 375, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << int{c.method} << " lock " << c.lock);
        const PackEntry entry{.name = "dir\\name.ext",
                              .data = data,
                              .method = c.method,
                              .dateTime = 0x28AE0000,
                              .attributes = 0x21,
                              .lock = c.lock,
                              .checksumWithKey = c.withKey};
        const RawEntry raw = MakeRawEntry(entry, {.key = c.key});
        EXPECT_EQ(raw.name, "dir\\name.ext");
        // "dir\name.ext" is 12 characters.
        EXPECT_EQ(raw.header.NameLength, 12);
        EXPECT_EQ(raw.header.DateTime, 0x28AE0000u);
        EXPECT_EQ(raw.header.Attributes, 0x21);
        EXPECT_EQ(raw.header.OriginalSize, 9);
        EXPECT_EQ(raw.header.StoredSize, static_cast<int32_t>(raw.stored.size()));
        EXPECT_EQ(raw.header.Method, c.method);
        EXPECT_EQ(raw.header.Checksum, c.checksum);
        EXPECT_EQ(raw.header.Lock, c.lock);
        Bytes plain = EncodeForMethod(c.method, data);
        // The expected stored bytes are the method's coding of the data, scrambled only where the
        // case says so.
        if (c.scrambled) ScrambleWithKey(plain, c.key);
        EXPECT_EQ(raw.stored, plain);
    }
}

TEST(MakeRawEntry, RefusesWhatTheFormatCannotHold) {
    // A name of 255 characters is the longest accepted. Method 5 is refused when coding.
    EXPECT_THROW(MakeRawEntry({.name = std::string(256, 'n'), .data = {1}}, {}), EPackError);
    EXPECT_NO_THROW(MakeRawEntry({.name = std::string(255, 'n'), .data = {1}}, {}));
    EXPECT_THROW(EncodeForMethod(5, Bytes{1}), EPackError);
}

TEST(WriteArchive, HeaderAndLayout) {
    const std::vector<PackEntry> entries = {
        {.name = "a", .data = Bytes(70000, 'a'), .method = mcStored},
        {.name = "bb", .data = {1, 2, 3}, .method = mcRLE},
    };
    const Bytes archive = WriteArchive(entries, {.methodID = "RLE", .key = 9});
    // A 21-byte archive header, then for each entry a 25-byte header, its name and its stored
    // bytes. {1,2,3} has no runs or markers, so it stores as 3 bytes.
    ASSERT_EQ(archive.size(), 21u + 25 + 1 + 70000 + 25 + 2 + 3);
    const ArchiveHeader header = DecodeArchiveHeader(archive.data());
    EXPECT_EQ(header.Signature, ArchiveSignature);
    EXPECT_EQ(std::string(header.MethodID.data(), 3), "RLE");
    // 70000 + 3: here original and stored sizes are equal, so the total matches either sum.
    EXPECT_EQ(header.TotalSize, 70003);
    EXPECT_EQ(header.ArchiveType, caMulti);
    EXPECT_EQ(header.Reserved, 0u);
    EXPECT_EQ(header.ArchiveLock, 2);
    const EntryHeader second = DecodeEntryHeader(archive.data() + 21 + 25 + 1 + 70000);
    EXPECT_EQ(second.NameLength, 2);
    EXPECT_EQ(second.Method, mcRLE);
    // The name "bb" is followed only by its 3 stored bytes.
    EXPECT_EQ(std::string(archive.end() - 5, archive.end() - 3), "bb");

    // With key -3 the lock is 0, unlike key 9 above. With no entries and default options, only the
    // 21-byte header is written.
    EXPECT_EQ(DecodeArchiveHeader(WriteArchive({}, {.key = -3}).data()).ArchiveLock, 0);
    EXPECT_EQ(WriteArchive({}).size(), 21u);
}

TEST(WriteArchive, EveryMethodRoundTripsThroughTheReader) {
    TempDir dir;
    TSqueezer c;
    c.SetTargetPath(dir.Dos());
    c.Key = 0x1357;
    std::vector<PackEntry> entries;
    for (const auto& [name, data] : Corpus()) {
        // Every corpus entry is coded once per method, and the method number in the name keeps the
        // names distinct.
        for (const uint8_t method : {mcStored, mcRLE, mcLZH, mcLH5}) {
            PackEntry entry{
                .name = name + "." + std::to_string(method), .data = data, .method = method};
            entry.lock = method == mcLZH ? 2 : 0;  // some scrambled with the key
            entries.push_back(entry);
        }
    }
    // Empty files first: the walk ends as soon as the sizes reach the total.
    std::stable_partition(entries.begin(), entries.end(),
                          [](const PackEntry& e) { return e.data.empty(); });
    const Bytes written = WriteArchive(entries, {.key = c.Key});
    // Entries coded side by side give the same archive.
    EXPECT_TRUE(WriteArchive(entries, {.key = c.Key, .jobs = 3}) == written);
    TMemoryStream archive(written);
    TStrings list;
    for (const PackEntry& entry : entries) list.push_back(entry.name);
    // The list names every entry to expand, and its size is checked afterwards.
    c.ExpandArchiveStream(archive, &list);
    EXPECT_EQ(list.size(), entries.size());
    // Each file must come back from the target directory unchanged, whatever its method or lock.
    for (const PackEntry& entry : entries)
        EXPECT_EQ(ReadFileBytes(dir.Path() / entry.name), entry.data) << entry.name;
}

}  // namespace

}  // namespace keva
