// The Win32 platform layer: the system's own sharing modes, read-only rule,
// attributes, search, packed dates and program start, as the layer maps them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/exceptions.h"
#include "platform/named_output.h"
#include "platform/output_directory.h"
#include "platform/process.h"
#include "platform/run_directory.h"
#include "platform/stream.h"
#include "platform/win32/noted_temporaries.h"
#include "platform/win32/program_start.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_api.h"
#include "tests/support/testdata.h"

namespace keva {

namespace fs = std::filesystem;
using namespace FileMode;

namespace {

// Runs action and returns what() of the E it throws. With no throw, it records a test failure and
// returns an empty string; an exception of another type propagates out of the test.
template <typename E>
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& error) {
        return error.what();
    }
    ADD_FAILURE() << "no exception";
    return {};
}

TEST(Win32Files, ExclusiveSharingIsShareModeZero) {
    TempDir dir;
    WriteFileBytes(dir.Path() / "kiv.dat", {7});
    // The name is given in upper case although the file was written in lower case, and every open
    // must still find it.
    const std::string path = dir.Dos() + "\\KIV.DAT";
    {
        // Held for the whole block, so every open inside it meets this exclusive share mode.
        TFileStream first(path, fmOpenRead | fmShareExclusive);
        EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream s(path, fmOpenRead); }),
                  "Cannot open file " + path + ": it is in use by another process");
        // Nor can it be created anew (and so cut) while held.
        MessageOf<EFCreateError>([&] { TFileStream s(path, fmCreate); });
    }
    // The refused create left the byte in place, so the file was not truncated.
    EXPECT_EQ(ReadFileBytes(dir.Path() / "kiv.dat"), std::vector<uint8_t>{7});
    // Deny-write lets readers in and keeps writers out.
    TFileStream reader(path, fmOpenRead | fmShareDenyWrite);
    { TFileStream other(path, fmOpenRead | fmShareDenyNone); }
    // Writing is refused while reader, opened with deny-write, is still open; the deny-none reader
    // before it was let in.
    MessageOf<EFOpenError>([&] { TFileStream s(path, fmOpenWrite | fmShareDenyNone); });
}

TEST(Win32Files, ReadOnlyRefusesCreateAndDelete) {
    TempDir dir;
    WriteFileBytes(dir.Path() / "locked.txt", {1, 2, 3});
    const std::string path = dir.Dos() + "\\locked.txt";
    // Archive is set along with read-only so the read-back can show that both bits come back as
    // set.
    ASSERT_TRUE(dos::SetFileAttributes(path, dos::faReadOnly | dos::faArchive));
    EXPECT_EQ(dos::GetFileAttributes(path), dos::faReadOnly | dos::faArchive);
    EXPECT_EQ(MessageOf<EFCreateError>([&] { TFileStream s(path, fmCreate); }),
              "Cannot create file " + path + ": it is read-only");
    // Deleting is refused too, and the next line shows the contents untouched.
    EXPECT_FALSE(dos::DeleteFile(path));
    EXPECT_EQ(ReadFileBytes(dir.Path() / "locked.txt"), (std::vector<uint8_t>{1, 2, 3}));
    // Clearing every attribute lifts the read-only rule.
    ASSERT_TRUE(dos::SetFileAttributes(path, 0));
    EXPECT_TRUE(dos::DeleteFile(path));
    EXPECT_FALSE(dos::FileExists(path));
    // -1 is what GetFileAttributes gives for a name that does not exist.
    EXPECT_EQ(dos::GetFileAttributes(path), -1);
}

TEST(Win32Files, ErrorsReadAsOnPosix) {
    TempDir dir;
    fs::create_directory(dir.Path() / "sub");
    const std::string missing = dir.Dos() + "\\missing.dat";
    // The same text as the POSIX message for a missing file.
    EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream s(missing, fmOpenRead); }),
              "Cannot open file " + missing + ": No such file or directory");
    // Opening a directory as a file gets its own message.
    EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream s(dir.Dos() + "\\sub", fmOpenRead); }),
              "Cannot open file " + dir.Dos() + "\\sub: it is a directory");
    // Creating a directory that already exists throws.
    EXPECT_THROW(dos::CreateDir(dir.Dos() + "\\sub"), EInOutError);
}

