// The command line: usage errors give status 2 and a one-line hint, every
// subcommand has --help, results go to stdout and the progress bar only to a
// terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/keva/keva_runner.h"
#include "tests/support/testdata.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

// Runs keva as a separate process through RunKeva and RunKevaOnTerminal and checks its exit
// status, standard output and standard error word for word. Usage errors must give status 2, an
// empty stdout and exactly two lines on stderr, the second pointing at the right help. File errors
// give status 1, except an unreadable key file, which gives 2. Every subcommand must answer
// --help, and the version keva prints must also head the man page and the changelog in the source
// tree. Archives are built in a TempDir with WriteArchive and Entry, and the progress bar is
// checked only through RunKevaOnTerminal, optionally at a given width.
TEST(KevaCommandLine, UsageErrorsExitWithTwoAndAOneLineHint) {
    // Each case lacks an argument, names an unknown word or option, or gives a value the parser
    // refuses, such as level 10 or a level given with lzh; all of them must end with status 2.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"list"},
        {"lst", "x"},
        {"-V"},
        {"help"},
        {"list", "--no-such-option", "a"},
        {"pack", "out.kva"},
        {"pack", "out.kva", "in", "--method", "zip"},
        {"pack", "out.kva", "in", "--level", "10"},
        {"pack", "out.kva", "in", "-m", "lzh", "-l", "9"},
        {"extract", "a.kva", "-d"},
        {"build", "--stub", "x"},
        {"test", "a.kva", "--key"},
    };
    for (const auto& args : cases) {
        const KevaResult run = RunKeva(args);
        std::string shown;
        // shown joins the arguments, each followed by a space, only to label failures; the empty
        // case shows as an empty string.
        for (const auto& arg : args) shown += arg + " ";
        EXPECT_EQ(run.status, 2) << shown << run.err;
        EXPECT_EQ(run.out, "") << shown;
        const std::vector<std::string> lines = Lines(run.err);
        // ASSERT rather than EXPECT because lines[1] is read below; a shorter stderr stops the
        // whole test here instead of indexing past the end.
        ASSERT_EQ(lines.size(), 2u) << shown << run.err;
        // The hint leads to the help of the subcommand in hand, when there is one.
        const std::set<std::string> subcommands = {"list", "pack", "extract", "build", "test"};
        // Only these five names are in the set, and they are the ones the cases start with; for
        // lst, -V, help, frobnicate and the empty line the hint names plain keva --help.
        const std::string help = !args.empty() && subcommands.contains(args[0])
                                     ? "keva " + args[0] + " --help"
                                     : "keva --help";
        EXPECT_EQ(lines[1], "Try '" + help + "' for more information.") << shown;
    }
}

TEST(KevaCommandLine, AWrongFirstWordSaysWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the first line of stderr
    };
    // Each message must be the whole first line of stderr. The empty argument list asks for a
    // subcommand and lists all eight, while a near miss such as lst suggests list.
    const std::vector<Case> cases = {
        {{"lst", "x"}, "keva: lst: unknown subcommand (did you mean list?)"},
        {{"-V"},
         "keva: -V: unknown option (keva itself knows --help and --version; the others "
         "belong to a subcommand and follow it)"},
        {{"help"},
         "keva: help: unknown subcommand (\"keva --help\" lists the subcommands, "
         "\"keva SUBCOMMAND --help\" shows the options of one)"},
        {{"frobnicate"},
         "keva: frobnicate: unknown subcommand (the subcommands are list, test, "
         "extract, print, info, pack, build, split)"},
        {{},
         "keva: a subcommand is required: list, test, extract, print, info, pack, build, split"},
        // The parser's own errors carry the prefix too.
        {{"list"}, "keva: FILE is required"},
        {{"pack", "out.kva", "in", "--method", "zip"},
         "keva: --method: zip not in {stored,rle,lzh,lh5}"},
        {{"pack", "out.kva", "in", "-m", "lzh", "-l", "9"},
         "keva: --level: only lh5 has levels; lzh has none"},
    };
    for (const Case& c : cases) {
        const KevaResult run = RunKeva(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        const std::vector<std::string> lines = Lines(run.err);
        ASSERT_FALSE(lines.empty()) << c.message;
        EXPECT_EQ(lines[0], c.message);
    }
}

