// keva test, run as a user runs it: every entry expanded into nothing but
// its checksum, each reported, damaged ones named; and the streams of the
// independent LHA tools wrapped as entries.
#include <gtest/gtest.h>

#include "packer/payload_appender.h"
#include "tests/keva/keva_runner.h"
#include "tests/support/testdata.h"

namespace keva {

namespace {

// Four entries of 6001 bytes, one for each method. Only the second is damaged, later, so that a
// failure is named while the entries around it still pass.
TEST(KevaTest, NamesTheDamagedEntryAndGoesOnWithTheOthers) {
    const TempDir dir;
    const std::string text(6000, 'q');
    std::vector<PackEntry> entries = {
        Entry("GOOD1.TXT", text + "1", mcLZH), Entry("BAD.TXT", text + "2", mcLH5),
        Entry("GOOD2.TXT", text + "3", mcRLE), Entry("STORED.TXT", text + "4", mcStored)};
    Bytes archive = WriteArchive(entries);
    const std::string good = WriteFile(dir.Path(), "good.kva", archive);
    const KevaResult ok = RunKeva({"test", "-v", good});
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_EQ(ok.out,
              "GOOD1.TXT: OK\nBAD.TXT: OK\nGOOD2.TXT: OK\nSTORED.TXT: OK\n"
              "4 entries tested, 0 failed\n");

    // Change the last stored byte of BAD.TXT: the header walk still holds.
    const RawEntry first = MakeRawEntry(entries[0], {});
    const RawEntry second = MakeRawEntry(entries[1], {});
    // The offset of BAD.TXT's last stored byte: the sum runs over the bytes before the first
    // entry, the first entry, and the second entry's header and name, to the end of its stored
    // bytes, minus one. XOR with 0x5A changes only compressed data, so the header walk still finds
    // all four entries.
    const size_t last = 21 + 25 + first.name.size() + first.stored.size() + 25 +
                        second.name.size() + second.stored.size() - 1;
    archive[last] ^= 0x5A;
    const KevaResult bad = RunKeva({"test", "-v", WriteFile(dir.Path(), "bad.kva", archive)});
    EXPECT_EQ(bad.status, 1);
    const std::vector<std::string> lines = Lines(bad.out);
    // Five lines: one for each of the four entries and the summary; lines[3], STORED.TXT, is not
    // checked.
    ASSERT_EQ(lines.size(), 5u) << bad.out;
    EXPECT_EQ(lines[0], "GOOD1.TXT: OK");
    EXPECT_TRUE(lines[1].starts_with("BAD.TXT: FAILED: ")) << lines[1];
    EXPECT_EQ(lines[2], "GOOD2.TXT: OK");
    EXPECT_EQ(lines[4], "4 entries tested, 1 failed");
}

// Fault: an empty file, an empty pipe and an installer whose archive size is 0
// were tested as "0 entries tested", exit 0.
TEST(KevaTest, NothingWasTestedAsASuccess) {
    const TempDir dir;
    ConfigTexts texts;
    // fill("t") gives every configuration text a value; the installer is built with an empty {}
    // argument, and its case expects the message for an archive size of 0.
    texts.fill("t");
    struct Case {
        std::string label;
        std::string script;  // run in dir
        int status;
        std::string output;  // expected on stderr for a failure, on stdout for a success
    };
    WriteFile(dir.Path(), "empty.kva", {});
    WriteFile(dir.Path(), "five.kva", Bytes(5, 0));
    WriteFile(dir.Path(), "twenty.kva", Bytes(20, 0));
    WriteFile(dir.Path(), "setup.exe", AppendPayload(Bytes(100, 0x90), texts, {}, Bytes(9, 1)));
    // Zero bytes fail with exit 1, from a file or from a pipe, where `true` writes nothing. Files
    // of 5 and 20 zero bytes pass with "0 entries tested".
    const std::vector<Case> cases = {
        {"0-byte file", "\"$KEVA\" test empty.kva", 1,
         "keva: empty.kva: empty: there is no archive in it\n"},
        {"empty pipe", "true | \"$KEVA\" test -", 1, "keva: -: empty: there is no archive in it\n"},
        {"archive size 0", "\"$KEVA\" test setup.exe", 1,
         "keva: setup.exe: the payload holds no archive (its archive size is 0)\n"},
        // Up to 20 bytes, an archive is empty by its format.
        {"5 bytes", "\"$KEVA\" test five.kva", 0, "0 entries tested, 0 failed\n"},
        {"20 bytes", "cat twenty.kva | \"$KEVA\" test -", 0, "0 entries tested, 0 failed\n"},
    };
    for (const Case& c : cases) {
        const KevaResult test = RunKevaScript(c.script, dir.Path());
        EXPECT_EQ(test.status, c.status) << c.label;
        // On success stdout is compared; on failure, stderr.
        EXPECT_EQ(c.status == 0 ? test.out : test.err, c.output) << c.label;
    }
}

// Each case changes one thing in a single valid entry: its checksum, its lock flag, a custom
// method, an LH5 code-length table of 0xFF bytes, or a stored entry's checksum. Only the first
// line of -v output is checked.
TEST(KevaTest, ReportsEachKindOfFault) {
    struct Case {
        std::string name;
        RawEntry entry;
        std::string expected;  // the line keva prints for the entry
    };
    const auto raw = [](PackEntry entry) { return MakeRawEntry(entry, {}); };
    RawEntry badChecksum = raw(Entry("SUM.TXT", "checksum", mcLZH));
    badChecksum.header.Checksum += 1;
    RawEntry locked = raw(Entry("LOCK.TXT", "locked", mcLZH));
    locked.header.Lock = 1;
    RawEntry custom = raw(Entry("CUSTOM.BIN", "owner's coding", mcCustom));
    RawEntry badTable = raw(Entry("TABLE.BIN", "", mcLH5));
    badTable.stored = Bytes(100, 0xFF);  // a code-length table no LH5 coder writes
    badTable.header.StoredSize = 100;
    badTable.header.OriginalSize = 100;
    RawEntry storedOddSum = raw(Entry("ODD.TXT", "stored", mcStored));
    storedOddSum.header.Checksum = 1;
    const std::vector<Case> cases = {
        {"checksum", badChecksum,
         "SUM.TXT: FAILED: Bad checksum during expansion -- data may be invalid"},
        {"locked", locked,
         "LOCK.TXT: FAILED: File locked -- valid key required (no key given: use --key-file or "
         "KEVA_KEY)"},
        {"custom", custom, "CUSTOM.BIN: FAILED: no expander for method CUS"},
        {"table", badTable, "TABLE.BIN: FAILED: Bad decode table in archive!"},
        {"stored", storedOddSum,
         "ODD.TXT: FAILED: its bytes do not match its checksum (stored: the installer itself "
         "does not check stored entries)"},
    };
    for (const Case& c : cases) {
        const TempDir dir;
        const std::string archive = WriteFile(dir.Path(), "a.kva", WriteRawArchive({c.entry}));
        const KevaResult test = RunKeva({"test", "-v", archive});
        EXPECT_EQ(test.status, 1) << c.name;
        EXPECT_EQ(Lines(test.out).at(0), c.expected) << c.name;
    }
}

TEST(KevaTest, ATruncatedArchiveFailsAndSaysWhere) {
    const TempDir dir;
    std::string noise;
    // The digits of i*7919 % 10007 for 3000 values of i make B.TXT's text, which, unlike A's 3000
    // 'a's, has little repetition.
    for (int i = 0; i < 3000; ++i) noise += std::to_string(i * 7919 % 10007);
    const std::vector<PackEntry> entries = {Entry("A.TXT", std::string(3000, 'a'), mcLH5),
                                            Entry("B.TXT", noise, mcLZH)};
    const Bytes archive = WriteArchive(entries);
    // The offset of B's header: 5 is the length of "A.TXT", added to A's stored size.
    const size_t secondHeader = 21 + 25 + 5 + MakeRawEntry(entries[0], {}).stored.size();

    // Cut inside B's stored data: B is named, once.
    const Bytes cutData(archive.begin(), archive.end() - 5);
    const KevaResult test = RunKeva({"test", "-v", WriteFile(dir.Path(), "cut.kva", cutData)});
    EXPECT_EQ(test.status, 1);
    const std::vector<std::string> lines = Lines(test.out);
    ASSERT_EQ(lines.size(), 3u) << test.out;
    EXPECT_EQ(lines[0], "A.TXT: OK");
    EXPECT_TRUE(lines[1].starts_with("B.TXT: FAILED: truncated: ")) << test.out;
    EXPECT_EQ(lines[2], "2 entries tested, 1 failed");

    // Cut inside B's header: the walk ends short of the total size.
    const Bytes cutHeader(archive.begin(), archive.begin() + static_cast<long>(secondHeader) + 10);
    const KevaResult shortWalk = RunKeva({"test", WriteFile(dir.Path(), "cut2.kva", cutHeader)});
    EXPECT_EQ(shortWalk.status, 1);
    EXPECT_NE(shortWalk.out.find("archive: FAILED: the archive ends after 1 entry, before their "
                                 "sizes reach its total size (3000 of"),
              std::string::npos)
        << shortWalk.out;
}

// The independent tools' streams as entries of one archive each: keva test
// passes every one, and keva extract writes exactly the tools' output.
class IndependentStreams : public ::testing::TestWithParam<std::pair<std::string, uint8_t>> {};

TEST_P(IndependentStreams, PassTestAndExtractExactly) {
    // Each parameter pairs a test-data folder with the method stamped on all of its entries.
    const auto [folder, method] = GetParam();
    const std::vector<testdata::Case> cases = testdata::LoadCases(folder);
    // With no cases loaded, the test is skipped rather than run over an empty archive.
    if (cases.empty()) GTEST_SKIP() << "test data folder absent";
    std::vector<RawEntry> entries;
    for (const testdata::Case& c : cases) {
        RawEntry entry;
        entry.name = c.name + ".out";
        entry.stored = c.raw;
        // The header is built from each case: the name length, both sizes, the method, and a
        // checksum that is the byte sum of the tools' output c.out. An OK line from test therefore
        // means the expanded bytes sum to what the tool wrote.
        entry.header.NameLength = static_cast<int16_t>(entry.name.size());
        entry.header.OriginalSize = c.originalSize;
        entry.header.StoredSize = static_cast<int32_t>(c.raw.size());
        entry.header.Method = method;
        entry.header.Checksum = static_cast<int32_t>(ByteSum(c.out));
        entries.push_back(entry);
    }
    const TempDir dir;
    const std::string archive = WriteFile(dir.Path(), "tools.kva", WriteRawArchive(entries));
    const KevaResult test = RunKeva({"test", "--verbose", archive});
    EXPECT_EQ(test.status, 0) << test.out;
    for (const testdata::Case& c : cases)
        EXPECT_NE(test.out.find(c.name + ".out: OK\n"), std::string::npos) << c.name;

    const KevaResult extract = RunKeva({"extract", archive, "-d", (dir.Path() / "out").string()});
    ASSERT_EQ(extract.status, 0) << extract.err;
    for (const testdata::Case& c : cases)
        EXPECT_EQ(ReadFileBytes(dir.Path() / "out" / (c.name + ".out")), c.out) << c.name;
}

// Instances are named after their folders, lh1 and lh5.
INSTANTIATE_TEST_SUITE_P(Tools, IndependentStreams,
                         ::testing::Values(std::make_pair(std::string("lh1"), uint8_t{mcLZH}),
                                           std::make_pair(std::string("lh5"), uint8_t{mcLH5})),
                         [](const auto& info) { return info.param.first; });

}  // namespace

}  // namespace keva
