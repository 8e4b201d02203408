// The setup program's choice, start and wait; the pause; the clean-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "presetup/launcher.h"
#include "tests/presetup/presetup_fixture.h"

namespace keva {

namespace {

using presetup_test::PresetupTest;

class LauncherTest : public PresetupTest {
protected:
    // Every case starts from the standard texts; the start-failure message uses text 7.
    LauncherTest() { config.ConfigTexts = presetup_test::TestTexts(); }

    // Creates a one-byte file, enough for the launcher to find it.
    void Touch(const std::string& name) { std::ofstream(InTemp(name)) << "x"; }
    // The DOS-style path the launcher passes to WinExec, joined with a backslash.
    std::string TempFile(const std::string& name) const { return temp.Dos() + "\\" + name; }

    PayloadConfiguration config;
};

TEST_F(LauncherTest, ChoosesTheSetupProgram) {
    // A system that exports GetVersionEx prefers kiv_s32.exe and otherwise takes kiv_s16.exe; a
    // system without the export prefers kiv_s16.exe and falls back, with a warning, to
    // kiv_s32.exe; with neither present kiv_s16.exe is tried.
    const struct {
        bool exports, has32, has16;
        const char* started;
        bool warns;
    } cases[] = {
        {true, true, true, "kiv_s32.exe", false},
        {true, false, true, "kiv_s16.exe", false},
        {false, true, true, "kiv_s16.exe", false},
        {false, true, false, "kiv_s32.exe", true},   // warned, and tried anyway
        {true, false, false, "kiv_s16.exe", false},  // its start failure is reported
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.exports ? "32-bit system" : "16-bit system") +
                     (c.has32 ? " with 32" : "") + (c.has16 ? " with 16" : ""));
        // Both programs are removed first so files from an earlier case cannot change the choice.
        std::filesystem::remove(InTemp("kiv_s32.exe"));
        std::filesystem::remove(InTemp("kiv_s16.exe"));
        if (c.has32) Touch("kiv_s32.exe");
        if (c.has16) Touch("kiv_s16.exe");
        exportsGetVersionEx = c.exports;
        window.ClearLog();
        // One running poll gives two ProcessMessages with one WaitMessage between them before the
        // end is logged.
        runningPolls = 1;
        LaunchSetup(temp.Dos(), config, window, services);

        std::vector<std::string> expected = {"KernelExports GetVersionEx"};
        // The warning comes before TEMP and TMP are set, and so before the start.
        if (c.warns) expected.push_back("MessageBox caption=Setup icon=none text=No16bit-3");
        expected.push_back("TEMP and TMP " + temp.Dos());
        expected.push_back("WinExec " + TempFile(c.started) + " show=5");
        expected.insert(expected.end(), {"ProcessMessages", "WaitMessage", "ProcessMessages",
                                         "Setup program ended"});
        EXPECT_EQ(window.Log(), expected);
    }
}

TEST_F(LauncherTest, AStartFailureShowsTheCodeAfterConfigText7) {
    // Each code, 0 and 31 included, is treated as a start failure and shown verbatim after text 7.
    for (const uint16_t code : {2, 3, 5, 8, 11, 0, 31}) {
        window.ClearLog();
        startResult = code;
        LaunchSetup(temp.Dos(), config, window, services);
        // No ProcessMessages follows the failed WinExec: the launcher does not wait for a program
        // that never started.
        EXPECT_EQ(window.Log(),
                  (std::vector<std::string>{
                      "KernelExports GetVersionEx", "TEMP and TMP " + temp.Dos(),
                      "WinExec " + TempFile("kiv_s16.exe") + " show=5",
                      "MessageBox caption=Setup icon=exclamation text=StartFailed-7 " +
                          std::to_string(code)}));
    }
}

TEST_F(LauncherTest, RunAndWaitWaitsUntilTheProgramEnds) {
    runningPolls = 5;
    setupExitCode = 42;
    int status = -1;
    // A successful start returns 32 and passes the setup program's exit code out through status.
    EXPECT_EQ(RunAndWait("c:\\x.exe", SW_SHOW, window, services, status), 32);
    EXPECT_EQ(status, 42);
    // Five polls of a running program mean six passes: one ProcessMessages per pass and a
    // WaitMessage between passes.
    EXPECT_EQ(window.LinesStartingWith("ProcessMessages").size(), 6u);
    // A wait between the passes, none after the last: the loop does not spin.
    EXPECT_EQ(window.LinesStartingWith("WaitMessage").size(), 5u);
    EXPECT_EQ(window.Log().back(), "Setup program ended");
    startResult = 7;
    // A failed start returns the start result itself and sets status to 1.
    EXPECT_EQ(RunAndWait("c:\\x.exe", SW_SHOW, window, services, status), 7);
    EXPECT_EQ(status, 1);
}

TEST_F(LauncherTest, RunAndWaitEndsWhenTheApplicationIsAskedToEnd) {
    // The program never ends; the window is closed during the third pass.
    services.GetModuleUsage = [](uint16_t) { return 1; };
    window.InMessageLoop(UserAction::Ok);
    // OK enters the run from the message loop; the third ProcessMessages delivers the close, whose
    // handler terminates the application.
    window.AtProcessMessages(3, UserAction::CloseWindow);
    uint16_t result = 0;
    int status = -1;
    const auto run = [&] { result = RunAndWait("c:\\x.exe", SW_SHOW, window, services, status); };
    window.Run({.OnOk = run, .OnCancel = nullptr, .OnCloseWindow = [&] { window.Terminate(); }});
    EXPECT_EQ(result, 32);
    // Ending because the application ends is no failure: status is 0 and the start result still
    // 32.
    EXPECT_EQ(status, 0);  // the setup program runs on: nothing failed
    EXPECT_EQ(window.ProcessMessagesCalls(), 3);
    EXPECT_EQ(window.Log().back(), "Terminate");
}

