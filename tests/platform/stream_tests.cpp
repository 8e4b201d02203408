// File and memory streams: modes, DOS create rules, sharing, whole-buffer errors.
#include <gtest/gtest.h>

#include "platform/stream.h"
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "platform/dos_files.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/testdata.h"

namespace keva {

namespace fs = std::filesystem;
using namespace FileMode;

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> list) { return list; }

// The message of the exception E that action raises, or a failure.
template <typename E>
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& error) {
        return error.what();
    } catch (const std::exception& other) {
        ADD_FAILURE() << "wrong exception: " << other.what();
        return {};
    }
    ADD_FAILURE() << "no exception";
    return {};
}

TEST(FileStream, CreateWriteSeekRead) {
    TempDir dir;
    const std::string path = DosOf(dir.Path()) + "\\Data.Bin";
    {
        TFileStream out(path, fmCreate);
        out.WriteBuffer("abcdef", 6);
        EXPECT_EQ(out.Size(), 6);
        EXPECT_EQ(out.Position(), 6);
    }
    EXPECT_EQ(ReadFileBytes(dir.Path() / "Data.Bin"), Bytes({'a', 'b', 'c', 'd', 'e', 'f'}));

    TFileStream in(UpperAscii(path), fmOpenRead);  // found whatever the letter case
    EXPECT_EQ(in.Seek(-2, SeekOrigin::End), 4);
    char buffer[8] = {};
    EXPECT_EQ(in.Read(buffer, 8), 2);  // short at the end
    EXPECT_EQ(std::string(buffer, 2), "ef");
    EXPECT_EQ(in.Seek(-10, SeekOrigin::Current), 6);  // before the start: refused
    in.SetPosition(1);
    EXPECT_EQ(in.Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "bcd");
    EXPECT_EQ(in.Position(), 4);

    // Creating an existing file under another letter case cuts that file.
    { TFileStream again(UpperAscii(path), fmCreate); }
    EXPECT_EQ(fs::file_size(dir.Path() / "Data.Bin"), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

// Reads at a position, from two threads at once, for the streams that say
// they can: the bytes asked for, short at the end, nothing outside.
TEST(Streams, ReadAtAnyPositionFromSeveralThreads) {
    TempDir dir;
    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    WriteFileBytes(dir.Path() / "data.bin", data);
    TFileStream file(DosOf(dir.Path()) + "\\data.bin", FileMode::fmOpenRead);
    TMemoryStream memory(data);
    for (TStream* stream : std::initializer_list<TStream*>{&file, &memory}) {
        ASSERT_TRUE(stream->ReadsAtAnyPosition());
        const auto readAll = [&](int32_t step, int32_t offset) {
            for (int32_t at = offset; at < 100000; at += step) {
                uint8_t buffer[300];
                const int32_t n = stream->ReadAt(at, buffer, 300);
                ASSERT_EQ(n, std::min(300, 100000 - at)) << at;
                ASSERT_TRUE(std::equal(buffer, buffer + n, data.begin() + at)) << at;
            }
        };
        std::thread other(readAll, 601, 0);
        readAll(613, 17);
        other.join();
        uint8_t byte = 0;
        EXPECT_EQ(stream->ReadAt(100000, &byte, 1), 0);
        EXPECT_EQ(stream->ReadAt(-1, &byte, 1), 0);
    }
}

TEST(FileStream, ErrorsNameThePath) {
    TempDir dir;
    fs::create_directory(dir.Path() / "sub");
    const std::string missing = DosOf(dir.Path()) + "\\missing.dat";
    const std::string inMissingDir = DosOf(dir.Path()) + "\\nodir\\x.dat";
    const std::string directory = DosOf(dir.Path()) + "\\sub";

    for (const std::string& path : {missing, directory}) {
        const std::string message =
            MessageOf<EFOpenError>([&] { TFileStream s(path, fmOpenRead); });
        EXPECT_NE(message.find(path), std::string::npos) << message;
    }
    for (const std::string& path : {inMissingDir, directory}) {
        const std::string message =
            MessageOf<EFCreateError>([&] { TFileStream s(path, fmCreate); });
        EXPECT_NE(message.find(path), std::string::npos) << message;
    }
}

TEST(FileStream, ReadOnlyFileCannotBeCreatedEvenByRoot) {
    TempDir dir;
    WriteFileBytes(dir.Path() / "locked.txt", {1, 2, 3});
    const std::string path = DosOf(dir.Path()) + "\\LOCKED.TXT";
    ASSERT_TRUE(dos::SetFileAttributes(path, dos::faReadOnly));

    const std::string message = MessageOf<EFCreateError>([&] { TFileStream s(path, fmCreate); });
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_EQ(ReadFileBytes(dir.Path() / "locked.txt"), Bytes({1, 2, 3}));  // untouched

    ASSERT_TRUE(dos::SetFileAttributes(path, 0));
    { TFileStream s(path, fmCreate); }
    EXPECT_EQ(fs::file_size(dir.Path() / "locked.txt"), 0u);
}

#ifndef _WIN32  // the POSIX mapping: links, FIFOs, execute bits, another process by fork
// Planted under the name of a file to be created, a link must not carry the
// bytes to its target and a FIFO must not hold the writer: both are refused
// (as are directories), and nothing outside is touched or made.
TEST(FileStream, CreateRefusesPlantedLinksAndFifos) {
    TempDir dir;
    WriteFileBytes(dir.Path() / "victim", {1, 2, 3});
    fs::create_symlink(dir.Path() / "victim", dir.Path() / "zdata1.dsk");
    fs::create_symlink(dir.Path() / "made-by-link", dir.Path() / "setup.inf");  // dangling
    ASSERT_EQ(::mkfifo((dir.Path() / "kiv.txt").c_str(), 0600), 0);
    fs::create_directory(dir.Path() / "kiv.avi");
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"zdata1.dsk", "symbolic link"},
        {"setup.inf", "symbolic link"},
        {"kiv.txt", "not a regular file"},
        {"kiv.avi", "directory"},
    };
    for (const auto& c : cases) {
        const std::string path = DosOf(dir.Path()) + "\\" + c.name;
        const std::string message =
            MessageOf<EFCreateError>([&] { TFileStream s(path, fmCreate); });
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(c.why), std::string::npos) << message;
    }
    EXPECT_EQ(ReadFileBytes(dir.Path() / "victim"), Bytes({1, 2, 3}));
    EXPECT_FALSE(fs::exists(dir.Path() / "made-by-link"));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "zdata1.dsk"));
    EXPECT_TRUE(fs::is_fifo(dir.Path() / "kiv.txt"));
}

