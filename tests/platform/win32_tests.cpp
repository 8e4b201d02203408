// The Win32 platform layer: the system's own sharing modes, read-only rule,
// attributes, search, packed dates and program start, as the layer maps them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/stream.h"
#include "tests/support/testdata.h"

namespace keva {

namespace fs = std::filesystem;
using namespace FileMode;

namespace {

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
    const std::string path = dir.Dos() + "\\KIV.DAT";
    {
        TFileStream first(path, fmOpenRead | fmShareExclusive);
        EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream s(path, fmOpenRead); }),
                  "Cannot open file " + path + ": it is in use by another process");
        // Nor can it be created anew (and so cut) while held.
        MessageOf<EFCreateError>([&] { TFileStream s(path, fmCreate); });
    }
    EXPECT_EQ(ReadFileBytes(dir.Path() / "kiv.dat"), std::vector<uint8_t>{7});
    // Deny-write lets readers in and keeps writers out.
    TFileStream reader(path, fmOpenRead | fmShareDenyWrite);
    { TFileStream other(path, fmOpenRead | fmShareDenyNone); }
    MessageOf<EFOpenError>([&] { TFileStream s(path, fmOpenWrite | fmShareDenyNone); });
}

TEST(Win32Files, ReadOnlyRefusesCreateAndDelete) {
    TempDir dir;
    WriteFileBytes(dir.Path() / "locked.txt", {1, 2, 3});
    const std::string path = dir.Dos() + "\\locked.txt";
    ASSERT_TRUE(dos::SetFileAttributes(path, dos::faReadOnly | dos::faArchive));
    EXPECT_EQ(dos::GetFileAttributes(path), dos::faReadOnly | dos::faArchive);
    EXPECT_EQ(MessageOf<EFCreateError>([&] { TFileStream s(path, fmCreate); }),
              "Cannot create file " + path + ": it is read-only");
    EXPECT_FALSE(dos::DeleteFile(path));
    EXPECT_EQ(ReadFileBytes(dir.Path() / "locked.txt"), (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_TRUE(dos::SetFileAttributes(path, 0));
    EXPECT_TRUE(dos::DeleteFile(path));
    EXPECT_FALSE(dos::FileExists(path));
    EXPECT_EQ(dos::GetFileAttributes(path), -1);
}

TEST(Win32Files, ErrorsReadAsOnPosix) {
    TempDir dir;
    fs::create_directory(dir.Path() / "sub");
    const std::string missing = dir.Dos() + "\\missing.dat";
    EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream s(missing, fmOpenRead); }),
              "Cannot open file " + missing + ": No such file or directory");
    EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream s(dir.Dos() + "\\sub", fmOpenRead); }),
              "Cannot open file " + dir.Dos() + "\\sub: it is a directory");
    EXPECT_THROW(dos::CreateDir(dir.Dos() + "\\sub"), EInOutError);
}

TEST(Win32Files, FindFirstTakesTheFirstNameAndTheDosRules) {
    TempDir dir;
    for (const char* name : {"b.txt", "a.txt", "c.dat"}) WriteFileBytes(dir.Path() / name, {1});
    fs::create_directory(dir.Path() / "adir");
    dos::SearchRec found;
    ASSERT_TRUE(dos::FindFirst(dir.Dos() + "\\*.txt", 0, found));
    EXPECT_EQ(found.name, "a.txt");
    ASSERT_TRUE(dos::FindFirst(dir.Dos() + "\\*.*", 0, found));  // directories only when asked
    EXPECT_EQ(found.name, "a.txt");
    ASSERT_TRUE(dos::FindFirst(dir.Dos() + "\\*.*", dos::faDirectory, found));
    EXPECT_EQ(found.name, "a.txt") << "'.' and '..' only by their name";
    ASSERT_TRUE(dos::FindFirst(dir.Dos() + "\\a*", dos::faDirectory, found));
    EXPECT_EQ(found.name, "a.txt");
    ASSERT_TRUE(dos::SetFileAttributes(dir.Dos() + "\\a.txt", dos::faHidden));
    ASSERT_TRUE(dos::FindFirst(dir.Dos() + "\\*.txt", 0, found));
    EXPECT_EQ(found.name, "b.txt");
    EXPECT_FALSE(dos::FindFirst(dir.Dos() + "\\*.none", dos::faAnyFile, found));
    EXPECT_TRUE(IsDirectory(dir.Dos() + "\\ADIR\\"));
    EXPECT_FALSE(IsDirectory(dir.Dos() + "\\c.dat"));
}

TEST(Win32Files, DosDateGoesOnTheFileAndComesBack) {
    TempDir dir;
    const std::string path = dir.Dos() + "\\dated.bin";
    constexpr uint32_t kWhen = (20u << 9 | 5u << 5 | 14u) << 16 | (13u << 11 | 45u << 5 | 10u);
    {
        TFileStream out(path, fmCreate);
        out.WriteBuffer("x", 1);
        EXPECT_TRUE(out.SetDosDateTime(kWhen));
        EXPECT_FALSE(out.SetDosDateTime(0));  // month 0: the system refuses it
    }
    dos::SearchRec found;
    ASSERT_TRUE(dos::FindFirst(path, 0, found));
    EXPECT_EQ(found.dateTime, kWhen);
    EXPECT_EQ(found.size, 1);
    EXPECT_EQ(dos::DosDateTimeFromUnix(dos::UnixFromDosDateTime(kWhen)), kWhen);
    EXPECT_EQ(dos::DosDateTimeFromUnix(-1), 0x00210000u);
}

TEST(Win32Process, StartCodesAndTheWaitOnTheProcess) {
    TempDir dir;
    EXPECT_EQ(WinExec(dir.Dos() + "\\missing.exe", SW_SHOW), 2);
    EXPECT_EQ(WinExec(dir.Dos() + "\\nodir\\missing.exe", SW_SHOW), 3);
    WriteFileBytes(dir.Path() / "text.exe", {'n', 'o', 't'});
    EXPECT_EQ(WinExec(dir.Dos() + "\\text.exe", SW_SHOW), 11);

    // The demo's setup program: it notes its arguments and ends after a second.
    ASSERT_EQ(::_putenv_s("KEVA_SETUP_MARKS", dir.Dos().c_str()), 0);
    const uint16_t handle = WinExec(KEVA_BINARY_DIR "/demo/kiv_s32.exe", SW_SHOW);
    ASSERT_GE(handle, 32);
    EXPECT_EQ(GetModuleUsage(handle), 1);
    while (GetModuleUsage(handle) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::_putenv_s("KEVA_SETUP_MARKS", "");
    const auto args = ReadFileBytes(dir.Path() / "args");
    EXPECT_EQ(std::string(args.begin(), args.end()), "0\n");
    EXPECT_EQ(GetModuleUsage(handle), 0);
}

TEST(Win32Process, KernelExportsAndTheSession) {
    EXPECT_TRUE(KernelExports("GetVersionEx"));  // the "A" form: the 32-bit setup program
    EXPECT_TRUE(KernelExports("GetTickCount"));
    EXPECT_FALSE(KernelExports("NoSuchFunction"));
    bool hasTemp = false;
    for (const std::string& entry : GetDOSEnvironment()) {
        EXPECT_NE(entry.front(), '=');
        hasTemp = hasTemp || entry.starts_with("TEMP=");
    }
    EXPECT_TRUE(hasTemp);
    EXPECT_TRUE(ModuleFileName().ends_with("platform_tests.exe")) << ModuleFileName();
}

}  // namespace

}  // namespace keva
