// keva list, keva info and keva build, run as a user runs them: the listing
// and the report in plain text and JSON, and the payload of a pre-setup
// program built and then inspected without running it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "archive/payload_digest.h"
#include "packer/payload_appender.h"
#include "tests/keva/keva_runner.h"
#include "tests/support/testdata.h"

namespace keva {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// The first entry of the shipped archive's kind: LZH, 14 May 2000, attribute
// archive, checksum 767933; a locked, read-only and hidden RLE entry; an
// entry of an unknown method.
std::vector<RawEntry> SampleEntries() {
    RawEntry first;
    first.name = "kiv12.bmp";
    first.stored = Bytes(2116, 0x55);
    // The eight header fields match what the listing and JSON checks expect: date-time 0x28AE0000
    // (682491904 in JSON), attributes 0x20 (32, shown as "---a"), size 32280, stored size 2116,
    // method LZH, checksum 767933 and lock 0 ("open"). The leading 9 is the length of "kiv12.bmp";
    // the other two entries follow the same pattern.
    first.header = {9, 0x28AE0000, 0x20, 32280, 2116, mcLZH, 767933, 0};
    RawEntry second;
    second.name = "SUB\\A.INI";
    second.stored = Bytes(10, 1);
    // Attributes 0x23 show as "rh-a" and lock 1 as "locked". A size of 20 against 10 stored bytes
    // gives the 50.0% ratio in the listing. The date-time's low half holds a time that cannot be
    // real, which the JSON test expects as null.
    second.header = {9, 0x28AE6C3F, 0x23, 20, 10, mcRLE, 20, 1};
    RawEntry third;
    third.name = "x";
    // No stored bytes, date-time 0, attributes 0, a size of 5, method 9, checksum 0 and lock 2.
    // The listing shows method 9 as "#9" and lock 2 as "scrambled". The leading 1 is the length of
    // "x".
    third.header = {1, 0, 0, 5, 0, 9, 0, 2};
    return {first, second, third};
}

// Five lines: a heading, the three entries in archive order, and the totals. The first ratio is
// 2116 / 32280 = 6.555%, shown as 6.6%. Checksum 767933 is shown in hex as 000BB7BD.
TEST(KevaList, ShowsEveryFieldOfTheHeaders) {
    const TempDir dir;
    const std::string archive = WriteFile(dir.Path(), "kiv.dat", WriteRawArchive(SampleEntries()));
    const KevaResult list = RunKeva({"list", archive});
    ASSERT_EQ(list.status, 0) << list.err;
    const std::vector<std::string> lines = Lines(list.out);
    ASSERT_EQ(lines.size(), 5u) << list.out;
    EXPECT_EQ(lines[1],
              "     32280       2116   6.6% LZH    2000-05-14 00:00:00 ---a open      "
              "000BB7BD  kiv12.bmp");
    // The stored name "SUB\A.INI" is listed with "/" as the host writes paths. The time prints as
    // the raw fields give it, 13:33:62, even though 62 seconds is no time.
    EXPECT_EQ(lines[2],
              "        20         10  50.0% RLE    2000-05-14 13:33:62 rh-a locked    "
              "00000014  SUB/A.INI");
    // A date-time of 0 prints as 1980-00-00 00:00:00 rather than being refused. Checksum 0 still
    // prints as eight hex digits.
    EXPECT_EQ(lines[3],
              "         5          0   0.0% #9     1980-00-00 00:00:00 ---- scrambled "
              "00000000  x");
    // The totals are 32280 + 20 + 5 = 32305 and 2116 + 10 + 0 = 2126, and 2126 / 32305 also rounds
    // to 6.6%. Only the two ends of the line are fixed here.
    EXPECT_TRUE(lines[4].starts_with("     32305       2126   6.6%")) << lines[4];
    EXPECT_TRUE(lines[4].ends_with("3 entries")) << lines[4];
}

// The JSON carries each raw value (methodCode, dosDateTime, attributes, lock) beside its readable
// form. The first entry's offset is 21, the same offset that the cut-archive test's message names
// for entry 1.
TEST(KevaList, JsonCarriesTheSameFields) {
    const TempDir dir;
    const std::string archive = WriteFile(dir.Path(), "kiv.dat", WriteRawArchive(SampleEntries()));
    const KevaResult list = RunKeva({"list", "--json", archive});
    ASSERT_EQ(list.status, 0) << list.err;
    const Json json = Json::parse(list.out);
    EXPECT_EQ(json["jsonVersion"], 1);
    EXPECT_EQ(json["command"], "list");
    EXPECT_EQ(json["file"], archive);
    EXPECT_EQ(json["archive"]["methodID"], "LZH");
    EXPECT_EQ(json["archive"]["totalSize"], 32305);
    EXPECT_EQ(json["archive"]["entryCount"], 3);
    ASSERT_EQ(json["entries"].size(), 3u);
    EXPECT_EQ(json["entries"][0], Json::parse(R"({
        "name": "kiv12.bmp", "hostName": "kiv12.bmp", "size": 32280, "storedSize": 2116,
        "method": "LZH",
        "methodCode": 2, "date": "2000-05-14", "time": "00:00:00", "dosDateTime": 682491904,
        "attributes": 32, "attributeLetters": "---a", "lock": 0, "lockState": "open",
        "checksum": 767933, "offset": 21, "truncated": false})"));
    EXPECT_EQ(json["entries"][1]["name"], "SUB\\A.INI");
    EXPECT_EQ(json["entries"][1]["lockState"], "locked");
    EXPECT_EQ(json["entries"][1]["attributeLetters"], "rh-a");
    // 13:33:62 is no time and 1980-00-00 no date: null, and the raw value stays.
    EXPECT_EQ(json["entries"][1]["date"], "2000-05-14");
    // Only the time of entry 1 is null: its date half is still a real date, so "date" keeps
    // "2000-05-14".
    EXPECT_TRUE(json["entries"][1]["time"].is_null());
    EXPECT_EQ(json["entries"][1]["dosDateTime"], 0x28AE6C3F);
    EXPECT_TRUE(json["entries"][2]["date"].is_null());
    EXPECT_EQ(json["entries"][2]["time"], "00:00:00");
    EXPECT_EQ(json["entries"][2]["method"], "#9");
    // The totals object sums the same three entries as the plain listing. "problem" stays null
    // because the archive reads through to its end.
    EXPECT_EQ(json["totals"], Json::parse(R"({"entries": 3, "size": 32305, "storedSize": 2126})"));
    EXPECT_TRUE(json["problem"].is_null());
}

// One shape for the archive whichever command describes it, and test's
// results per entry.
// Found by fuzz_json: a header that declares a negative size took the
// listing's total below 0, which the JSON schema's totals do not allow.
TEST(KevaList, FuzzJsonNegativeDeclaredSizeAddsNothingToTheTotals) {
    const TempDir dir;
    std::vector<RawEntry> entries = SampleEntries();
    // A negative declared size on the first entry, which the JSON still shows as it is stored.
    entries[0].header.OriginalSize = -2000000000;
    Bytes bytes = WriteRawArchive(entries);
    // TotalSize begins at byte 8: the 5 signature bytes that info shows (4B 45 56 41 1A) plus the
    // 3 bytes of method ID "LZH". The value written is the largest the field holds, as in the
    // wrapping-sizes test.
    const Bytes largest = {0xFF, 0xFF, 0xFF, 0x7F};  // TotalSize, after signature and method ID
    std::copy(largest.begin(), largest.end(), bytes.begin() + 8);
    const std::string archive = WriteFile(dir.Path(), "kiv.dat", bytes);
    const KevaResult list = RunKeva({"list", "--json", archive});
    const Json json = Json::parse(list.out);
    ASSERT_EQ(json["entries"].size(), 3u) << list.out;
    EXPECT_EQ(json["entries"][0]["size"], -2000000000);
    // 25 is 20 + 5: the negative size is left out of the sum rather than subtracted. The stored
    // sizes still add up to 2116 + 10 + 0.
    EXPECT_EQ(json["totals"]["size"], 25) << list.out;
    EXPECT_EQ(json["totals"]["storedSize"], 2126) << list.out;
}

TEST(KevaJson, ListInfoAndTestDescribeTheArchiveAlike) {
    const TempDir dir;
    RawEntry bad = MakeRawEntry(Entry("BAD.TXT", "bad"), {});
    // The stored checksum is off by one, so only BAD.TXT fails test and GOOD.TXT passes.
    bad.header.Checksum += 1;
    const std::string archive = WriteFile(
        dir.Path(), "a.kva", WriteRawArchive({MakeRawEntry(Entry("GOOD.TXT", "good"), {}), bad}));
    const Json list = Json::parse(RunKeva({"list", "--json", archive}).out);
    const Json info = Json::parse(RunKeva({"info", "--json", archive}).out);
    const KevaResult testRun = RunKeva({"test", "--json", archive});
    EXPECT_EQ(testRun.status, 1);
    const Json test = Json::parse(testRun.out);
    // The "archive" object must be identical from list, info and test, so a change to one
    // command's description shows up here.
    EXPECT_EQ(list["archive"], info["archive"]);
    EXPECT_EQ(list["archive"], test["archive"]);
    EXPECT_EQ(info["command"], "info");
    EXPECT_EQ(info["kind"], "archive");
    EXPECT_EQ(test["command"], "test");
    ASSERT_EQ(test["entries"].size(), 2u);
    // A test entry is a list entry plus "ok" and "error". With those two keys removed, each object
    // must equal list's entry at the same index.
    for (size_t i = 0; i < 2; ++i) {
        Json entry = test["entries"][i];
        entry.erase("ok");
        entry.erase("error");
        EXPECT_EQ(entry, list["entries"][i]) << "test carries list's fields";
    }
    EXPECT_EQ(test["entries"][0]["ok"], true);
    EXPECT_TRUE(test["entries"][0]["error"].is_null());
    EXPECT_EQ(test["entries"][1]["ok"], false);
    EXPECT_NE(test["entries"][1]["error"].get<std::string>().find("checksum"), std::string::npos)
        << test["entries"][1]["error"];
    EXPECT_EQ(test["tested"], 2);
    EXPECT_EQ(test["failed"], 1);

    // The archive inside a program, and one too short for a header.
    const std::string empty = WriteFile(dir.Path(), "empty.kva", Bytes(5, 0));
    // Five zero bytes are too short for an archive header. The archive object then reports
    // headerPresent false and a null methodID, and info must report the same object.
    const Json emptyList = Json::parse(RunKeva({"list", "--json", empty}).out);
    EXPECT_EQ(emptyList["archive"]["headerPresent"], false);
    EXPECT_TRUE(emptyList["archive"]["methodID"].is_null());
    EXPECT_EQ(emptyList["archive"], Json::parse(RunKeva({"info", "--json", empty}).out)["archive"]);
}

TEST(KevaList, ADamagedArchiveIsListedAsFarAsItGoesAndFails) {
    const TempDir dir;
    Bytes bytes = WriteRawArchive(SampleEntries());
    // The first 21 + 25 + 9 bytes reach the first entry's stored data. The cut leaves 1000 of its
    // 2116 stored bytes, which is the count the expected message names.
    bytes.resize(21 + 25 + 9 + 1000);  // inside the first entry's stored data
    const std::string archive = WriteFile(dir.Path(), "cut.dat", bytes);
    const KevaResult list = RunKeva({"list", archive});
    EXPECT_EQ(list.status, 1);
    // The listing still prints the entries it could read before the damage, here the first one,
    // and then fails with status 1.
    EXPECT_NE(list.out.find("kiv12.bmp"), std::string::npos);
    EXPECT_NE(list.err.find("entry 1 (at offset 21) is cut short: 1000 of 2116 stored bytes"),
              std::string::npos)
        << list.err;

    const std::string notArchive =
        WriteFile(dir.Path(), "text.txt", BytesOf(std::string(100, 'z')));
    const KevaResult bad = RunKeva({"list", notArchive});
    EXPECT_EQ(bad.status, 1);
    // A file that is neither kind gets one message naming both reasons, the archive reader's own
    // text and the program check.
    EXPECT_NE(bad.err.find("neither an archive (Can't recognize compressed file header) nor a "
                           "program carrying a payload"),
              std::string::npos)
        << bad.err;
    // Nothing goes to standard output when the file is recognised as neither kind.
    EXPECT_EQ(bad.out, "");
}

TEST(KevaInfo, ShowsTheHeaderOfABareArchive) {
    const TempDir dir;
    const std::string archive = WriteFile(dir.Path(), "kiv.dat", WriteRawArchive(SampleEntries()));
    KevaResult info = RunKeva({"info", archive});
    ASSERT_EQ(info.status, 0) << info.err;
    // Each expected line is matched as a substring of the plain report. The signature is shown as
    // bytes, and archive type 1 and lock 0 are the values that WriteRawArchive writes.
    for (const std::string& expected :
         std::vector<std::string>{"an archive", "signature       4B 45 56 41 1A",
                                  "method ID       LZH", "total size      32305",
                                  "archive type    1", "archive lock    0", "entries         3"})
        EXPECT_NE(info.out.find(expected), std::string::npos) << expected << "\n" << info.out;
    // The same report in JSON, checked only for its kind and its total size.
    info = RunKeva({"info", "--json", archive});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("\"kind\": \"archive\""), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"totalSize\": 32305"), std::string::npos) << info.out;
}