TEST_F(LauncherTest, PauseEndsWhenTheSecondsCountHasPassedStartPlusN) {
    // Two clock readings per second; the pause ends at the first reading
    // more than n whole seconds after the first one.
    const struct {
        int startSecond;  // of the day
        int readingsAtStartSecond;
        int expectedEndSecond;
    } cases[] = {
        {12 * 3600, 1, 12 * 3600 + 3},  // called at 12:00:00.5 ends at 12:00:03.0
        {12 * 3600, 2, 12 * 3600 + 3},  // called at 12:00:00.0 ends at 12:00:03.0
        {86400 - 3, 2, 0},              // 23:59:57 ends at 00:00:00
        {86400 - 2, 2, 1},              // across midnight: ends at 00:00:01
        {86400 - 1, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startSecond);
        // The reading counter starts at 0 for two readings in startSecond and at 1 for only its
        // second half.
        int reading = 2 - c.readingsAtStartSecond;  // half-seconds into startSecond
        int lastSecond = -1;
        int readings = 0;
        services.GetTimeOfDay = [&] {
            // From 86398 the readings give 86398, 86398, 86399, 86399, 0, 0, 1: the seconds wrap
            // at midnight, and the pause must still end at 1.
            const int s = (c.startSecond + reading++ / 2) % 86400;
            lastSecond = s;
            ++readings;
            return TimeOfDay{s / 3600, s / 60 % 60, s % 60};
        };
        window.ClearLog();
        PauseSeconds(2, window, services);
        EXPECT_EQ(lastSecond, c.expectedEndSecond);
        // Bounds the number of readings so the pause cannot poll the clock far past its end.
        EXPECT_LT(readings, 10);
        // Messages are processed before every reading but the first, and the
        // loop waits for them between its passes.
        EXPECT_EQ(window.LinesStartingWith("ProcessMessages").size(),
                  static_cast<size_t>(readings - 1));
        EXPECT_EQ(window.LinesStartingWith("WaitMessage").size(),
                  static_cast<size_t>(readings - 2));
        EXPECT_EQ(window.Log().back(), "ProcessMessages");
    }
}

// Each name carries a leading backslash, ready to be appended to a DOS directory.
TEST(TempFileNames, TheTwentyEightInTheirOrder) {
    const std::vector<std::string> expected = {
        "\\zdata1.dsk",  "\\kiv_u16.ex_", "\\kiv_u32.ex_", "\\kivlst.dat", "\\kiv0.bmp",
        "\\kiv1.bmp",    "\\kiv2.bmp",    "\\kiv3.bmp",    "\\kiv4.bmp",   "\\kiv5.bmp",
        "\\kiv6.bmp",    "\\kiv7.bmp",    "\\kiv8.bmp",    "\\kiv9.bmp",   "\\kiv10.bmp",
        "\\kiv11.bmp",   "\\kiv12.bmp",   "\\regsvri.ex_", "\\kiv.mid",    "\\kiv.wav",
        "\\kiv.avi",     "\\kiv.txt",     "\\kiv.reg",     "\\setup.inf",  "\\kiv_s16.exe",
        "\\kiv_s32.exe", "\\kiv_uxx.ex_", "\\kiv_x32.ex_"};
    EXPECT_EQ(TempFileNames(), expected);
}

TEST_F(LauncherTest, DeleteTempFilesRemovesTheTwentyEightAndNothingElse) {
    const RunDirectory run(temp.Dos());
    ASSERT_TRUE(run.Made());
    const std::filesystem::path dir(run.Path());
    // substr(1) drops the leading backslash to make a file name inside the run directory.
    for (const std::string& name : TempFileNames()) std::ofstream(dir / name.substr(1)) << "x";
    // Files outside the list, including kiv13.bmp beside kiv0 to kiv12, must survive.
    for (const char* kept : {"kiv.dat", "kivsetup.bat", "kiv13.bmp", "other.txt"})
        std::ofstream(dir / kept) << "x";
    // DeleteTempFiles leaves the process in the root directory, so the current path is saved and
    // restored afterwards.
    const auto cwd = std::filesystem::current_path();
    DeleteTempFiles(run);
#ifdef _WIN32
    EXPECT_EQ(std::filesystem::current_path(), "C:\\");
#else
    EXPECT_EQ(std::filesystem::current_path(), "/");  // "C:\" on this host
#endif
    std::filesystem::current_path(cwd);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"kiv.dat", "kiv13.bmp", "kivsetup.bat", "other.txt"}));

    // Nothing to delete, or no directory made: nothing happens and nothing
    // is reported.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        std::filesystem::remove(entry.path());
    window.ClearLog();
    DeleteTempFiles(run);
    // A RunDirectory for a path that does not exist: nothing is deleted and nothing is logged.
    DeleteTempFiles(RunDirectory(temp.Dos() + "\\missing"));
    EXPECT_TRUE(window.Log().empty());
    // The two calls above may have moved the current directory again.
    std::filesystem::current_path(cwd);
}

}  // namespace

}  // namespace keva
