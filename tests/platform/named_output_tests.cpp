// A named output on the real file system: what stands at the name decides
// whether a fresh file replaces it, it is written directly or it is refused;
// a replacement takes the name only when whole, and nothing is left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/named_output.h"
#include "tests/support/ci.h"
#include "tests/support/testdata.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace keva {

namespace fs = std::filesystem;

namespace {

// WriteBuffer takes an int32_t count, hence the cast.
void Put(TNamedOutput& output, const std::string& text) {
    output.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

// The whole file as a string, for comparing against written text.
std::string Text(const fs::path& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

// The fresh files left in a directory.
std::vector<std::string> Leftovers(const fs::path& directory) {
    // Every name containing ".keva-" counts as a fresh file left behind; after success, refusal or
    // a given-up output none may remain.
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.path().filename().string().find(".keva-") != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

// The message of the refusal, "" when the output opened.
std::string Refusal(const std::string& path, const std::function<void(TNamedOutput&)>& use) {
    // Only EFCreateError is caught, so any other exception from opening or using the output fails
    // the test.
    try {
        TNamedOutput output(path);
        use(output);
    } catch (const EFCreateError& error) {
        return error.what();
    }
    return "";
}

const std::string kNew = "new bytes";

// One thing planted at the name before the output opens, with the result expected from it.
struct Case {
    const char* label;
    std::function<void(const fs::path&)> plant;  // what stands at the name
    std::string refusal;                         // "" when written
    bool direct = false;                         // written directly, not replaced
};

std::vector<Case> Cases() {
    std::vector<Case> cases = {
        {"nothing", [](const fs::path&) {}, ""},
        {"a file",
         [](const fs::path& at) {
             WriteFileBytes(at, {'o', 'l', 'd'});
         },
         ""},
        {"a directory", [](const fs::path& at) { fs::create_directories(at / "inside"); },
         "is a directory"},
    };
#ifndef _WIN32
    // Gives a planter that puts a symbolic link to a fixed target at the name.
    const auto link = [](const fs::path& to) {
        return [to](const fs::path& at) { fs::create_symlink(to, at); };
    };
    // A FIFO is written directly and not replaced; the test holds a reader open so the write side
    // can open.
    cases.push_back(
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "", true});
    cases.push_back({"a socket",
                     [](const fs::path& at) {
                         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
                         sockaddr_un address{};
                         address.sun_family = AF_UNIX;
                         // At most one byte less than sun_path is copied, so the zeroed address
                         // keeps its terminating zero.
                         at.string().copy(address.sun_path, sizeof address.sun_path - 1);
                         // Binding makes the socket file at the name; closing the descriptor
                         // leaves that file in place.
                         ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address),
                                   0);
                         ::close(s);
                     },
                     "is a socket: nothing is written to one"});
    cases.push_back({"one's own link to a device", link("/dev/null"), "", true});
    cases.push_back({"a link to a file",
                     [](const fs::path& at) {
                         // The link's target is a regular file that must be left untouched, so the
                         // output is refused.
                         WriteFileBytes(at.parent_path() / "victim", {'v'});
                         fs::create_symlink("victim", at);
                     },
                     "is a symbolic link: only one to a device or FIFO is written through"});
    cases.push_back({"a dangling link", link("nowhere"),
                     "is a symbolic link: only one to a device or FIFO is written through"});
#endif
    return cases;
}

TEST(NamedOutput, WhatStandsAtTheNameDecidesHowItIsWritten) {
    for (const Case& c : Cases()) {
        const TempDir dir;
        const fs::path at = dir.Path() / "out.kva";
        c.plant(at);
        // Taken before opening, so refused and direct cases can be checked to leave the same kind
        // at the name.
        const auto kind = fs::symlink_status(at).type();
#ifndef _WIN32
        // A reader held open, so that opening a FIFO to write does not wait.
        const int reader = ::open(at.c_str(), O_RDONLY | O_NONBLOCK);
#endif
        bool direct = false;
        const std::string refusal = Refusal(at.string(), [&](TNamedOutput& output) {
            direct = output.Direct();
            Put(output, kNew);
            output.Finish();
        });
#ifndef _WIN32
        // The open fails, for instance, where nothing or a socket stands, hence the check before
        // closing.
        if (reader >= 0) ::close(reader);
#endif
        // A refusal's message is the path, ": ", then the case's reason.
        EXPECT_EQ(refusal, c.refusal.empty() ? "" : at.string() + ": " + c.refusal) << c.label;
        EXPECT_EQ(direct, c.direct) << c.label;
        EXPECT_EQ(Leftovers(dir.Path()), std::vector<std::string>{}) << c.label;
        // A replaced name ends as a plain file, not a link, holding the new bytes; otherwise the
        // FIFO, link, socket or directory stays as it was.
        if (c.refusal.empty() && !c.direct) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at))) << c.label;
            EXPECT_EQ(Text(at), kNew) << c.label;
        } else {
            EXPECT_EQ(fs::symlink_status(at).type(), kind) << c.label;
        }
    }
}