// Found by fuzz_json: a size text that is no number quoted its bytes in the
// code page inside the JSON problem, which was then no UTF-8 and no JSON.
TEST(KevaInfo, FuzzJsonSizeTextOutsideAsciiIsQuotedInUtf8) {
    const TempDir dir;
    Bytes program = BytesOf("MZ stub");
    // P is 7, the length of "MZ stub". It is the offset the trailer points to, where the
    // configuration block begins.
    const int32_t p = static_cast<int32_t>(program.size());
    program.push_back(0);  // the byte at P
    // Ten length-prefixed texts follow the byte at P. The ninth, "1\xE9", sits where a built
    // program keeps archivesize (role 9), and "\xE9" is "é" in Windows-1252. Because that text is
    // no number, the problem message must quote it, and it must be quoted as UTF-8.
    for (const std::string text : {"a", "b", "c", "", "e", "f", "g", "h", "1\xE9", "0"}) {
        program.push_back(static_cast<uint8_t>(text.size()));
        program.insert(program.end(), text.begin(), text.end());
    }
    const auto trailer = MakeTrailer(p);
    program.insert(program.end(), trailer.begin(), trailer.end());
    const std::string path = WriteFile(dir.Path(), "setup.exe", program);
    for (const char* command : {"info", "list"}) {
        const KevaResult run = RunKeva({command, "--json", path});
        Json json;
        // Both commands must write parseable JSON even while they report a problem, which is how
        // the fuzz fault showed up.
        ASSERT_NO_THROW(json = Json::parse(run.out)) << command << "\n" << run.out;
        EXPECT_NE(json["problem"].get<std::string>().find("'1\u00E9' is not a valid integer"),
                  std::string::npos)
            << command << "\n"
            << run.out;
    }
}

