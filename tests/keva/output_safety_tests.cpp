// What keva pack, build and split write, whatever stands at the output's
// name: a fresh file renamed into place, a device or FIFO written directly,
// anything else refused; an input is never the output; a write that fails
// says why.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "presetup/stub_mark.h"
#include "tests/keva/keva_runner.h"
#include "tests/support/ci.h"
#include "tests/support/testdata.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

const std::string VictimText = "belongs to someone else";

// The names in a directory.
std::set<std::string> NamesIn(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

// One command that writes one named output, and the output's name.
struct Writer {
    std::string command;
    std::string output;  // below the writers' directory
    std::function<std::vector<std::string>(const std::string&)> args;  // given the output path
};

class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        in_ = dir_.Path() / "in";
        outDir_ = dir_.Path() / "out";
        fs::create_directories(outDir_);
        Bytes stub(3000, 0x90);
        const std::string mark = StubMark();  // keva build takes no other program
        std::copy(mark.begin(), mark.end(), stub.begin() + 100);
        stub_ = WriteFile(in_, "presetup", stub);
        texts_ = WriteFile(in_, "texts.txt",
                           BytesOf("cancel=C\nwelcome=W\nno16bit=N\nexpandfailed=E\n"
                                   "preparing=P\nstartfailed=S\ncaption=T\n"));
        archive_ = WriteFile(in_, "kiv.dat", WriteArchive({Entry("A.TXT", "alpha")}));
        data_ = WriteFile(in_, "zdata1.dsk", Bytes(500, 0xDA));
        Bytes noise(4000);
        for (size_t i = 0; i < noise.size(); ++i)
            noise[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
        noise_ = WriteFile(in_, "noise.bin", noise);
        program_ = (in_ / "setup.exe").string();
        const KevaResult build =
            RunKeva({"build", "--stub", stub_, "--texts", texts_, "--archive", archive_, "--data",
                     data_, "-o", program_, "--no-setup-check"});
        ASSERT_EQ(build.status, 0) << build.err;
    }

    std::vector<Writer> Writers() const {
        return {
            {"pack", "out.kva",
             [this](const std::string& out) {
                 return std::vector<std::string>{"pack", "-q", "-m", "stored", out, noise_};
             }},
            {"build", "setup.exe",
             [this](const std::string& out) {
                 return std::vector<std::string>{"build", "--stub",    stub_,    "--texts",
                                                 texts_,  "--archive", archive_, "--data",
                                                 data_,   "-o",        out,      "--no-setup-check",
                                                 "-f"};
             }},
            // split writes its pieces under fixed names; kiv.dat stands for them.
            {"split", "kiv.dat",
             [this](const std::string& out) {
                 return std::vector<std::string>{"split", program_, "-f", "-d",
                                                 fs::path(out).parent_path().string()};
             }},
        };
    }

    // What the writer gives as a plain new file.
    Bytes Expected(const Writer& writer) const {
        const TempDir clean;
        const fs::path out = clean.Path() / writer.output;
        const KevaResult run = RunKeva(writer.args(out.string()));
        EXPECT_EQ(run.status, 0) << run.err;
        return ReadFileBytes(out);
    }

    TempDir dir_;
    fs::path in_, outDir_;
    std::string stub_, texts_, archive_, data_, noise_, program_;
};

// A device node made in the scratch directory; false where that is not
// permitted (not root).
bool MakeCharDevice(const fs::path& path, unsigned major, unsigned minor) {
    return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) == 0;
}

// Fault: the output went through "<output>.keva-partial", a fixed name opened
// without O_EXCL or O_NOFOLLOW, so a link planted there received the bytes.
TEST_F(Outputs, FixedPartialNameWroteThroughAPlantedLink) {
    const fs::path victim = dir_.Path() / "victim.txt";
    for (const Writer& writer : Writers()) {
        const Bytes expected = Expected(writer);
        for (const bool hard : {false, true}) {
            const std::string label = writer.command + (hard ? " hard link" : " symbolic link");
            fs::remove_all(outDir_);
            fs::create_directories(outDir_);
            WriteFileBytes(victim, BytesOf(VictimText));
            const fs::path out = outDir_ / writer.output;
            const fs::path planted = out.string() + ".keva-partial";
            hard ? fs::create_hard_link(victim, planted) : fs::create_symlink(victim, planted);
            const std::set<std::string> before = NamesIn(outDir_);

            const KevaResult run = RunKeva(writer.args(out.string()));
            EXPECT_EQ(run.status, 0) << label << ": " << run.err;
            EXPECT_EQ(ReadText(victim), VictimText) << label;
            EXPECT_EQ(ReadFileBytes(out), expected) << label;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out))) << label;
            EXPECT_EQ(hard, fs::is_regular_file(fs::symlink_status(planted))) << label;
            // Nothing left behind but the outputs themselves.
            std::set<std::string> after = NamesIn(outDir_);
            for (const std::string& name : before) after.erase(name);
            if (writer.command == "split")
                EXPECT_EQ(after,
                          (std::set<std::string>{"presetup", "texts.txt", "kiv.dat", "zdata1.dsk"}))
                    << label;
            else
                EXPECT_EQ(after, std::set<std::string>{writer.output}) << label;
        }
    }
}

