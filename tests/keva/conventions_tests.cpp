// What every subcommand has in common: the same names select entries, -q is
// taken everywhere, names show as the host writes paths, every error reads
// "keva: PATH: reason" with a hint to the help, --version answers after a
// subcommand, and a failed write says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "tests/keva/keva_runner.h"
#include "tests/support/testdata.h"

namespace keva {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

const std::vector<std::string> Subcommands = {"list", "test", "extract", "print",
                                              "info", "pack", "build",   "split"};

class KevaConventions : public ::testing::Test {
protected:
    // Each test object has its own TempDir and archive. The backslash in SUB\B.INI is how the
    // archive stores a subdirectory; readers show it as SUB/B.INI.
    void SetUp() override {
        archive_ = WriteFile(
            dir_.Path(), "a.kva",
            WriteArchive({Entry("A.TXT", "alpha"), Entry("SUB\\B.INI", "beta"),
                          Entry("SUB\\C.TXT", "gamma", mcLH5), Entry("D.BIN", "delta", mcRLE)}));
    }

    // The entries each reader took, by stored name.
    std::set<std::string> Listed(const std::string& command, std::vector<std::string> names) {
        // Patterns go after the archive, in the same order the readers take FILE and then names.
        std::vector<std::string> args = {command, "--json", archive_};
        args.insert(args.end(), names.begin(), names.end());
        const KevaResult run = RunKeva(args);
        // This is EXPECT, not ASSERT, because the helper returns a value; a failed run still
        // reaches Json::parse, which throws on output that is not JSON.
        EXPECT_EQ(run.status, 0) << run.err;
        const Json document = Json::parse(run.out);
        std::set<std::string> taken;
        for (const Json& entry : document["entries"]) taken.insert(entry["name"]);
        return taken;
    }

