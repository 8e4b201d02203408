// Files found by a walk and read later: the open file is the one the look
// saw, or nothing is read. Its status comes from the open file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/input_file.h"
#include "platform/text_codec.h"
#include "tests/support/testdata.h"
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace keva {

namespace fs = std::filesystem;

namespace {

// The string form of a path that LookAtFile and TInputFile take and that EFileChanged's message
// begins with, so each expected message below is built from it.
std::string Host(const fs::path& path) { return HostPathOf(path); }

TEST(InputFile, ReadsTheFileTheLookSawWithItsOwnStatus) {
    const TempDir dir;
    const fs::path path = dir.Path() / "a.txt";
    WriteFileBytes(path, {'a', 'b', 'c'});
    // Backdated two days, so the time compared below is not just the moment of writing.
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(48));
    // Clearing every write bit is what the look reports as readOnly.
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const FileStatus seen = LookAtFile(Host(path), false);
    EXPECT_EQ(seen.kind, FileKind::kFile);
    EXPECT_EQ(seen.size, 3);
    EXPECT_TRUE(seen.readOnly);
    // The look gives whole seconds since the Unix epoch, so the file clock's time is floored: 12.7
    // seconds past a second counts as that second.
    const auto modified = std::chrono::file_clock::to_sys(fs::last_write_time(path));
    EXPECT_EQ(seen.modified,
              std::chrono::floor<std::chrono::seconds>(modified.time_since_epoch()).count());
    EXPECT_EQ(LookAtFile(Host(dir.Path()), false).kind, FileKind::kDirectory);
    // A missing name throws EFOpenError rather than giving a status of no kind.
    EXPECT_THROW(LookAtFile(Host(dir.Path() / "none"), false), EFOpenError);

    // Grown since the look: the same file, read as it is now.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    // Write permission comes back first so the same file can take a fourth byte; the open below
    // still accepts it because its identity is the one the look saw.
    WriteFileBytes(path, {'a', 'b', 'c', 'd'});
    TInputFile file(Host(path), seen, false);
    EXPECT_EQ(file.Status().identity, seen.identity);
    // Size 4 and the restored write bit come from the open file, though the look said 3 bytes and
    // read-only.
    EXPECT_EQ(file.Status().size, 4);
    EXPECT_FALSE(file.Status().readOnly);
    char bytes[8] = {};
    // Eight bytes asked for and the four present given; the next read gives 0 at the end.
    EXPECT_EQ(file.Read(bytes, sizeof bytes), 4);
    EXPECT_EQ(std::string(bytes, 4), "abcd");
    EXPECT_EQ(file.Read(bytes, sizeof bytes), 0);
}

// Each case changes what stands at the name between the look and the open, and the constructor
// must throw EFileChanged naming what is there now.
TEST(InputFile, WhatWasSwappedInSinceTheLookIsRefusedUnread) {
    const struct {
        const char* what;
        std::function<void(const fs::path& at)> swap;
        bool followLinks;
        const char* now;
    } cases[] = {
        {"another file",  // made before the old one goes, so never of its number
         [](const fs::path& at) {
             WriteFileBytes(at.parent_path() / "new", {'x'});
             // The rename takes the name in one step, so the name is never missing and the case is
             // read as another file, not as gone.
             fs::rename(at.parent_path() / "new", at);
         },
         false, "now another file"},
        {"nothing", [](const fs::path& at) { fs::remove(at); }, false, "it is gone"},
        {"a directory",
         [](const fs::path& at) {
             fs::remove(at);
             fs::create_directory(at);
         },
         false, "now a directory"},
#ifndef _WIN32
        {"a link to the same file",
         [](const fs::path& at) {
             fs::rename(at, at.parent_path() / "moved");
             // The link leads to the very same file, yet with links not followed it is refused as
             // a link.
             fs::create_symlink("moved", at);
         },
         false, "now a symbolic link"},
        {"a FIFO, which must not hold the open",
         [](const fs::path& at) {
             fs::remove(at);
             ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
         },
         false, "now a FIFO"},
        {"a link to a device, followed",
         [](const fs::path& at) {
             fs::remove(at);
             // Links are followed here, on both the look and the open, so the link itself passes
             // and the device at its end is refused.
             fs::create_symlink("/dev/zero", at);
         },
         true, "now a device"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        const fs::path path = dir.Path() / "a.txt";
        WriteFileBytes(path, {'a'});
        const FileStatus seen = LookAtFile(Host(path), c.followLinks);
        c.swap(path);
        try {
            TInputFile file(Host(path), seen, c.followLinks);
            ADD_FAILURE() << "opened";
        } catch (const EFileChanged& error) {
            // The message is the path, the fixed phrase, then what stands at the name now.
            EXPECT_EQ(error.Message(), Host(path) + ": changed since it was found: " + c.now);
        }
    }
}

}  // namespace

}  // namespace keva
