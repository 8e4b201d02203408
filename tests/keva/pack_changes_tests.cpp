// keva pack reads only what its walk found: a file replaced, removed or
// emptied between the walk and its turn. The change is made at the moment
// keva opens the file (a preloaded shim, tests/support/before_open), so each
// race is met every time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "tests/keva/keva_runner.h"
#include "tests/support/testdata.h"

#ifdef KEVA_BEFORE_OPEN  // not in a cross build, where the emulator would take the shim too

namespace keva {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// A pack of app/ whose file at path undergoes action as keva opens it.
KevaResult PackChanging(const std::string& out, const fs::path& app, const fs::path& path,
                        const std::string& action, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"pack", "-q", out, "-C", app.string(), "."};
    args.insert(args.end(), more.begin(), more.end());
    // The shim comes before the sanitizer's run-time library, which then
    // must not insist on being first.
    const std::string environment =
        "LD_PRELOAD=" + ShellQuote(KEVA_BEFORE_OPEN) +
        " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1 KEVA_TEST_OPEN_PATH=" +
        ShellQuote(path.string()) + " KEVA_TEST_OPEN_ACTION=" + ShellQuote(action);
    return RunKeva(KevaRun{args, {}, environment, {}});
}

// app/ with a.txt and b.txt, packed in that order.
fs::path MakeApp(const fs::path& dir) {
    const fs::path app = dir / "app";
    WriteFile(app, "a.txt", BytesOf("aaa"));
    WriteFile(app, "b.txt", BytesOf("bbb"));
    WriteFile(app, "sub/c.txt", BytesOf("ccc"));
    WriteFile(dir, "secret.txt", BytesOf("secret"));
    return app;
}

}  // namespace

// Faults 1 and 2 of the third reliability round: a file swapped after the
// walk for a link was followed, and a FIFO held the open for ever. A folder
// is held open while it is walked, and is the one found or nothing.
TEST(KevaPackChanges, AFileSwappedAfterTheWalkIsNeitherFollowedNorWaitedOn) {
    const struct {
        const char* what;
        const char* victim;                              // in app/
        std::function<void(const fs::path& swap)> make;  // empty: nothing to put in place
        const char* action;
        std::vector<std::string> options;
        const char* now;
    } cases[] = {
        {"a link to a file the packer may read",
         "b.txt",
         [](const fs::path& swap) { fs::create_symlink("../secret.txt", swap); },
         "rename:",
         {},
         "now a symbolic link"},
        {"a link followed with --dereference leads to another file",
         "b.txt",
         [](const fs::path& swap) { fs::create_symlink("../secret.txt", swap); },
         "rename:",
         {"--dereference"},
         "now another file"},
        {"a FIFO",
         "b.txt",
         [](const fs::path& swap) { ASSERT_EQ(::mkfifo(swap.c_str(), 0600), 0); },
         "rename:",
         {},
         "now a FIFO"},
        {"a link to an endless device",
         "b.txt",
         [](const fs::path& swap) { fs::create_symlink("/dev/zero", swap); },
         "rename:",
         {},
         "now a symbolic link"},
        {"an endless device reached with --dereference",
         "b.txt",
         [](const fs::path& swap) { fs::create_symlink("/dev/zero", swap); },
         "rename:",
         {"--dereference"},
         "now a device"},
        {"a directory",
         "b.txt",
         [](const fs::path& swap) { fs::create_directory(swap); },
         "rename:",
         {},
         "now a directory"},
        {"another file",
         "b.txt",
         [](const fs::path& swap) { WriteFile(swap.parent_path(), "swap", {}); },
         "rename:",
         {},
         "now another file"},
        {"nothing", "b.txt", nullptr, "unlink", {}, "it is gone"},
        {"a folder swapped for a link to one the packer may read",
         "sub",
         [](const fs::path& swap) { fs::create_directory_symlink("/etc", swap); },
         "rename:",
         {},
         "now a symbolic link"},
        {"a folder swapped for another",
         "sub",
         [](const fs::path& swap) { WriteFile(swap, "c.txt", BytesOf("other")); },
         "rename:",
         {},
         "now another directory"},
        {"a folder swapped for a link to another, followed",
         "sub",
         [](const fs::path& swap) { fs::create_directory_symlink("/etc", swap); },
         "rename:",
         {"--dereference"},
         "now another directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        const fs::path app = MakeApp(dir.Path());
        std::string action = c.action;
        if (c.make) {
            c.make(dir.Path() / "swap");
            action += (dir.Path() / "swap").string();
        }
        const std::string out = (dir.Path() / "a.kva").string();
        const fs::path victim = app / c.victim;
        const KevaResult pack = PackChanging(out, app, victim, action, c.options);
        EXPECT_EQ(pack.status, 1);
        EXPECT_EQ(pack.err,
                  "keva: " + victim.string() + ": changed since it was found: " + c.now + "\n");
        EXPECT_FALSE(fs::exists(out));
    }
}

// Fault 8 of the third reliability round: a file emptied after the walk,
// with nothing but empty files behind it, lay behind the archive's total,
// and the pack said nothing. A file that changed size otherwise is stored as
// it was read, and its entry says so.
TEST(KevaPackChanges, AFileEmptiedAfterTheWalkBehindTheTotalFailsThePack) {
    const TempDir dir;
    const fs::path app = MakeApp(dir.Path());
    fs::remove_all(app / "sub");  // b.txt goes last
    const std::string out = (dir.Path() / "a.kva").string();

    const KevaResult last = PackChanging(out, app, app / "b.txt", "truncate");
    EXPECT_EQ(last.status, 1);
    EXPECT_EQ(last.err, "keva: " + (app / "b.txt").string() +
                            ": emptied while it was packed: behind the archive's total it would "
                            "never come out; pack again\n");
    EXPECT_FALSE(fs::exists(out));

    const struct {
        fs::path file;
        const char* action;
        std::vector<int> sizes;  // a.txt, b.txt as stored
    } stored[] = {
        {app / "a.txt", "truncate", {0, 3}},  // b.txt still adds to the total after it
        {app / "b.txt", "append:grown", {3, 8}},
    };
    for (const auto& c : stored) {
        SCOPED_TRACE(c.action);
        WriteFile(app, "a.txt", BytesOf("aaa"));
        WriteFile(app, "b.txt", BytesOf("bbb"));
        const KevaResult pack = PackChanging(out, app, c.file, c.action);
        ASSERT_EQ(pack.status, 0) << pack.err;
        const KevaResult list = RunKeva({"list", "--json", out});
        ASSERT_EQ(list.status, 0) << list.err;
        std::vector<int> sizes;
        const Json json = Json::parse(list.out);
        for (const Json& entry : json["entries"]) sizes.push_back(entry["size"]);
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(RunKeva({"test", "-q", out}).status, 0);
    }
}

}  // namespace keva

#endif  // KEVA_BEFORE_OPEN