// Each test starts from a set of good inputs in one temporary directory: the pre-setup stub, a
// texts file, a two-entry archive and a 777-byte data file. Build() joins them into program_.
class BuiltProgram : public ::testing::Test {
protected:
    void SetUp() override {
        stub_ = PresetupStub();
        stubPath_ = WriteFile(dir_.Path(), "presetup", stub_);
        // The execute bit is added so the tests can check that it carries over into the built
        // program and into split's presetup piece.
        fs::permissions(stubPath_, fs::perms::owner_exec, fs::perm_options::add);
        archive_ = WriteArchive({Entry("KIV_S32.EXE", "MZ setup"), Entry("SETUP.INI", "[a]")});
        archivePath_ = WriteFile(dir_.Path(), "kiv.dat", archive_);
        dataPath_ = WriteFile(dir_.Path(), "zdata1.dsk", Bytes(777, 0xDA));
        // The texts file mixes the forms the reader accepts. It has a comment line, blanks around
        // "=", a CRLF line end, quoted values that keep their leading and trailing blanks and a
        // "\n" escape, and "caption=Setup" with no blanks. It also has no line for the optional
        // "unused" role.
        textsPath_ = WriteFile(dir_.Path(), "texts.txt",
                               BytesOf("# the dialog's texts\n"
                                       "cancel = Abbrechen\n"
                                       "welcome = Willkommen — bitte „OK“ wählen\r\n"
                                       "no16bit = No 16-bit setup\n"
                                       "expandfailed = \"  Cannot expand\\n\"\n"
                                       "preparing = Preparing...\n"
                                       "startfailed = \"Setup could not start, error \"\n"
                                       "caption=Setup\n"));
        // The output path. RefusesWhatThePreSetupCouldNotRead expects it never to be created by a
        // failed build.
        program_ = (dir_.Path() / "setup.exe").string();
    }