TEST(KevaCommandLine, ShortFormsAndAliasesActAsTheLongOnes) {
    // Two entries give list, test and info something to show; A.TXT holds "new" so the extract
    // steps below can tell whether it replaced the older file.
    const TempDir dir;
    const std::string archive = WriteFile(
        dir.Path(), "a.kva", WriteArchive({Entry("A.TXT", "new"), Entry("B.TXT", "bee")}));
    // The one-letter forms l, t, i and x are compared with a run of the long form rather than with
    // a fixed text.
    EXPECT_EQ(RunKeva({"l", archive}).out, RunKeva({"list", archive}).out);
    EXPECT_EQ(RunKeva({"t", "-v", archive}).out,
              "A.TXT: OK\nB.TXT: OK\n2 entries tested, 0 failed\n");
    // A switch written "--NAME=" is the switch; it takes no word after it.
    EXPECT_EQ(RunKeva({"t", "--verbose=", archive}).out, RunKeva({"t", "-v", archive}).out);
    EXPECT_EQ(RunKeva({"i", archive}).out, RunKeva({"info", archive}).out);

    const fs::path out = dir.Path() / "out";
    // a.txt is written in lower case on purpose: with -L the entry A.TXT lands on this same name,
    // so -k and -f have an existing file to decide about, while b.txt is new and is written either
    // way.
    WriteFile(out, "a.txt", BytesOf("old"));
    // -k keeps the existing file, -f replaces it, -L writes lower case.
    KevaResult x = RunKeva({"x", archive, "-d", out.string(), "-L", "-k"});
    EXPECT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(ReadFileBytes(out / "a.txt"), BytesOf("old"));
    EXPECT_EQ(ReadFileBytes(out / "b.txt"), BytesOf("bee"));
    x = RunKeva({"x", archive, "-d", out.string(), "-L", "-f"});
    EXPECT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(ReadFileBytes(out / "a.txt"), BytesOf("new"));
    // -f and -k contradict each other, so giving both is a usage error with status 2.
    EXPECT_EQ(RunKeva({"x", archive, "-f", "-k"}).status, 2);
}

TEST(KevaCommandLine, HelpNamesValuesByWhatTheyAre) {
    for (const std::string sub :
         {"list", "test", "extract", "print", "info", "pack", "build", "split"}) {
        const KevaResult help = RunKeva({sub, "--help"});
        // No help may use the generic TEXT placeholder for a value; the checks below want names
        // such as DIR, FILE and ARCHIVE instead.
        EXPECT_EQ(help.out.find("TEXT"), std::string::npos) << help.out;
    }
    const KevaResult extract = RunKeva({"extract", "--help"});
    EXPECT_NE(extract.out.find("-d,--directory DIR"), std::string::npos) << extract.out;
    EXPECT_NE(extract.out.find("--key-file FILE"), std::string::npos) << extract.out;
    const KevaResult build = RunKeva({"build", "--help"});
    EXPECT_NE(build.out.find("--archive ARCHIVE"), std::string::npos) << build.out;
}

TEST(KevaCommandLine, EverySubcommandHasHelpAndTheToolAVersion) {
    for (const std::string sub :
         {"list", "test", "extract", "print", "info", "pack", "build", "split"}) {
        const KevaResult help = RunKeva({sub, "--help"});
        EXPECT_EQ(help.status, 0) << sub;
        // Both the usage line and the example must name the subcommand itself, for instance
        // "Usage: keva pack".
        EXPECT_NE(help.out.find("Usage: keva " + sub), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("Example: keva " + sub), std::string::npos) << help.out;
    }
    const KevaResult version = RunKeva({"--version"});
    EXPECT_EQ(version.status, 0);
    // Only the major number is fixed here; the exact version is compared with the docs in the next
    // test.
    EXPECT_TRUE(version.out.starts_with("keva 1.")) << version.out;
}

