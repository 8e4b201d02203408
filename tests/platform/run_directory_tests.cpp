// The run's own directory: made fresh and private inside a parent nobody else
// can swap entries in, removed when empty, and nowhere at all otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/run_directory.h"
#include "platform/stream.h"
#include "tests/support/ci.h"
#include "tests/support/testdata.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

TEST(RunDirectory, PrivateInsideItsParentAndGoneWhenEmpty) {
    TempDir parent;
    std::string path;
    {
        const RunDirectory first(parent.Dos());
        const RunDirectory second(parent.Dos());
        ASSERT_TRUE(first.Made());
        path = first.Path();
        EXPECT_NE(first.Path(), second.Path());  // fresh for each run
        EXPECT_EQ(fs::path(path).parent_path(), fs::canonical(parent.Path()));
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
        std::ofstream(fs::path(second.Path()) / "left.log") << "x";
    }
    EXPECT_FALSE(fs::exists(path));
    // What a started program left keeps its directory.
    ASSERT_EQ(std::distance(fs::directory_iterator(parent.Path()), fs::directory_iterator()), 1);
}

TEST(RunDirectory, NowhereBelowAParentOthersCouldSwapIn) {
    TempDir root;
    const fs::path parent = root.Path() / "temp";
    fs::create_directory(parent);
    fs::create_directory_symlink(parent, root.Path() / "link");
    const struct {
        const char* what;
        fs::perms perms;
        std::optional<uid_t> owner;
        std::string dir;
        bool made;
    } cases[] = {
        {"mine", fs::perms::owner_all, std::nullopt, parent.string(), true},
        {"through a link", fs::perms::owner_all, std::nullopt, (root.Path() / "link").string(),
         true},
        {"writable by all, sticky", fs::perms::all | fs::perms::sticky_bit, std::nullopt,
         parent.string(), true},
        {"writable by all, not sticky", fs::perms::all, std::nullopt, parent.string(), false},
        {"writable by the group", fs::perms::owner_all | fs::perms::group_all, std::nullopt,
         parent.string(), false},
        {"missing", fs::perms::owner_all, std::nullopt, (root.Path() / "missing").string(), false},
        // Last: without root it ends the test.
        {"another user's", fs::perms::owner_all, 4242, parent.string(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::permissions(parent, c.perms);
        if (c.owner && ::chown(parent.c_str(), *c.owner, static_cast<gid_t>(-1)) != 0)
            SKIP_OR_FAIL_IN_CI("changing the owner needs root");
        {
            const RunDirectory run(c.dir);
            EXPECT_EQ(run.Made(), c.made);
            EXPECT_EQ(fs::path(run.Path()).parent_path() == fs::canonical(parent), c.made);
            if (!c.made) {
                // Nothing can be created there.
                EXPECT_THROW(TFileStream(run.Path() + "\\kiv.dat", FileMode::fmCreate),
                             EFCreateError);
            }
        }
        EXPECT_TRUE(fs::is_empty(parent));
        if (c.owner) {
            ASSERT_EQ(::chown(parent.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
        }
    }
}

// A started program may remove, rename or replace the run's directory, and
// another user of a shared parent may then plant a link under its name in
// another letter case: the run's deletions stay in the directory it made,
// and no victim's file is deleted through a link.
TEST(RunDirectory, DeletionsAreNeverRedirected) {
    const std::vector<std::string> names = {"setup.inf", "kiv.txt"};
    const struct {
        const char* what;
        bool renamed;    // the directory moved away with its files
        bool otherCase;  // the link planted in another letter case
    } cases[] = {
        {"removed, a link planted in another letter case", false, true},
        {"replaced by a link", false, false},
        {"renamed, a link planted at its name", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir parent;
        const fs::path victim = parent.Path() / "victim";
        fs::create_directory(victim);
        for (const std::string& name : names) std::ofstream(victim / name) << "mine";
        const RunDirectory run(parent.Dos());
        ASSERT_TRUE(run.Made());
        const fs::path path(run.Path());
        for (const std::string& name : names) std::ofstream(path / name) << "x";
        const fs::path moved = parent.Path() / "moved";
        if (c.renamed)
            fs::rename(path, moved);
        else
            fs::remove_all(path);
        std::string planted = path.filename().string();
        if (c.otherCase)
            std::transform(planted.begin(), planted.end(), planted.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
        fs::create_directory_symlink(victim, parent.Path() / planted);

        EXPECT_EQ(run.DeleteFile("setup.inf"), c.renamed);
        EXPECT_EQ(run.DeleteFile("KIV.TXT"), c.renamed);  // DOS case inside the directory
        for (const std::string& name : names) EXPECT_TRUE(fs::exists(victim / name)) << name;
        if (c.renamed) {
            EXPECT_TRUE(fs::is_empty(moved));
        }
    }
}

}  // namespace

}  // namespace keva