    // Builds from whatever the four input files hold at the moment of the call. Tests rewrite
    // those files before calling it to change what goes in.
    KevaResult Build() {
        return RunKeva({"build", "--stub", stubPath_, "--texts", textsPath_, "--archive",
                        archivePath_, "--data", dataPath_, "-o", program_});
    }

    // Constructed once per test. A second SetUp call writes the good inputs again into the same
    // directory, replacing any replaced files.
    TempDir dir_;
    Bytes stub_;
    Bytes archive_;
    std::string stubPath_, archivePath_, dataPath_, textsPath_, program_;
};

TEST_F(BuiltProgram, CarriesThePayloadThatInfoReportsInPlace) {
    const KevaResult build = Build();
    ASSERT_EQ(build.status, 0) << build.err;
    const Bytes program = ReadFileBytes(program_);
    // The program itself comes first, unchanged, and keeps its execute bit.
    ASSERT_GT(program.size(), stub_.size());
    EXPECT_TRUE(std::equal(stub_.begin(), stub_.end(), program.begin()));
    // The stub's owner execute bit, added in SetUp, must survive into the built program.
    EXPECT_NE(fs::status(program_).permissions() & fs::perms::owner_exec, fs::perms::none);

    const KevaResult info = RunKeva({"info", program_});
    ASSERT_EQ(info.status, 0) << info.err;
    // p is the stub's size and the configuration block's offset. Each expected length counts bytes
    // in the program. "Willkommen — bitte „OK“ wählen" is 30 characters and 30 bytes as
    // Windows-1252. "unused" is stored empty. expandfailed is 16 bytes with its "\n" as one byte
    // 0x0A. archivesize's length is its decimal digit count.
    const std::string p = std::to_string(stub_.size());
    // UTF-8 went in as Windows-1252 (one byte per character) and comes back as UTF-8.
    for (const std::string& expected : std::vector<std::string>{
             "a program carrying a payload", "Configuration:    offset " + p,
             "   1 cancel         9 \"Abbrechen\"",
             "   2 welcome       30 \"Willkommen — bitte „OK“ wählen\"",
             "   4 unused         0 \"\"", "   5 expandfailed  16 \"  Cannot expand\\x0A\"",
             "   7 startfailed   29 \"Setup could not start, error \"",
             "   8 caption        5 \"Setup\"",
             "   9 archivesize    " + std::to_string(std::to_string(archive_.size()).size()) +
                 " \"" + std::to_string(archive_.size()) + "\"",
             "  10 datasize       3 \"777\"", "configuration block fits",
             "  data file       777 bytes at", "method ID       LZH", "entries         2"})
        EXPECT_NE(info.out.find(expected), std::string::npos) << expected << "\n" << info.out;
    // The four trailer bytes encode the stub size as q = size / 10 (low byte first), then size %
    // 10, then the marker 222. For example, a 1234-byte stub gives {123, 0, 4, 222}.
    const Bytes trailer(program.end() - 4, program.end());
    const auto q = static_cast<uint32_t>(stub_.size() / 10);
    EXPECT_EQ(trailer, (Bytes{static_cast<uint8_t>(q & 0xFF), static_cast<uint8_t>(q >> 8),
                              static_cast<uint8_t>(stub_.size() % 10), 222}));

    const KevaResult infoJson = RunKeva({"info", "--json", program_});
    ASSERT_EQ(infoJson.status, 0) << infoJson.err;
    const Json json = Json::parse(infoJson.out);
    EXPECT_EQ(json["jsonVersion"], 1);
    EXPECT_EQ(json["kind"], "program");
    // The JSON texts array counts from 0, so texts[7] is role 8 (caption). texts[4] is role 5,
    // whose escaped "\n" comes back as a real newline.
    EXPECT_EQ(json["configuration"]["offset"], stub_.size());
    EXPECT_EQ(json["trailer"]["marker"], 222);
    EXPECT_EQ(json["configuration"]["texts"][7]["role"], "caption");
    EXPECT_EQ(json["configuration"]["texts"][7]["text"], "Setup");
    EXPECT_EQ(json["configuration"]["texts"][4]["text"], "  Cannot expand\n");
    Json embedded = json["embedded"];
    // "start" must lie past the configuration block. Its exact value is not fixed, so it is
    // removed before the rest of "embedded" is compared.
    EXPECT_GT(embedded["start"], stub_.size());
    embedded.erase("start");
    EXPECT_EQ(embedded, Json::parse(R"({"archiveSize": )" + std::to_string(archive_.size()) +
                                    R"(, "archiveFits": true, "dataFileSize": 777,
                                        "dataFileFits": true, "unusedBytes": 0})"));
    // The embedded archive reads as list reads it.
    EXPECT_EQ(json["archive"]["embedded"], true);
    // The embedded archive is described with the same fields that list gives for the same program.
    EXPECT_EQ(json["archive"], Json::parse(RunKeva({"list", "--json", program_}).out)["archive"]);

    // The embedded archive serves list, test and extract like a bare one.
    EXPECT_NE(RunKeva({"list", program_}).out.find("KIV_S32.EXE"), std::string::npos);
    EXPECT_EQ(RunKeva({"test", program_}).status, 0);
    const KevaResult extract = RunKeva({"extract", program_, "-d", (dir_.Path() / "out").string()});
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(ReadFileBytes(dir_.Path() / "out" / "KIV_S32.EXE"), BytesOf("MZ setup"));
}

