// Program start, the environment and the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/stream.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/testdata.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

// fs::permissions replaces the mode by default, so the file ends up with exactly perms.
void WriteText(const fs::path& path, const std::string& text, fs::perms perms) {
    WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    fs::permissions(path, perms);
}

// kRunnable has owner read, write and execute. kPlain has no execute bit.
constexpr fs::perms kRunnable = fs::perms::owner_all;
constexpr fs::perms kPlain = fs::perms::owner_read | fs::perms::owner_write;

// Each failure gives a code below 32. A missing file gives 2 and a missing directory gives 3. A
// file without execute permission, or a directory, gives 5. Execute bits on something that is not
// a program, whether plain text without "#!" or an empty file, give 11.
TEST(WinExec, FailuresGiveTheLegacyCodes) {
    TempDir dir;
    fs::create_directory(dir.Path() / "sub");
    WriteText(dir.Path() / "noexec.exe", "#!/bin/sh\nexit 0\n", kPlain);
    WriteText(dir.Path() / "text.exe", "just some text\n", kRunnable);
    WriteText(dir.Path() / "empty.exe", "", kRunnable);
    struct Case {
        std::string name;
        uint16_t code;
    } cases[] = {
        {"missing.exe", 2}, {"nodir\\kiv_s32.exe", 3}, {"noexec.exe", 5},  // no execute permission
        {"sub", 5},                                                        // a directory
        {"text.exe", 11},  // runnable bits, but not a program
        {"empty.exe", 11},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WinExec(DosOf(dir.Path()) + "\\" + c.name, SW_SHOW), c.code) << c.name;
    // An empty command line counts as a missing file.
    EXPECT_EQ(WinExec("", SW_SHOW), 2);
}

// The script records its argument count and then blocks until a file named "go" appears.
// GetModuleUsage reads 1 while the program runs and 0 once it has ended.
TEST(WinExec, StartsWithoutArgumentsAndUsageFallsToZeroAtTheEnd) {
    TempDir dir;
    const std::string setup = DosOf(dir.Path()) + "\\KIV_S32.EXE";
    {
        // Written as the archive component writes it: the name gives the execute bits.
        TFileStream out(setup, FileMode::fmCreate);
        const std::string script =
            "#!/bin/sh\n"
            "cd \"$(dirname \"$0\")\"\n"
            "echo $# > args\n"
            "while [ ! -e go ]; do sleep 0.02; done\n";
        out.WriteBuffer(script.data(), static_cast<int32_t>(script.size()));
    }
    const uint16_t handle = WinExec(setup, SW_SHOW);
    // Values below 32 are the failure codes checked in the test above.
    ASSERT_GE(handle, 32);
    EXPECT_EQ(GetModuleUsage(handle), 1);  // waits for "go"
    EXPECT_EQ(GetModuleUsage(handle), 1);

    WriteFileBytes(dir.Path() / "go", {});
    // Waits at most 30 seconds, so a program that never ends fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (GetModuleUsage(handle) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(GetModuleUsage(handle), 0);
    // "$#" printed as 0 shows the program was started with no arguments.
    EXPECT_EQ(ReadFileBytes(dir.Path() / "args"), std::vector<uint8_t>({'0', '\n'}));
}