TEST(FileStream, ProgramsByExtensionGetExecuteBits) {
    TempDir dir;
    struct Case {
        const char* name;
        bool runs;
    } cases[] = {
        {"setup.exe", true}, {"KIV_S32.EXE", true}, {"tool.com", true},       {"run.Bat", true},
        {"kiv.dat", false},  {"exe", false},        {"setup.exe.txt", false},
    };
    for (const Case& c : cases) {
        { TFileStream s(DosOf(dir.Path()) + "\\" + c.name, fmCreate); }
        const fs::perms perms = fs::status(dir.Path() / c.name).permissions();
        EXPECT_EQ((perms & fs::perms::owner_exec) != fs::perms::none, c.runs) << c.name;
    }
    // An existing plain file replaced under a program name becomes runnable.
    WriteFileBytes(dir.Path() / "old.exe", {1});
    fs::permissions(dir.Path() / "old.exe", fs::perms::owner_read | fs::perms::owner_write);
    { TFileStream s(DosOf(dir.Path()) + "\\old.exe", fmCreate); }
    EXPECT_NE(fs::status(dir.Path() / "old.exe").permissions() & fs::perms::owner_exec,
              fs::perms::none);
}

TEST(FileStream, ExclusiveSharingRefusesASecondHolder) {
    TempDir dir;
    WriteFileBytes(dir.Path() / "kiv.dat", {7});
    const std::string path = DosOf(dir.Path()) + "\\kiv.dat";
    {
        TFileStream first(path, fmOpenRead | fmShareExclusive);
        const std::string message = MessageOf<EFOpenError>(
            [&] { TFileStream second(path, fmOpenRead | fmShareExclusive); });
        EXPECT_NE(message.find(path), std::string::npos) << message;
        // Another process is refused as well, at once.
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                TFileStream other(path, fmOpenRead | fmShareExclusive);
                ::_exit(0);
            } catch (const EFOpenError&) {
                ::_exit(1);
            }
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    }
    TFileStream afterwards(path, fmOpenRead | fmShareExclusive);  // the first has let go
    EXPECT_EQ(afterwards.Size(), 1);
}
#endif

