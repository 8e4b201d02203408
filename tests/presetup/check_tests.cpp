// installer --check on the program file: a table of damage, each named, and
// the sound installers with and without a digest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/payload_digest.h"
#include "archive/walk.h"
#include "presetup/check.h"
#include "tests/presetup/presetup_fixture.h"

namespace keva {
namespace {

using presetup_test::BytesOf;
using presetup_test::Noise;
using presetup_test::RawProgram;
using presetup_test::TestStub;
using presetup_test::TestTexts;

// One entry for each of the three methods, stored, LH5 and LZH; setup.inf gets 20000 bytes of
// noise so its LH5 data is long enough to damage 200 bytes in.
Bytes CheckedArchive() {
    return WriteArchive({
        {.name = "kiv_s32.exe", .data = BytesOf("#!/bin/sh\necho 32\n"), .method = mcStored},
        {.name = "setup.inf", .data = Noise(20000, 3), .method = mcLH5},
        {.name = "kiv.txt", .data = BytesOf("read me\r\n"), .method = mcLZH},
    });
}

// Where each entry's stored data begins in the archive.
std::vector<int32_t> DataOffsets(const Bytes& archive) {
    // Walks the archive from memory; each dataOffset is counted from the start of the archive, not
    // of the program.
    TMemoryStream stream(archive);
    ArchiveWalker walker(stream, {}, 0);
    std::vector<int32_t> offsets;
    WalkEntry entry;
    while (walker.Next(entry)) offsets.push_back(entry.dataOffset);
    return offsets;
}

class CheckTest : public ::testing::Test {
protected:
    // The program with one byte changed at `at` (none when at is negative).
    CheckReport CheckWith(Bytes program, int64_t at) {
        // XOR with 0x10 flips one bit, so the byte at `at` always differs from the sound one.
        if (at >= 0) program[static_cast<size_t>(at)] ^= 0x10;
        WriteFileBytes(path, program);
        return CheckPayload(path.string());
    }

    // Members are initialised in declaration order: dir comes before path, and archive and data
    // come before the two programs built from them.
    TempDir dir;
    std::filesystem::path path = dir.Path() / "setup.exe";
    Bytes archive = CheckedArchive();
    Bytes data = Noise(3000, 9);
    Bytes withDigest = AppendPayload(TestStub(), TestTexts(), archive, data);
    Bytes withoutDigest =
        AppendPayload(TestStub(), TestTexts(), archive, data, PayloadDigest::Omitted);
};

TEST_F(CheckTest, SoundInstallersPass) {
    CheckReport report = CheckWith(withDigest, -1);
    // gtest streams problems[0] only when the expectation fails, so a sound report with no
    // problems is never indexed.
    EXPECT_TRUE(report.Sound()) << report.problems[0];
    EXPECT_EQ(report.summary, "SHA-256 digest matches, 3 entries expanded");
    report = CheckWith(withoutDigest, -1);
    EXPECT_TRUE(report.Sound()) << report.problems[0];
    EXPECT_EQ(report.summary, "no digest to check, 3 entries expanded");
}

// The offsets below point inside specific parts of the program, so one flipped bit damages exactly
// one part.
TEST_F(CheckTest, EachDamageIsNamed) {
    // The archive begins behind the stub, the skipped byte and the ten texts.
    ConfigTexts texts = TestTexts();
    // The size texts are replaced by the real sizes so that their lengths match the texts written
    // into the program.
    texts[8] = std::to_string(archive.size());
    texts[9] = std::to_string(data.size());
    int64_t embeddedStart = static_cast<int64_t>(TestStub().size()) + 1;
    // Each text takes its own length plus one byte.
    for (const std::string& text : texts) embeddedStart += 1 + static_cast<int64_t>(text.size());
    const std::vector<int32_t> entries = DataOffsets(archive);
    ASSERT_EQ(entries.size(), 3u);
    // Three bytes into the stored entry's data, 200 into the LH5 entry's, and ten into the data
    // file that follows the archive.
    const int64_t storedEntry = embeddedStart + entries[0] + 3;
    const int64_t lh5Entry = embeddedStart + entries[1] + 200;
    const int64_t dataFile = embeddedStart + static_cast<int64_t>(archive.size()) + 10;
    // One byte past the skipped byte, so the flip lands in the first text.
    const int64_t text = static_cast<int64_t>(TestStub().size()) + 2;
    // With a digest every damage gives the digest message; without one, only damage inside an
    // archive entry is caught, so a damaged data file passes unnoticed.
    const struct {
        const char* what;
        const Bytes& program;
        int64_t at;
        std::vector<std::string> problems;
    } cases[] = {
        {"data file", withDigest, dataFile, {kDigestDiffersText}},
        {"text", withDigest, text, {kDigestDiffersText}},
        {"stored entry",
         withDigest,
         storedEntry,
         {kDigestDiffersText, "entry 1 \"kiv_s32.exe\": its bytes do not match its checksum"}},
        // Without a digest the entries' own checksums still find their damage.
        {"stored entry, no digest",
         withoutDigest,
         storedEntry,
         {"entry 1 \"kiv_s32.exe\": its bytes do not match its checksum"}},
        {"data file, no digest", withoutDigest, dataFile, {}},
    };
    for (const auto& c : cases) {
        const CheckReport report = CheckWith(c.program, c.at);
        EXPECT_EQ(report.problems, c.problems) << c.what;
    }
    // A damaged LH5 entry: its decoder's error or its checksum, by its name.
    const CheckReport lh5 = CheckWith(withoutDigest, lh5Entry);
    ASSERT_EQ(lh5.problems.size(), 1u);
    EXPECT_TRUE(lh5.problems[0].starts_with("entry 2 \"setup.inf\": ")) << lh5.problems[0];
}

TEST_F(CheckTest, ACutOrMisdescribedPayloadIsNamed) {
    // Keeps the first `size` bytes and, when asked, puts the original trailer back behind them, so
    // the trailer still reads while the data falls short.
    const auto cut = [](const Bytes& program, size_t size, bool trailerBack) {
        Bytes bytes(program.begin(), program.begin() + static_cast<ptrdiff_t>(size));
        if (trailerBack) bytes.insert(bytes.end(), program.end() - kTrailerSize, program.end());
        return bytes;
    };
    const size_t size = withDigest.size();
    const struct {
        const char* what;
        Bytes program;
        std::string problem;
    } cases[] = {
        {"cut in the data file", cut(withDigest, size - 100, false), "incomplete or damaged"},
        {"cut in the trailer", cut(withDigest, size - 1, false), "incomplete or damaged"},
        {"cut in the data file, trailer kept", cut(withoutDigest, size - 200, true),
         "truncated: the data file runs past the end of the payload"},
        {"a size that is no number",
         RawProgram(
             TestStub(),
             [] {
                 ConfigTexts texts = TestTexts();
                 // "12a" starts with digits but is not wholly a number.
                 texts[8] = "12a";
                 return texts;
             }(),
             archive, data),
         "a size text of the configuration is damaged"},
    };
    for (const auto& c : cases) {
        const CheckReport report = CheckWith(c.program, -1);
        // ASSERT stops the case before problems[0] is indexed on a sound report.
        ASSERT_FALSE(report.Sound()) << c.what;
        // Only a substring is required, since the full message may carry more detail.
        EXPECT_NE(report.problems[0].find(c.problem), std::string::npos)
            << c.what << ": " << report.problems[0];
    }
}

}  // namespace
}  // namespace keva