// The payload's digest as info, test and split see it: matching, damaged,
// and absent when built with --no-digest.
TEST_F(BuiltProgram, InfoAndTestCheckThePayloadsDigest) {
    ASSERT_EQ(Build().status, 0);
    const Bytes program = ReadFileBytes(program_);
    // block is the digest block's offset, just in front of the trailer. The SHA-256 computed here
    // covers everything from the end of the stub up to block, which is what info must report as
    // both stored and computed.
    const size_t block = program.size() - kTrailerSize - kDigestBlockSize;
    Sha256 sha;
    sha.Update(program.data() + stub_.size(), block - stub_.size());
    const std::string digest = DigestHex(sha.Finish());

    KevaResult info = RunKeva({"info", program_});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Digest:           SHA-256 " + digest + " at offset " +
                            std::to_string(block) + ", matches the payload\n"),
              std::string::npos)
        << info.out;
    Json json = Json::parse(RunKeva({"info", "--json", program_}).out);
    EXPECT_EQ(json["digest"],
              Json::parse(R"({"offset": )" + std::to_string(block) + R"(, "stored": ")" + digest +
                          R"(", "computed": ")" + digest + R"(", "matches": true})"));
    // No bytes lie between the data file and the digest block in a fresh build.
    EXPECT_EQ(json["embedded"]["unusedBytes"], 0);
    EXPECT_EQ(Json::parse(RunKeva({"test", "--json", program_}).out)["digest"]["matches"], true);

    // One byte of the data file changed: every entry still tests well, the
    // payload does not.
    Bytes damaged = program;
    // With no unused bytes, block - 1 is the data file's last byte, and XOR with 0x20 changes one
    // bit of it. The entries are untouched, so only the payload check can fail.
    damaged[block - 1] ^= 0x20;
    const std::string damagedPath = WriteFile(dir_.Path(), "damaged.exe", damaged);
    info = RunKeva({"info", damagedPath});
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.out.find(", DOES NOT MATCH the payload's "), std::string::npos) << info.out;
    EXPECT_EQ(info.err, "keva: " + damagedPath + ": " + kDigestDiffersText + "\n");
    json = Json::parse(RunKeva({"info", "--json", damagedPath}).out);
    EXPECT_EQ(json["digest"]["matches"], false);
    EXPECT_EQ(json["problem"], kDigestDiffersText);
    const KevaResult test = RunKeva({"test", damagedPath});
    EXPECT_EQ(test.status, 1);
    // The payload failure is counted among the failures: 2 entries tested and 1 failed, even
    // though both entries passed.
    EXPECT_EQ(test.out, std::string("payload: FAILED: ") + kDigestDiffersText +
                            "\n2 entries tested, 1 failed\n");
    // split refuses a damaged payload as well.
    const KevaResult split = RunKeva({"split", damagedPath, "-d", (dir_.Path() / "d").string()});
    EXPECT_EQ(split.status, 1);
    EXPECT_NE(split.err.find(kDigestDiffersText), std::string::npos) << split.err;

    // Without a digest: the payload as before digests, nothing to check.
    const KevaResult plain =
        RunKeva({"build", "--stub", stubPath_, "--texts", textsPath_, "--archive", archivePath_,
                 "--data", dataPath_, "-o", program_, "--overwrite", "--no-digest"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // --overwrite lets the build replace the existing program_. Without a digest the program is
    // exactly kDigestBlockSize bytes shorter.
    EXPECT_EQ(ReadFileBytes(program_).size(), program.size() - kDigestBlockSize);
    info = RunKeva({"info", program_});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Digest:           none (built with --no-digest or by an earlier "
                            "keva)\n"),
              std::string::npos)
        << info.out;
    EXPECT_TRUE(Json::parse(RunKeva({"info", "--json", program_}).out)["digest"].is_null());
    EXPECT_TRUE(Json::parse(RunKeva({"test", "--json", program_}).out)["digest"].is_null());
}

TEST_F(BuiltProgram, APayloadThatDoesNotFitIsReportedWithoutReadingOutside) {
    ASSERT_EQ(Build().status, 0);
    const Bytes program = ReadFileBytes(program_);
    struct Case {
        std::string name;
        Bytes bytes;
        std::string message;
    };
    // Cut the data file short: the sizes now reach past the trailer.
    Bytes cut(program.begin(), program.end() - 4 - 100);
    cut.insert(cut.end(), program.end() - 4, program.end());
    // A trailer that points far past the end of the file.
    Bytes far = program;
    // Setting both bytes of q to 0xFF makes q 65535, so the offset is at least 655350, far beyond
    // this program's end.
    far[far.size() - 4] = 0xFF;
    far[far.size() - 3] = 0xFF;
    const std::vector<Case> cases = {
        {"cut", cut, "the data file (777 bytes from"},
        {"far", far, "lies outside the program in front of the trailer"},
        {"tiny", Bytes{1, 2, 3, 222}, "lies outside the program"},
    };
    for (const Case& c : cases) {
        const std::string path = WriteFile(dir_.Path(), c.name, c.bytes);
        const KevaResult info = RunKeva({"info", path});
        EXPECT_EQ(info.status, 1) << c.name;
        EXPECT_NE(info.err.find(c.message), std::string::npos) << c.name << ": " << info.err;
        EXPECT_EQ(RunKeva({"info", "--json", path}).status, 1) << c.name;
    }
    // Without the data file's last bytes the archive is still whole and listable.
    EXPECT_EQ(RunKeva({"list", WriteFile(dir_.Path(), "cut2", cut)}).status, 0);
}

