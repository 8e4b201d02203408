// The payload's digest block as keva build appends it and every reader finds
// it: what it covers, what it leaves to others, and the payloads without one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/payload_digest.h"
#include "packer/payload_appender.h"
#include "tests/support/pe_file.h"

namespace keva {
namespace {

const Bytes kStub(1000, 0x90);
const Bytes kArchive(3000, 0x41);
const Bytes kData(500, 0x44);

ConfigTexts Texts() {
    ConfigTexts texts;
    for (size_t i = 0; i < texts.size(); ++i) texts[i] = "text " + std::to_string(i + 1);
    return texts;
}

DigestCheck Check(const Bytes& program) {
    TMemoryStream file(program);
    return CheckPayloadDigest(file);
}

TEST(PayloadDigest, TheBlockLiesBetweenTheDataFileAndTheTrailer) {
    const Bytes with = AppendPayload(kStub, Texts(), kArchive, kData);
    const Bytes without = AppendPayload(kStub, Texts(), kArchive, kData, PayloadDigest::Omitted);
    // The classic payload, the block inserted in front of its trailer.
    ASSERT_EQ(with.size(), without.size() + kDigestBlockSize);
    EXPECT_TRUE(std::equal(without.begin(), without.end() - kTrailerSize, with.begin()));
    EXPECT_TRUE(std::equal(without.end() - kTrailerSize, without.end(), with.end() - kTrailerSize));
    // The digest of everything from the configuration block to the block.
    const size_t blockStart = with.size() - kTrailerSize - kDigestBlockSize;
    Sha256 sha;
    sha.Update(with.data() + kStub.size(), blockStart - kStub.size());
    const Sha256Digest expected = sha.Finish();
    const DigestCheck check = Check(with);
    EXPECT_EQ(check.state, DigestState::Matches);
    EXPECT_EQ(check.block.offset, static_cast<int32_t>(blockStart));
    EXPECT_EQ(check.block.digest, expected);
    EXPECT_EQ(check.configOffset, static_cast<int32_t>(kStub.size()));
    // Its own fields: version 1, its length, the magic.
    EXPECT_EQ(Bytes(with.begin() + blockStart + 32, with.begin() + blockStart + 44),
              (Bytes{1, 0, 44, 0, 'K', 'E', 'V', 'A', '-', 'S', 'H', 'A'}));
    EXPECT_EQ(Check(without).state, DigestState::Absent);
}

TEST(PayloadDigest, AnyChangedByteOfThePayloadDiffers) {
    const Bytes program = AppendPayload(kStub, Texts(), kArchive, kData);
    const size_t blockStart = program.size() - kTrailerSize - kDigestBlockSize;
    const struct {
        const char* what;
        size_t at;
        DigestState state;
    } cases[] = {
        {"the skipped byte", kStub.size(), DigestState::Differs},
        {"a text", kStub.size() + 3, DigestState::Differs},
        {"the archive", program.size() - 600 - kArchive.size() / 2, DigestState::Differs},
        {"the data file", blockStart - 1, DigestState::Differs},
        {"the digest", blockStart + 5, DigestState::Differs},
        // The program in front of the payload is not the payload's: a
        // signing tool rewrites its checksum and security entry.
        {"the program", 10, DigestState::Matches},
        // A block of a version this reader does not know is no block.
        {"the version", blockStart + 32, DigestState::Absent},
        {"the magic", blockStart + 40, DigestState::Absent},
    };
    for (const auto& c : cases) {
        Bytes damaged = program;
        damaged[c.at] ^= 0x01;
        EXPECT_EQ(Check(damaged).state, c.state) << c.what;
    }
    // A trailer that points behind the block: nothing it could match.
    Bytes moved = program;
    moved[program.size() - 4] = 0xFF;
    EXPECT_EQ(Check(moved).state, DigestState::Differs);
}

TEST(PayloadDigest, ASignedInstallerKeepsItsDigestInFrontOfTheTable) {
    const PeFile pe;
    Bytes program = AppendPayload(pe.Build(), Texts(), kArchive, kData);
    const size_t unsignedSize = program.size();
    Sign(program, pe);
    ASSERT_GT(program.size(), unsignedSize);
    EXPECT_EQ(Check(program).state, DigestState::Matches);
}

TEST(PayloadDigest, ProgramsWithoutATrailerHaveNoDigest) {
    for (const Bytes& file : {Bytes{}, Bytes{1, 2, 3}, Bytes(100, 0)})
        EXPECT_EQ(Check(file).state, DigestState::Absent) << file.size() << " bytes";
}

}  // namespace
}  // namespace keva
