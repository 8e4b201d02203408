// "-" for standard input and output, keva print, and wildcards in entry
// names, run as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/keva/keva_runner.h"
#include "tests/support/testdata.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

// The fixture archive holds four entries with different methods, two of them under SUB\. Every
// test reads it as a file or, through FromInput, as standard input.
class Piped : public ::testing::Test {
protected:
    void SetUp() override {
        archive_ = WriteFile(dir_.Path(), "a.kva",
                             WriteArchive({Entry("A.TXT", "alpha\n"), Entry("SUB\\B.INI", "[b]\n"),
                                           Entry("SUB\\C.TXT", "gamma\n", mcLH5),
                                           Entry("D.BIN", "delta\n", mcRLE)}));
    }

    // The run with the archive as standard input.
    KevaResult FromInput(std::vector<std::string> args) {
        // archive_ is the path WriteFile returned; it goes into KevaRun's fourth member, and the
        // two members before it stay empty.
        return RunKeva(KevaRun{std::move(args), {}, {}, archive_});
    }

    TempDir dir_;
    std::string archive_;
};

TEST_F(Piped, StandardInputServesListTestInfoExtractAndPrint) {
    // Comparing with the run on the file itself shows that reading "-" changes neither list's nor
    // test's output.
    EXPECT_EQ(FromInput({"list", "-"}).out, RunKeva({"list", archive_}).out);
    EXPECT_EQ(FromInput({"test", "-"}).out, RunKeva({"test", archive_}).out);
    const KevaResult info = FromInput({"info", "--json", "-"});
    EXPECT_EQ(info.status, 0) << info.err;
    // Under --json, info names the input "-" rather than a path.
    EXPECT_NE(info.out.find("\"file\": \"-\""), std::string::npos) << info.out;
    const KevaResult extract = FromInput({"extract", "-", "-d", (dir_.Path() / "o").string()});
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(ReadFileBytes(dir_.Path() / "o" / "SUB" / "C.TXT"), BytesOf("gamma\n"));
    EXPECT_EQ(FromInput({"print", "-", "D.BIN"}).out, "delta\n");
}

TEST_F(Piped, PrintWritesTheNamedEntriesInArchiveOrder) {
    // Names match regardless of letter case and are printed in archive order, not in command-line
    // order: "d.bin" before "a.txt" still gives alpha, then delta.
    KevaResult print = RunKeva({"print", archive_, "d.bin", "a.txt"});
    EXPECT_EQ(print.status, 0) << print.err;
    EXPECT_EQ(print.out, "alpha\ndelta\n");
    // With no names, print writes every entry's content one after another.
    print = RunKeva({"print", archive_});
    EXPECT_EQ(print.out, "alpha\n[b]\ngamma\ndelta\n");
    // A missing name fails; the others are still printed.
    print = RunKeva({"print", archive_, "A.TXT", "NONE"});
    EXPECT_EQ(print.status, 1);
    EXPECT_EQ(print.out, "alpha\n");
    EXPECT_EQ(print.err, "keva: NONE: not in the archive\n");
}

TEST_F(Piped, PrintReportsADamagedEntryAfterWhatCameOut) {
    // The second entry's stored checksum is raised by one, so its bytes still expand and are
    // printed; the failure is reported in stderr afterwards, with exit 1.
    RawEntry good = MakeRawEntry(Entry("A.TXT", "alpha\n"), {});
    RawEntry wrong = MakeRawEntry(Entry("B.TXT", "beta\n"), {});
    wrong.header.Checksum += 1;
    const std::string bad = WriteFile(dir_.Path(), "bad.kva", WriteRawArchive({good, wrong}));
    const KevaResult print = RunKeva({"print", bad});
    EXPECT_EQ(print.status, 1);
    EXPECT_EQ(print.out, "alpha\nbeta\n");
    EXPECT_TRUE(print.err.starts_with("keva: B.TXT: ")) << print.err;
}

TEST_F(Piped, WildcardsSelectEntriesLetterCaseAndSeparatorAside) {
    struct Case {
        std::vector<std::string> patterns;
        std::string printed;  // the selected entries' contents, in archive order
    };
    // "?" stands for one character, so the lone "?" selects nothing, printing nothing with exit 1.
    // "s*c*" selects only SUB\C.TXT, the one name with a "c" after its "s".
    const std::vector<Case> cases = {
        {{"*.txt"}, "alpha\ngamma\n"},  // "*" crosses separators
        {{"sub/*"}, "[b]\ngamma\n"},
        {{"SUB\\?.INI"}, "[b]\n"},
        {{"?.bin", "a*"}, "alpha\ndelta\n"},
        {{"*"}, "alpha\n[b]\ngamma\ndelta\n"},
        {{"s*c*"}, "gamma\n"},
        {{"?"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"print", archive_};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        const KevaResult print = RunKeva(args);
        EXPECT_EQ(print.out, c.printed) << c.patterns[0];
        EXPECT_EQ(print.status, c.printed.empty() ? 1 : 0) << c.patterns[0];
    }
    const fs::path out = dir_.Path() / "o";
    // A pattern given to extract writes only the matching entry and keeps its SUB directory.
    const KevaResult extract = RunKeva({"extract", archive_, "-d", out.string(), "sub/*.TXT"});
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_TRUE(fs::exists(out / "SUB" / "C.TXT"));
    EXPECT_FALSE(fs::exists(out / "SUB" / "B.INI"));
    EXPECT_FALSE(fs::exists(out / "A.TXT"));
}

TEST_F(Piped, PackWritesTheArchiveToStandardOutput) {
    const fs::path tree = dir_.Path() / "tree";
    WriteFile(tree, "one.txt", BytesOf("one"));
    WriteFile(tree, "two/three.txt", BytesOf("three"));
    const std::string file = (dir_.Path() / "file.kva").string();
    ASSERT_EQ(RunKeva({"pack", file, tree.string()}).status, 0);
    // Packing to "-" must give exactly the bytes that packing to a file gives, and the summary,
    // with "-" as its name, moves to stderr.
    const KevaResult piped = RunKeva({"pack", "-", tree.string()});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(BytesOf(piped.out), ReadFileBytes(file));
    EXPECT_NE(piped.err.find("-: 2 files"), std::string::npos) << "the summary goes to stderr";
    // A terminal would only show garbage.
    const KevaResult terminal = RunKevaOnTerminal({"pack", "-", tree.string()});
    EXPECT_EQ(terminal.status, 2);
    EXPECT_NE(terminal.out.find("standard output is a terminal"), std::string::npos);
}

}  // namespace

}  // namespace keva
