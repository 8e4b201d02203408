// Installers as they reach users: signed after keva build (the certificate
// table then follows the payload), or cut short on the way. keva reads a
// signed one as it read it unsigned, refuses to build on a signed stub, and
// names a cut one truncated or damaged.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/payload_end.h"
#include "packer/payload_appender.h"
#include "presetup/stub_mark.h"
#include "tests/keva/keva_runner.h"
#include "tests/support/pe_file.h"
#include "tests/support/testdata.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

class InstallerOnItsWay : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir_.Path(), "texts.txt",
                  BytesOf("cancel=C\nwelcome=W\nno16bit=N\nexpandfailed=E\npreparing=P\n"
                          "startfailed=S\ncaption=T\n"));
        archive_ = WriteArchive({Entry("KIV_S32.EXE", "MZ setup", mcStored),
                                 Entry("SETUP.INI", std::string(3000, 'i'), mcLH5)});
        WriteFile(dir_.Path(), "kiv.dat", archive_);
        WriteFile(dir_.Path(), "zdata1.dsk", Bytes(777, 0xDA));
    }

    // keva build on this stub; the program's bytes, or none when refused.
    KevaResult Build(const Bytes& stub, const std::string& out) {
        const std::string stubPath = WriteFile(dir_.Path(), "presetup.exe", stub);
        return RunKeva({"build", "--stub", stubPath, "--texts", Path("texts.txt"), "--archive",
                        Path("kiv.dat"), "--data", Path("zdata1.dsk"), "-o", Path(out)});
    }

    std::string Path(const std::string& name) const { return (dir_.Path() / name).string(); }

    TempDir dir_;
    Bytes archive_;
};

// A Windows stub: PE headers, the stub's mark, no signature, the checksum a
// linker writes.
Bytes WindowsStub(const PeFile& pe) {
    Bytes stub = pe.Build();
    const std::string mark = StubMark();
    std::copy(mark.begin(), mark.end(), stub.begin() + 0x300);
    const auto checksumAt = static_cast<int32_t>(pe.OptionalHeader() + 64);
    PutLittleEndian(stub, static_cast<size_t>(checksumAt), PeChecksum(stub, checksumAt), 4);
    return stub;
}

TEST_F(InstallerOnItsWay, ASignedInstallerReadsAsItDidBeforeItWasSigned) {
    for (const bool plus : {false, true}) {
        SCOPED_TRACE(plus ? "PE32+" : "PE32");
        PeFile pe;
        pe.plus = plus;
        const Bytes stub = WindowsStub(pe);
        ASSERT_EQ(Build(stub, "setup.exe").status, 0);
        const Bytes unsignedProgram = ReadFileBytes(Path("setup.exe"));
        Bytes program = unsignedProgram;
        Sign(program, pe);
        ASSERT_NE(program.size() % 8, unsignedProgram.size() % 8);  // padded in front
        const std::string signedPath = WriteFile(dir_.Path(), "signed.exe", program);

        const KevaResult info = RunKeva({"info", signedPath});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find("Signature:        certificate table at " +
                                std::to_string(program.size() - 0x28) + " to " +
                                std::to_string(program.size()) + "; the payload ends at " +
                                std::to_string(unsignedProgram.size())),
                  std::string::npos)
            << info.out;
        EXPECT_NE(RunKeva({"info", "--json", signedPath}).out.find("\"certificateTable\": {"),
                  std::string::npos);
        const KevaResult list = RunKeva({"list", signedPath});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_NE(list.out.find("SETUP.INI"), std::string::npos);
        EXPECT_EQ(RunKeva({"test", signedPath}).status, 0);
        const KevaResult print = RunKeva({"print", signedPath, "KIV_S32.EXE"});
        EXPECT_EQ(print.out, "MZ setup") << print.err;
        const KevaResult extract = RunKeva({"extract", signedPath, "-d", Path("out")});
        EXPECT_EQ(extract.status, 0) << extract.err;
        EXPECT_EQ(ReadFileBytes(dir_.Path() / "out" / "SETUP.INI"),
                  BytesOf(std::string(3000, 'i')));
        fs::remove_all(dir_.Path() / "out");

        // Split gives the pieces of the unsigned installer, and says so.
        const KevaResult split = RunKeva({"split", signedPath, "-d", Path("parts"), "-f"});
        EXPECT_EQ(split.status, 0) << split.err;
        EXPECT_EQ(split.err, "keva: " + signedPath +
                                 ": its signature is not among the pieces: sign the program that "
                                 "keva build makes from them\n");
        EXPECT_EQ(ReadFileBytes(dir_.Path() / "parts" / "presetup"), stub);
        EXPECT_EQ(ReadFileBytes(dir_.Path() / "parts" / "kiv.dat"), archive_);
        ASSERT_EQ(Build(ReadFileBytes(dir_.Path() / "parts" / "presetup"), "rebuilt.exe").status,
                  0);
        EXPECT_EQ(ReadFileBytes(Path("rebuilt.exe")), unsignedProgram);
        fs::remove(Path("rebuilt.exe"));
        fs::remove(Path("setup.exe"));
    }
}

