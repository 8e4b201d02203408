// DOS file services on real files in a temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/dos_files.h"
#include "platform/exceptions.h"
#include "platform/output_directory.h"
#include "platform/stream.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/testdata.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

// A directory with files of several kinds:
//   .hidden  A.TXT  b.txt  kiv.dat (5 bytes)  readme  sub/  sub/deep/  .hiddendir/
class DosTree : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {".hidden", "A.TXT", "b.txt", "readme"}) Touch(name);
        WriteFileBytes(dir_.Path() / "kiv.dat", {1, 2, 3, 4, 5});
        fs::create_directories(dir_.Path() / "sub" / "deep");
        fs::create_directory(dir_.Path() / ".hiddendir");
    }
    void Touch(const std::string& name) { WriteFileBytes(dir_.Path() / name, {}); }
    fs::path Host(const std::string& name) const { return dir_.Path() / name; }
    // The DOS spelling of an entry, with drive and backslashes.
    std::string Dos(const std::string& name) const { return DosOf(dir_.Path()) + "\\" + name; }

    TempDir dir_;
};

TEST_F(DosTree, HostPathMapsDrivesSeparatorsAndLetterCase) {
    const std::string root = dir_.Path().string();
    struct Case {
        std::string dos;
        std::string host;
    } cases[] = {
        {"C:", "/"},
        {"c:\\", "/"},
        {DosOf(dir_.Path()) + "\\sub\\deep", root + "/sub/deep"},
        {DosOf(dir_.Path()) + "/sub\\deep/", root + "/sub/deep/"},
        {DosOf(dir_.Path()) + "\\\\SUB\\\\DEEP", root + "/sub/deep"},
        // The whole path in capitals still finds every existing component.
        {UpperAscii(DosOf(dir_.Path())) + "\\KIV.DAT", root + "/kiv.dat"},
        // A missing last component keeps the letter case it was given.
        {DosOf(dir_.Path()) + "\\SUB\\New.Txt", root + "/sub/New.Txt"},
        // DOS ends a name at its NUL byte.
        {DosOf(dir_.Path()) + std::string("\\kiv.dat\0tail", 13), root + "/kiv.dat"},
    };
    for (const Case& c : cases) EXPECT_EQ(dos::HostPath(c.dos), c.host) << c.dos;
}

TEST_F(DosTree, ExactNameWinsOverOtherLetterCase) {
    Touch("Mixed");
    Touch("mixed");
    EXPECT_EQ(dos::HostPath(Dos("mixed")), Host("mixed").string());
    EXPECT_EQ(dos::HostPath(Dos("Mixed")), Host("Mixed").string());
    // Neither matches exactly: the first in byte order is taken, every time.
    EXPECT_EQ(dos::HostPath(Dos("MIXED")), Host("Mixed").string());
}

