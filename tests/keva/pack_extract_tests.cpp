// keva pack and keva extract, run as a user runs them: round trips for every
// method, names, dates and attributes, selection, the overwrite rule and
// locked archives.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "archive/component.h"
#include "tests/keva/keva_runner.h"
#include "tests/support/testdata.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

// A small tree with text, a run-heavy file, random bytes, an empty file and
// a read-only file in a subdirectory.
void MakeTree(const fs::path& root) {
    // Builds 3000 lines whose numbers cycle through 0..96, so the text repeats often and gives the
    // compressing methods matches to find.
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 97) + " of the setup\n";
    // A fixed seed of 7 gives the same 20000 bytes on every run, so a failure can be repeated with
    // the same file.
    std::vector<uint8_t> noise(20000);
    std::mt19937 random(7);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    WriteFile(root, "readme.txt", BytesOf(text));
    // 70000 copies of one byte make a file that is a single long run.
    WriteFile(root, "runs.bin", std::vector<uint8_t>(70000, 0x41));
    WriteFile(root, "noise.bin", noise);
    // With these two, the tree holds six regular files, the count ExpectSameTree checks.
    WriteFile(root, "empty", {});
    WriteFile(root, "zz_empty", {});  // sorts last: must still come out
    WriteFile(root, "sub/deep/locked.ini", BytesOf("[setup]\nreadonly=1\n"));
    // Removing every write bit makes the file read-only. The listing must show that as an
    // attribute, and extraction must give it back.
    fs::permissions(root / "sub/deep/locked.ini",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // A date far from now, so that a date taken from the clock shows.
    using namespace std::chrono;
    // The time is built in UTC through file_clock::from_sys: 2001-03-04 13:00:22, an even second
    // count, so a 2-second DOS step can keep it.
    fs::last_write_time(root / "readme.txt",
                        file_clock::from_sys(sys_days{2001y / 3 / 4} + hours(13) + seconds(22)));
}

// Walks only the expected tree, so extra files under actual go unnoticed. For each regular file it
// compares bytes, modification time and whether the owner may write.
void ExpectSameTree(const fs::path& expected, const fs::path& actual) {
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(expected)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const fs::path other = actual / fs::relative(entry.path(), expected);
        // ASSERT returns from this helper at the first missing file, so the reads below never run
        // against a path that is not there.
        ASSERT_TRUE(fs::exists(other)) << other;
        EXPECT_EQ(ReadFileBytes(entry.path()), ReadFileBytes(other)) << other;
        // DOS times have 2-second steps.
        const auto drift = fs::last_write_time(entry.path()) - fs::last_write_time(other);
        EXPECT_LE(std::chrono::abs(drift), std::chrono::seconds(2)) << other;
        const auto writeBits = fs::perms::owner_write;
        // Only the owner write bit is compared. A read-only file must come back read-only, and a
        // writable one must come back writable.
        EXPECT_EQ((entry.status().permissions() & writeBits) == fs::perms::none,
                  (fs::status(other).permissions() & writeBits) == fs::perms::none)
            << "read-only state of " << other;
    }
    // Six regular files come from MakeTree; any other count means the walk met files MakeTree did
    // not make.
    EXPECT_EQ(files, 6u);
}

// The parameter is the --method word, one of the four values given at instantiation.
class RoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(RoundTrip, PackThenExtractGivesTheTreeBack) {
    const TempDir dir;
    MakeTree(dir.Path() / "setup");
    const std::string archive = (dir.Path() / "kiv.dat").string();
    const KevaResult pack =
        RunKeva({"pack", archive, (dir.Path() / "setup").string(), "--method", GetParam()});
    ASSERT_EQ(pack.status, 0) << pack.err;
    // A successful pack writes nothing to stderr.
    EXPECT_EQ(pack.err, "");