TEST(Win32Files, FindFirstTakesTheFirstNameAndTheDosRules) {
    TempDir dir;
    // The files are created in the order b, a, c, yet the searches below return "a.txt" first, so
    // creation order does not decide.
    for (const char* name : {"b.txt", "a.txt", "c.dat"}) WriteFileBytes(dir.Path() / name, {1});
    fs::create_directory(dir.Path() / "adir");
    dos::SearchRec found;
    ASSERT_TRUE(dos::FindFirst(dir.Dos() + "\\*.txt", 0, found));
    EXPECT_EQ(found.name, "a.txt");
    ASSERT_TRUE(dos::FindFirst(dir.Dos() + "\\*.*", 0, found));  // directories only when asked
    EXPECT_EQ(found.name, "a.txt");
    // With faDirectory, "adir" is eligible, but "a.txt" still comes first because '.' sorts before
    // 'd'.
    ASSERT_TRUE(dos::FindFirst(dir.Dos() + "\\*.*", dos::faDirectory, found));
    EXPECT_EQ(found.name, "a.txt") << "'.' and '..' only by their name";
    ASSERT_TRUE(dos::FindFirst(dir.Dos() + "\\a*", dos::faDirectory, found));
    EXPECT_EQ(found.name, "a.txt");
    // A hidden file is skipped when attr is 0, so the next name comes first.
    ASSERT_TRUE(dos::SetFileAttributes(dir.Dos() + "\\a.txt", dos::faHidden));
    ASSERT_TRUE(dos::FindFirst(dir.Dos() + "\\*.txt", 0, found));
    EXPECT_EQ(found.name, "b.txt");
    // A pattern with no match gives false, even with faAnyFile.
    EXPECT_FALSE(dos::FindFirst(dir.Dos() + "\\*.none", dos::faAnyFile, found));
    // Letter case and a trailing backslash do not matter to IsDirectory.
    EXPECT_TRUE(IsDirectory(dir.Dos() + "\\ADIR\\"));
    EXPECT_FALSE(IsDirectory(dir.Dos() + "\\c.dat"));
}

TEST(Win32Files, DosDateGoesOnTheFileAndComesBack) {
    TempDir dir;
    const std::string path = dir.Dos() + "\\dated.bin";
    // Packed with the date in the high 16 bits and the time in the low 16, each laid out in DOS
    // bit fields.
    constexpr uint32_t kWhen = (20u << 9 | 5u << 5 | 14u) << 16 | (13u << 11 | 45u << 5 | 10u);
    {
        TFileStream out(path, fmCreate);
        out.WriteBuffer("x", 1);
        EXPECT_TRUE(out.SetDosDateTime(kWhen));
        EXPECT_FALSE(out.SetDosDateTime(0));  // month 0: the system refuses it
    }
    dos::SearchRec found;
    ASSERT_TRUE(dos::FindFirst(path, 0, found));
    // The search reports the packed value set through the handle, unchanged.
    EXPECT_EQ(found.dateTime, kWhen);
    EXPECT_EQ(found.size, 1);
    // The value survives the trip to Unix time and back.
    EXPECT_EQ(dos::DosDateTimeFromUnix(dos::UnixFromDosDateTime(kWhen)), kWhen);
    // A Unix time of -1 packs to this fixed value, not to 0.
    EXPECT_EQ(dos::DosDateTimeFromUnix(-1), 0x00210000u);
}