// Fault: keva --version said 1.0.0 while the changelog listed unreleased
// changes. The version that ships is the man page's and the changelog's
// latest; the packages take it from the same place as keva.
TEST(KevaCommandLine, TheManPageAndTheChangelogCarryTheVersion) {
    const std::string shown = RunKeva({"--version"}).out;  // "keva 1.1.0"
    ASSERT_TRUE(shown.starts_with("keva ")) << shown;
    // Takes the text between the five characters of "keva " and the first line end: for "keva
    // 1.1.0\n" the end is at 10, giving substr(5, 5), which is "1.1.0".
    const std::string version = shown.substr(5, shown.find_first_of("\r\n") - 5);
    const std::vector<std::string> man = Lines(ReadText(fs::path(KEVA_SOURCE_DIR) / "docs/keva.1"));
    ASSERT_FALSE(man.empty());
    // The man page's first line must hold the version in quotes, as in "keva 1.1.0".
    EXPECT_NE(man[0].find("\"keva " + version + "\""), std::string::npos) << man[0];
    std::string latest;
    // Only the first heading that starts with "## " counts as the latest release; the loop stops
    // there and later headings are never read.
    for (const std::string& line : Lines(ReadText(fs::path(KEVA_SOURCE_DIR) / "CHANGELOG.md")))
        if (line.starts_with("## ")) {
            latest = line;
            break;
        }
    // The space after the version keeps a mere prefix from passing: version 1.1 would not match a
    // heading "## 1.10 ...". If no heading was found, latest stays empty and this check fails.
    EXPECT_TRUE(latest.starts_with("## " + version + " ")) << latest;
}

// Every diagnostic about a file reads "keva: PATH: reason".
TEST(KevaCommandLine, FileErrorsReadPathThenReason) {
    const TempDir dir;
    const fs::path d = dir.Path();
    const std::string archive = WriteFile(d, "a.kva", WriteArchive({Entry("A.TXT", "a")}));
    // A stored entry of 500 bytes loses its last 10 bytes, which is where "490 of 500 stored bytes
    // present" in the expected message comes from.
    Bytes cutBytes = WriteArchive({Entry("A.TXT", std::string(500, 'a'), mcStored)});
    cutBytes.resize(cutBytes.size() - 10);
    const std::string cut = WriteFile(d, "cut.kva", cutBytes);
    const std::string text = WriteFile(d, "text.txt", BytesOf(std::string(100, 'z')));
    // plainFile is a regular file, so any path below it, such as file/sub or file/p.kva, fails
    // with Not a directory.
    const std::string plainFile = WriteFile(d, "file", BytesOf("x"));
    const std::string texts = WriteFile(d, "texts.txt", BytesOf("cancel=C\n"));
    const std::string missing = (d / "missing").string();
    struct Case {
        std::vector<std::string> args;
        std::string line;  // the first line of stderr
        int status;
    };
    // Status is 1 for missing or unreadable inputs and 2 only for the key file, which counts as a
    // usage error. The system text "No such file or directory" keeps its capital, while pack's own
    // message for a missing input is all lower case.
    const std::vector<Case> cases = {
        {{"list", missing}, "keva: " + missing + ": No such file or directory", 1},
        {{"list", d.string()}, "keva: " + d.string() + ": it is a directory", 1},
        {{"test", text},
         "keva: " + text +
             ": neither an archive (Can't recognize compressed file header) nor a "
             "program carrying a payload (its last byte is not 222)",
         1},
        {{"list", cut},
         "keva: " + cut +
             ": damaged archive: entry 1 (at offset 21) is cut short: 490 of 500 "
             "stored bytes present",
         1},
        {{"extract", archive, "-d", plainFile + "/sub"},
         "keva: " + plainFile + "/sub: cannot be made: Not a directory",
         1},
        {{"extract", archive, "B.TXT", "-d", (d / "o").string()},
         "keva: B.TXT: not in the archive",
         1},
        {{"pack", (d / "p.kva").string(), missing},
         "keva: " + missing + ": no such file or directory",
         1},
        {{"pack", plainFile + "/p.kva", archive},
         "keva: " + plainFile + "/p.kva: cannot be written: Not a directory",
         1},
        {{"build", "--stub", missing, "--texts", texts, "--archive", archive, "--data", archive,
          "-o", (d / "setup.exe").string()},
         "keva: " + missing + ": No such file or directory",
         1},
        {{"build", "--stub", plainFile, "--texts", texts, "--archive", archive, "--data", archive,
          "-o", (d / "setup.exe").string()},
         "keva: " + plainFile +
             ": not a pre-setup program (it lacks the mark every presetup carries); give the "
             "presetup installed with keva or one built from this source",
         1},
        {{"test", archive, "--key-file", missing},
         "keva: " + missing + ": the key file cannot be read",
         2},
    };
    for (const Case& c : cases) {
        const KevaResult run = RunKeva(c.args);
        EXPECT_EQ(run.status, c.status) << c.line;
        const std::vector<std::string> lines = Lines(run.err);
        // Stops before lines[0] is read when stderr is empty.
        ASSERT_FALSE(lines.empty()) << c.line;
        EXPECT_EQ(lines[0], c.line);
    }
}

