// Whole runs of the program, from its start to its end, with the recording
// window system, the scripted kernel and clock, and real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <csignal>

#include "archive/payload_digest.h"
#include "platform/dos_files.h"
#include "platform/exceptions.h"
#include "presetup/embedded_copy.h"
#include "presetup/launcher.h"
#include "presetup/progress_bar.h"
#include "tests/presetup/presetup_fixture.h"

namespace keva {

namespace {

namespace fs = std::filesystem;
using presetup_test::Noise;
using presetup_test::PresetupTest;
using presetup_test::TestArchive;
using presetup_test::TestTexts;
using Lines = std::vector<std::string>;

const Lines kDesigned = {"Title PreSetup", "Caption PreSetup", "Label ", "Button1 caption O&k",
                         "Button2 caption Abbr"};
const Lines kCreated = {"Caption Caption-8", "Label Welcome-2", "Button2 caption Cancel-1"};
const Lines kRunStarts = {"Run",
                          "User OK",
                          "AppCursor busy",
                          "Label Preparing-6",
                          "Button1 disabled",
                          "Button2 disabled",
                          "Rectangle 23,45,304,60 white"};
const char* kFinalFill = "Rectangle 23,45,303,60 activecaption";
const char* kCopyFailed =
    "MessageBox caption=Invalid file icon=none text=File corrupted! Try download again!";
const char* kExpandFailed = "MessageBox caption=Setup icon=exclamation text=ExpandFailed-5";

// The bar's first fill of the expansion of TestArchive.
std::string FirstExpansionFill() {
    const auto size = static_cast<int32_t>(TestArchive().size());
    return "Rectangle 24,45," + std::to_string(*ExpansionFillRight(24000, size)) + ",60";
}

Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class RunTest : public PresetupTest {
protected:
    RunTest() {
        // What stands in the temporary directory when the setup program starts.
        services.WinExec = [this](const std::string& path, uint16_t show) {
            window.Note("WinExec " + path + " show=" + std::to_string(show));
            started.push_back(path);
            const fs::path directory = fs::path(dos::HostPath(path)).parent_path();
            for (const auto& entry : fs::directory_iterator(directory))
                atStart.push_back(entry.path().filename().string());
            std::sort(atStart.begin(), atStart.end());
            permissionsAtStart = fs::status(directory).permissions();
            return startResult;
        };
    }

    // The start of a setup program from the run's directory, with its TEMP and TMP.
    Lines Launch(const std::string& name) const {
        return {"TEMP and TMP " + programTemp, "WinExec " + programTemp + "\\" + name + " show=5"};
    }

    // The log without the fills of the bar, which FillRights() returns.
    Lines VisibleWithoutFills() const {
        return window.LogWithout({"ProcessMessages", "WaitMessage", "KernelExports",
                                  "Setup program ended", "Rectangle 24,45,"});
    }
    std::vector<int> FillRights() const {
        std::vector<int> rights;
        for (const std::string& line : window.LinesStartingWith("Rectangle 24,45,")) {
            EXPECT_TRUE(line.ends_with(",60 activecaption")) << line;
            rights.push_back(std::stoi(line.substr(16)));
        }
        return rights;
    }

    Lines TempDirEntries() const {
        Lines names;
        for (const auto& entry : fs::directory_iterator(temp.Path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    void Touch(const std::string& name) { std::ofstream(InTemp(name)) << "x"; }
    // Puts files into the run's directory at the first message pass of the
    // dialog's creation, when it exists and holds nothing of the run yet.
    void AtCreation(std::initializer_list<const char*> names) {
        window.onProcessMessages = [this, files = Lines(names.begin(), names.end())] {
            if (std::exchange(placed, true)) return;
            for (const std::string& name : files) std::ofstream(InRunDir(name)) << "x";
        };
    }
    Lines RunDirEntries() const {
        Lines names;
        for (const auto& entry : fs::directory_iterator(RunDir()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    Lines atStart;
    bool placed = false;
    fs::perms permissionsAtStart = fs::perms::unknown;
};

TEST_F(RunTest, ANormalRun) {
    const Bytes archive = TestArchive();
    WriteProgram(archive);
    window.InMessageLoop(UserAction::Ok);
    EXPECT_EQ(RunProgram(), 0);

    EXPECT_EQ(VisibleWithoutFills(), Join({kDesigned,
                                           kCreated,
                                           kRunStarts,
                                           {kFinalFill, "AppCursor normal"},
                                           Launch("kiv_s32.exe"),
                                           {"Terminate"}}));
    // The copy's fills, one per block, then the expansion's while R <= 1.
    const auto size = static_cast<int32_t>(archive.size());
    const size_t copyBlocks = archive.size() / 2049 + 1 + 5000 / 2049 + 1;
    std::vector<int> expansion;
    for (int32_t k = 1; int64_t{k} * 24000 <= size; ++k)
        expansion.push_back(*ExpansionFillRight(k * 24000, size));
    const std::vector<int> rights = FillRights();
    ASSERT_EQ(rights.size(), copyBlocks + expansion.size());
    EXPECT_EQ(std::vector<int>(rights.begin() + copyBlocks, rights.end()), expansion);
    EXPECT_TRUE(std::is_sorted(rights.begin(), rights.end()));

    // The full bar stands through the pause: messages, and a clock that
    // reads three seconds on, before the cursor returns.
    const Lines& log = window.Log();
    const auto finalFill = std::find(log.begin(), log.end(), kFinalFill);
    const auto normal = std::find(finalFill, log.end(), "AppCursor normal");
    EXPECT_EQ(std::count(finalFill, normal, "ProcessMessages"), 1 + 3);

    // The setup program started among the expanded files, without a message,
    // in a directory of the run's own inside TEMP that only its user may
    // enter; afterwards that directory is gone and TEMP is as it was.
    EXPECT_EQ(atStart, (Lines{"kiv.avi", "kiv.dat", "kiv.txt", "kiv_s16.exe", "kiv_s32.exe",
                              "setup.inf", "zdata1.dsk"}));
    EXPECT_EQ(fs::path(programTemp).parent_path(), temp.Path());
#ifndef _WIN32  // the directory's mode; on Windows TEMP itself is the user's own
    EXPECT_EQ(permissionsAtStart, fs::perms::owner_all);
#endif
    EXPECT_TRUE(TempDirEntries().empty());
}

TEST_F(RunTest, TheComponentExpandsIntoTheRunsOwnDirectory) {
    WriteProgram();
    TForm1 form(window, services);
    EXPECT_EQ(form.TempDir, RunDir().string());
    EXPECT_EQ(form.c.TargetPath(), form.TempDir + "\\");
    EXPECT_FALSE(form.c.MakeDirectories);
    EXPECT_FALSE(form.c.ExceptionOnFileError);
    EXPECT_EQ(form.c.Key, 0);
    EXPECT_FALSE(form.c.CheckSpaceBeforeExpand);
    EXPECT_TRUE(static_cast<bool>(form.c.OnShowProgress));
}

TEST_F(RunTest, ATempDirWithATrailingBackslash) {
    environment = {"TEMP=" + temp.Dos() + "\\"};
    WriteProgram();
    window.InMessageLoop(UserAction::Ok);
    RunProgram();
    EXPECT_EQ(fs::path(programTemp).parent_path(), temp.Path());
    EXPECT_EQ(started, (Lines{programTemp + "\\kiv_s32.exe"}));
    EXPECT_TRUE(TempDirEntries().empty());
}

TEST_F(RunTest, PressesWhileTheRunWorksAreIgnored) {
    WriteProgram();
    window.InMessageLoop(UserAction::Ok);
    // The run processes messages once before it disables the buttons.
    window.AtProcessMessages(2, UserAction::Ok);
    window.AtProcessMessages(2, UserAction::Cancel);
    window.WhenLogged("Button2 disabled", UserAction::Cancel);
    RunProgram();
    const Lines ignored = window.LinesStartingWith("User");
    EXPECT_EQ(ignored, (Lines{"User OK", "User OK", "User OK ignored: no handler takes it now",
                              "User Cancel", "User Cancel ignored: no handler takes it now",
                              "User Cancel ignored: the button is disabled"}));
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(RunTest, ACopyFailureIsReportedAndTheRunGoesOn) {
    // The texts declare an archive far larger than the file.
    ConfigTexts texts = TestTexts();
    const Bytes archive = TestArchive();
    texts[8] = std::to_string(archive.size() + 1000000);
    texts[9] = "5000";
    WriteRawProgram(texts, archive);
    window.InMessageLoop(UserAction::Ok);
    RunProgram();
    // Reported once; the busy cursor and the disabled buttons stay; the
    // archive copied before the end still expands, and the launch follows.
    EXPECT_EQ(VisibleWithoutFills(), Join({kDesigned,
                                           kCreated,
                                           kRunStarts,
                                           {kCopyFailed, kFinalFill, "AppCursor normal"},
                                           Launch("kiv_s32.exe"),
                                           {"Terminate"}}));
    EXPECT_TRUE(TempDirEntries().empty());
}

TEST_F(RunTest, AProgramFileGoneAfterTheStartFailsTheCopyAndTheExpansion) {
    WriteProgram();
    int calls = 0;
    services.ModuleFileName = [&] { return ++calls == 1 ? programPath : programPath + ".gone"; };
    window.InMessageLoop(UserAction::Ok);
    RunProgram();
    EXPECT_EQ(VisibleWithoutFills(), Join({kDesigned,
                                           kCreated,
                                           kRunStarts,
                                           {kCopyFailed, "DialogCursor normal", "AppCursor normal",
                                            kExpandFailed, "Terminate"}}));
    EXPECT_TRUE(FillRights().empty());
}

TEST_F(RunTest, AnExpansionThatFailsOnceIsRetriedSilently) {
    // The first attempt fails inside a progress event of its last entry.
    WriteProgram();
    bool failed = false;
    window.onProcessMessages = [&] {
        if (!failed && fs::exists(InRunDir("kiv.avi"))) {
            failed = true;
            throw EOutOfMemory("out of memory in the test");
        }
    };
    window.InMessageLoop(UserAction::Ok);
    RunProgram();
    ASSERT_TRUE(failed);
    EXPECT_EQ(VisibleWithoutFills(), Join({kDesigned,
                                           kCreated,
                                           kRunStarts,
                                           {kFinalFill, "AppCursor normal"},
                                           Launch("kiv_s32.exe"),
                                           {"Terminate"}}));
    // The estimate was not reset for the second attempt: its fills go on
    // from where the first stopped, and none repeats.
    const std::vector<int> rights = FillRights();
    const size_t copyBlocks = TestArchive().size() / 2049 + 1 + 5000 / 2049 + 1;
    const std::vector<int> expansion(rights.begin() + copyBlocks, rights.end());
    EXPECT_TRUE(std::adjacent_find(expansion.begin(), expansion.end()) == expansion.end());
    EXPECT_TRUE(std::is_sorted(expansion.begin(), expansion.end()));
    const auto size = static_cast<int32_t>(TestArchive().size());
    EXPECT_EQ(expansion.size(), static_cast<size_t>(size / 24000));
}

TEST_F(RunTest, TwoFailuresShowConfigText5CleanUpAndEnd) {
    Bytes archive = TestArchive();
    archive[archive.size() / 2] ^= 0x5A;  // inside the last entry's stored data
    WriteProgram(archive);
    window.InMessageLoop(UserAction::Ok);
    EXPECT_EQ(RunProgram(), 1);
    // The cursors return before the message: the dialog's as always, the
    // application's so the message is read with the normal arrow.
    EXPECT_EQ(VisibleWithoutFills(),
              Join({kDesigned,
                    kCreated,
                    kRunStarts,
                    {"DialogCursor normal", "AppCursor normal", kExpandFailed, "Terminate"}}));
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(TempDirEntries().empty());
}

// A payload changed after it was built is not unpacked at all: its digest
// differs before anything is copied. Without a digest the run goes as it
// always did, damage and all.
TEST_F(RunTest, ADamagedPayloadIsRefusedBeforeTheCopyWhenItCarriesADigest) {
    Bytes program = AppendPayload(presetup_test::TestStub(), TestTexts(), TestArchive(),
                                  presetup_test::TestDataFile());
    program[program.size() - kTrailerSize - kDigestBlockSize - 1] ^= 1;  // the data file's last
    WriteFileBytes(programPath, program);
    window.InMessageLoop(UserAction::Ok);
    EXPECT_EQ(RunProgram(), 1);
    EXPECT_EQ(VisibleWithoutFills(),
              Join({kDesigned,
                    kCreated,
                    Lines(kRunStarts.begin(), kRunStarts.end() - 1),  // no frame: no copy
                    {"DialogCursor normal", "AppCursor normal",
                     std::string("NoteBelow This installer is damaged (") + kDigestDiffersText +
                         "); download it again.",
                     kExpandFailed, "Terminate"}}));
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(TempDirEntries().empty());
}

// Unattended (--yes): OK is pressed as the dialog shows, with no input at all.
TEST_F(RunTest, AnUnattendedRunNeedsNoInput) {
    WriteProgram();
    window.SetUnattended();
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(window.LinesStartingWith("MessageBox"), Lines{});
    EXPECT_TRUE(TempDirEntries().empty());
}

// Unattended, the message that would wait for OK goes to stderr as its text
// and ends the run there: cleaned up, status 1, no setup program started.
// (Which message: every one ends the run alike.)
TEST_F(RunTest, AnUnattendedMessageEndsTheRunWithStatusOne) {
    Bytes archive = TestArchive();
    archive[archive.size() / 2] ^= 0x5A;
    WriteProgram(archive);
    window.SetUnattended();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunProgram(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ExpandFailed-5\n");
    EXPECT_EQ(window.LinesStartingWith("MessageBox"), Lines{});
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(TempDirEntries().empty());
}

TEST_F(RunTest, ADamagedDataFileWithoutADigestRunsAsBefore) {
    Bytes program = AppendPayload(presetup_test::TestStub(), TestTexts(), TestArchive(),
                                  presetup_test::TestDataFile(), PayloadDigest::Omitted);
    program[program.size() - kTrailerSize - 1] ^= 1;  // the data file's last byte
    WriteFileBytes(programPath, program);
    window.InMessageLoop(UserAction::Ok);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(started.size(), 1u);
    EXPECT_TRUE(window.LinesStartingWith("MessageBox").empty());
}

// Faults around the temporary directory: each ends with the expansion's
// message, nothing crashes and nothing hangs.
TEST_F(RunTest, ATempDirThatDoesNotExist) {
    WriteProgram();
    TForm1 form(window, services);
    form.TempDir = temp.Dos() + "\\missing";
    form.c.SetTargetPath(form.TempDir + "\\");
    window.ClearLog();
    form.Button1Click();
    EXPECT_EQ(window.LinesStartingWith("MessageBox"), (Lines{kExpandFailed}));
    EXPECT_TRUE(window.Terminated());
    EXPECT_FALSE(fs::exists(InTemp("missing")));
}

TEST_F(RunTest, AnArchiveCopyThatCannotBeCreated) {
    WriteProgram();
    window.onProcessMessages = [this] {
        if (!std::exchange(placed, true))
            fs::create_directory(InRunDir("kiv.dat"));  // even root cannot create a file here
    };
    window.InMessageLoop(UserAction::Ok);
    RunProgram();
    EXPECT_EQ(window.LinesStartingWith("MessageBox"), (Lines{kExpandFailed}));
    // What is left keeps the run's directory.
    EXPECT_EQ(RunDirEntries(), (Lines{"kiv.dat"}));
}

// Another user of a shared TEMP plants a read-only program under the setup
// program's name. Creating the entry there would fail silently and the launch
// would start the planted program: the run never writes or starts anything
// outside its own directory.
TEST_F(RunTest, PlantedReadOnlySetupProgramInASharedTemp) {
    WriteProgram();
    WriteFileBytes(InTemp("kiv_s32.exe"), presetup_test::BytesOf("#!/bin/sh\necho planted\n"));
    fs::permissions(InTemp("kiv_s32.exe"), fs::perms::owner_read | fs::perms::owner_exec);
    window.InMessageLoop(UserAction::Ok);
    RunProgram();
    EXPECT_TRUE(window.LinesStartingWith("MessageBox").empty());
    ASSERT_EQ(started, (Lines{programTemp + "\\kiv_s32.exe"}));
    EXPECT_EQ(fs::path(programTemp).parent_path(), temp.Path());
    EXPECT_EQ(TempDirEntries(), (Lines{"kiv_s32.exe"}));
    EXPECT_EQ(ReadFileBytes(InTemp("kiv_s32.exe")),
              presetup_test::BytesOf("#!/bin/sh\necho planted\n"));
}

#ifndef _WIN32  // links and FIFOs planted in a shared TEMP: the POSIX mapping
// Links planted under the run's names would carry its files onto a victim's
// files, a FIFO would hold the copy for ever. None of them is touched: the
// run completes in its own directory.
TEST_F(RunTest, PlantedLinksAndAFifoInASharedTemp) {
    WriteProgram();
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO named zdata1.dsk" : "links to a victim's files");
        fs::remove_all(work.Path() / "victim");
        fs::create_directory(work.Path() / "victim");
        for (const auto& entry : fs::directory_iterator(temp.Path())) fs::remove(entry.path());
        if (fifo) {
            ASSERT_EQ(::mkfifo(InTemp("zdata1.dsk").c_str(), 0666), 0);
        } else {
            for (const char* name : {"zdata1.dsk", "setup.inf", "kiv.txt", "kiv.dat"}) {
                WriteFileBytes(work.Path() / "victim" / name, presetup_test::BytesOf("mine"));
                fs::create_symlink(work.Path() / "victim" / name, InTemp(name));
            }
            fs::create_symlink(work.Path() / "victim" / "new.exe", InTemp("kiv_s16.exe"));
        }
        const Lines planted = TempDirEntries();
        started.clear();
        RecordingWindow fresh;
        fresh.InMessageLoop(UserAction::Ok);
        RunPreSetup(fresh, services);
        EXPECT_TRUE(fresh.LinesStartingWith("MessageBox").empty());
        EXPECT_EQ(started, (Lines{programTemp + "\\kiv_s32.exe"}));
        EXPECT_EQ(TempDirEntries(), planted);
        for (const auto& entry : fs::directory_iterator(work.Path() / "victim"))
            EXPECT_EQ(ReadFileBytes(entry.path()), presetup_test::BytesOf("mine")) << entry.path();
        EXPECT_FALSE(fs::exists(work.Path() / "victim" / "new.exe"));
    }
}
#endif

// TEMP and TMP name the run's directory for the setup program; what it leaves
// there keeps the directory, everything of the run is gone from it.
TEST_F(RunTest, TheRunsDirectoryStaysWithWhatTheSetupProgramLeft) {
    WriteProgram();
    const auto start = services.WinExec;
    services.WinExec = [&](const std::string& path, uint16_t show) {
        std::ofstream(fs::path(programTemp) / "setup.log") << "x";
        return start(path, show);
    };
    window.InMessageLoop(UserAction::Ok);
    RunProgram();
    EXPECT_EQ(started, (Lines{programTemp + "\\kiv_s32.exe"}));
    EXPECT_EQ(RunDirEntries(), (Lines{"setup.log"}));
}

// A TEMP where others may rename or replace entries (writable by all, no
// sticky bit) would let them swap the run's directory for one of theirs; a
// path too long for the run's names cannot hold it either. The run then
// works nowhere: both attempts fail with ConfigText 5, nothing is written and
// nothing starts. With the sticky bit a shared TEMP is fine.
TEST_F(RunTest, ATempOthersCouldSwapOrTooLongHoldsNoRun) {
    // 246 bytes: with "/kiv" and six more the run's directory would need 256.
    std::string deep = temp.Dos();
    while (deep.size() < 246)
        deep += "/" + std::string(std::min<size_t>(40, 245 - deep.size()), 'd');
    fs::create_directories(deep);
    const struct {
        const char* what;
        fs::perms perms;
        std::string dir;
        bool runs;
    } cases[] = {
#ifndef _WIN32  // the parent's mode: a POSIX matter
        {"writable by all, not sticky", fs::perms::all, temp.Dos(), false},
        {"writable by all and sticky", fs::perms::all | fs::perms::sticky_bit, temp.Dos(), true},
#endif
        {"too long for the run's names", fs::perms::owner_all, deep, false},
    };
    WriteProgram();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::permissions(temp.Path(), c.perms);
        environment = {"TEMP=" + c.dir};
        started.clear();
        RecordingWindow fresh;
        fresh.InMessageLoop(UserAction::Ok);
        RunPreSetup(fresh, services);
        if (c.runs) {
            EXPECT_EQ(started.size(), 1u);
            EXPECT_TRUE(fresh.LinesStartingWith("MessageBox").empty());
        } else {
            EXPECT_TRUE(started.empty());
            EXPECT_EQ(fresh.LinesStartingWith("MessageBox"), (Lines{kExpandFailed}));
        }
        // Nothing of the run is left, whichever way it went.
        Lines left;
        for (const auto& entry : fs::recursive_directory_iterator(temp.Path()))
            if (!entry.is_directory()) left.push_back(entry.path().string());
        EXPECT_TRUE(left.empty());
        EXPECT_TRUE(fs::is_empty(deep));
    }
    fs::permissions(temp.Path(), fs::perms::owner_all);
}

#ifndef _WIN32  // a file size limit is a POSIX process resource
// A full disk for this process: files cannot grow past the limit, and a
// write beyond it fails (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit saved_ {};
    void (*previous_)(int) = SIG_DFL;
};

TEST_F(RunTest, AFullDiskDuringTheCopyOrTheExpansion) {
    const struct {
        const char* when;
        Bytes archive;
        rlim_t limit;
    } cases[] = {
        // The archive's copy is cut short.
        {"copy", TestArchive(), 40000},
        // The archive copies whole, but an expanded file outgrows the space.
        {"expansion",
         WriteArchive({{.name = "kiv_s32.exe", .data = presetup_test::BytesOf("#!/bin/sh\n")},
                       {.name = "kiv.avi", .data = Bytes(300000, 0), .method = mcLH5}}),
         100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        ASSERT_EQ(c.archive.size() > c.limit, std::string(c.when) == "copy");
        WriteProgram(c.archive);
        RecordingWindow fresh;
        fresh.InMessageLoop(UserAction::Ok);
        {
            const FileSizeLimit full(c.limit);
            RunPreSetup(fresh, services);
        }
        EXPECT_EQ(fresh.LinesStartingWith("MessageBox"), (Lines{kExpandFailed}));
        // The cause and the file the disk refused, under the author's text.
        const Lines causes = fresh.LinesStartingWith("NoteBelow");
        ASSERT_EQ(causes.size(), 1u);
        EXPECT_TRUE(
            causes[0].starts_with("NoteBelow " + fs::canonical(temp.Path()).string() + "/kiv"))
            << causes[0];
        EXPECT_TRUE(causes[0].ends_with(": File too large")) << causes[0];
        EXPECT_TRUE(TempDirEntries().empty());
    }
}

#endif

TEST_F(RunTest, ASetupProgramThatCannotBeStarted) {
    // The platform's own start: the expanded file is no program.
    services.WinExec = keva::WinExec;
    services.GetModuleUsage = keva::GetModuleUsage;
    WriteProgram(WriteArchive({{.name = "kiv_s32.exe", .data = presetup_test::BytesOf("text")}}));
    window.InMessageLoop(UserAction::Ok);
    RunProgram();
    EXPECT_EQ(window.LinesStartingWith("MessageBox"),
              (Lines{"MessageBox caption=Setup icon=exclamation text=StartFailed-7 11"}));
    EXPECT_TRUE(TempDirEntries().empty());
}

TEST_F(RunTest, ClosingTheWindowDuringTheWaitEndsIt) {
    WriteProgram();
    runningPolls = 1000000;  // the setup program would run on and on
    window.InMessageLoop(UserAction::Ok);
    window.WhenLogged("WinExec", UserAction::CloseWindow);
    RunProgram();
    const Lines visible = VisibleWithoutFills();
    const Lines tail(visible.end() - 4, visible.end());
    EXPECT_EQ(tail, (Lines{Launch("kiv_s32.exe")[1], "User closes the window", "Terminate",
                           "Terminate"}));
    // The files are removed at once, while the setup program may still run.
    EXPECT_TRUE(TempDirEntries().empty());
    EXPECT_GT(runningPolls, 1000000 - 5);
}

// Closing the window while the files were copied or expanded, or during the
// pause, once started the setup program and deleted its files beneath it.
// A close before the launch now ends the run as Cancel does: nothing is
// started and nothing of the run is left.
TEST_F(RunTest, ClosingTheWindowBeforeTheLaunchStartsNoSetupProgram) {
    WriteProgram();
    const std::string firstExpansionFill = FirstExpansionFill();
    const struct {
        const char* when;
        std::string afterLine;
    } cases[] = {
        {"the copy", "Rectangle 23,45,304,60"},
        {"the expansion", firstExpansionFill},
        {"the pause", kFinalFill},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        started.clear();
        RecordingWindow fresh;
        fresh.InMessageLoop(UserAction::Ok);
        fresh.WhenLogged(c.afterLine, UserAction::CloseWindow);
        EXPECT_EQ(RunPreSetup(fresh, services), 1);  // no setup program ran
        EXPECT_TRUE(started.empty());
        EXPECT_TRUE(fresh.LinesStartingWith("MessageBox").empty());
        EXPECT_EQ(fresh.LinesStartingWith("Terminate").size(), 2u);  // the close's and Cancel's
        EXPECT_TRUE(TempDirEntries().empty());
    }
}

// SIGTERM, SIGHUP or SIGINT once left everything of the run behind. The
// session's end stops the work where it stands, removes the temporary files
// and the run's directory, and passes on; a setup program already started
// runs on, as when the dialog is closed during the wait.
TEST_F(RunTest, SignalsLeaveTheTempFiles) {
    WriteProgram();
    const std::string firstExpansionFill = FirstExpansionFill();
    const struct {
        const char* when;
        std::string afterLine;  // empty: in the dialog, before OK
        int atCall;             // > 0: at this message pass instead
        bool started;
    } cases[] = {
        {"the dialog's creation", "", 1, false},
        {"the dialog, before OK", "", 0, false},
        {"the copy", "Rectangle 23,45,304,60", 0, false},
        {"the expansion", firstExpansionFill, 0, false},
        {"the pause", kFinalFill, 0, false},
        // The first message pass after this is the wait's.
        {"the wait", "AppCursor normal", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        started.clear();
        runningPolls = 1000000;
        RecordingWindow fresh;
        if (c.atCall > 0) {
            fresh.AtProcessMessages(c.atCall, UserAction::EndSession);
        } else if (c.afterLine.empty()) {
            fresh.InMessageLoop(UserAction::EndSession);
        } else {
            fresh.InMessageLoop(UserAction::Ok);
            fresh.WhenLogged(c.afterLine, UserAction::EndSession);
        }
        EXPECT_THROW(RunPreSetup(fresh, services), EEndSession);
        EXPECT_EQ(fresh.LinesStartingWith("Session ends").size(), 1u);
        EXPECT_EQ(started.size(), c.started ? 1u : 0u);
        EXPECT_TRUE(fresh.LinesStartingWith("MessageBox").empty());
        EXPECT_TRUE(TempDirEntries().empty());
        EXPECT_GT(runningPolls, 1000000 - 5);  // the setup program was left alone
    }
}

// The clean-up once deleted only its fixed list of 28 names: every other name
// the expansion wrote stayed in TMP, and so did a file cut short when the
// expansion failed. The run's directory is its own, so whatever the installer
// wrote goes, however the run ends; what the setup program made stays.
TEST_F(RunTest, FilesLeftInTmpEveryNameTheRunWroteGoes) {
    const Bytes whole = WriteArchive({
        {.name = "kiv_s32.exe", .data = presetup_test::BytesOf("#!/bin/sh\n")},
        {.name = "ReadMe.txt", .data = presetup_test::BytesOf("read me\r\n")},
        {.name = "app.bin", .data = Noise(60000)},
    });
    const Bytes cut(whole.begin(), whole.end() - 30000);  // app.bin is written in part
    const struct {
        const char* when;
        const Bytes& archive;
        UserAction duringTheWait;
        Lines left;
    } cases[] = {
        {"a normal run", whole, UserAction::Ok, {"setup.log"}},
        {"a close during the wait", whole, UserAction::CloseWindow, {"setup.log"}},
        {"a failed expansion", cut, UserAction::Ok, {}},
    };
    const auto start = services.WinExec;
    services.WinExec = [&](const std::string& path, uint16_t show) {
        std::ofstream(fs::path(programTemp) / "setup.log") << "x";
        return start(path, show);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        WriteProgram(c.archive);
        RecordingWindow fresh;
        fresh.InMessageLoop(UserAction::Ok);
        if (c.duringTheWait != UserAction::Ok) fresh.WhenLogged("WinExec", c.duringTheWait);
        RunPreSetup(fresh, services);
        if (c.left.empty()) {
            EXPECT_TRUE(TempDirEntries().empty());
        } else {
            EXPECT_EQ(RunDirEntries(), c.left);
        }
        fs::remove_all(temp.Path());
        fs::create_directory(temp.Path());
    }
}

// A lost X connection ended the program inside Xlib, without its clean-up.
// A lost display is a close at that moment, the process ending there: the
// status a close gives then, and nothing of the run left.
TEST_F(RunTest, LostDisplayEndsTheRunAsACloseAtThatMoment) {
    WriteProgram();
    const struct {
        const char* when;
        std::string afterLine;  // empty: in the dialog, before OK
        int status;
    } cases[] = {
        {"the dialog, before OK", "", 1},
        {"the copy", "Rectangle 23,45,304,60", 1},
        {"the expansion", FirstExpansionFill(), 1},
        {"the wait", "AppCursor normal", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        runningPolls = 1000000;
        RecordingWindow fresh;
        if (c.afterLine.empty()) {
            fresh.InMessageLoop(UserAction::LoseDisplay);
        } else {
            fresh.InMessageLoop(UserAction::Ok);
            fresh.WhenLogged(c.afterLine, UserAction::LoseDisplay);
        }
        EXPECT_EXIT(RunPreSetup(fresh, services), testing::ExitedWithCode(c.status), "");
        EXPECT_TRUE(TempDirEntries().empty());
    }
}

// The exit status tells a release script how the installation went: the
// setup program's own when the pre-setup saw it end, 0 when the user let it
// run on alone, 1 when no setup program ran.
TEST_F(RunTest, TheExitStatusTellsHowTheRunEnded) {
    const struct {
        const char* when;
        Bytes archive;
        UserAction action;
        uint16_t startResult;
        int setupExitCode;
        bool closeDuringWait;
        int expected;
    } cases[] = {
        {"the setup program succeeds", TestArchive(), UserAction::Ok, 40, 0, false, 0},
        {"the setup program fails", TestArchive(), UserAction::Ok, 40, 3, false, 3},
        {"the setup program ends by a signal", TestArchive(), UserAction::Ok, 40, 143, false, 143},
        {"closed during the wait", TestArchive(), UserAction::Ok, 40, 9, true, 0},
        {"the start fails", TestArchive(), UserAction::Ok, 2, 0, false, 1},
        {"the expansion fails", presetup_test::Noise(100), UserAction::Ok, 40, 0, false, 1},
        {"cancelled", TestArchive(), UserAction::Cancel, 40, 0, false, 1},
        {"closed before OK", TestArchive(), UserAction::CloseWindow, 40, 0, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        WriteProgram(c.archive);
        startResult = c.startResult;
        setupExitCode = c.setupExitCode;
        runningPolls = c.closeDuringWait ? 1000000 : 1;
        RecordingWindow fresh;
        fresh.InMessageLoop(c.action);
        // The first message pass after this line is the wait's.
        if (c.closeDuringWait) fresh.WhenLogged("AppCursor normal", UserAction::CloseWindow);
        EXPECT_EQ(RunPreSetup(fresh, services), c.expected);
    }
}

TEST_F(RunTest, CancelDeletesKivsetupBatAndTheDestructionKivDat) {
    WriteProgram();
    AtCreation({"kivsetup.bat", "kiv.dat", "zdata1.dsk"});
    window.InMessageLoop(UserAction::Cancel);
    EXPECT_EQ(RunProgram(), 1);
    EXPECT_EQ(VisibleWithoutFills(),
              Join({kDesigned, kCreated, {"Run", "User Cancel", "Terminate"}}));
    EXPECT_EQ(RunDirEntries(), (Lines{"zdata1.dsk"}));
}

TEST_F(RunTest, ClosingTheWindowDeletesOnlyKivDat) {
    WriteProgram();
    AtCreation({"kivsetup.bat", "kiv.dat"});
    window.InMessageLoop(UserAction::CloseWindow);
    RunProgram();
    EXPECT_EQ(VisibleWithoutFills(),
              Join({kDesigned, kCreated, {"Run", "User closes the window", "Terminate"}}));
    EXPECT_EQ(RunDirEntries(), (Lines{"kivsetup.bat"}));
}

TEST_F(RunTest, WithoutAPayloadTheProgramEndsUnseen) {
    for (const bool unreadable : {false, true}) {
        SCOPED_TRACE(unreadable ? "unreadable program file" : "no marker");
        Bytes program = presetup_test::TestStub();
        WriteFileBytes(programPath, program);
        if (unreadable) services.ModuleFileName = [this] { return programPath + ".missing"; };
        Touch("kiv.dat");  // another's file in the shared directory
        RecordingWindow fresh;
        bool placedHere = false;
        fresh.onProcessMessages = [&] {
            if (!std::exchange(placedHere, true)) std::ofstream(InRunDir("kiv.dat")) << "x";
        };
        fresh.InMessageLoop(UserAction::Ok);
        EXPECT_EQ(RunPreSetup(fresh, services), 1);
        EXPECT_FALSE(fresh.Shown());
        EXPECT_EQ(fresh.LogWithout({}), Join({kDesigned, {"ProcessMessages", "Terminate"}}));
        // The destruction deleted the run's kiv.dat, and its directory went
        // with it; the other file is untouched.
        EXPECT_EQ(TempDirEntries(), (Lines{"kiv.dat"}));
    }
}

TEST_F(RunTest, ABadSizeTextIsReportedThenTheDesignedDialogShows) {
    ConfigTexts texts = TestTexts();
    texts[8] = "12a";
    WriteRawProgram(texts);
    window.InMessageLoop(UserAction::Cancel);
    EXPECT_EQ(RunProgram(), 1);
    EXPECT_EQ(VisibleWithoutFills(),
              Join({kDesigned,
                    {"MessageBox caption=PreSetup icon=stop text='12a' is not a valid integer "
                     "value.",
                     "Run", "User Cancel", "Terminate"}}));
}

}  // namespace

}  // namespace keva
