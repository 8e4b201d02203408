// keva pack under the author's control: names relative to -C, --exclude,
// symbolic links refused unless --dereference, files that cannot be packed,
// the LH5 level, and archives that come out byte for byte the same on every
// machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "tests/keva/keva_runner.h"
#include "tests/support/ci.h"
#include "tests/support/testdata.h"

namespace keva {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Returns the stored names in the order list --json gives them. A failed listing is recorded as a
// test failure and gives an empty list.
std::vector<std::string> StoredNames(const std::string& archive) {
    const KevaResult list = RunKeva({"list", "--json", archive});
    EXPECT_EQ(list.status, 0) << list.err;
    std::vector<std::string> names;
    // Stops before parsing, since a failed listing's stdout may not be JSON.
    if (list.status != 0) return names;
    const Json json = Json::parse(list.out);
    for (const Json& entry : json["entries"]) names.push_back(entry["name"]);
    return names;
}

using Names = std::vector<std::string>;

// app/ as an author has it: the setup program, a dot file, folders, a backup.
void MakeApp(const fs::path& app) {
    // The setup program's content is a shell line. There is also a dot file, a .bak backup in sub,
    // and a skip folder.
    WriteFile(app, "kiv_s32.exe", BytesOf("#!/bin/sh\n"));
    WriteFile(app, ".hidden", BytesOf("h"));
    WriteFile(app, "sub/a.txt", BytesOf("a"));
    WriteFile(app, "sub/b.bak", BytesOf("b"));
    WriteFile(app, "skip/c.txt", BytesOf("c"));
}

TEST(KevaPackOptions, NamesRelativeToDirectoryAndExcludes) {
    const TempDir dir;
    const fs::path app = dir.Path() / "app";
    MakeApp(app);
    const std::string out = (dir.Path() / "a.kva").string();
    const std::string a = app.string();
    // Each case gives the words after "pack -q out" and the stored names in order. With -C and
    // ".", names are relative and byte-sorted, so ".hidden" comes first. Names given one by one
    // keep their order, as "sub" before "kiv_s32.exe". Without -C, names start with the folder's
    // own name, app.
    const struct {
        std::vector<std::string> args;
        Names names;
    } cases[] = {
        {{"-C", a, "."}, {".hidden", "kiv_s32.exe", "skip\\c.txt", "sub\\a.txt", "sub\\b.bak"}},
        {{"-C", a, "sub", "kiv_s32.exe"}, {"sub\\a.txt", "sub\\b.bak", "kiv_s32.exe"}},
        {{"-C", a, "./sub/"}, {"sub\\a.txt", "sub\\b.bak"}},
        {{a},
         {"app\\.hidden", "app\\kiv_s32.exe", "app\\skip\\c.txt", "app\\sub\\a.txt",
          "app\\sub\\b.bak"}},
        // A pattern matches a whole name or its last part, letter case aside.
        {{"-C", a, ".", "--exclude", "*.BAK", "--exclude", "skip", "--exclude", ".*"},
         {"kiv_s32.exe", "sub\\a.txt"}},
        {{"-C", a, ".", "--exclude", "sub/a.txt"},
         {".hidden", "kiv_s32.exe", "skip\\c.txt", "sub\\b.bak"}},
        {{a, "--exclude", "app"}, {}},
        // "--exclude=" is the empty pattern, which matches nothing; the word
        // after it stays what it is.
        {{"--exclude=", "--exclude=*.bak", "-C", a, "."},
         {".hidden", "kiv_s32.exe", "skip\\c.txt", "sub\\a.txt"}},
        {{"--exclude=skip", "--exclude=", "-C", a, ".", "--exclude="},
         {".hidden", "kiv_s32.exe", "sub\\a.txt", "sub\\b.bak"}},
    };
    // One case excludes app itself. That gives an empty archive and still status 0.
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += arg + " ";
        // The archive of the case before is removed, so an old file cannot pass for this case's
        // output.
        fs::remove(out);
        std::vector<std::string> args = {"pack", "-q", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const KevaResult pack = RunKeva(args);
        ASSERT_EQ(pack.status, 0) << shown << pack.err;
        EXPECT_EQ(StoredNames(out), c.names) << shown;
    }
    // ../app from the -C directory is app itself, but it is spelled from outside, so it is a usage
    // error with status 2.
    const KevaResult outside = RunKeva({"pack", out, "-C", a, "../app"});
    EXPECT_EQ(outside.status, 2);
    EXPECT_EQ(Lines(outside.err)[0],
              "keva: ../app: lies outside the directory of -C; name what is inside it");
}

TEST(KevaPackOptions, LinksAreRefusedUnlessDereferenced) {
    const TempDir dir;
    const fs::path app = dir.Path() / "app";
    WriteFile(app, "kiv_s32.exe", BytesOf("#!/bin/sh\n"));
    WriteFile(dir.Path() / "shared", "lib.dat", BytesOf("shared"));
    const std::string out = (dir.Path() / "a.kva").string();
    // make creates the link at link. dereferenced holds the names expected with --dereference, or
    // is empty where even that is refused.
    const struct {
        const char* what;
        std::function<void()> make;
        fs::path link;
        Names dereferenced;  // empty: refused even with --dereference
    } cases[] = {
        {"a link to a file",
         [&] { fs::create_symlink("../shared/lib.dat", app / "lib.dat"); },
         app / "lib.dat",
         {"kiv_s32.exe", "lib.dat"}},
        {"a link to a directory",
         [&] { fs::create_directory_symlink("../shared", app / "more"); },
         app / "more",
         {"kiv_s32.exe", "more\\lib.dat"}},
        {"a link back to a directory above",
         [&] { fs::create_directory_symlink("..", app / "up"); },
         app / "up",
         {}},
        {"a link to nothing",
         [&] { fs::create_symlink("missing", app / "gone"); },
         app / "gone",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        // Without --dereference, every kind of link fails the pack with status 1 and one exact
        // line, and no archive is left.
        const KevaResult refused = RunKeva({"pack", "-q", out, "-C", app.string(), "."});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "keva: " + c.link.string() +
                                   ": a symbolic link, not packed (--dereference packs what it "
                                   "points to)\n");
        EXPECT_FALSE(fs::exists(out));
        const KevaResult followed =
            RunKeva({"pack", "-q", out, "-C", app.string(), ".", "--dereference"});
        // The link to ".." leads back to the folder holding app, and the link to missing has no
        // target, so both still fail.
        if (c.dereferenced.empty()) {
            EXPECT_EQ(followed.status, 1) << followed.err;
            EXPECT_FALSE(fs::exists(out));
        } else {
            EXPECT_EQ(followed.status, 0) << followed.err;
            EXPECT_EQ(StoredNames(out), c.dereferenced);
        }
        // Removing the link and the archive lets the next case start from kiv_s32.exe alone.
        fs::remove(c.link);
        fs::remove(out);
    }
}

TEST(KevaPackOptions, AFileThatCannotBePackedFailsThePackOrIsSkipped) {
    const TempDir dir;
    const fs::path app = dir.Path() / "app";
    WriteFile(app, "kiv_s32.exe", BytesOf("#!/bin/sh\n"));
    // The second name holds a character that the file's text says has no form in code page 1252,
    // the one used when --codepage is not given.
    WriteFile(app, "snow\xE2\x98\x83.txt", BytesOf("no form in 1252"));
    const std::string out = (dir.Path() / "a.kva").string();
    const std::string bad = (app / "snow\xE2\x98\x83.txt").string();

    // By default, the name that cannot be stored fails the whole pack, and no archive is written.
    const KevaResult failed = RunKeva({"pack", "-q", out, "-C", app.string(), "."});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("keva: " + bad + ": the name cannot be stored: "), std::string::npos)
        << failed.err;
    EXPECT_FALSE(fs::exists(out));