// Regression: a stub signed before keva build gave an installer whose
// signature no verifier accepts, as the signature was no longer at the end.
TEST_F(InstallerOnItsWay, BuildRefusesASignedStub) {
    const PeFile pe;
    Bytes stub = WindowsStub(pe);
    Sign(stub, pe);
    const KevaResult build = Build(stub, "setup.exe");
    EXPECT_EQ(build.status, 1);
    EXPECT_NE(build.err.find("presetup.exe: is signed (it carries a certificate table); build "
                             "from the unsigned presetup and sign the finished installer instead"),
              std::string::npos)
        << build.err;
    EXPECT_FALSE(fs::exists(Path("setup.exe")));
}

// Regression: a cut download read as "its last byte is not 222", which did
// not say that the file was incomplete.
TEST_F(InstallerOnItsWay, ACutOrDamagedInstallerIsNamedSo) {
    const Bytes stub = PresetupStub();
    ASSERT_EQ(Build(stub, "setup.exe").status, 0);
    const Bytes program = ReadFileBytes(Path("setup.exe"));
    const size_t end = program.size();
    const size_t dataStart = end - kTrailerSize - kDigestBlockSize - 777;
    const size_t archiveStart = dataStart - archive_.size();
    // The payload cut at `at`, and then, when given, the trailer put back:
    // the trailer then describes more than the file holds.
    const auto cut = [&](size_t at, bool trailerBack) {
        Bytes bytes(program.begin(), program.begin() + static_cast<ptrdiff_t>(at));
        if (trailerBack) bytes.insert(bytes.end(), program.end() - 4, program.end());
        return bytes;
    };
    struct Case {
        std::string what;
        Bytes file;
        std::string message;
    };
    const std::string noTrailer =
        "truncated or damaged: a pre-setup program without its payload's trailer (its last "
        "byte is not 222), or a presetup that keva build has not given a payload yet";
    const std::vector<Case> cases = {
        {"in the texts", cut(stub.size() + 5, false), noTrailer},
        {"in the archive", cut(archiveStart + 100, false), noTrailer},
        {"in the data file", cut(dataStart + 10, false), noTrailer},
        {"in the trailer", cut(end - 1, false), noTrailer},
        {"in the texts, trailer kept", cut(stub.size() + 5, true),
         "truncated: the configuration block runs past the end of the payload in text"},
        {"in the archive, trailer kept", cut(archiveStart + 100, true),
         "truncated: the archive (" + std::to_string(archive_.size()) + " bytes from " +
             std::to_string(archiveStart) + ") runs past the trailer"},
        {"in the data file, trailer kept", cut(dataStart + 10, true),
         "truncated: the data file (777 bytes from " + std::to_string(dataStart) +
             ") runs past the trailer"},
    };
    for (const Case& c : cases) {
        const std::string path = WriteFile(dir_.Path(), "cut.exe", c.file);
        // Without its data file's end the archive still lists; info names the cut.
        const bool archiveWhole = c.what == "in the data file, trailer kept";
        for (const std::string command : {"info", "list", "test"}) {
            const KevaResult run = RunKeva({command, path});
            if (archiveWhole && command != "info") {
                EXPECT_EQ(run.status, 0) << c.what << ", " << command << ": " << run.err;
                continue;
            }
            EXPECT_EQ(run.status, 1) << c.what << ", " << command;
            EXPECT_NE(run.err.find(c.message), std::string::npos)
                << c.what << ", " << command << ": " << run.err;
        }
    }
}

}  // namespace

}  // namespace keva