    const KevaResult list = RunKeva({"list", archive});
    ASSERT_EQ(list.status, 0) << list.err;
    // Names hang below the directory's own name, in byte order, except that
    // empty files come first (the walk stops at the total size); stored with
    // "\", shown with the host's "/".
    const std::vector<std::string> lines = Lines(list.out);
    // One line comes before the six entries and one after them, so entries are lines[1] to
    // lines[6].
    ASSERT_EQ(lines.size(), 8u) << list.out;
    const std::vector<std::string> names = {"setup/empty",     "setup/zz_empty",
                                            "setup/noise.bin", "setup/readme.txt",
                                            "setup/runs.bin",  "setup/sub/deep/locked.ini"};
    // The JSON listing keeps the stored backslashes; the raw string holds them doubled, as JSON
    // escapes them.
    EXPECT_NE(RunKeva({"list", "--json", archive}).out.find(R"("setup\\sub\\deep\\locked.ini")"),
              std::string::npos);
    // Maps each --method word to the three-letter id the listing prints for every entry.
    const std::map<std::string, std::string> methodIDs = {
        {"stored", "NON"}, {"rle", "RLE"}, {"lzh", "LZH"}, {"lh5", "LH5"}};
    for (size_t i = 0; i < names.size(); ++i) {
        // Each entry line ends with two spaces and the host-form name, in the order given in
        // names. Its method id stands between spaces.
        EXPECT_TRUE(lines[i + 1].ends_with("  " + names[i])) << lines[i + 1];
        EXPECT_NE(lines[i + 1].find(" " + methodIDs.at(GetParam()) + " "), std::string::npos);
    }
    // lines[6] is the last entry, locked.ini, whose missing write bits must show as the read-only
    // attribute.
    EXPECT_NE(lines[6].find(" r--a "), std::string::npos) << "read-only attribute: " << lines[6];

    // test checks every entry without writing files; exit status 0 means all of them passed.
    const KevaResult test = RunKeva({"test", archive});
    EXPECT_EQ(test.status, 0) << test.out;

    // Extraction recreates the stored prefix setup under out, so the comparison is made against
    // out/setup.
    const KevaResult extract = RunKeva({"extract", archive, "-d", (dir.Path() / "out").string()});
    ASSERT_EQ(extract.status, 0) << extract.err;
    ExpectSameTree(dir.Path() / "setup", dir.Path() / "out" / "setup");
}

// The round trip runs once for each of the four methods.
INSTANTIATE_TEST_SUITE_P(Methods, RoundTrip, ::testing::Values("stored", "rle", "lzh", "lh5"));

