// keva extract refuses names that would write outside its directory and goes
// on with the other entries.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text_codec.h"
#include "tests/keva/keva_runner.h"
#include "tests/support/testdata.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

// Each case puts one unsafe name between two safe entries, so a run must refuse that name with
// exit 1, give its reason and point at --allow-unsafe-paths in stderr, and still write the entries
// before and after it.
TEST(KevaExtractSafety, RefusesNamesThatLeaveTheDirectory) {
    struct Case {
        std::string name;
        std::string reason;
    };
    // The same climb is listed with backslashes and with slashes, so both act as separators here;
    // the bare "..", a leading separator, a drive prefix and the empty name each get their own
    // reason.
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
        // Output goes two levels below the temporary directory, so a name that climbs one or two
        // levels would land at a/x.txt or at x.txt, and both are checked below.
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
        // The absolute names lead to the filesystem root, outside any temporary directory, so this
        // check can only hold if nothing was written there.
        EXPECT_FALSE(fs::exists("/abs-keva-test.txt"));
    }
}

// Fault: under --codepage 037 (also 500, 1047 and UTF-7) the names were
// checked in their stored bytes, where "/" and ".." do not show; converted,
// they wrote outside the directory, absolute paths included, with exit 0.
TEST(KevaExtractSafety, CodePageNamesWereCheckedBeforeTheirConversion) {
    // Gives the bytes a code page stores for a UTF-8 name. A code page of digits only gets "CP" in
    // front, so "037" is passed as "CP037", while "UTF-7" is passed as it is. A failed or partial
    // conversion fails the test and gives an empty string.
    const auto encoded = [](const std::string& utf8, const std::string& codePage) {
        const bool number = codePage.find_first_not_of("0123456789") == std::string::npos;
        const auto converted = ConvertText(utf8, "UTF-8", number ? "CP" + codePage : codePage);
        EXPECT_TRUE(converted && converted->failedAt == std::string::npos) << codePage;
        return converted ? converted->text : std::string();
    };
    struct Case {
        std::string codePage;
        std::string stored;
        std::string reason;        // "" when the entry is written below the directory
        std::string written = "";  // then: where, below it
    };
    // The names are stored in their encoded bytes, so keva can only see a climb, a root or a drive
    // after converting them; the UTF-7 names are given as the stored text itself.
    const std::vector<Case> cases = {
        {"037", encoded("../x.txt", "037"), "climbs out of the directory"},
        {"037", encoded("sub/../../x.txt", "037"), "climbs out of the directory"},
        {"037", encoded("/abs-keva-cp.txt", "037"), "is an absolute path"},
        {"037", encoded("C:x.txt", "037"), "begins with a drive"},
        {"500", encoded("..\\x.txt", "500"), "climbs out of the directory"},
        {"1047", encoded("../x.txt", "1047"), "climbs out of the directory"},
        {"1047", encoded("/abs-keva-cp.txt", "1047"), "is an absolute path"},
        {"UTF-7", "..+AC8-x.txt", "climbs out of the directory"},
        {"UTF-7", "+AC8-abs-keva-cp.txt", "is an absolute path"},
        {"UTF-7", "+AC4ALgBc-x.txt", "climbs out of the directory"},
        {"UTF-7", "a+AAA-b", "holds a NUL byte"},
        // The separators the conversion gives lead into directories below.
        {"037", encoded("SUB/OK.TXT", "037"), "", "SUB/OK.TXT"},
        {"UTF-7", "SUB+AFw-OK.TXT", "", "SUB/OK.TXT"},
    };
    for (const Case& c : cases) {
        const std::string label = c.codePage + " " + c.stored;
        const TempDir dir;
        const fs::path out = dir.Path() / "a" / "out";
        const std::string archive = WriteFile(
            dir.Path(), "evil.kva",
            WriteArchive({Entry(encoded("FIRST.TXT", c.codePage), "1"), Entry(c.stored, "evil")}));
        const KevaResult extract =
            RunKeva({"extract", archive, "-d", out.string(), "--codepage", c.codePage});
        // An empty reason marks a name that must be extracted with exit 0 to `written` below the
        // output directory; any other reason must give exit 1 and that reason in stderr.
        if (c.reason.empty()) {
            EXPECT_EQ(extract.status, 0) << label << ": " << extract.err;
            EXPECT_EQ(ReadFileBytes(out / c.written), BytesOf("evil")) << label;
        } else {
            EXPECT_EQ(extract.status, 1) << label;
            EXPECT_NE(extract.err.find(": refused: the name " + c.reason), std::string::npos)
                << label << ": " << extract.err;
        }
        // Whatever the outcome, the first entry comes out, and nothing lands one or two levels
        // above the output directory or at the root.
        EXPECT_TRUE(fs::exists(out / "FIRST.TXT")) << label;
        EXPECT_FALSE(fs::exists(dir.Path() / "a" / "x.txt")) << label;
        EXPECT_FALSE(fs::exists(dir.Path() / "x.txt")) << label;
        EXPECT_FALSE(fs::exists("/abs-keva-cp.txt")) << label;
    }
}

