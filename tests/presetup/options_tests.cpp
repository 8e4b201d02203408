// The installer's command line: what each argv gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presetup/options.h"

namespace keva {

namespace {

using Args = std::vector<std::string>;

// One parse and what it should yield; problem is empty when the line is accepted.
struct OptionsCase {
    Args arguments;
    bool slashSwitches;
    InstallerAction action;
    bool yes;
    bool quiet;
    bool force;
    std::string directory;
    Args setupArguments;
    std::string problem;
};

TEST(InstallerOptions, ParsesEachForm) {
    using enum InstallerAction;
    // --quiet implies --yes; a value after --extract is taken even when it looks like an option;
    // --help wins over other actions but not over an unknown option; any problem makes the action
    // Usage.
    const OptionsCase cases[] = {
        {{}, false, Run, false, false, false, "", {}, ""},
        {{"--yes"}, false, Run, true, false, false, "", {}, ""},
        {{"--quiet"}, false, Run, true, true, false, "", {}, ""},
        {{"--yes", "--", "a", "b c"}, false, Run, true, false, false, "", {"a", "b c"}, ""},
        // After "--" nothing is an option, "--" included.
        {{"--", "--help", "--", ""}, false, Run, false, false, false, "", {"--help", "--", ""}, ""},
        {{"--help"}, false, Help, false, false, false, "", {}, ""},
        {{"--list"}, false, List, false, false, false, "", {}, ""},
        {{"--info"}, false, Info, false, false, false, "", {}, ""},
        {{"--extract", "out", "--force"}, false, Extract, false, false, true, "out", {}, ""},
        {{"--extract=out dir"}, false, Extract, false, false, false, "out dir", {}, ""},
        // A value is taken as it stands, whatever it looks like.
        {{"--extract", "--yes"}, false, Extract, false, false, false, "--yes", {}, ""},
        // --help wins over whatever else is asked.
        {{"--list", "--help"}, false, Help, false, false, false, "", {}, ""},
        {{"--list", "--list"}, false, List, false, false, false, "", {}, ""},
        // The Windows switches, in either letter case, only where they are taken.
        {{"/S"}, true, Run, true, false, false, "", {}, ""},
        {{"/s"}, true, Run, true, false, false, "", {}, ""},
        {{"/?"}, true, Help, false, false, false, "", {}, ""},
        {{"/S"}, false, Usage, false, false, false, "", {}, "unknown option /S"},
        {{"/?"}, false, Usage, false, false, false, "", {}, "unknown option /?"},
        // What is wrong, said once; nothing else of the line is kept.
        {{"--yes", "--frobnicate"},
         false,
         Usage,
         false,
         false,
         false,
         "",
         {},
         "unknown option --frobnicate"},
        {{"-y"}, false, Usage, false, false, false, "", {}, "unknown option -y"},
        {{"setup"}, true, Usage, false, false, false, "", {}, "unknown option setup"},
        {{"--help", "--bad"}, false, Usage, false, false, false, "", {}, "unknown option --bad"},
        {{"--yes=1"}, false, Usage, false, false, false, "", {}, "unknown option --yes=1"},
        {{"--extract"}, false, Usage, false, false, false, "", {}, "--extract needs DIR"},
        {{"--extract="}, false, Usage, false, false, false, "", {}, "--extract needs DIR"},
        {{"--extract", ""}, false, Usage, false, false, false, "", {}, "--extract needs DIR"},
        {{"--list", "--extract", "d"},
         false,
         Usage,
         false,
         false,
         false,
         "",
         {},
         "--list and --extract cannot be given together"},
        {{"--info", "--", "x"}, false, Info, false, false, false, "", {"x"}, ""},
    };
    // Brackets around each argument make empty ones visible in the trace.
    for (const OptionsCase& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += "[" + a + "]";
        SCOPED_TRACE(shown + (c.slashSwitches ? " with slash switches" : ""));
        const InstallerOptions o = ParseInstallerOptions(c.arguments, c.slashSwitches);
        EXPECT_EQ(o.action, c.action);
        EXPECT_EQ(o.problem, c.problem);
        // For a usage error only the action and the problem are defined, so the other fields are
        // not compared.
        if (c.action == Usage) continue;
        EXPECT_EQ(o.yes, c.yes);
        EXPECT_EQ(o.quiet, c.quiet);
        EXPECT_EQ(o.force, c.force);
        EXPECT_EQ(o.directory, c.directory);
        EXPECT_EQ(o.setupArguments, c.setupArguments);
    }
}

TEST(InstallerOptions, HelpNamesEveryOptionAndTheCaption) {
    // The third argument says whether the slash switches are offered, as in the parse.
    const std::string linux = InstallerHelp("./setup.bin", "Acme Tools", false);
    const std::string windows = InstallerHelp("setup.exe", "Acme Tools", true);
    for (const char* option : {"--help", "--yes", "--quiet", "--list", "--info", "--extract DIR",
                               "--force", "-- ARGUMENT", "Exit status"}) {
        EXPECT_NE(linux.find(option), std::string::npos) << option;
        EXPECT_NE(windows.find(option), std::string::npos) << option;
    }
    EXPECT_TRUE(linux.starts_with("Acme Tools\n"));
    EXPECT_NE(linux.find("Usage: ./setup.bin "), std::string::npos);
    // Without slash switches the help must not mention /S.
    EXPECT_EQ(linux.find("/S"), std::string::npos);
    // With slash switches each one follows its long option on the same line.
    EXPECT_NE(windows.find("--yes, /S"), std::string::npos);
    EXPECT_NE(windows.find("--help, /?"), std::string::npos);
}

}  // namespace

}  // namespace keva