// Each argument arrives whole and unaltered: "a b" is not split, the empty one is kept and "*" is
// not expanded. printf wraps each argument in brackets, so four brackets mean four arguments.
TEST(WinExec, PassesTheArgumentsSetForPrograms) {
    TempDir dir;
    const std::string setup = DosOf(dir.Path()) + "\\KIV_S32.EXE";
    {
        TFileStream out(setup, FileMode::fmCreate);
        const std::string script =
            "#!/bin/sh\n"
            "cd \"$(dirname \"$0\")\"\n"
            "printf '[%s]' \"$@\" > args\n";
        out.WriteBuffer(script.data(), static_cast<int32_t>(script.size()));
    }
    SetArgumentsForPrograms({"a b", "", "--prefix=/opt/app", "*"});
    const uint16_t handle = WinExec(setup, SW_SHOW);
    // The arguments are cleared straight after the start, so WinExec must pick them up when it
    // starts the program.
    SetArgumentsForPrograms({});
    ASSERT_GE(handle, 32);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (GetModuleUsage(handle) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<uint8_t> args = ReadFileBytes(dir.Path() / "args");
    EXPECT_EQ(std::string(args.begin(), args.end()), "[a b][][--prefix=/opt/app][*]");
}

// Two starts of the same program get distinct handles, each counted on its own. A number never
// handed out, here 7, reads 0.
TEST(WinExec, EachStartHasItsOwnHandle) {
    TempDir dir;
    const std::string script =
        "#!/bin/sh\nwhile [ ! -e \"$(dirname \"$0\")/go\" ]; do sleep 0.02; done\n";
    WriteText(dir.Path() / "wait.exe", script, kRunnable);
    const std::string program = DosOf(dir.Path()) + "\\wait.exe";
    const uint16_t first = WinExec(program, SW_SHOW);
    const uint16_t second = WinExec(program, SW_SHOW);
    ASSERT_GE(first, 32);
    ASSERT_GE(second, 32);
    EXPECT_NE(first, second);
    EXPECT_EQ(GetModuleUsage(first), 1);
    EXPECT_EQ(GetModuleUsage(second), 1);
    WriteFileBytes(dir.Path() / "go", {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The OR is zero only once both programs have ended.
    while ((GetModuleUsage(first) | GetModuleUsage(second)) != 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(GetModuleUsage(first), 0);
    EXPECT_EQ(GetModuleUsage(second), 0);
    EXPECT_EQ(GetModuleUsage(7), 0);  // never handed out
}

// Only the exact name "GetVersionEx" is reported. A suffixed name or an empty one is not.
TEST(KernelExports, GetVersionExOnly) {
    EXPECT_TRUE(KernelExports("GetVersionEx"));
    EXPECT_FALSE(KernelExports("GetVersionExA"));
    EXPECT_FALSE(KernelExports(""));
}

// A TEMP entry is appended only when the host has neither TEMP nor TMP. Its value comes from
// TMPDIR unless that is unset or empty, in which case it is /tmp. With the host's own TEMP set
// there is one TEMP entry. With only TMP set there is none.
TEST(GetDOSEnvironment, AddsTempWhenTheHostHasNeither) {
    struct Case {
        std::optional<std::string> temp, tmp, tmpdir;
        std::optional<std::string> added;  // the TEMP entry added, if any
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, "TEMP=/tmp"},
        {std::nullopt, std::nullopt, "", "TEMP=/tmp"},
        {std::nullopt, std::nullopt, "/var/tmp/x", "TEMP=/var/tmp/x"},
        {"/t1", std::nullopt, "/var/tmp/x", std::nullopt},
        {std::nullopt, "/t2", "/var/tmp/x", std::nullopt},
    };
    // KEVA_PROBE checks that host variables are copied into the list exactly once.
    const ScopedEnv probe("KEVA_PROBE", "1");
    for (const Case& c : cases) {
        // nullopt removes a variable for this iteration, and each ScopedEnv restores the old value
        // when the iteration ends.
        const ScopedEnv temp("TEMP", c.temp), tmp("TMP", c.tmp), tmpdir("TMPDIR", c.tmpdir);
        const std::vector<std::string> env = GetDOSEnvironment();
        EXPECT_EQ(std::count(env.begin(), env.end(), "KEVA_PROBE=1"), 1);
        const auto temps = std::count_if(
            env.begin(), env.end(), [](const std::string& e) { return e.starts_with("TEMP="); });
        if (c.added) {
            EXPECT_EQ(temps, 1);
            // An added entry always comes last.
            EXPECT_EQ(env.back(), *c.added);
        } else {
            EXPECT_EQ(temps, c.temp ? 1 : 0);
        }
    }
}

// A lowercase "temp" is a different variable on this host. It is copied unchanged, and TEMP is
// still appended.
TEST(GetDOSEnvironment, MatchesNamesWithTheHostsLetterCase) {
    // "temp" is another variable on this host, so TEMP is still missing.
    const ScopedEnv temp("TEMP", std::nullopt), tmp("TMP", std::nullopt),
        tmpdir("TMPDIR", std::nullopt), lower("temp", "/lower");
    const std::vector<std::string> env = GetDOSEnvironment();
    EXPECT_NE(std::find(env.begin(), env.end(), "temp=/lower"), env.end());
    EXPECT_EQ(env.back(), "TEMP=/tmp");
}

// The returned path is a link: read_symlink leads to the test program, and the stream opened on
// the link reports that program's size.
TEST(ModuleFileName, OpensThisTestProgramWithoutReadingItsHostName) {
    // The path holds no name of the host's, which a "\\" in it would split.
    const std::string self = ModuleFileName();
    EXPECT_EQ(self.find("platform_tests"), std::string::npos) << self;
    TFileStream program(self, FileMode::fmOpenRead);
    EXPECT_EQ(program.Size(), static_cast<int32_t>(fs::file_size(fs::read_symlink(self))));
}

// POSIX TZ "XST-3" lies three hours ahead of UTC, with hours compared modulo 24, so a UTC hour of
// 22 reads 1. The reading is retried up to three times when the seconds differ, which means a
// second boundary passed between the two readings.
TEST(GetTimeOfDay, IsLocalTime) {
    // The same instant three hours east reads three hours later.
    for (int attempt = 0; attempt < 3; ++attempt) {
        TimeOfDay utc, east;
        {
            // ScopedEnv calls tzset when it changes TZ, so GetTimeOfDay sees the new zone.
            const ScopedEnv tz("TZ", "UTC0");
            utc = GetTimeOfDay();
        }
        {
            const ScopedEnv tz("TZ", "XST-3");
            east = GetTimeOfDay();
        }
        if (utc.seconds != east.seconds) continue;  // a second passed between
        EXPECT_EQ(east.hours, (utc.hours + 3) % 24);
        EXPECT_EQ(east.minutes, utc.minutes);
        EXPECT_TRUE(utc.hours >= 0 && utc.hours < 24 && utc.minutes >= 0 && utc.minutes < 60 &&
                    utc.seconds >= 0 && utc.seconds < 60);
        return;
    }
    // Reached only when all three attempts straddled a second boundary.
    ADD_FAILURE() << "the clock did not hold still for a moment";
}

}  // namespace

}  // namespace keva