TEST(KevaCommandLine, ProgressGoesToATerminalOnlyAndQuietSilencesIt) {
    const TempDir dir;
    // Large enough for several progress events (one per 8192 stored bytes).
    std::string text;
    // i * 7919 % 10007 stays below 10007, so each number has at most five digits plus a comma,
    // making at most 240000 bytes of varied text.
    for (int i = 0; i < 40000; ++i) text += std::to_string(i * 7919 % 10007) + ",";
    const std::string archive =
        WriteFile(dir.Path(), "big.kva", WriteArchive({Entry("BIG.TXT", text, mcLH5)}));

    // Through RunKeva the bar must stay silent: stderr must be empty and stdout must hold only the
    // verbose line and the summary.
    const KevaResult piped = RunKeva({"test", "-v", archive});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "") << "nothing of the bar in a pipe";
    EXPECT_EQ(piped.out, "BIG.TXT: OK\n1 entry tested, 0 failed\n");

    // On a terminal the bar shows in the captured output alongside the summary, even without -v.
    const KevaResult terminal = RunKevaOnTerminal({"test", archive});
    EXPECT_EQ(terminal.status, 0);
    EXPECT_NE(terminal.out.find("testing ["), std::string::npos) << terminal.out;
    EXPECT_NE(terminal.out.find("1 entry tested, 0 failed"), std::string::npos) << terminal.out;

    // Quiet: neither the bar nor the summary.
    const KevaResult quiet = RunKevaOnTerminal({"test", "--quiet", archive});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out.find("testing ["), std::string::npos) << quiet.out;
    // Searching for "tested" also catches "1 entry tested", so any trace of the summary fails the
    // check.
    EXPECT_EQ(quiet.out.find("tested"), std::string::npos) << quiet.out;
}

// pack's bar moves as a single large file is read, and every line of it fits
// the terminal, with the entry's name (its rate, which needs time to pass, is
// tested with a clock of the test's own in progress_tests.cpp).
TEST(KevaCommandLine, TheBarMovesByBytesAndFitsTheTerminal) {
    const TempDir dir;
    std::string text;
    // Builds at least 4000000 bytes, so reading the one file spans many progress steps.
    for (int64_t i = 0; text.size() < 4000000; ++i) text += std::to_string(i * 7919 % 100003) + " ";
    // The long name cannot fit beside a bar in 50 columns, which tests how a bar line stays within
    // the width.
    WriteFile(dir.Path(), "in/a-rather-long-file-name-for-the-bar.txt", BytesOf(text));
    // 50 columns forces the bar to shrink while 120 leaves room; both runs must keep every bar
    // line under the width.
    for (const int columns : {50, 120}) {
        const KevaResult pack = RunKevaOnTerminal(
            {"pack", (dir.Path() / "out.kva").string(), (dir.Path() / "in").string()}, columns);
        EXPECT_EQ(pack.status, 0) << pack.out;
        std::set<std::string> percentages;
        bool named = false;
        std::string line;
        // The bar redraws itself after '\r', so both '\r' and '\n' end a line; the added "\n"
        // makes sure the last piece is checked too.
        for (const char c : pack.out + "\n") {
            if (c != '\r' && c != '\n') {
                line += c;
                continue;
            }
            if (line.starts_with("packing [")) {
                // Every bar drawn fits, one column spare (ASCII here: bytes are columns).
                EXPECT_LT(line.size(), static_cast<size_t>(columns)) << line;
                // The five characters after ']' hold the shown percentage; at least five different
                // values prove that the bar moved as bytes were read.
                percentages.insert(line.substr(line.find(']') + 1, 5));
                // Only the name's tail is searched for, so a name shortened at its front still
                // counts.
                named = named || line.find("bar.txt") != std::string::npos;
            }
            line.clear();
        }
        EXPECT_GE(percentages.size(), 5u) << pack.out;
        EXPECT_TRUE(named) << pack.out;
    }
}

}  // namespace

}  // namespace keva