TEST(Win32Process, StartCodesAndTheWaitOnTheProcess) {
    TempDir dir;
    // WinExec codes below 32 are failures: 2 here for a missing program, 3 for a missing folder,
    // 11 for a file that is not a program.
    EXPECT_EQ(WinExec(dir.Dos() + "\\missing.exe", SW_SHOW), 2);
    EXPECT_EQ(WinExec(dir.Dos() + "\\nodir\\missing.exe", SW_SHOW), 3);
    WriteFileBytes(dir.Path() / "text.exe", {'n', 'o', 't'});
    EXPECT_EQ(WinExec(dir.Dos() + "\\text.exe", SW_SHOW), 11);

    // The demo's setup program: it notes its arguments and ends after a second.
    ASSERT_EQ(::_putenv_s("KEVA_SETUP_MARKS", dir.Dos().c_str()), 0);
    const uint16_t handle = WinExec(KEVA_BINARY_DIR "/demo/kiv_s32.exe", SW_SHOW);
    // A value of 32 or more is a handle.
    ASSERT_GE(handle, 32);
    // GetModuleUsage is 1 while the process runs; the loop below polls every 10 ms until it drops.
    EXPECT_EQ(GetModuleUsage(handle), 1);
    while (GetModuleUsage(handle) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::_putenv_s("KEVA_SETUP_MARKS", "");
    // The note the program wrote into the directory named by KEVA_SETUP_MARKS.
    const auto args = ReadFileBytes(dir.Path() / "args");
    EXPECT_EQ(std::string(args.begin(), args.end()), "0\n");
    // 0 once the process has ended.
    EXPECT_EQ(GetModuleUsage(handle), 0);
}

TEST(Win32Process, KernelExportsAndTheSession) {
    EXPECT_TRUE(KernelExports("GetVersionEx"));  // the "A" form: the 32-bit setup program
    EXPECT_TRUE(KernelExports("GetTickCount"));
    EXPECT_FALSE(KernelExports("NoSuchFunction"));
    bool hasTemp = false;
    for (const std::string& entry : GetDOSEnvironment()) {
        // Entries beginning with '=' are left out of the list.
        EXPECT_NE(entry.front(), '=');
        hasTemp = hasTemp || entry.starts_with("TEMP=");
    }
    EXPECT_TRUE(hasTemp);
    EXPECT_TRUE(ModuleFileName().ends_with("platform_tests.exe")) << ModuleFileName();
}

// TEMP and TMP of this process, put back as they were.
class SavedTemp {
public:
    // Reads TEMP and TMP before the test changes them.
    SavedTemp() {
        for (int i = 0; i < 2; ++i) {
            wchar_t value[MAX_PATH + 1] = {};
            const DWORD n = ::GetEnvironmentVariableW(kNames[i], value, MAX_PATH + 1);
            // When the value fits, n counts characters without the NUL. A longer value returns a
            // larger size and counts as not had, as does an unset variable (n == 0).
            had_[i] = n > 0 && n <= MAX_PATH;
            values_[i] = value;
        }
    }
    ~SavedTemp() {
        // A variable not had is removed (null value) rather than set to empty.
        for (int i = 0; i < 2; ++i)
            ::SetEnvironmentVariableW(kNames[i], had_[i] ? values_[i].c_str() : nullptr);
    }

private:
    // Index 0 is TEMP and 1 is TMP, for had_ and values_ alike.
    static constexpr const wchar_t* kNames[2] = {L"TEMP", L"TMP"};
    bool had_[2] = {};
    std::wstring values_[2];
};

// Host paths in their legacy form: code page 1252 bytes, other characters
// as 0x81 and their UTF-8 bytes.
// The command line a start was given.
std::wstring g_startedLine;
// Takes CreateProcessW's place: it keeps the command line it is given and fails with
// ERROR_FILE_NOT_FOUND, so no process is started.
BOOL WINAPI RecordLine(LPCWSTR, LPWSTR line, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                       DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
    g_startedLine = line;
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}

TEST(Win32Process, ArgumentsComeBackFromTheCommandLineUnchanged) {
    // Each entry tests quoting: spaces, an empty argument, a tab, quotes, a trailing backslash
    // before a closing quote, a backslash before a quote, a UNC path, an '=' sign, and a name
    // outside code page 1252 in its legacy form.
    const std::vector<std::string> arguments = {"a b",
                                                "c",
                                                "",
                                                "tab\there",
                                                "say \"hi\"",
                                                "C:\\Program Files\\",
                                                "a\\\"b",
                                                "\\\\server\\share\\",
                                                "--prefix=/opt/app",
                                                LegacyPath(L"\u03A9mega dir")};
    const StartCalls saved = TheStartCalls();
    TheStartCalls().createProcess = RecordLine;
    SetArgumentsForPrograms(arguments);
    // The failure set by RecordLine comes back as WinExec's file-not-found code.
    EXPECT_EQ(WinExec("C:\\some dir\\setup.exe", SW_SHOW), kFileNotFound);
    // The arguments and the start calls are put back before any ASSERT below can end the test
    // early.
    SetArgumentsForPrograms({});
    TheStartCalls() = saved;

    int count = 0;
    // CommandLineToArgvW splits by the system's own rules, so the arguments must come back exactly
    // as given.
    wchar_t** split = ::CommandLineToArgvW(g_startedLine.c_str(), &count);
    ASSERT_NE(split, nullptr);
    // One more than the arguments, since element 0 is the program.
    ASSERT_EQ(count, static_cast<int>(arguments.size()) + 1) << LegacyPath(g_startedLine);
    EXPECT_EQ(std::wstring(split[0]), L"C:\\some dir\\setup.exe");
    // Compared in wide form, so the legacy argument is checked against its WidePath conversion.
    for (size_t i = 0; i < arguments.size(); ++i)
        EXPECT_EQ(std::wstring(split[i + 1]), WidePath(arguments[i])) << arguments[i];
    ::LocalFree(split);
}

TEST(Win32Paths, LegacyFormOfHostPaths) {
    const struct {
        std::wstring wide;
        std::string legacy;
    } both_ways[] = {
        {L"C:\\Temp", "C:\\Temp"},
        {L"Caf\u00E9 \u20AC", "Caf\xE9 \x80"},                  // 1252's own bytes
        {L"\u03A9mega", "\x81\xCE\xA9mega"},                    // Greek: two UTF-8 bytes
        {L"\u4E2D\u6587", "\x81\xE4\xB8\xAD\x81\xE6\x96\x87"},  // CJK: three
        {L"\U0001F600", "\x81\xF0\x9F\x98\x80"},                // a surrogate pair is one
        {L"\xD800x", "\x81\xED\xA0\x80x"},                      // a lone surrogate stays
        {L"\x0081", "\x81\xC2\x81"},                            // the escape's own character
        {L"\x008D", "\x8D"},                                    // undefined in 1252: itself
    };
    // Each pair converts in both directions, so the mapping is exact each way.
    for (const auto& c : both_ways) {
        EXPECT_EQ(LegacyPath(c.wide), c.legacy);
        EXPECT_EQ(WidePath(c.legacy), c.wide);
    }
    // Read only: a 0x81 that begins no character, a cut escape, a NUL.
    EXPECT_EQ(WidePath("a\x81"), L"a\x0081");
    EXPECT_EQ(WidePath("\x81\xCE"), L"\x0081\u00CE");
    EXPECT_EQ(WidePath("\x81\xC0\x80"), L"\x0081\u00C0\u20AC");  // overlong: no character
    // Conversion stops at an embedded NUL.
    EXPECT_EQ(WidePath(std::string("ab\0cd", 5)), L"ab");
}

// Fault 5 of the third reliability round on Win32: the console handler's
// removal reaches the replacements that pack (a named output) and extract -f
// (an output directory) hold open, so that neither can be put in place nor
// stays once its handle closes, and spares a file already in place.
TEST(Win32Temporaries, InterruptedKevaRemovesItsTemporaryFiles) {
    TempDir dir;
    // The directory's file names, sorted so they can be compared as one vector.
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir.Path()))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<uint8_t> old = {1, 2, 3};
    const std::vector<uint8_t> fresh = {9, 9};
    WriteFileBytes(dir.Path() / "a.kva", old);
    const std::string path = dir.Dos() + "\\a.kva";

    {
        TNamedOutput output(path);
        output.Write(fresh.data(), 2);
        // Two names: the original and the replacement being written.
        ASSERT_EQ(names().size(), 2u);
        // Removes every noted temporary, as the console handler does.
        RemoveNotedTemporaries();
        // Its handle closed first: the name went with it.
        EXPECT_THROW(output.Finish(), EWriteError);
        // Only the original remains.
        EXPECT_EQ(names(), std::vector<std::string>{"a.kva"});
    }
    {
        TOutputDirectory out(dir.Dos());
        // The same check for a file made through an output directory, replacing the existing name.
        std::unique_ptr<TOutputFile> file = out.Create({"a.kva"}, true);
        file->Write(fresh.data(), 2);
        ASSERT_EQ(names().size(), 2u);
        RemoveNotedTemporaries();
        EXPECT_THROW(file->Finish(0, false), EWriteError);
    }
    // The original is still there, with its old contents.
    EXPECT_EQ(names(), std::vector<std::string>{"a.kva"});
    EXPECT_EQ(ReadFileBytes(dir.Path() / "a.kva"), old);

    {  // Put in place: forgotten, so no longer removed.
        TNamedOutput output(path);
        output.Write(fresh.data(), 2);
        // Once finished, the replacement is in place and no longer noted, so the removal after it
        // leaves it alone.
        output.Finish();
        RemoveNotedTemporaries();
    }
    EXPECT_EQ(ReadFileBytes(dir.Path() / "a.kva"), fresh);
}

