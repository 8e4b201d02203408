// keva ended by a signal from outside while it writes a file under a name of
// its own: the temporary file goes, the old file stays, and keva ends as the
// signal ends a program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/keva/keva_runner.h"
#include "tests/support/testdata.h"

extern char** environ;

namespace keva {

namespace fs = std::filesystem;

namespace {

// The temporary files keva made in directory.
std::vector<std::string> Temporaries(const fs::path& directory) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error))
        if (entry.path().filename().string().find(".keva-") != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

// Starts keva in directory, waits until a temporary file of its own stands
// there, sends the signal and returns how keva ended (waitpid's status), or
// -1 when keva ended before any temporary was seen.
int InterruptedOnceATemporaryAppears(const std::vector<std::string>& args,
                                     const fs::path& directory, const fs::path& watched,
                                     int signal) {
    std::vector<std::string> argv = {KevaProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t child = -1;
    const int started =
        posix_spawn(&child, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (Temporaries(watched).empty()) {
        if (::waitpid(child, &status, WNOHANG) == child) return -1;
        if (std::chrono::steady_clock::now() > deadline) break;
    }
    ::kill(child, signal);
    ::waitpid(child, &status, 0);
    return status;
}

// Fault: SIGINT or SIGTERM during extract -f left out/.big.txt.keva-PID-0,
// and during pack over an archive ./.arc.kva.keva-XXXXXXXX.
TEST(KevaInterrupted, AnInterruptedKevaLeavesItsTemporaryFiles) {
    const TempDir dir;
    // 96 MB to write: time enough to see the temporary and interrupt it.
    const std::string big(96 << 20, 'k');
    WriteFile(dir.Path(), "big.kva", WriteArchive({Entry("BIG.TXT", big, mcRLE)}));
    { std::ofstream(dir.Path() / "big.txt") << big; }
    struct Case {
        const char* label;
        std::vector<std::string> args;
        fs::path watched;
        fs::path kept;  // the old file, as it was
    };
    const fs::path out = dir.Path() / "out";
    const Case cases[] = {
        {"extract -j 4 -f",
         {"extract", "-q", "-j", "4", "-f", "-d", "out", "big.kva"},
         out,
         out / "big.txt"},
        {"pack over an archive",
         {"pack", "-q", "old.kva", "big.txt"},
         dir.Path(),
         dir.Path() / "old.kva"},
    };
    for (const Case& c : cases) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(c.label) + ", signal " + std::to_string(signal));
            fs::create_directories(out);
            {
                std::ofstream(out / "big.txt") << "old";
                std::ofstream(dir.Path() / "old.kva") << "old";
            }
            const int status =
                InterruptedOnceATemporaryAppears(c.args, dir.Path(), c.watched, signal);
            ASSERT_NE(status, -1) << "keva ended before its temporary file was seen";
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
                << "keva's status " << status;
            EXPECT_EQ(Temporaries(c.watched), std::vector<std::string>{});
            EXPECT_EQ(ReadText(c.kept), "old");
        }
    }
}

}  // namespace

}  // namespace keva