    // --skip-unreadable turns the failure into a warning: status 0, and only kiv_s32.exe is
    // stored.
    const KevaResult skipped =
        RunKeva({"pack", "-q", out, "-C", app.string(), ".", "--skip-unreadable"});
    EXPECT_EQ(skipped.status, 0) << skipped.err;
    EXPECT_NE(skipped.err.find("keva: " + bad +
                               ": left out (--skip-unreadable): the name cannot "
                               "be stored: "),
              std::string::npos)
        << skipped.err;
    EXPECT_EQ(StoredNames(out), (Names{"kiv_s32.exe"}));

    // The same name has a form in another code page.
    fs::remove(out);
    // Rewrites the skipped file before it is renamed to a name that 1252 lacks and 1250 has.
    WriteFile(app, "snow\xE2\x98\x83.txt", BytesOf("x"));
    fs::rename(app / "snow\xE2\x98\x83.txt", app / "\xC4\x8D.txt");  // č: in 1250, not 1252
    // The default code page refuses the new name; --codepage 1250 packs it.
    EXPECT_EQ(RunKeva({"pack", "-q", out, "-C", app.string(), "."}).status, 1);
    EXPECT_EQ(RunKeva({"pack", "-q", out, "-C", app.string(), ".", "--codepage", "1250"}).status,
              0);
}