// Fault: the output was renamed over whatever stood at its name, so a device
// (as root) or a FIFO became a regular file.
TEST_F(Outputs, RenamedOverADeviceOrFifo) {
    for (const Writer& writer : Writers()) {
        const fs::path out = outDir_ / writer.output;
        fs::remove_all(out);
        if (!MakeCharDevice(out, 1, 3)) SKIP_OR_FAIL_IN_CI("mknod is not permitted here");
        struct stat before {};
        ASSERT_EQ(::stat(out.c_str(), &before), 0);
        const KevaResult run = RunKeva(writer.args(out.string()));
        EXPECT_EQ(run.status, 0) << writer.command << ": " << run.err;
        struct stat after {};
        ASSERT_EQ(::lstat(out.c_str(), &after), 0);
        EXPECT_TRUE(S_ISCHR(after.st_mode)) << writer.command;
        EXPECT_EQ(after.st_rdev, before.st_rdev) << writer.command;
        EXPECT_EQ(after.st_ino, before.st_ino) << writer.command;
    }
}

TEST_F(Outputs, AFifoAndALinkToADeviceAreWrittenDirectly) {
    const fs::path device = dir_.Path() / "null";
    const bool haveDevice = MakeCharDevice(device, 1, 3);
    for (const Writer& writer : Writers()) {
        const Bytes expected = Expected(writer);
        const fs::path out = outDir_ / writer.output;
        fs::remove_all(out);
        ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
        // A reader that gives up should keva never open the FIFO.
        const KevaResult run = RunKevaScript(
            "timeout 20 cat out/" + writer.output + " > received & \"$KEVA\" " +
                [&] {
                    std::string line;
                    for (const std::string& arg : writer.args("out/" + writer.output))
                        line += ShellQuote(arg) + " ";
                    return line;
                }() +
                "; status=$?; wait; exit $status",
            dir_.Path());
        EXPECT_EQ(run.status, 0) << writer.command << ": " << run.err;
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(out))) << writer.command;
        EXPECT_EQ(ReadFileBytes(dir_.Path() / "received"), expected) << writer.command;
        fs::remove(out);

        // A link of one's own to a device, as /dev/stdout is, is written through.
        if (!haveDevice) continue;
        fs::create_symlink(device, out);
        const KevaResult through = RunKeva(writer.args(out.string()));
        EXPECT_EQ(through.status, 0) << writer.command << ": " << through.err;
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out))) << writer.command;
        EXPECT_TRUE(fs::is_character_file(fs::symlink_status(device))) << writer.command;
        fs::remove(out);
    }
    if (!haveDevice) SKIP_OR_FAIL_IN_CI("mknod is not permitted here: no link to a device tested");
}

TEST_F(Outputs, ADirectoryASocketAndALinkToAFileAreRefused) {
    const fs::path victim = dir_.Path() / "victim.txt";
    WriteFileBytes(victim, BytesOf(VictimText));
    struct Case {
        std::string kind;
        std::function<void(const fs::path&)> plant;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"directory", [](const fs::path& at) { fs::create_directories(at / "inside"); },
         "is a directory"},
        {"socket",
         [](const fs::path& at) {
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             at.string().copy(address.sun_path, sizeof address.sun_path - 1);
             ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(s);
         },
         "is a socket"},
        {"link to a file", [&](const fs::path& at) { fs::create_symlink(victim, at); },
         "is a symbolic link"},
    };
    for (const Writer& writer : Writers()) {
        for (const Case& c : cases) {
            const std::string label = writer.command + " over a " + c.kind;
            fs::remove_all(outDir_);
            fs::create_directories(outDir_);
            const fs::path out = outDir_ / writer.output;
            c.plant(out);
            const auto kind = fs::symlink_status(out).type();
            const KevaResult run = RunKeva(writer.args(out.string()));
            EXPECT_EQ(run.status, 1) << label;
            EXPECT_NE(run.err.find(writer.output + ": cannot be written: " + c.message),
                      std::string::npos)
                << label << ": " << run.err;
            EXPECT_EQ(fs::symlink_status(out).type(), kind) << label;
            EXPECT_EQ(ReadText(victim), VictimText) << label;
        }
    }
}