TEST_F(BuiltProgram, RefusesWhatThePreSetupCouldNotRead) {
    struct Case {
        std::string name;
        // Each of the three byte fields is left empty when that input should keep its good
        // content.
        std::string texts;  // replaces the texts file when not empty
        Bytes stub;         // replaces the stub when not empty
        Bytes archive;      // replaces the archive when not empty
        std::string message;
    };
    const std::string good =
        "cancel=C\nwelcome=W\nno16bit=N\nexpandfailed=E\npreparing=P\n"
        "startfailed=S\ncaption=T\n";
    // "role missing" drops the first line, "cancel=C". "too long" gives 256 bytes where 255 fit.
    // "size given" sets a role that build fills in itself.
    const std::vector<Case> cases = {
        {"too large",
         "",
         [] {
             Bytes large = PresetupStub();
             // One byte above kMaxConfigOffset, which is the 655606 the expected message names.
             large.resize(kMaxConfigOffset + 1);
             return large;
         }(),
         {},
         "presetup: 655606 bytes; the trailer can locate a payload only behind a program of at "
         "most 655605 bytes"},
        {"no ANSI form", good + "unused = 漢字\n", {}, {}, "has no Windows-1252 (ANSI) form"},
        {"unknown role", good + "title = x\n", {}, {}, "texts.txt:8: unknown role \"title\""},
        {"size given", good + "archivesize = 5\n", {}, {}, "is filled in by keva build"},
        {"role missing",
         good.substr(good.find('\n') + 1),
         {},
         {},
         "the role \"cancel\" is missing"},
        {"twice", good + "cancel=again\n", {}, {}, "\"cancel\" is given twice"},
        {"too long", good + "unused=" + std::string(256, 'x') + "\n", {}, {}, "at most 255 fit"},
        {"not an archive",
         "",
         {},
         BytesOf(std::string(64, 'a')),
         "not an archive the pre-setup can expand"},
    };
    for (const Case& c : cases) {
        if (!c.texts.empty()) WriteFile(dir_.Path(), "texts.txt", BytesOf(c.texts));
        if (!c.stub.empty()) WriteFile(dir_.Path(), "presetup", c.stub);
        if (!c.archive.empty()) WriteFile(dir_.Path(), "kiv.dat", c.archive);
        const KevaResult build = Build();
        EXPECT_EQ(build.status, 1) << c.name;
        EXPECT_NE(build.err.find(c.message), std::string::npos) << c.name << ": " << build.err;
        EXPECT_FALSE(fs::exists(program_)) << c.name;
        // SetUp writes all the good inputs again, so each case changes exactly one input. Since no
        // case creates program_, nothing needs removing.
        SetUp();  // the good inputs again
    }
}

TEST_F(BuiltProgram, TakesAnAnsiTextsFileAsItStands) {
    // "é" as the single Windows-1252 byte E9: not UTF-8, so taken as ANSI.
    WriteFile(dir_.Path(), "texts.txt",
              BytesOf("cancel=Annuler\nwelcome=Bienvenue \xE9t\xE9\nno16bit=N\nexpandfailed=E\n"
                      "preparing=P\nstartfailed=S\ncaption=T\n"));
    // A texts file that is not valid UTF-8 is read byte for byte as Windows-1252.
    ASSERT_EQ(Build().status, 0);
    const KevaResult info = RunKeva({"info", program_});
    // 13 is "Bienvenue" (9), a blank and "été" (3): one byte per character in the program.
    EXPECT_NE(info.out.find("   2 welcome       13 \"Bienvenue été\""), std::string::npos)
        << info.out;
}

}  // namespace