// Every file service, the run directory and the program start below a
// folder whose name code page 1252 cannot write.
TEST(Win32Files, NamesOutOfTheAnsiCodePage) {
    TempDir dir;
    const std::wstring wideName = L"\u03A9mega \u4E2D";
    // The folder's path in legacy form, with each character outside code page 1252 written as the
    // escape byte and its UTF-8 bytes.
    const std::string folder = LegacyPath((dir.Path() / wideName).wstring());
    dos::CreateDir(folder);
    ASSERT_TRUE(fs::is_directory(dir.Path() / wideName));
    EXPECT_TRUE(IsDirectory(folder));
    // A file name in legacy form inside that folder.
    const std::string file = folder + "\\\x81\xD0\x96.txt";  // Cyrillic Zhe
    {
        TFileStream out(file, fmCreate);
        out.WriteBuffer("abc", 3);
    }
    // The file exists under its real wide name.
    EXPECT_TRUE(fs::exists(dir.Path() / wideName / L"\u0416.txt"));
    EXPECT_TRUE(dos::FileExists(file));
    {
        TFileStream in(file, fmOpenRead | fmShareExclusive);
        EXPECT_EQ(in.Size(), 3);
    }
    dos::SearchRec found;
    ASSERT_TRUE(dos::FindFirst(folder + "\\*.*", dos::faAnyFile, found));
    // The search reports the name in legacy form again.
    EXPECT_EQ(found.name, "\x81\xD0\x96.txt");
    EXPECT_TRUE(dos::SetFileAttributes(file, dos::faReadOnly));
    EXPECT_EQ(dos::GetFileAttributes(file) & dos::faReadOnly, dos::faReadOnly);
    EXPECT_TRUE(dos::SetFileAttributes(file, 0));
    // The working directory is saved and restored, since ChangeDir changes it for the whole
    // process.
    const fs::path current = fs::current_path();
    EXPECT_TRUE(dos::ChangeDir(folder));
    EXPECT_EQ(fs::current_path(), dir.Path() / wideName);
    fs::current_path(current);
    EXPECT_TRUE(dos::DeleteFile(file));
    EXPECT_FALSE(fs::exists(dir.Path() / wideName / L"\u0416.txt"));
    {
        // A run directory below the folder, its name starting with "kiv".
        const RunDirectory run(folder);
        ASSERT_TRUE(run.Made());
        EXPECT_TRUE(run.Path().starts_with(folder + "\\kiv")) << run.Path();
        EXPECT_TRUE(IsDirectory(run.Path()));
    }

    // The demo's setup program started from there, with TEMP naming it.
    const SavedTemp saved;
    // The program is copied into the folder, so it starts from a path outside code page 1252.
    fs::copy_file(KEVA_BINARY_DIR "/demo/kiv_s32.exe", dir.Path() / wideName / L"kiv_s32.exe");
    // Programs started from here on get TEMP naming the folder.
    SetTempForPrograms(folder);
    ASSERT_EQ(::_putenv_s("KEVA_SETUP_MARKS", dir.Dos().c_str()), 0);
    const uint16_t handle = WinExec(folder + "\\kiv_s32.exe", SW_SHOW);
    ASSERT_GE(handle, 32);
    while (GetModuleUsage(handle) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::_putenv_s("KEVA_SETUP_MARKS", "");
    // The test takes "done" in the marks directory as the sign that the program ran.
    EXPECT_TRUE(fs::exists(dir.Path() / "done"));
}

TEST(Win32Environment, TempOutOfTheAnsiCodePage) {
    // TEMP is put back when saved goes out of scope.
    const SavedTemp saved;
    ASSERT_TRUE(::SetEnvironmentVariableW(L"TEMP", L"C:\\Temp \u03A9mega"));
    bool seen = false;
    // The entry arrives in legacy form: the character outside 1252 as the escape byte followed by
    // its UTF-8 bytes.
    for (const std::string& entry : GetDOSEnvironment())
        seen = seen || entry == "TEMP=C:\\Temp \x81\xCE\xA9mega";
    EXPECT_TRUE(seen);
}

// The start call replaced: a program that needs elevation goes through the
// shell's "runas", whose handle is waited on; a refusal is a start failure.
class Elevation : public ::testing::Test {
protected:
    // Static because the start calls take plain function pointers, which cannot reach a fixture
    // instance; each test sets these before it starts a program.
    static inline DWORD createError = 0;
    static inline DWORD shellError = 0;
    static inline HANDLE shellProcess = nullptr;
    static inline std::wstring verb;
    static inline std::wstring file;
    static inline int shellCalls = 0;

    // Stands in for CreateProcessW and always fails with createError.
    static BOOL WINAPI FailingCreate(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                                     BOOL, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                                     LPPROCESS_INFORMATION) {
        ::SetLastError(createError);
        return FALSE;
    }
    // Stands in for ShellExecuteExW. It records the verb and file, fails with shellError when that
    // is nonzero, and otherwise hands back shellProcess as the process handle.
    static BOOL WINAPI Shell(SHELLEXECUTEINFOW* info) {
        ++shellCalls;
        verb = info->lpVerb ? info->lpVerb : L"";
        file = info->lpFile ? info->lpFile : L"";
        if (shellError != 0) {
            ::SetLastError(shellError);
            return FALSE;
        }
        info->hProcess = shellProcess;
        return TRUE;
    }

    // Saves the real start calls for TearDown and writes a two-byte file, so the program path
    // names an existing file.
    void SetUp() override {
        saved_ = TheStartCalls();
        TheStartCalls().createProcess = FailingCreate;
        TheStartCalls().shellExecute = Shell;
        shellCalls = 0;
        WriteFileBytes(dir_.Path() / "setup.exe", {'M', 'Z'});
    }
    // Puts the real start calls back after each test.
    void TearDown() override { TheStartCalls() = saved_; }

    std::string Program() const { return dir_.Dos() + "\\setup.exe"; }

    TempDir dir_;
    StartCalls saved_;
};

TEST_F(Elevation, ShellStartsItAndItsHandleIsWaitedOn) {
    // The create fails for want of elevation, so the shell is asked next.
    createError = kErrorElevationRequired;
    shellError = 0;
    // An event stands for the elevated process: set, it has ended.
    shellProcess = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const uint16_t handle = WinExec(Program(), SW_SHOW);
    ASSERT_GE(handle, 32);
    EXPECT_EQ(shellCalls, 1);
    EXPECT_EQ(verb, L"runas");
    // The shell receives the program's path in wide form.
    EXPECT_EQ(LegacyPath(file), Program());
    // 1 while the event, manual-reset and created unset, is not yet signalled.
    EXPECT_EQ(GetModuleUsage(handle), 1);
    ::SetEvent(shellProcess);
    EXPECT_EQ(GetModuleUsage(handle), 0);  // and the handle is closed
}

TEST_F(Elevation, RefusalsAndOtherFailuresAreStartCodes) {
    // Each row: the create failure, the shell failure, the expected start code, and how many times
    // the shell is called.
    const struct {
        DWORD createError;
        DWORD shellError;
        uint16_t code;
        int shellCalls;
    } cases[] = {
        {kErrorElevationRequired, ERROR_CANCELLED, kAccessDenied, 1},  // the user said no
        {kErrorElevationRequired, ERROR_FILE_NOT_FOUND, kFileNotFound, 1},
        {kErrorElevationRequired, ERROR_NOT_ENOUGH_MEMORY, kOutOfMemory, 1},
        {ERROR_ACCESS_DENIED, 0, kAccessDenied, 0},  // no elevation asked for: no shell
        {ERROR_BAD_EXE_FORMAT, 0, kNotExecutable, 0},
    };
    for (const auto& c : cases) {
        createError = c.createError;
        shellError = c.shellError;
        // Reset for each row, since SetUp runs only once for the whole test.
        shellCalls = 0;
        EXPECT_EQ(WinExec(Program(), SW_SHOW), c.code) << c.createError << " " << c.shellError;
        EXPECT_EQ(shellCalls, c.shellCalls) << c.createError;
    }
}

}  // namespace

}  // namespace keva