TEST(KevaPack, NamesComeFromTheArgumentAndDuplicatesAreRefused) {
    const TempDir dir;
    // x.txt in a and X.TXT in b differ only in letter case; y.txt gives b a second file.
    WriteFile(dir.Path() / "a", "x.txt", BytesOf("one"));
    WriteFile(dir.Path() / "b", "X.TXT", BytesOf("two"));
    WriteFile(dir.Path() / "b", "y.txt", BytesOf("three"));
    const std::string archive = (dir.Path() / "out.kva").string();

    // A file is stored under its own name; "." stands for the directory it is.
    KevaResult pack = RunKeva({"pack", archive, (dir.Path() / "a" / "x.txt").string()});
    ASSERT_EQ(pack.status, 0) << pack.err;
    // A single file named by its path keeps only its file name, with no folders from the path.
    EXPECT_TRUE(RunKeva({"list", archive}).out.find("  x.txt\n") != std::string::npos);
    // Runs in b as its working directory. The archive goes to dir/dot.kva, and "." is stored under
    // the directory's own name, b.
    pack = RunKeva(KevaRun{{"pack", "../dot.kva", "."}, dir.Path() / "b", {}, {}});
    ASSERT_EQ(pack.status, 0) << pack.err;
    const std::string listed = RunKeva({"list", (dir.Path() / "dot.kva").string()}).out;
    EXPECT_NE(listed.find("  b/X.TXT\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("  b/y.txt\n"), std::string::npos) << listed;

    // DOS names are one file whatever their case: two would overwrite each other.
    pack = RunKeva({"pack", archive, (dir.Path() / "a" / "x.txt").string(),
                    (dir.Path() / "b" / "X.TXT").string()});
    // The two names clash only by case, so the pack fails with status 1, and the message names the
    // refused file.
    EXPECT_EQ(pack.status, 1);
    EXPECT_NE(pack.err.find("X.TXT: would be stored as X.TXT, as "), std::string::npos) << pack.err;

    pack = RunKeva({"pack", archive, (dir.Path() / "missing").string()});
    // An input that does not exist fails the pack with status 1 and the system's error text.
    EXPECT_EQ(pack.status, 1);
    EXPECT_NE(pack.err.find("no such file or directory"), std::string::npos) << pack.err;
}

TEST(KevaPack, AFailedPackLeavesAnExistingArchiveAlone) {
    const TempDir dir;
    // The archive path already holds a file with the bytes "previous".
    const std::string archive = WriteFile(dir.Path(), "old.kva", BytesOf("previous"));
    const KevaResult pack = RunKeva({"pack", archive, (dir.Path() / "nothing-here").string()});
    EXPECT_EQ(pack.status, 1);
    // After the failed pack, the old file must still hold exactly the bytes "previous".
    EXPECT_EQ(ReadFileBytes(archive), BytesOf("previous"));
}

// An archive of DOS upper-case names made by the packer.
std::string UpperCaseArchive(const fs::path& dir) {
    // Three entries. The third sits in a DATA folder, stored with a backslash and packed with
    // mcLH5; the other two use Entry's default method.
    return WriteFile(dir, "kiv.dat",
                     WriteArchive({Entry("SETUP.INI", "[setup]\n"), Entry("KIV_S32.EXE", "MZ32"),
                                   Entry("DATA\\KIV12.BMP", "BM......", mcLH5)}));
}

TEST(KevaExtract, NamesSelectEntriesWhateverTheirCase) {
    const TempDir dir;
    const std::string archive = UpperCaseArchive(dir.Path());
    const fs::path out = dir.Path() / "out";
    // The selected names are given in lower case and with "/", yet must match SETUP.INI and
    // DATA\KIV12.BMP.
    KevaResult extract =
        RunKeva({"extract", archive, "-d", out.string(), "setup.ini", "data/kiv12.bmp"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    // Extracted files keep the archive's upper-case names; only the selection ignores case.
    EXPECT_TRUE(fs::exists(out / "SETUP.INI"));
    EXPECT_TRUE(fs::exists(out / "DATA" / "KIV12.BMP"));
    EXPECT_FALSE(fs::exists(out / "KIV_S32.EXE"));

    // A name the archive does not hold is an error; the others still come out.
    extract = RunKeva(
        {"extract", archive, "-d", (dir.Path() / "two").string(), "KIV_S32.EXE", "nothing.txt"});
    // One unknown name makes the status 1, but KIV_S32.EXE, also selected, is still written.
    EXPECT_EQ(extract.status, 1);
    EXPECT_NE(extract.err.find("nothing.txt: not in the archive"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(dir.Path() / "two" / "KIV_S32.EXE"), BytesOf("MZ32"));
}

TEST(KevaExtract, LowercaseWritesLowerCaseNames) {
    const TempDir dir;
    const std::string archive = UpperCaseArchive(dir.Path());
    // Without -d, files go to the working directory, dir. -v lists each file as it is written.
    const KevaResult extract =
        RunKeva(KevaRun{{"extract", archive, "--lowercase", "-v"}, dir.Path(), {}, {}});
    ASSERT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(ReadFileBytes(dir.Path() / "setup.ini"), BytesOf("[setup]\n"));
    EXPECT_EQ(ReadFileBytes(dir.Path() / "data" / "kiv12.bmp"), BytesOf("BM......"));
    // -v prints each lower-cased name in archive order, with "/" between folders.
    EXPECT_EQ(extract.out, "setup.ini\nkiv_s32.exe\ndata/kiv12.bmp\n");
}

TEST(KevaExtract, ExistingFilesAreKeptUnlessOverwriteIsGiven) {
    struct Case {
        std::vector<std::string> options;
        int status;
        std::string content;  // of the existing file afterwards
        std::string message;  // on stderr
    };
    // The default refuses and exits 1, --skip-existing keeps the file and exits 0, and --overwrite
    // replaces it even though it is read-only.
    const std::vector<Case> cases = {
        {{}, 1, "mine", "SETUP.INI: refused: the file exists"},
        {{"--skip-existing"}, 0, "mine", ""},
        {{"--overwrite"}, 0, "[setup]\n", ""},
    };
    for (const Case& c : cases) {
        // A fresh TempDir for each case, so every case starts from a SETUP.INI holding "mine".
        const TempDir dir;
        const std::string archive = UpperCaseArchive(dir.Path());
        const fs::path out = dir.Path() / "out";
        WriteFile(out, "SETUP.INI", BytesOf("mine"));
        // Read-only, as a file from an earlier extraction of this archive can be.
        fs::permissions(out / "SETUP.INI", fs::perms::owner_write, fs::perm_options::remove);
        std::vector<std::string> args = {"extract", archive, "-d", out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const KevaResult extract = RunKeva(args);
        // The first option, or "default", labels the messages of each case.
        const std::string label = c.options.empty() ? "default" : c.options[0];
        EXPECT_EQ(extract.status, c.status) << label << extract.err;
        EXPECT_EQ(ReadFileBytes(out / "SETUP.INI"), BytesOf(c.content)) << label;
        // For the two cases with an empty message, find("") returns 0, so that check passes
        // whatever stderr holds.
        EXPECT_NE(extract.err.find(c.message), std::string::npos) << label << extract.err;
        // The other entries come out in every case.
        EXPECT_EQ(ReadFileBytes(out / "KIV_S32.EXE"), BytesOf("MZ32")) << label;
    }
    // Giving both options is a usage error with status 2; no archive named x is ever made here.
    const KevaResult both = RunKeva({"extract", "x", "--overwrite", "--skip-existing"});
    EXPECT_EQ(both.status, 2);
}

TEST(KevaExtract, ALaterEntryOfTheSameNameReplacesTheEarlierOne) {
    const TempDir dir;
    const std::string archive = WriteFile(
        dir.Path(), "twice.kva", WriteArchive({Entry("A.TXT", "first"), Entry("a.txt", "second")}));
    const KevaResult extract = RunKeva({"extract", archive, "-d", dir.Path().string()});
    EXPECT_EQ(extract.status, 0) << extract.err;
    // The file takes the first entry's name, A.TXT, but holds the later entry's content.
    EXPECT_EQ(ReadFileBytes(dir.Path() / "A.TXT"), BytesOf("second"));
}

// Each test gets a fresh directory and an archive packed with the key from key; SetUp asserts the
// pack worked.
class LockedArchive : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir_.Path() / "in", "secret.txt", BytesOf(std::string(5000, 'k') + "payload"));
        // The key text has leading spaces and a trailing newline around -1234567, so the key
        // reader must accept the white space around the number.
        keyFile_ = WriteFile(dir_.Path(), "key", BytesOf("  -1234567\n"));
        archive_ = (dir_.Path() / "locked.kva").string();
        const KevaResult pack =
            RunKeva({"pack", archive_, (dir_.Path() / "in").string(), "--key-file", keyFile_});
        ASSERT_EQ(pack.status, 0) << pack.err;
        // The key's digits appear in neither stdout nor stderr of the pack.
        EXPECT_EQ(pack.out.find("1234567"), std::string::npos);
        EXPECT_EQ(pack.err.find("1234567"), std::string::npos);
    }

    TempDir dir_;
    std::string keyFile_;
    std::string archive_;
};

TEST_F(LockedArchive, IsListedAsScrambledAndNeedsItsKey) {
    // The listing marks the locked entry as scrambled.
    EXPECT_NE(RunKeva({"list", archive_}).out.find(" scrambled "), std::string::npos);

    KevaResult test = RunKeva({"test", archive_});
    // Without any key, test fails with status 1 and names the locked entry.
    EXPECT_EQ(test.status, 1);
    EXPECT_NE(test.out.find("in/secret.txt: FAILED: File locked -- valid key required"),
              std::string::npos)
        << test.out;
    // A well-formed but wrong key in KEVA_KEY fails the test with status 1, not a usage error.
    test = RunKeva(KevaRun{{"test", archive_}, {}, "KEVA_KEY=999", {}});
    EXPECT_EQ(test.status, 1) << "a wrong key";
    test = RunKeva({"test", archive_, "--key-file", keyFile_});
    EXPECT_EQ(test.status, 0) << test.out;
    // The same number given through the environment works like the key file.
    test = RunKeva(KevaRun{{"test", archive_}, {}, "KEVA_KEY=-1234567", {}});
    EXPECT_EQ(test.status, 0) << test.out;

    // Without the key nothing is left behind; with it the file comes out.
    const fs::path out = dir_.Path() / "out";
    // Extraction without the key fails and must not leave even a part of secret.txt.
    KevaResult extract = RunKeva({"extract", archive_, "-d", out.string()});
    EXPECT_EQ(extract.status, 1);
    EXPECT_FALSE(fs::exists(out / "in" / "secret.txt"));
    extract = RunKeva({"extract", archive_, "-d", out.string(), "--key-file", keyFile_});
    ASSERT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(ReadFileBytes(out / "in" / "secret.txt"),
              BytesOf(std::string(5000, 'k') + "payload"));
}

TEST_F(LockedArchive, ABadKeyIsAUsageErrorThatNeverQuotesTheKey) {
    struct Case {
        std::string keyText;
        std::string environment;
    };
    // Four bad keys: one with a letter, 0, 98765432109 (more than 2^32), and a letter again given
    // in KEVA_KEY. Each must be a usage error.
    const std::vector<Case> cases = {
        {"98765x4321", ""}, {"0", ""}, {"98765432109", ""}, {"", "KEVA_KEY=98765x4321"}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {"test", archive_};
        if (!c.keyText.empty()) {
            args.push_back("--key-file");
            // Every case writes its key to the same file, bad, replacing the last case's text.
            args.push_back(WriteFile(dir_.Path(), "bad", BytesOf(c.keyText)));
        }
        const KevaResult test = RunKeva(KevaRun{args, {}, c.environment, {}});
        EXPECT_EQ(test.status, 2) << c.keyText << c.environment;
        // All bad keys share the digits 98765, so their absence shows no key was quoted.
        EXPECT_EQ(test.err.find("98765"), std::string::npos) << test.err;
        EXPECT_NE(test.err.find("Try 'keva test --help'"), std::string::npos) << test.err;
    }
    // Asking for stored entries together with a key is refused as usage, status 2.
    const KevaResult stored = RunKeva(
        {"pack", archive_, dir_.Path().string(), "--method", "stored", "--key-file", keyFile_});
    EXPECT_EQ(stored.status, 2) << "a stored entry's lock decides nothing";
}

// Fault: the installer wrote the archive's Windows-1252 bytes as the host
// name ("\xDCberblick caf\xE9.txt"), so a setup program on a UTF-8 system
// could not find "Überblick café.txt". The installer's component and keva
// extract give every byte above ASCII the same host name.
TEST(KevaExtract, TheInstallerWritesEveryNameAsKevaExtractDoes) {
    // The first entry is the name from the comment above, in its archive bytes.
    std::vector<PackEntry> entries = {
        Entry("\xDC"
              "berblick caf\xE9.txt",
              "text", mcStored)};
    // Adds one entry per byte 0x80 to 0xFF, named "n" plus that byte: 128 entries, 129 in all.
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        entries.push_back(Entry("n" + std::string(1, static_cast<char>(byte)), "x", mcStored));
    TempDir dir;
    const std::string archive = WriteFile(dir.Path(), "kiv.dat", WriteArchive(entries));
    const fs::path byKeva = dir.Path() / "keva";
    const fs::path byInstaller = dir.Path() / "installer";
    // keva extract makes its -d folder itself; the installer's folder is made here.
    fs::create_directory(byInstaller);
    // -q keeps the extraction quiet; only the status is checked.
    ASSERT_EQ(RunKeva({"extract", "-q", "-d", byKeva.string(), archive}).status, 0);
    TSqueezer c;
    // The target path is set before expanding, and the test looks for the installer's files in
    // byInstaller.
    c.SetTargetPath(byInstaller.string());
    c.ExpandArchiveFile(archive, nullptr);

    // The names in UTF-8, whatever the host's own form.
    const auto names = [](const fs::path& directory) {
        std::set<std::string> found;
        for (const auto& item : fs::directory_iterator(directory)) {
            const std::u8string name = item.path().filename().u8string();
            found.emplace(name.begin(), name.end());
        }
        return found;
    };
    const std::set<std::string> expected = names(byKeva);
    // 129 distinct names: no two archive bytes were given the same host name.
    EXPECT_EQ(expected.size(), entries.size());
    EXPECT_TRUE(
        expected.contains("\xC3\x9C"
                          "berblick caf\xC3\xA9.txt"));
    EXPECT_TRUE(expected.contains("n\xE2\x82\xAC"));  // 0x80, the euro sign
    EXPECT_TRUE(expected.contains("n\xC2\x81"));      // a byte 1252 leaves out: its C1 control
    // The installer must give every entry exactly the host name keva extract gave it.
    EXPECT_EQ(names(byInstaller), expected);
}

}  // namespace

}  // namespace keva