// Fault: a name missing as written was looked for in every letter case by
// reading its whole folder, twice per entry extracted, so extracting a folder
// took a time quadratic in its files. The folder is now read once into an
// index of its names, kept up to date by this process's own changes; what
// others change under it must still be seen, a name that is gone never
// given, and what stands at a name decided on the name itself.
TEST_F(DosTree, ExtractingWasQuadraticInTheFilesOfOneFolder) {
    const auto host = [&](const std::string& name) { return dos::HostPath(Dos(name)); };
    EXPECT_EQ(host("NEW.TXT"), Host("NEW.TXT").string());  // missing: the folder is read
    // Made here: known without a new reading.
    TFileStream(Dos("New.Txt"), FileMode::fmCreate);
    EXPECT_EQ(host("NEW.TXT"), Host("New.Txt").string());
    // Made, removed and renamed by others.
    WriteFileBytes(Host("Other.Txt"), {});
    EXPECT_EQ(host("OTHER.TXT"), Host("Other.Txt").string());
    fs::rename(Host("New.Txt"), Host("NEW.txt"));
    EXPECT_EQ(host("new.TXT"), Host("NEW.txt").string());
    fs::remove(Host("NEW.txt"));
    EXPECT_EQ(host("new.TXT"), Host("new.TXT").string());
    // The folder itself replaced by another (which may get its inode number).
    fs::remove_all(Host("sub"));
    fs::create_directory(Host("sub"));
    WriteFileBytes(Host("sub/Fresh"), {});
    EXPECT_EQ(host("sub\\FRESH"), Host("sub/Fresh").string());
    fs::remove_all(Host("sub"));
    fs::create_directory(Host("sub"));
    WriteFileBytes(Host("sub/FRESH"), {});
    EXPECT_EQ(host("sub\\fresh"), Host("sub/FRESH").string());

    // A link put where the index knew a file, or beside a name in another
    // letter case, is seen as a link and refused.
    TOutputDirectory out(dir_.Path().string());
    EXPECT_TRUE(out.Look({"B.TXT"}).exists);
    fs::remove(Host("b.txt"));
    fs::create_symlink("/etc/passwd", Host("b.txt"));
    EXPECT_THROW(out.Look({"B.TXT"}), EPathRefused);
    EXPECT_FALSE(out.Look({"linked"}).exists);
    fs::create_symlink("/etc/passwd", Host("LINKED"));
    EXPECT_THROW(out.Look({"linked"}), EPathRefused);

    // Many names made here: each found again in another letter case.
    fs::create_directory(Host("many"));
    for (int i = 0; i < 3000; ++i)
        TFileStream(Dos("many\\File" + std::to_string(i)), FileMode::fmCreate);
    for (int i = 0; i < 3000; i += 7)
        ASSERT_EQ(host("MANY\\FILE" + std::to_string(i)),
                  Host("many/File" + std::to_string(i)).string());
}

TEST_F(DosTree, ExistsAndDeleteIgnoreLetterCase) {
    EXPECT_TRUE(dos::FileExists(Dos("KIV.DAT")));
    EXPECT_TRUE(dos::FileExists(Dos("a.txt")));
    EXPECT_FALSE(dos::FileExists(Dos("sub")));  // a directory is not a file
    EXPECT_FALSE(dos::FileExists(Dos("missing.dat")));

    EXPECT_TRUE(dos::DeleteFile(Dos("Kiv.Dat")));
    EXPECT_FALSE(fs::exists(Host("kiv.dat")));
    EXPECT_FALSE(dos::DeleteFile(Dos("kiv.dat")));  // already gone
    EXPECT_FALSE(dos::DeleteFile(Dos("sub")));
    EXPECT_TRUE(fs::is_directory(Host("sub")));
}

TEST_F(DosTree, FindFirstFollowsDosSearchRules) {
    using namespace dos;
    struct Case {
        std::string pattern;
        uint16_t attributes;
        std::string expected;  // empty: nothing found
    } cases[] = {
        // Names in byte order: .hidden .hiddendir A.TXT b.txt kiv.dat readme sub
        {"*.*", 0, "A.TXT"},
        {"*", 0, "A.TXT"},
        {"*.*", faHidden, ".hidden"},
        {"*.*", faDirectory, "A.TXT"},
        {"r*.*", 0, "readme"},  // "*.*" also matches names without a dot
        {"*.TXT", 0, "A.TXT"},
        {"B.*", 0, "b.txt"},
        {"?.txt", 0, "A.TXT"},
        {"b?.txt", 0, "b.txt"},      // "?" may match nothing before a dot
        {"kiv.da??", 0, "kiv.dat"},  // ... or at the end of the name
        {"kiv.d?", 0, ""},
        {"s*", 0, ""},  // directories only when asked for
        {"s*", faDirectory, "sub"},
        {".h*", faDirectory, ""},  // hidden directory needs both
        {".h*", faDirectory | faHidden, ".hidden"},
        {".hidden", 0, ".hidden"},  // named in full: found whatever its name
        {".HIDDENDIR", faDirectory, ".hiddendir"},
        {"*.exe", faAnyFile, ""},
        {"SUB", 0, ""},
        {"SUB", faDirectory, "sub"},
        {"Kiv.Dat", 0, "kiv.dat"},
        {"", 0, ""},  // "dir\" names no entry
        {"missing\\*.*", faAnyFile, ""},
        {"sub\\*.*", faDirectory, "deep"},
        {"sub\\.", faDirectory, "."},
    };
    for (const Case& c : cases) {
        SearchRec found;
        const bool ok = FindFirst(Dos(c.pattern), c.attributes, found);
        EXPECT_EQ(ok, !c.expected.empty()) << c.pattern;
        if (ok) {
            EXPECT_EQ(found.name, c.expected) << c.pattern;
        }
    }
}