// Fault: "keva pack X X" replaced X with an archive that left X out, exit 0.
TEST_F(Outputs, PackOfItsOwnOutputReplacedTheInput) {
    const fs::path x = dir_.Path() / "x.kva";
    const fs::path alias = dir_.Path() / "alias.kva";
    struct Case {
        std::vector<std::string> args;
        std::string refused;  // the argument named in the message
    };
    const std::string other = texts_;
    const std::vector<Case> cases = {
        {{"pack", x.string(), x.string()}, x.string()},
        {{"pack", x.string(), x.string(), other}, x.string()},
        {{"pack", x.string(), other, x.string()}, x.string()},
        {{"pack", x.string(), (dir_.Path() / "in" / ".." / "x.kva").string()},
         (dir_.Path() / "in" / ".." / "x.kva").string()},
        {{"pack", x.string(), alias.string()}, alias.string()},  // a hard link of it
    };
    for (const Case& c : cases) {
        WriteFileBytes(x, BytesOf(VictimText));
        fs::remove(alias);
        fs::create_hard_link(x, alias);
        const KevaResult run = RunKeva(c.args);
        EXPECT_EQ(run.status, 1) << c.refused;
        EXPECT_EQ(run.err,
                  "keva: " + c.refused + ": is also the output; name another file to write\n")
            << c.refused;
        EXPECT_EQ(ReadText(x), VictimText) << c.refused;
    }
    // Not there yet: refused by its name, and nothing is made.
    fs::remove(x);
    const KevaResult missing = RunKeva({"pack", x.string(), x.string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("is also the output"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(x));
    // Inside a directory being packed, the archive is only left out.
    const KevaResult inside =
        RunKeva(KevaRun{{"pack", "-q", "in/x.kva", "in"}, dir_.Path(), {}, {}});
    EXPECT_EQ(inside.status, 0) << inside.err;
    EXPECT_EQ(RunKeva(KevaRun{{"pack", "-q", "in/x.kva", "in"}, dir_.Path(), {}, {}}).status, 0);
    EXPECT_EQ(RunKeva({"list", (in_ / "x.kva").string()}).out.find("x.kva"), std::string::npos);
}

// Fault: build and split said only "cannot be written" on a full disk.
TEST_F(Outputs, AFullDiskWasNotNamedAsTheCause) {
    bool haveDevice = true;
    for (const Writer& writer : Writers()) {
        // A full device: every write fails with ENOSPC.
        const fs::path out = outDir_ / writer.output;
        fs::remove_all(out);
        if (MakeCharDevice(out, 1, 7)) {
            const KevaResult run = RunKeva(writer.args(out.string()));
            EXPECT_EQ(run.status, 1) << writer.command;
            EXPECT_NE(run.err.find(writer.output + ": cannot be written: No space left on device"),
                      std::string::npos)
                << writer.command << ": " << run.err;
            fs::remove(out);
        } else {
            haveDevice = false;
        }
        // A regular file that may not grow past 1 KiB (writes fail with EFBIG).
        std::string line;
        for (const std::string& arg : writer.args("out/" + writer.output))
            line += ShellQuote(arg) + " ";
        const KevaResult limited =
            RunKevaScript("trap '' XFSZ; ulimit -f 1; \"$KEVA\" " + line, dir_.Path());
        EXPECT_EQ(limited.status, 1) << writer.command;
        EXPECT_NE(limited.err.find(": cannot be written: File too large"), std::string::npos)
            << writer.command << ": " << limited.err;
        // Nothing is left at the name, nor beside it.
        EXPECT_FALSE(fs::exists(out)) << writer.command;
        for (const std::string& name : NamesIn(outDir_))
            EXPECT_EQ(name.find(".keva-"), std::string::npos) << writer.command << ": " << name;
    }
    if (!haveDevice) SKIP_OR_FAIL_IN_CI("mknod is not permitted here: no full device tested");
}

}  // namespace

}  // namespace keva