namespace {

// keva split gives the pieces that keva build took, and a build from split
// pieces gives the program back: both ways round.
TEST_F(BuiltProgram, SplitGivesBackWhatBuildTookAndBuildWhatSplitGave) {
    ASSERT_EQ(Build().status, 0);
    const fs::path parts = dir_.Path() / "parts";
    const KevaResult split = RunKeva({"split", program_, "-d", parts.string()});
    ASSERT_EQ(split.status, 0) << split.err;
    // split prints the four pieces it writes, one path per line, in this order: stub, texts,
    // archive, data.
    EXPECT_EQ(
        Lines(split.out),
        (std::vector<std::string>{(parts / "presetup").string(), (parts / "texts.txt").string(),
                                  (parts / "kiv.dat").string(), (parts / "zdata1.dsk").string()}));
    EXPECT_EQ(ReadFileBytes(parts / "presetup"), stub_);
    EXPECT_NE(fs::status(parts / "presetup").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_EQ(ReadFileBytes(parts / "kiv.dat"), archive_);
    EXPECT_EQ(ReadFileBytes(parts / "zdata1.dsk"), Bytes(777, 0xDA));

    // Texts with every byte that needs care: quotes, backslashes, line ends,
    // tabs, other controls, Windows-1252 letters and its undefined bytes.
    ConfigTexts texts;
    // Indexes 0 to 7 are roles 1 to 8. texts[3] is the "unused" role, left empty. texts[7] holds
    // 255 bytes, the most a text can take. texts[5] and texts[6] look like a comment and a role
    // assignment, so split has to write them in a form that build reads back unchanged.
    texts[0] = "\"quoted\" and \\back\\";
    texts[1] = "line\r\nbreak\tand\x01\x7F";
    texts[2] = "caf\xE9 \x80 \x81\x8D\x8F\x90\x9D";
    texts[3] = "";
    texts[4] = "  blanks kept  ";
    texts[5] = "# not a comment";
    texts[6] = "x = y";
    texts[7] = std::string(255, 'W');
    // The payload is built directly, with a 10-byte data file, bypassing the texts file's parser.
    // The round trip then has to come through split's own texts file.
    const Bytes odd = AppendPayload(stub_, texts, archive_, Bytes(10, 1));
    const std::string oddPath = WriteFile(dir_.Path(), "odd.exe", odd);
    const fs::path oddParts = dir_.Path() / "odd";
    // From standard input too.
    const KevaResult oddSplit =
        RunKeva(KevaRun{{"split", "-", "-d", oddParts.string()}, {}, {}, oddPath});
    ASSERT_EQ(oddSplit.status, 0) << oddSplit.err;
    const std::string rebuilt = (dir_.Path() / "rebuilt.exe").string();
    const KevaResult build =
        RunKeva({"build", "--stub", (oddParts / "presetup").string(), "--texts",
                 (oddParts / "texts.txt").string(), "--archive", (oddParts / "kiv.dat").string(),
                 "--data", (oddParts / "zdata1.dsk").string(), "-o", rebuilt});
    ASSERT_EQ(build.status, 0) << build.err;
    // Byte-for-byte equality proves that split wrote each odd text in a form that build turns back
    // into the same bytes.
    EXPECT_EQ(ReadFileBytes(rebuilt), odd);

    // Existing pieces are kept unless --overwrite is given.
    KevaResult again = RunKeva({"split", oddPath, "-d", oddParts.string()});
    EXPECT_EQ(again.status, 1);
    // The first refusal names presetup, the first piece split writes.
    EXPECT_EQ(Lines(again.err)[0],
              "keva: " + (oddParts / "presetup").string() + ": exists (--overwrite replaces it)");
    again = RunKeva({"split", oddPath, "-d", oddParts.string(), "--overwrite"});
    EXPECT_EQ(again.status, 0) << again.err;
}

TEST_F(BuiltProgram, SplitSaysWhenABuildWouldNotGiveTheProgramBack) {
    ASSERT_EQ(Build().status, 0);
    Bytes program = ReadFileBytes(program_);
    // Bytes that no build writes, between the data file and the digest block.
    program.insert(program.end() - kTrailerSize - kDigestBlockSize, {7, 7, 7});
    const std::string padded = WriteFile(dir_.Path(), "padded.exe", program);
    const KevaResult split = RunKeva({"split", padded, "-d", (dir_.Path() / "p").string()});
    EXPECT_EQ(split.status, 1);
    EXPECT_EQ(split.err, "keva: " + padded +
                             ": keva build from these pieces gives a different program: 3 unused "
                             "bytes lie in front of its digest block\n");
    // split still writes the pieces and reports the difference with status 1.
    EXPECT_EQ(ReadFileBytes(dir_.Path() / "p" / "zdata1.dsk"), Bytes(777, 0xDA));

    const KevaResult bare = RunKeva({"split", archivePath_});
    EXPECT_EQ(bare.status, 1);
    // A bare archive has no payload to split.
    EXPECT_EQ(bare.err, "keva: " + archivePath_ + ": not a program carrying a payload\n");
}

}  // namespace

namespace {

// Names and texts in another code page: 850 (one byte), 932 (two bytes per
// character), 1250 for texts that 1252 cannot hold.
TEST(KevaCodePage, NamesReadInTheCodePageGiven) {
    const TempDir dir;
    // Both names are given as raw bytes. Each code page below reads them as different characters.
    const std::string archive =
        WriteFile(dir.Path(), "a.kva",
                  WriteArchive({Entry("CAF\x82.TXT", "cafe"),
                                Entry("\x83\x65\x83\x58\x83\x67.TXT", "test")}));
    struct Case {
        std::string codePage;
        std::string first, second;  // the names as listed
    };
    // An empty code page means the option is left out, so the default, 1252, applies.
    const std::vector<Case> cases = {
        {"", "CAF‚.TXT", "ƒeƒXƒg.TXT"},  // 1252, the default
        {"850", "CAFé.TXT", "âeâXâg.TXT"},
        {"932", "CAF\xEF\xBF\xBD.TXT", "テスト.TXT"},  // 0x82 alone is no character there
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"list", "--json", archive};
        if (!c.codePage.empty()) args.insert(args.end(), {"--codepage", c.codePage});
        const KevaResult list = RunKeva(args);
        ASSERT_EQ(list.status, 0) << list.err;
        const Json json = Json::parse(list.out);
        EXPECT_EQ(json["entries"][0]["name"], c.first) << c.codePage;
        EXPECT_EQ(json["entries"][1]["name"], c.second) << c.codePage;
    }
    // Names given on the command line are converted the same way.
    EXPECT_EQ(RunKeva({"print", "--codepage", "850", archive, "café.txt"}).out, "cafe");
    EXPECT_EQ(RunKeva({"print", "--codepage", "932", archive, "テスト.*"}).out, "test");
    // Extracted files get the names as listed, in UTF-8 on the host, below a
    // directory whose own UTF-8 name is shown as it is.
    for (const Case& c : cases) {
        // Each case extracts into its own directory, so names alike in two code pages cannot
        // collide. The directory's name is non-ASCII UTF-8.
        const fs::path out = dir.Path() / ("ünpacked" + c.codePage);
        std::vector<std::string> args = {"extract", "-v", archive, "-d", out.string()};
        if (!c.codePage.empty()) args.insert(args.end(), {"--codepage", c.codePage});
        const KevaResult extract = RunKeva(args);
        ASSERT_EQ(extract.status, 0) << extract.err;
        // -v prints each path written, in archive order and in UTF-8, with the directory's own
        // name as given.
        EXPECT_EQ(extract.out, (out / c.first).string() + "\n" + (out / c.second).string() + "\n");
        EXPECT_EQ(ReadFileBytes(out / c.first), BytesOf("cafe")) << c.codePage;
        EXPECT_EQ(ReadFileBytes(out / c.second), BytesOf("test")) << c.codePage;
    }
    const KevaResult unknown = RunKeva({"list", "--codepage", "99999", archive});
    // An unknown code page ends with status 2, not the 1 that a failing archive gives.
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(Lines(unknown.err)[0], "keva: --codepage: the host knows no code page 99999");
}

TEST_F(BuiltProgram, TextsGoInAndComeOutInTheCodePageGiven) {
    WriteFile(dir_.Path(), "texts.txt",
              BytesOf("cancel=Anuluj\nwelcome=Zażółć gęślą jaźń\nno16bit=N\nexpandfailed=E\n"
                      "preparing=P\nstartfailed=S\ncaption=Instalator\n"));
    // Without --codepage these texts are refused, because the default 1252 cannot hold every
    // letter.
    const KevaResult refused = Build();
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("has no Windows-1252 (ANSI) form"), std::string::npos)
        << refused.err;
    const std::vector<std::string> args = {
        "build",     "--codepage", "1250",   "--stub",  stubPath_, "--texts", textsPath_,
        "--archive", archivePath_, "--data", dataPath_, "-o",      program_};
    const KevaResult build = RunKeva(args);
    ASSERT_EQ(build.status, 0) << build.err;
    // One byte per character in the program.
    const Json info = Json::parse(RunKeva({"info", "--json", "--codepage", "1250", program_}).out);
    EXPECT_EQ(info["configuration"]["texts"][1]["text"], "Zażółć gęślą jaźń");
    // The length is 17, one byte for each of the 17 characters under 1250.
    EXPECT_EQ(info["configuration"]["texts"][1]["length"], 17);
    const fs::path parts = dir_.Path() / "parts";
    // Splitting and rebuilding with the same code page must give the identical program, so the
    // texts survive both conversions.
    ASSERT_EQ(RunKeva({"split", "--codepage", "1250", program_, "-d", parts.string()}).status, 0);
    EXPECT_NE(ReadText(parts / "texts.txt").find("\"Zażółć gęślą jaźń\""), std::string::npos);
    const std::string rebuilt = (dir_.Path() / "rebuilt.exe").string();
    ASSERT_EQ(
        RunKeva({"build", "--codepage", "1250", "--stub", (parts / "presetup").string(), "--texts",
                 (parts / "texts.txt").string(), "--archive", (parts / "kiv.dat").string(),
                 "--data", (parts / "zdata1.dsk").string(), "-o", rebuilt})
            .status,
        0);
    EXPECT_EQ(ReadFileBytes(rebuilt), ReadFileBytes(program_));
}

}  // namespace