// A file held with exclusive sharing cannot be created anew: it keeps its
// bytes, and the creation fails with a message naming the path.
TEST(FileStream, CreateRefusesAFileHeldExclusively) {
    TempDir dir;
    WriteFileBytes(dir.Path() / "kiv.dat", {1, 2, 3});
    const std::string path = DosOf(dir.Path()) + "\\kiv.dat";
    {
        TFileStream held(path, fmOpenRead | fmShareExclusive);
        const std::string message =
            MessageOf<EFCreateError>([&] { TFileStream again(path, fmCreate); });
        EXPECT_NE(message.find(path), std::string::npos) << message;
    }
    // Read once the holder has let go: on Windows nobody reads it meanwhile.
    EXPECT_EQ(ReadFileBytes(dir.Path() / "kiv.dat"), (std::vector<uint8_t>{1, 2, 3}));
    TFileStream replaced(path, fmCreate);  // free again: created empty
    EXPECT_EQ(replaced.Size(), 0);
}

#ifndef _WIN32  // DOS time to st_mtime under a TZ of the C library
TEST(FileStream, DosDateTimeSetsTheModificationTime) {
    const ScopedEnv tz("TZ", "UTC0");
    TempDir dir;
    const std::string path = DosOf(dir.Path()) + "\\dated.txt";
    {
        TFileStream out(path, fmCreate);
        out.WriteBuffer("x", 1);
        EXPECT_TRUE(out.SetDosDateTime(0x285D6B9C));  // 2000-02-29 13:28:56
    }
    struct stat info {};
    ASSERT_EQ(::stat((dir.Path() / "dated.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 951830936);
    dos::SearchRec found;
    ASSERT_TRUE(dos::FindFirst(path, 0, found));
    EXPECT_EQ(found.dateTime, 0x285D6B9Cu);
}
#endif

TEST(FileStream, WholeBufferTransfersRaiseWhenShort) {
    TempDir dir;
    WriteFileBytes(dir.Path() / "three", {1, 2, 3});
    TFileStream in(DosOf(dir.Path()) + "\\three", fmOpenRead);
    uint8_t buffer[4] = {};
    EXPECT_THROW(in.ReadBuffer(buffer, 4), EReadError);
    EXPECT_THROW(in.WriteBuffer(buffer, 1), EWriteError);  // opened for reading only
    in.SetPosition(0);
    EXPECT_NO_THROW(in.ReadBuffer(buffer, 3));
    EXPECT_NO_THROW(in.ReadBuffer(buffer, 0));
}

TEST(MemoryStream, GrowsFillsGapsAndClampsPositions) {
    TMemoryStream stream;
    EXPECT_EQ(stream.Seek(3, SeekOrigin::Beginning), 3);
    stream.WriteBuffer("xy", 2);
    EXPECT_EQ(stream.Bytes(), Bytes({0, 0, 0, 'x', 'y'}));
    EXPECT_EQ(stream.Size(), 5);
    EXPECT_EQ(stream.Seek(-100, SeekOrigin::End), 0);
    EXPECT_EQ(stream.Seek(10, SeekOrigin::End), 15);
    uint8_t byte = 0;
    EXPECT_EQ(stream.Read(&byte, 1), 0);  // past the end nothing arrives
    EXPECT_THROW(stream.ReadBuffer(&byte, 1), EReadError);
    EXPECT_THROW(stream.ReadBuffer(&byte, -1), EReadError);
}

TEST(MemoryStream, StopsAtTheLargestPosition) {
    // Positions are signed 32-bit: a write there must neither wrap nor grow.
    TMemoryStream stream;
    EXPECT_EQ(stream.Seek(INT32_MAX, SeekOrigin::Beginning), INT32_MAX);
    EXPECT_EQ(stream.Write("z", 1), 0);
    EXPECT_THROW(stream.WriteBuffer("z", 1), EWriteError);
    EXPECT_TRUE(stream.Bytes().empty());
    EXPECT_EQ(stream.Position(), INT32_MAX);
}

TEST(MemoryStream, CopyFromMovesExactlyTheCount) {
    std::vector<uint8_t> data(70000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    TMemoryStream source(data);
    TMemoryStream target;
    source.SetPosition(1000);
    target.CopyFrom(source, 65000);  // more than one block
    EXPECT_EQ(source.Position(), 66000);
    EXPECT_EQ(target.Bytes(), std::vector<uint8_t>(data.begin() + 1000, data.begin() + 66000));
    EXPECT_THROW(target.CopyFrom(source, 5000), EReadError);  // only 4000 are left
}

}  // namespace

}  // namespace keva