// Fault: --lowercase changed the stored bytes, where under EBCDIC an ASCII
// letter's change turns NBSP (0x41) into "/" (0x61): an absolute name. Only
// the ASCII letters of the converted name change now.
TEST(KevaExtractSafety, LowercaseMadeSeparatorsOfEbcdicBytes) {
    const TempDir dir;
    const fs::path out = dir.Path() / "out";
    const std::string name = "abs-keva-lc";  // NBSP in front, in code page 037
    // The stored name is one 0x41 byte followed by the CP037 bytes of the name. The result of
    // ConvertText is used without a check.
    const std::string stored = "\x41" + ConvertText(name, "UTF-8", "CP037")->text;
    const std::string archive =
        WriteFile(dir.Path(), "nbsp.kva", WriteArchive({Entry(stored, "x")}));
    const KevaResult extract =
        RunKeva({"extract", archive, "-d", out.string(), "--codepage", "037", "--lowercase"});
    EXPECT_EQ(extract.status, 0) << extract.err;
    // The name is all lower case already, so --lowercase must leave the converted name as it is:
    // U+00A0 followed by the name, with no file at the root.
    EXPECT_EQ(ReadFileBytes(out / ("\u00A0" + name)), BytesOf("x"));
    EXPECT_FALSE(fs::exists("/" + name));
}

// With --allow-unsafe-paths, a name of the kind the first test refuses is followed. "..\\UP.TXT"
// under out lands in out's parent, the temporary directory, with exit 0.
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

// The first name hides ESC and a backslash climb: it is refused, and its stderr line shows ESC as
// \x1B and the backslashes as slashes. The second holds BEL and is extracted; -v on stdout and
// list both show it as \x07, and neither stream carries the raw control byte.
TEST(KevaExtractSafety, ANameThatHidesAControlSequenceIsShownEscaped) {
    const TempDir dir;
    const std::string archive =
        WriteFile(dir.Path(), "esc.kva",
                  WriteArchive({Entry("\x1B[2J\\..\\..\\x", "x"), Entry("ok\x07.txt", "y")}));
    const KevaResult extract =
        RunKeva({"extract", "-v", archive, "-d", (dir.Path() / "o").string()});
    EXPECT_EQ(extract.err.find('\x1B'), std::string::npos) << extract.err;
    EXPECT_NE(extract.err.find("\\x1B[2J/../../x: refused"), std::string::npos) << extract.err;
    EXPECT_EQ(extract.out.find('\x07'), std::string::npos);
    EXPECT_NE(extract.out.find("ok\\x07.txt"), std::string::npos) << extract.out;
    const KevaResult list = RunKeva({"list", archive});
    EXPECT_EQ(list.out.find('\x07'), std::string::npos);
    EXPECT_NE(list.out.find("ok\\x07.txt"), std::string::npos) << list.out;
}

}  // namespace

}  // namespace keva