// Fault 7 of the third reliability round: --skip-unreadable did not cover a
// folder that cannot be read; the pack failed on it.
TEST(KevaPackOptions, AnUnreadableFileOrFolderFailsThePackOrIsSkipped) {
    const TempDir dir;
    const fs::path app = dir.Path() / "app";
    WriteFile(app, "kiv_s32.exe", BytesOf("#!/bin/sh\n"));
    const std::string out = (dir.Path() / "a.kva").string();
    // Each case gives the path to lock, the permissions it gets, the path the message names, and
    // the text after "cannot be read". A locked file gets no reason; a folder with only owner_read
    // can be listed but not entered, so the file inside it is named.
    const struct {
        const char* what;
        fs::path path;       // made unreadable
        fs::perms perms;     // given to it
        fs::path named;      // named in the message
        std::string reason;  // after "cannot be read"
    } cases[] = {
        {"a file", app / "secret.txt", fs::perms::none, app / "secret.txt", ""},
        {"a folder", app / "secret", fs::perms::none, app / "secret", ": Permission denied"},
        {"a folder listed but not entered", app / "secret", fs::perms::owner_read,
         app / "secret" / "in.txt", ": Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with both secret files present and readable before one of them is
        // locked.
        WriteFile(app, "secret/in.txt", BytesOf("secret"));
        WriteFile(app, "secret.txt", BytesOf("secret"));
        fs::permissions(c.path, c.perms);
        // Root reads any file: its runs go without the capabilities that let it.
        std::string runAs;
        // If both files still open after locking, this user reads past permissions. Its runs then
        // go through setpriv, which drops the two capabilities that allow it.
        if (std::ifstream(app / "secret" / "in.txt") && std::ifstream(app / "secret.txt")) {
            if (RunKevaScript("command -v setpriv", dir.Path()).status != 0)
                SKIP_OR_FAIL_IN_CI("this user reads any file, and setpriv is missing");
            runAs = "setpriv --bounding-set=-dac_override,-dac_read_search ";
        }
        // Runs keva through the shell so setpriv can wrap it; $KEVA names the program, and the
        // paths are quoted.
        const auto pack = [&](const std::string& more) {
            return RunKevaScript(runAs + "\"$KEVA\" pack -q " + ShellQuote(out) + " -C " +
                                     ShellQuote(app.string()) + " ." + more,
                                 dir.Path());
        };
        const std::string named = c.named.string();
        const KevaResult unreadable = pack("");
        EXPECT_EQ(unreadable.status, 1);
        // stderr must be exactly this one line.
        EXPECT_EQ(unreadable.err, "keva: " + named + ": cannot be read" + c.reason + "\n");
        EXPECT_FALSE(fs::exists(out));
        const KevaResult left = pack(" --skip-unreadable");
        EXPECT_EQ(left.status, 0);
        EXPECT_EQ(left.err, "keva: " + named + ": cannot be read" + c.reason +
                                ", left out (--skip-unreadable)\n");
        // The locked item is left out. When secret.txt is locked, the folder's file in.txt is
        // still stored.
        Names names = {"kiv_s32.exe", "secret.txt"};
        if (c.path.filename() == "secret.txt") names = {"kiv_s32.exe", "secret\\in.txt"};
        EXPECT_EQ(StoredNames(out), names);
        // Restoring the permissions lets the next case rewrite the files and lets TempDir remove
        // them.
        fs::permissions(c.path, fs::perms::owner_all);
        fs::remove(out);
    }
}

// Fault 6 of the third reliability round: under a code page that puts
// another character on the byte 0x5C (037: "*"), folders came back joined by
// that character. Folders are joined by the byte 0x5C whatever the code
// page, and a name whose characters would give that byte is refused.
TEST(KevaPackOptions, FoldersAreSeparatedByTheByte5CInEveryCodePage) {
    const TempDir dir;
    const fs::path app = dir.Path() / "app";
    WriteFile(app, "sub/b.txt", BytesOf("b"));
    const std::string out = (dir.Path() / "a.kva").string();
    // 1252 and 850 are the control cases; 037 is the code page from the comment above.
    for (const char* codePage : {"1252", "850", "037"}) {
        SCOPED_TRACE(codePage);
        const KevaResult pack =
            RunKeva({"pack", "-q", out, "-C", app.string(), ".", "--codepage", codePage});
        ASSERT_EQ(pack.status, 0) << pack.err;
        const KevaResult list = RunKeva({"list", "--json", out, "--codepage", codePage});
        ASSERT_EQ(list.status, 0) << list.err;
        const Json json = Json::parse(list.out);
        // Whatever the code page, the stored name is shown with a backslash and the host name with
        // "/".
        EXPECT_EQ(json["entries"][0]["name"], "sub\\b.txt");
        EXPECT_EQ(json["entries"][0]["hostName"], "sub/b.txt");
        // A separate folder per code page, so one code page's output cannot pass for another's.
        const fs::path extracted = dir.Path() / "out" / codePage;
        const KevaResult extract =
            RunKeva({"extract", "-q", out, "-d", extracted.string(), "--codepage", codePage});
        EXPECT_EQ(extract.status, 0) << extract.err;
        EXPECT_EQ(ReadText(extracted / "sub" / "b.txt"), "b");
    }
    // After the loop, out holds the archive packed last, under 037.
    const std::vector<uint8_t> bytes = ReadFileBytes(out);
    // The bytes expected for the stored name under 037; the fourth, 0x5C, joins folder and file.
    const std::vector<uint8_t> sub = {0xA2, 0xA4, 0x82, 0x5C, 0x82, 0x4B, 0xA3, 0xA7, 0xA3};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), sub.begin(), sub.end()), bytes.end())
        << "sub\\b.txt in 037";

    // A name with "*", which 037 would turn into the folder byte 0x5C.
    WriteFile(app, "a*b.txt", BytesOf("star"));
    const KevaResult star =
        RunKeva({"pack", "-q", out, "-C", app.string(), ".", "--codepage", "037"});
    EXPECT_EQ(star.status, 1);
    EXPECT_EQ(star.err, "keva: " + (app / "a*b.txt").string() +
                            ": the name cannot be stored: the character * is the byte 0x5C in "
                            "CP037, which separates folders in a stored name\n");
}

