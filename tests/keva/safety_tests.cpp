// keva extract refuses names that would write outside its directory and goes
// on with the other entries.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/keva/keva_runner.h"
#include "tests/support/testdata.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

TEST(KevaExtractSafety, RefusesNamesThatLeaveTheDirectory) {
    struct Case {
        std::string name;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"..\\x.txt", "climbs out of the directory"},
        {"sub\\..\\..\\x.txt", "climbs out of the directory"},
        {"sub/../../x.txt", "climbs out of the directory"},
        {"..", "climbs out of the directory"},
        {"\\abs-keva-test.txt", "is an absolute path"},
        {"/abs-keva-test.txt", "is an absolute path"},
        {"C:\\x.txt", "begins with a drive"},
        {"", "is empty"},
    };
    for (const Case& c : cases) {
        const TempDir dir;
        const fs::path out = dir.Path() / "a" / "out";
        const std::string archive = WriteFile(
            dir.Path(), "evil.kva",
            WriteArchive({Entry("FIRST.TXT", "1"), Entry(c.name, "evil"), Entry("LAST.TXT", "2")}));
        const KevaResult extract = RunKeva({"extract", archive, "-d", out.string()});
        EXPECT_EQ(extract.status, 1) << c.name;
        EXPECT_NE(extract.err.find(": refused: the name " + c.reason), std::string::npos)
            << c.name << ": " << extract.err;
        EXPECT_NE(extract.err.find("--allow-unsafe-paths"), std::string::npos);
        // The entries around it come out; nothing lands outside the directory.
        EXPECT_TRUE(fs::exists(out / "FIRST.TXT")) << c.name;
        EXPECT_TRUE(fs::exists(out / "LAST.TXT")) << c.name;
        EXPECT_FALSE(fs::exists(dir.Path() / "a" / "x.txt")) << c.name;
        EXPECT_FALSE(fs::exists(dir.Path() / "x.txt")) << c.name;
        EXPECT_FALSE(fs::exists("/abs-keva-test.txt"));
    }
}

TEST(KevaExtractSafety, AllowUnsafePathsWritesWhereTheNameLeads) {
    const TempDir dir;
    const fs::path out = dir.Path() / "out";
    const std::string archive =
        WriteFile(dir.Path(), "up.kva", WriteArchive({Entry("..\\UP.TXT", "above")}));
    const KevaResult extract =
        RunKeva({"extract", archive, "-d", out.string(), "--allow-unsafe-paths"});
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(ReadFileBytes(dir.Path() / "UP.TXT"), BytesOf("above"));
}

TEST(KevaExtractSafety, ANameThatHidesAControlSequenceIsShownEscaped) {
    const TempDir dir;
    const std::string archive =
        WriteFile(dir.Path(), "esc.kva",
                  WriteArchive({Entry("\x1B[2J\\..\\..\\x", "x"), Entry("ok\x07.txt", "y")}));
    const KevaResult extract = RunKeva({"extract", archive, "-d", (dir.Path() / "o").string()});
    EXPECT_EQ(extract.err.find('\x1B'), std::string::npos) << extract.err;
    EXPECT_NE(extract.err.find("\\x1B[2J\\..\\..\\x: refused"), std::string::npos) << extract.err;
    EXPECT_EQ(extract.out.find('\x07'), std::string::npos);
    EXPECT_NE(extract.out.find("ok\\x07.txt"), std::string::npos) << extract.out;
    const KevaResult list = RunKeva({"list", archive});
    EXPECT_EQ(list.out.find('\x07'), std::string::npos);
    EXPECT_NE(list.out.find("ok\\x07.txt"), std::string::npos) << list.out;
}

}  // namespace

}  // namespace keva
