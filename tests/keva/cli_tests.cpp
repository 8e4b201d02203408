// The command line: usage errors give status 2 and a one-line hint, every
// subcommand has --help, results go to stdout and the progress bar only to a
// terminal.
#include <gtest/gtest.h>

#include "tests/keva/keva_runner.h"
#include "tests/support/testdata.h"

namespace {

TEST(KevaCommandLine, UsageErrorsExitWithTwoAndAOneLineHint) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"list"},
        {"list", "a", "b"},
        {"list", "--no-such-option", "a"},
        {"pack", "out.kva"},
        {"pack", "out.kva", "in", "--method", "zip"},
        {"extract", "a.kva", "-d"},
        {"build", "--stub", "x"},
        {"test", "a.kva", "--key"},
    };
    for (const auto& args : cases) {
        const KevaResult run = RunKeva(args);
        std::string shown;
        for (const auto& arg : args) shown += arg + " ";
        EXPECT_EQ(run.status, 2) << shown << run.err;
        EXPECT_EQ(run.out, "") << shown;
        const std::vector<std::string> lines = Lines(run.err);
        ASSERT_EQ(lines.size(), 2u) << shown << run.err;
        EXPECT_EQ(lines[1], "Run with --help for more information.") << shown;
    }
}

TEST(KevaCommandLine, EverySubcommandHasHelpAndTheToolAVersion) {
    for (const std::string sub : {"list", "test", "extract", "info", "pack", "build"}) {
        const KevaResult help = RunKeva({sub, "--help"});
        EXPECT_EQ(help.status, 0) << sub;
        EXPECT_NE(help.out.find("Usage: keva " + sub), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("Example: keva " + sub), std::string::npos) << help.out;
    }
    const KevaResult version = RunKeva({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("keva 1.")) << version.out;
}

TEST(KevaCommandLine, AFileThatCannotBeOpenedIsAFailureNotAUsageError) {
    const KevaResult run = RunKeva({"list", "/nonexistent/kiv.dat"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("/nonexistent/kiv.dat"), std::string::npos) << run.err;
}

TEST(KevaCommandLine, ProgressGoesToATerminalOnlyAndQuietSilencesIt) {
    const TempDir dir;
    // Large enough for several progress events (one per 8192 stored bytes).
    std::string text;
    for (int i = 0; i < 40000; ++i) text += std::to_string(i * 7919 % 10007) + ",";
    const std::string archive =
        WriteFile(dir.Path(), "big.kva", WriteArchive({Entry("BIG.TXT", text, mcLH5)}));

    const KevaResult piped = RunKeva({"test", archive});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "") << "nothing of the bar in a pipe";
    EXPECT_EQ(piped.out, "BIG.TXT: OK\n1 entry tested, 0 failed\n");

    const KevaResult terminal = RunKevaOnTerminal({"test", archive});
    EXPECT_EQ(terminal.status, 0);
    EXPECT_NE(terminal.out.find("testing ["), std::string::npos) << terminal.out;
    EXPECT_NE(terminal.out.find("BIG.TXT: OK"), std::string::npos) << terminal.out;

    const KevaResult quiet = RunKevaOnTerminal({"test", "--quiet", archive});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out.find("testing ["), std::string::npos) << quiet.out;
    EXPECT_NE(quiet.out.find("BIG.TXT: OK"), std::string::npos) << quiet.out;
}

}  // namespace