// The same files give the same bytes whatever the time zone and whenever
// they were copied, once SOURCE_DATE_EPOCH is set; --mtime sets one time.
// --level trades time for size; the entries expand the same at every level.
TEST(KevaPackOptions, LevelsChooseTheLH5Effort) {
    const TempDir dir;
    std::string text;
    // Repeating text of at least 60000 bytes, so the levels differ in size.
    for (int i = 0; text.size() < 60000; ++i)
        text += "line " + std::to_string(i * 7 % 1000) + " of the setup notes\n";
    WriteFile(dir.Path() / "app", "notes.txt", BytesOf(text));
    // The archive name comes from the argument count and the last word: {"-l", "1"} gives l21.kva,
    // {} gives l0.kva, {"--level", "9"} gives l29.kva. Each level gets its own file. Returns the
    // size.
    const auto pack = [&](std::vector<std::string> level) {
        const std::string out = (dir.Path() / ("l" + std::to_string(level.size()) +
                                               (level.empty() ? "" : level.back()) + ".kva"))
                                    .string();
        std::vector<std::string> args = {"pack", "-q", out, "-C", (dir.Path() / "app").string(),
                                         "."};
        args.insert(args.end(), level.begin(), level.end());
        const KevaResult run = RunKeva(args);
        EXPECT_EQ(run.status, 0) << run.err;
        // level[1] is the level's value; the default run shows none.
        EXPECT_EQ(RunKeva({"test", out}).status, 0) << "level " << (level.empty() ? "" : level[1]);
        return fs::file_size(out);
    };
    const auto fastest = pack({"-l", "1"});
    const auto standard = pack({});
    // The default level gives the same size as level 6.
    EXPECT_EQ(pack({"--level", "6"}), standard);
    const auto smallest = pack({"--level", "9"});
    // Each step up must give a strictly smaller archive: level 1, then the default, then level 9.
    EXPECT_LT(standard, fastest);
    EXPECT_LT(smallest, standard);
}