TEST_F(DosTree, FindFirstReportsSizeDateAndAttributes) {
    ASSERT_EQ(::chmod(Host("kiv.dat").c_str(), 0444), 0);
    dos::SearchRec found;
    ASSERT_TRUE(dos::FindFirst(Dos("KIV.*"), 0, found));
    EXPECT_EQ(found.name, "kiv.dat");
    EXPECT_EQ(found.size, 5);
    EXPECT_EQ(found.attributes, dos::faReadOnly);
    struct stat info {};
    ASSERT_EQ(::stat(Host("kiv.dat").c_str(), &info), 0);
    EXPECT_EQ(found.dateTime, dos::DosDateTimeFromUnix(info.st_mtime));

    ASSERT_TRUE(dos::FindFirst(Dos("sub"), dos::faDirectory, found));
    EXPECT_EQ(found.attributes, dos::faDirectory);
    EXPECT_EQ(found.size, 0);
}

TEST_F(DosTree, FindFirstWildcardsStayFastOnLongNames) {
    // A pattern of many stars against a long name that almost matches: the
    // match must not explode into backtracking.
    const std::string name(200, 'a');
    Touch(name);
    dos::SearchRec found;
    EXPECT_FALSE(dos::FindFirst(Dos(std::string(20, '*') + std::string(30, 'a') + "b"), 0, found));
    EXPECT_TRUE(dos::FindFirst(Dos(std::string(20, '*') + std::string(30, 'a')), 0, found));
    EXPECT_EQ(found.name, name);
}

TEST_F(DosTree, IsDirectoryByTheFirstFoundEntry) {
    struct Case {
        std::string path;
        bool expected;
    } cases[] = {
        {Dos("sub"), true},
        {Dos("sub\\"), true},  // one trailing backslash is dropped
        {Dos("SUB\\DEEP"), true},
        {Dos("sub/"), true},      // "/" separates like "\"
        {Dos("sub\\\\"), false},  // only one is dropped
        {Dos("kiv.dat"), false},
        {Dos("missing"), false},
        // A dot name hides from listings only: named in full it is found
        // (the temporary directory ~/.tmp).
        {Dos(".hiddendir"), true},
        {Dos(".hiddendir\\"), true},
        {Dos(".hidden"), false},
        {Dos("*.*"), false},      // first entry A.TXT is a file
        {Dos("sub\\*.*"), true},  // first entry deep is a directory
        {Dos("s?b"), true},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsDirectory(c.path), c.expected) << c.path;
}

TEST(IsDirectory, BareDriveLooksAtTheFirstEntryOfTheRoot) {
    // "C:" becomes "C:\*.*": the root counts as a directory only when its
    // first visible entry (in name order) is one.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("/")) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with('.')) names.push_back(name);
    }
    ASSERT_FALSE(names.empty());
    const std::string first = *std::min_element(names.begin(), names.end());
    const bool expected = fs::is_directory(fs::path("/") / first);
    EXPECT_EQ(IsDirectory("C:"), expected) << "first entry of / is " << first;
    EXPECT_EQ(IsDirectory("c:\\"), expected);
    EXPECT_EQ(IsDirectory("C:\\" + first), expected);
}