// A trailing separator, "." and ".." each name a directory and are refused as one.
TEST(NamedOutput, ANameThatIsNoFileOrHasNoDirectoryIsRefused) {
    const TempDir dir;
    const std::string base = dir.Path().string();
    const auto separator = static_cast<char>(fs::path::preferred_separator);
    for (const std::string& path :
         {base + separator, base + separator + ".", base + separator + ".."})
        EXPECT_EQ(Refusal(path, [](TNamedOutput&) {}), path + ": is a directory");
    // The host's reason, after the path as named.
    const std::string missing = base + separator + "missing" + separator + "out.kva";
    const std::string why = Refusal(missing, [](TNamedOutput&) {});
    // rfind from position 0 is a prefix test; the size check then demands a non-empty host reason
    // after the prefix.
    EXPECT_EQ(why.rfind(missing + ": ", 0), 0u) << why;
    EXPECT_GT(why.size(), missing.size() + 2) << why;
    // The missing parent is not created on the way to the refusal.
    EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
}

// Written directly: the system's null device, as the user names it.
TEST(NamedOutput, TheNullDeviceIsWrittenDirectly) {
#ifdef _WIN32
    const std::string device = "NUL";
#else
    const std::string device = "/dev/null";
#endif
    TNamedOutput output(device);
    EXPECT_TRUE(output.Direct());
    Put(output, kNew);
    output.Finish();
#ifndef _WIN32
    // Still a character device after Finish: written through, not replaced by a file.
    EXPECT_TRUE(fs::is_character_file(device));
#endif
}

// The hard link shares the old file's data, so it shows whether the old file was written into or
// replaced.
TEST(NamedOutput, TheOldFileStaysUntilTheNewOneIsWhole) {
    const TempDir dir;
    const fs::path at = dir.Path() / "out.kva";
    WriteFileBytes(at, {'o', 'l', 'd'});
    fs::create_hard_link(at, dir.Path() / "other name");
    {  // given up: the old file as it was
        // The output goes out of scope without Finish, so its fresh file is dropped and the old
        // one stays.
        TNamedOutput output(at.string());
        Put(output, kNew);
        EXPECT_EQ(Text(at), "old");
        // While the output is open its fresh file exists beside the old one.
        EXPECT_EQ(Leftovers(dir.Path()).size(), 1u);
    }
    EXPECT_EQ(Text(at), "old");
    EXPECT_EQ(Leftovers(dir.Path()), std::vector<std::string>{});

    TNamedOutput output(at.string());
    Put(output, "new bytes, then a header patched in front");
    // Writing "NEW" at position 0 overwrites the first three bytes; seeking to the end then
    // appends ".", giving the text expected below.
    output.SetPosition(0);
    Put(output, "NEW");
    output.Seek(0, SeekOrigin::End);
    Put(output, ".");
    output.Finish();
    EXPECT_EQ(Text(at), "NEW bytes, then a header patched in front.");
    EXPECT_EQ(Text(dir.Path() / "other name"), "old");  // never written into
    EXPECT_EQ(Leftovers(dir.Path()), std::vector<std::string>{});
}

TEST(NamedOutput, SomethingElseAtTheNameMeanwhileIsNotReplaced) {
    const TempDir dir;
    const fs::path at = dir.Path() / "out.kva";
    {
        TNamedOutput output(at.string());
        Put(output, kNew);
        // A directory takes the name after the open, so Finish must refuse to replace it and still
        // remove its fresh file.
        fs::create_directory(at);
        try {
            output.Finish();
            ADD_FAILURE() << "finished over a directory";
        } catch (const EWriteError& error) {
            EXPECT_EQ(std::string(error.what()),
                      at.string() + ": something other than a file took its name meanwhile");
        }
    }
    EXPECT_TRUE(fs::is_directory(at));
    EXPECT_EQ(Leftovers(dir.Path()), std::vector<std::string>{});
}

#ifndef _WIN32
TEST(NamedOutput, AFreshFileAsksForTheModeGiven) {
    const TempDir dir;
    const fs::path at = dir.Path() / "program";
    // umask returns the old mask, which is restored once the output is finished.
    const mode_t mask = ::umask(022);
    {
        TNamedOutput output(at.string(), 0751);
        output.Finish();
    }
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(at.c_str(), &info), 0);
    // 0751 with mask 022 gives 0751 & ~022 = 0751, since neither group nor others had write in the
    // mode asked for.
    EXPECT_EQ(info.st_mode & 07777, 0751u & ~022u);
}

// Another user's link, in a shared directory, leads nowhere: not even to a
// device. Only root can give a link to another user.
TEST(NamedOutput, AnotherUsersLinkIsNotFollowed) {
    if (::geteuid() != 0) SKIP_OR_FAIL_IN_CI("only root can make another user's link");
    const TempDir dir;
    const fs::path at = dir.Path() / "out.kva";
    fs::create_symlink("/dev/null", at);
    // lchown changes the owner of the link itself, not of /dev/null, to a user other than the
    // test's.
    ASSERT_EQ(::lchown(at.c_str(), 12345, 12345), 0);
    EXPECT_EQ(Refusal(at.string(), [](TNamedOutput&) {}),
              at.string() + ": is another user's symbolic link: nothing is written through it");
    // The refused link is left in place.
    EXPECT_TRUE(fs::is_symlink(at));
}
#endif

}  // namespace

}  // namespace keva