TEST(KevaPackOptions, SourceDateEpochMakesArchivesReproducible) {
    const TempDir dir;
    using namespace std::chrono;
    // Makes the app tree under name with every file dated when. Then it backdates sub/a.txt.
    const auto copied = [&](const std::string& name, sys_seconds when) {
        const fs::path tree = dir.Path() / name;
        MakeApp(tree);
        for (const auto& entry : fs::recursive_directory_iterator(tree))
            if (entry.is_regular_file())
                fs::last_write_time(entry.path(), file_clock::from_sys(when));
        // One file older than the epoch keeps its own time.
        fs::last_write_time(tree / "sub/a.txt",
                            file_clock::from_sys(sys_days{2001y / 3 / 4} + hours(13) + 22s));
        return tree.string();
    };
    // The two trees differ only in the times of their files.
    const std::string early = copied("early", sys_days{2024y / 1 / 1} + hours(1));
    const std::string late = copied("late", sys_days{2025y / 6 / 30} + hours(23) + 59s);
    // Runs pack with the given environment words and extra options after removing the old out, and
    // returns the archive's bytes.
    const auto pack = [&](const std::string& tree, const std::string& environment,
                          std::vector<std::string> more = {}) {
        const std::string out = (dir.Path() / "out.kva").string();
        fs::remove(out);
        std::vector<std::string> args = {"pack", "-q", out, "-C", tree, "."};
        args.insert(args.end(), more.begin(), more.end());
        const KevaResult run = RunKeva(KevaRun{args, {}, environment, {}});
        EXPECT_EQ(run.status, 0) << run.err;
        return ReadFileBytes(out);
    };
    const std::string epoch = "SOURCE_DATE_EPOCH=1700000000";  // 2023-11-14 22:13:20 UTC
    // The reference is packed in UTC with the epoch set.
    const Bytes reference = pack(early, "TZ=UTC0 " + epoch);
    // Another zone and another tree's newer times must give identical bytes once the epoch is set.
    EXPECT_EQ(pack(early, "TZ=JST-9 " + epoch), reference);
    EXPECT_EQ(pack(late, "TZ=EST5 " + epoch), reference);
    // Without it, the copies' own times and the zone show.
    EXPECT_NE(pack(early, "TZ=UTC0"), pack(late, "TZ=UTC0"));
    EXPECT_NE(pack(early, "TZ=UTC0"), pack(early, "TZ=JST-9"));

    // Writes the bytes to check.kva and maps each stored name to its listed "date time".
    const auto times = [&](const Bytes& archive) {
        const std::string path = WriteFile(dir.Path(), "check.kva", archive);
        const KevaResult list = RunKeva({"list", "--json", path});
        std::map<std::string, std::string> byName;
        const Json json = Json::parse(list.out);
        for (const Json& entry : json["entries"])
            byName[entry["name"]] =
                entry["date"].get<std::string>() + " " + entry["time"].get<std::string>();
        return byName;
    };
    const auto clamped = times(reference);
    // kiv_s32.exe is dated after the epoch, so it is listed at the epoch's own time.
    EXPECT_EQ(clamped.at("kiv_s32.exe"), "2023-11-14 22:13:20");
    // Older than the epoch, sub/a.txt keeps its 2001 time. Its 22 seconds are even, so the
    // 2-second DOS step keeps them exact.
    EXPECT_EQ(clamped.at("sub\\a.txt"), "2001-03-04 13:00:22");
    // Three spellings of one moment. 1582979696 is 18321 days (1970 to 2020-02-29) times 86400,
    // plus 45296 seconds (12:34:56).
    for (const std::string mtime : {"2020-02-29 12:34:56", "2020-02-29T12:34:56", "1582979696"}) {
        // --mtime decides over the epoch, the zone and the tree's own times: both runs must give
        // the same bytes.
        const Bytes fixed = pack(late, "TZ=JST-9 " + epoch, {"--mtime", mtime});
        EXPECT_EQ(fixed, pack(early, "TZ=UTC0", {"--mtime", mtime})) << mtime;
        for (const auto& [name, time] : times(fixed))
            EXPECT_EQ(time, "2020-02-29 12:34:56") << mtime << " " << name;
    }
    // A word that is not a time makes --mtime a usage error with status 2.
    const KevaResult bad =
        RunKeva({"pack", (dir.Path() / "x.kva").string(), early, "--mtime", "yesterday"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(Lines(bad.err)[0],
              "keva: --mtime: yesterday: not a time (seconds since 1970, or YYYY-MM-DD "
              "[HH:MM[:SS]] in UTC)");
}

}  // namespace

}  // namespace keva