    TempDir dir_;
    std::string archive_;
};

TEST_F(KevaConventions, EveryReaderSelectsTheSameEntriesByNameAndWildcard) {
    struct Case {
        std::vector<std::string> names;
        std::set<std::string> selected;  // stored names
        std::string printed;             // what print writes, in archive order
    };
    // Matching ignores case and takes / as \: sub/c.txt finds SUB\C.TXT and d.bin finds D.BIN. ?
    // stands for one character, so ?.TXT takes A.TXT but not SUB\C.TXT.
    const std::vector<Case> cases = {
        {{}, {"A.TXT", "SUB\\B.INI", "SUB\\C.TXT", "D.BIN"}, "alphabetagammadelta"},
        {{"*.INI"}, {"SUB\\B.INI"}, "beta"},
        {{"sub/c.txt"}, {"SUB\\C.TXT"}, "gamma"},
        {{"?.TXT", "d.bin"}, {"A.TXT", "D.BIN"}, "alphadelta"},
        {{"SUB\\*"}, {"SUB\\B.INI", "SUB\\C.TXT"}, "betagamma"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string shown = c.names.empty() ? "(all)" : c.names[0];
        EXPECT_EQ(Listed("list", c.names), c.selected) << shown;
        EXPECT_EQ(Listed("test", c.names), c.selected) << shown;
        std::vector<std::string> print = {"print", archive_};
        print.insert(print.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(RunKeva(print).out, c.printed) << shown;
        // Each case extracts into its own directory, out0, out1 and so on, so files from an
        // earlier case never join the set of a later one.
        const fs::path out = dir_.Path() / ("out" + std::to_string(n++));
        std::vector<std::string> extract = {"extract", archive_, "-d", out.string()};
        extract.insert(extract.end(), c.names.begin(), c.names.end());
        ASSERT_EQ(RunKeva(extract).status, 0) << shown;
        std::set<std::string> written;
        for (const auto& file : fs::recursive_directory_iterator(out)) {
            if (!file.is_regular_file()) continue;
            std::string name = fs::relative(file.path(), out).string();
            std::replace(name.begin(), name.end(), '/', '\\');
            written.insert(name);
        }
        EXPECT_EQ(written, c.selected) << shown;
    }
}

TEST_F(KevaConventions, ANameThatMatchesNothingFailsEveryReaderAndMakesNoDirectory) {
    const std::string some = (dir_.Path() / "some").string();
    for (std::vector<std::string> args :
         {std::vector<std::string>{"list"}, {"test"}, {"print"}, {"extract", "-d", some}}) {
        // After the insertion a line reads, for example, list ARCHIVE *.INI NOPE.*: one pattern
        // matches and one does not, and the miss alone fails the run with a single message.
        args.insert(args.begin() + 1, {archive_, "*.INI", "NOPE.*"});
        const KevaResult run = RunKeva(args);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_EQ(Lines(run.err), std::vector<std::string>{"keva: NOPE.*: not in the archive"})
            << args[0];
    }
    // Nothing selected at all: the directory is not made.
    const fs::path out = dir_.Path() / "never";
    // When no pattern matches at all, extract must fail before making the -d directory.
    const KevaResult none = RunKeva({"extract", archive_, "NOPE", "-d", out.string()});
    EXPECT_EQ(none.status, 1);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(KevaConventions, QuietIsTakenEverywhereAndVerboseNamesEachEntry) {
    // This file serves as the --texts file and the --data payload of build, and later as pack's
    // input.
    const std::string texts =
        WriteFile(dir_.Path(), "texts.txt",
                  BytesOf("cancel=C\nwelcome=W\nno16bit=N\nexpandfailed=E\npreparing=P\n"
                          "startfailed=S\ncaption=Setup\n"));
    const std::string stub = WriteFile(dir_.Path(), "presetup", PresetupStub());
    const std::string program = (dir_.Path() / "setup").string();
    const std::vector<std::string> buildArgs = {
        "build", "--stub", stub,    "--texts",          texts, "--archive", archive_, "--data",
        texts,   "-o",     program, "--no-setup-check", "-f"};
    ASSERT_EQ(RunKeva(buildArgs).status, 0);
    const std::string parts = (dir_.Path() / "parts").string();
    const std::string out = (dir_.Path() / "out").string();
    struct Case {
        std::vector<std::string> args;
        std::string out;  // standard output with -q, "*" for as it is without
    };
    const std::vector<Case> cases = {
        {{"list", archive_, "A.TXT"}, ""},  // the row below, no heading, no totals
        {{"test", archive_}, ""},
        {{"extract", archive_, "-d", out, "-f"}, ""},
        {{"print", archive_, "A.TXT"}, "alpha"},
        {{"info", archive_}, "*"},
        {{"pack", (dir_.Path() / "p.kva").string(), texts}, ""},
        {buildArgs, ""},
        {{"split", program, "-d", parts, "-f"}, ""},
    };
    // Each case runs twice, loud and then with -q, and only the quiet run is judged; print keeps
    // its data and info keeps all of its output, marked "*".
    for (const Case& c : cases) {
        const KevaResult loud = RunKeva(c.args);
        std::vector<std::string> args = c.args;
        // -q goes right after the subcommand, where every subcommand must accept it.
        args.insert(args.begin() + 1, "-q");
        const KevaResult quiet = RunKeva(args);
        EXPECT_EQ(quiet.status, 0) << args[0] << ": " << quiet.err;
        EXPECT_EQ(quiet.err, "") << args[0];
        // For list, the quiet output must be exactly the loud output's second line, the entry row
        // without the heading above it; at(1) throws if the loud run printed fewer than two lines.
        if (args[0] == "list")
            EXPECT_EQ(Lines(quiet.out), std::vector<std::string>{Lines(loud.out).at(1)});
        else
            EXPECT_EQ(quiet.out, c.out == "*" ? loud.out : c.out) << args[0];
    }
    // Names shown as the host writes paths, one line for each entry.
    const KevaResult test = RunKeva({"test", "-v", archive_, "SUB/*"});
    // With -v each entry gets a line under its host name, SUB/B.INI rather than SUB\B.INI.
    EXPECT_EQ(test.out, "SUB/B.INI: OK\nSUB/C.TXT: OK\n2 entries tested, 0 failed\n");
    const KevaResult extract =
        RunKeva({"extract", "--verbose", "-f", archive_, "-d", out, "*.INI"});
    // extract -v prints each written path, joined from -d and the host-style name.
    EXPECT_EQ(extract.out, out + "/SUB/B.INI\n");
    // -q together with -v is a usage error with status 2.
    EXPECT_EQ(RunKeva({"test", "-q", "-v", archive_}).status, 2);
}

TEST_F(KevaConventions, NamesShowAsTheHostWritesPathsAndJsonKeepsTheStoredOne) {
    const KevaResult list = RunKeva({"list", archive_, "SUB\\B.INI"});
    // The table row ends in two spaces and then the host-style name; the first line is the
    // heading.
    EXPECT_TRUE(Lines(list.out).at(1).ends_with("  SUB/B.INI")) << list.out;
    const Json document = Json::parse(RunKeva({"list", "--json", archive_, "*.INI"}).out);
    const Json& entry = document["entries"][0];
    EXPECT_EQ(entry["name"], "SUB\\B.INI");
    EXPECT_EQ(entry["hostName"], "SUB/B.INI");
    // A damaged entry is named so in messages too.
    Bytes bytes = WriteArchive({Entry("DIR\\BAD.TXT", std::string(3000, 'x'), mcLH5)});
    // Changing the archive's last byte makes printing its one entry fail, and the message must
    // name that entry in host form.
    bytes[bytes.size() - 1] ^= 0x55;
    const std::string bad = WriteFile(dir_.Path(), "bad.kva", bytes);
    const KevaResult print = RunKeva({"print", bad});
    EXPECT_EQ(print.status, 1);
    EXPECT_TRUE(print.err.starts_with("keva: DIR/BAD.TXT: ")) << print.err;
}

TEST_F(KevaConventions, EveryErrorReadsKevaPathReasonAndUsageErrorsHintAtTheHelp) {
    struct Case {
        std::vector<std::string> args;
        std::string line;  // the first line of stderr
        int status;
        std::string help;  // the subcommand the hint names; "" for none
    };
    // help "-" stands for the top-level hint, keva --help, as opposed to a subcommand's.
    std::vector<Case> cases = {
        {{"list", archive_, "--bogus"}, "keva: --bogus: unknown option", 2, "list"},
        {{"info", archive_, "extra"}, "keva: extra: one argument too many", 2, "info"},
        {{"extract", archive_, "-d"}, "keva: --directory: 1 required DIR missing", 2, "extract"},
        {{"test", "-q", "-v", archive_}, "keva: --quiet excludes --verbose", 2, "test"},
        {{"print", archive_, "--key-file", "/no/key"},
         "keva: /no/key: the key file cannot be read",
         2,
         "print"},
        {{"list", "/no/such.kva"}, "keva: /no/such.kva: No such file or directory", 1, ""},
        {{"frobnicate"},
         "keva: frobnicate: unknown subcommand (the subcommands are list, test, "
         "extract, print, info, pack, build, split)",
         2,
         "-"},
    };
    // Every subcommand's parser errors take the same form.
    for (const std::string& sub : Subcommands) cases.push_back({{sub, "--bogus"}, "", 2, sub});
    for (const Case& c : cases) {
        const KevaResult run = RunKeva(c.args);
        // Failures are labelled by the subcommand and the last argument.
        const std::string shown = c.args[0] + " " + c.args.back();
        EXPECT_EQ(run.status, c.status) << shown << "\n" << run.err;
        const std::vector<std::string> lines = Lines(run.err);
        ASSERT_FALSE(lines.empty()) << shown;
        // Every first line starts with "keva: ", including the --bogus cases added above, whose
        // exact wording is left unchecked by their empty line.
        EXPECT_TRUE(lines[0].starts_with("keva: ")) << lines[0];
        if (!c.line.empty()) {
            EXPECT_EQ(lines[0], c.line) << shown;
        }
        if (c.help.empty()) {
            // An error with no hint, such as a missing file, must be exactly one line.
            EXPECT_EQ(lines.size(), 1u) << shown << "\n" << run.err;
            continue;
        }
        ASSERT_EQ(lines.size(), 2u) << shown << "\n" << run.err;
        const std::string command = c.help == "-" ? "keva" : "keva " + c.help;
        EXPECT_EQ(lines[1], "Try '" + command + " --help' for more information.") << shown;
    }
    // A bad key named by the environment is a usage error of the subcommand in hand.
    const KevaResult key = RunKeva(KevaRun{{"test", archive_}, {}, "KEVA_KEY=abc", {}});
    EXPECT_EQ(key.status, 2);
    // back() is used because only the hint is fixed here; the wording of the key error itself is
    // left open.
    EXPECT_EQ(Lines(key.err).back(), "Try 'keva test --help' for more information.");
}

TEST_F(KevaConventions, VersionAnswersAfterEverySubcommand) {
    const KevaResult version = RunKeva({"--version"});
    ASSERT_EQ(version.status, 0);
    for (const std::string& sub : Subcommands) {
        const KevaResult run = RunKeva({sub, "--version"});
        // Each subcommand must print the same text as keva --version and exit 0, even without a
        // FILE.
        EXPECT_EQ(run.status, 0) << sub << ": " << run.err;
        EXPECT_EQ(run.out, version.out) << sub;
    }
}

TEST_F(KevaConventions, JsonStillWritesADocumentWhenTheCommandFails) {
    const std::string missing = (dir_.Path() / "missing.kva").string();
    for (const std::string command : {"list", "test", "info"}) {
        const KevaResult run = RunKeva({command, "--json", missing});
        EXPECT_EQ(run.status, 1) << command;
        // stderr still gets the one-line error, separate from the JSON on stdout.
        EXPECT_EQ(run.err, "keva: " + missing + ": No such file or directory\n") << command;
        ASSERT_FALSE(run.out.empty()) << command;
        // The document must have exactly these four fields; problem repeats the error without its
        // "keva: " prefix.
        EXPECT_EQ(Json::parse(run.out),
                  (Json{{"jsonVersion", 1},
                        {"command", command},
                        {"file", missing},
                        {"problem", missing + ": No such file or directory"}}))
            << run.out;
    }
    // A command line the parser refuses, as far as it was read.
    const KevaResult bogus = RunKeva({"list", "--json", archive_, "--bogus"});
    EXPECT_EQ(bogus.status, 2);
    // file is filled in because the archive was read before --bogus stopped the parser.
    EXPECT_EQ(Json::parse(bogus.out), (Json{{"jsonVersion", 1},
                                            {"command", "list"},
                                            {"file", archive_},
                                            {"problem", "--bogus: unknown option"}}));
    const KevaResult noFile = RunKeva({"test", "--json"});
    EXPECT_EQ(noFile.status, 2);
    // Without a FILE, only the problem is checked.
    EXPECT_EQ(Json::parse(noFile.out)["problem"], "FILE is required");
    // A usage error after parsing too (the key), with its status.
    const KevaResult key = RunKeva(KevaRun{{"test", "--json", archive_}, {}, "KEVA_KEY=abc", {}});
    EXPECT_EQ(key.status, 2);
    // The key is refused after parsing, yet it still ends up as a JSON problem, which starts with
    // the variable's name.
    EXPECT_TRUE(Json::parse(key.out)["problem"].get<std::string>().starts_with("KEVA_KEY: "))
        << key.out;
}

TEST_F(KevaConventions, AFullStandardOutputIsNamedAsTheCause) {
    // The test needs /dev/full, a character device on which every write fails with No space left
    // on device.
    ASSERT_TRUE(fs::is_character_file("/dev/full"));
    // The script execs "$0" with "$@" after sending standard output to /dev/full, so the program
    // it is given writes into a full device.
    const std::string toFull = "sh -c 'exec \"$0\" \"$@\" >/dev/full'";
    // 100000 bytes give print a large payload, next to the small entries of archive_.
    const std::string big = WriteFile(dir_.Path(), "big.kva",
                                      WriteArchive({Entry("BIG.TXT", std::string(100000, 'b'))}));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"list", archive_},
             {"list", "--json", archive_},
             {"test", "-v", archive_},
             {"info", archive_},
             {"print", archive_},
             {"print", big},
             {"extract", "-v", archive_, "-d", (dir_.Path() / "o").string()},
             {"pack", "-", archive_}}) {
        const KevaResult run = RunKeva(KevaRun{args, {}, toFull, {}});
        EXPECT_EQ(run.status, 1) << args[0] << " " << args[1];
        // Every command, whether it writes a table, JSON, entry data or an archive, must name
        // standard output as the cause in one line, with status 1.
        EXPECT_EQ(run.err, "keva: standard output: No space left on device\n")
            << args[0] << " " << args[1];
    }
}

}  // namespace

}  // namespace keva