namespace {

// What a user reads, kept in tests/keva/golden: a change to it shows as a
// diff in review. KEVA_UPDATE_GOLDEN=1 writes the files anew from this run.
TEST(KevaGolden, OutputMatchesTheKeptFiles) {
    const TempDir dir;
    // The archive goes into the temporary directory, and every case names it by the relative name
    // "kiv.dat".
    WriteFile(dir.Path(), "kiv.dat", WriteRawArchive(SampleEntries()));
    struct Case {
        std::vector<std::string> args;
        std::string golden;
    };
    const std::vector<Case> cases = {
        {{"list", "kiv.dat"}, "list.txt"},        {{"list", "--json", "kiv.dat"}, "list.json"},
        {{"test", "kiv.dat"}, "test.txt"},        {{"test", "--json", "kiv.dat"}, "test.json"},
        {{"info", "kiv.dat"}, "info.txt"},        {{"info", "--json", "kiv.dat"}, "info.json"},
        {{"print", "kiv.dat", "x"}, "print.txt"},
    };
    const fs::path goldenDir = fs::path(KEVA_SOURCE_DIR) / "tests" / "keva" / "golden";
    // Only the variable's presence is checked, so any value turns on update mode. In that mode
    // each file is written and then read back, so the comparison always passes.
    const bool update = std::getenv("KEVA_UPDATE_GOLDEN") != nullptr;
    for (const Case& c : cases) {
        // The run happens in the temporary directory, so the relative "kiv.dat" resolves there and
        // the output does not depend on where that directory lies.
        const KevaResult run = RunKeva(KevaRun{c.args, dir.Path(), {}, {}});
        // Standard error and the exit status too: they are read as well.
        const std::string shown = run.out + "--- stderr\n" + run.err + "--- exit status " +
                                  std::to_string(run.status) + "\n";
        const fs::path golden = goldenDir / c.golden;
        if (update) WriteFileBytes(golden, BytesOf(shown));
        EXPECT_EQ(shown, ReadText(golden)) << c.golden << " (KEVA_UPDATE_GOLDEN=1 renews it)";
    }
}

}  // namespace

}  // namespace keva