TEST_F(DosTree, AttributesReadOnlyClearsWriteBits) {
    const std::string file = Dos("B.TXT");
    EXPECT_EQ(dos::GetFileAttributes(file), 0);
    EXPECT_TRUE(dos::SetFileAttributes(file, dos::faReadOnly | dos::faArchive | dos::faHidden));
    EXPECT_EQ(fs::status(Host("b.txt")).permissions() &
                  (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
              fs::perms::none);
    EXPECT_EQ(dos::GetFileAttributes(file), dos::faReadOnly);  // the others have no host form

    EXPECT_TRUE(dos::SetFileAttributes(file, dos::faArchive));
    EXPECT_NE(fs::status(Host("b.txt")).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(dos::GetFileAttributes(file), 0);

    EXPECT_EQ(dos::GetFileAttributes(Dos("Sub")), dos::faDirectory);
    EXPECT_EQ(dos::GetFileAttributes(Dos(".hidden")), dos::faHidden);
    EXPECT_EQ(dos::GetFileAttributes(Dos("missing")), -1);
    EXPECT_FALSE(dos::SetFileAttributes(Dos("missing"), dos::faReadOnly));
}

TEST_F(DosTree, CreateDirAndChangeDir) {
    dos::CreateDir(Dos("SUB\\new"));
    EXPECT_TRUE(fs::is_directory(Host("sub/new")));

    for (const std::string& bad : {Dos("sub"), Dos("missing\\child")}) {
        try {
            dos::CreateDir(bad);
            ADD_FAILURE() << "no error for " << bad;
        } catch (const EInOutError& error) {
            EXPECT_NE(std::string(error.what()).find(bad), std::string::npos) << error.what();
        }
    }

    const fs::path before = fs::current_path();
    EXPECT_TRUE(dos::ChangeDir(Dos("SUB\\Deep")));
    EXPECT_EQ(fs::current_path(), fs::canonical(Host("sub/deep")));
    EXPECT_TRUE(dos::ChangeDir("C:\\"));
    EXPECT_EQ(fs::current_path(), fs::path("/"));
    EXPECT_FALSE(dos::ChangeDir(Dos("missing")));
    EXPECT_EQ(fs::current_path(), fs::path("/"));
    fs::current_path(before);
}

TEST(DiskFree, DrivesMapToTheHostAndStayInRange) {
    for (uint8_t drive : {0, 1, 3, 26}) {
        const int32_t free = dos::DiskFree(drive);
        EXPECT_GE(free, 0) << int(drive);
    }
    EXPECT_EQ(dos::DiskFree(27), -1);
    EXPECT_EQ(dos::DiskFree(255), -1);
}

TEST(DosDateTime, RoundTripsEveryValidValue) {
    const ScopedEnv tz("TZ", "UTC0");
    const uint32_t cases[] = {
        0x00210000,  // 1980-01-01 00:00:00, the first value
        0x28AE0000,  // 2000-05-14 00:00:00
        0x285D6B9C,  // 2000-02-29 13:28:56, a leap day
        0xFF9FBF7D,  // 2107-12-31 23:59:58, the last value
    };
    for (uint32_t value : cases)
        EXPECT_EQ(dos::DosDateTimeFromUnix(dos::UnixFromDosDateTime(value)), value) << value;
    EXPECT_EQ(dos::UnixFromDosDateTime(0x00210000), 315532800);
    // Times outside the packed range keep its nearest end.
    EXPECT_EQ(dos::DosDateTimeFromUnix(0), 0x00210000u);
    EXPECT_EQ(dos::DosDateTimeFromUnix(-1000000000000LL), 0x00210000u);
    EXPECT_EQ(dos::DosDateTimeFromUnix(7258118400LL), 0xFF9FBF7Du);  // 2200-01-01
    // Odd seconds are lost: DOS counts in steps of two.
    EXPECT_EQ(dos::DosDateTimeFromUnix(315532801), 0x00210000u);
}

TEST(DosDateTime, IsLocalTime) {
    const uint32_t noon = 0x28AE6000;  // 2000-05-14 12:00:00
    int64_t utc = 0;
    int64_t east = 0;
    {
        const ScopedEnv tz("TZ", "UTC0");
        utc = dos::UnixFromDosDateTime(noon);
    }
    {
        const ScopedEnv tz("TZ", "XST-3");  // three hours ahead of UTC
        east = dos::UnixFromDosDateTime(noon);
        EXPECT_EQ(dos::DosDateTimeFromUnix(utc), noon + (3u << 11));  // 15:00 there
    }
    EXPECT_EQ(utc - east, 3 * 3600);
    {
        // In May a zone with summer time is two hours ahead, not one.
        const ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        EXPECT_EQ(utc - dos::UnixFromDosDateTime(noon), 2 * 3600);
        EXPECT_EQ(dos::DosDateTimeFromUnix(utc), noon + (2u << 11));
    }
}

}  // namespace

}  // namespace keva
