// keva build refuses what would give an installer that cannot work: a stub
// that is no pre-setup program, an archive without a setup program or with
// entries the pre-setup cannot expand or passes over (those in folders), an incomplete texts file;
// and it replaces an existing output only when told to. With --version-info
// and --icon it rewrites a Windows stub's resources, and refuses what it
// cannot use.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/payload_end.h"
#include "packer/pe_resources.h"
#include "presetup/stub_mark.h"
#include "tests/keva/keva_runner.h"
#include "tests/support/pe_file.h"
#include "tests/support/testdata.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

// Every role the build requires, one per line as role = text; startfailed's text is quoted and
// ends in a blank because the error number is written right behind it.
constexpr const char* AllTexts =
    "cancel = Cancel\nwelcome = Welcome\nno16bit = No 16-bit\nexpandfailed = Damaged\n"
    "preparing = Preparing\nstartfailed = \"Setup did not start, error \"\ncaption = Setup\n";

// Each test gets a fresh TempDir holding the pre-setup stub, a complete texts file and an empty
// data file; Build passes all of them with -o out_, so a test changes only the archive, the extra
// options or the path it stores in stub_ before calling Build.
class KevaBuild : public ::testing::Test {
protected:
    void SetUp() override {
        stub_ = WriteFile(dir_.Path(), "presetup", PresetupStub());
        texts_ = WriteFile(dir_.Path(), "texts.txt", BytesOf(AllTexts));
        data_ = WriteFile(dir_.Path(), "zdata1.dsk", {});
        out_ = (dir_.Path() / "setup").string();
    }

    // Writes kiv.dat anew on each call, so every case of a loop replaces the last archive at the
    // same path.
    std::string Archive(const std::vector<RawEntry>& entries) {
        return WriteFile(dir_.Path(), "kiv.dat", WriteRawArchive(entries));
    }

    KevaResult Build(const std::string& archive, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"build", "--stub", stub_, "--texts", texts_, "--archive",
                                         archive, "--data", data_, "-o",      out_};
        args.insert(args.end(), more.begin(), more.end());
        return RunKeva(args);
    }

    TempDir dir_;
    std::string stub_, texts_, data_, out_;
};

// An entry coded by method whose bytes are "content of " and the name; a lock of 1 is what the
// build reports as locked with a key.
RawEntry Raw(const std::string& name, uint8_t method = mcLZH, int32_t lock = 0) {
    PackEntry entry = Entry(name, "content of " + name, method);
    entry.lock = lock;
    return MakeRawEntry(entry, {});
}

TEST_F(KevaBuild, TheArchiveMustHoldASetupProgramTheStubExpands) {
    RawEntry unknown = Raw("ODD.BIN", mcStored);
    // A method number the build knows no expander for, set after the entry was made.
    unknown.header.Method = 9;
    const std::string noSetup =
        "holds neither kiv_s32.exe nor kiv_s16.exe at its top level, so the installer would "
        "show \"Setup did not start, error 2\" (its startfailed text and error 2, file not "
        "found) instead of starting a setup program; pack one under either name, or give "
        "--no-setup-check to build anyway";
    // Every refused case below puts the offending entry second, hence entry 2.
    const std::string cannot = "not an archive the pre-setup can expand: entry 2 ";
    struct Case {
        std::vector<RawEntry> entries;
        std::vector<std::string> options;
        std::string problem;  // "" when the build succeeds
    };
    // Folder entries are those whose name holds '/' or '\\' anywhere, a leading one too; the
    // message quotes the first five names and counts the rest, so seven give five names and "and 2
    // more". --no-setup-check lifts the setup-program and folder checks but not the check of
    // methods.
    const std::vector<Case> cases = {
        {{Raw("kiv_s32.exe"), Raw("setup.inf")}, {}, ""},
        // The stub finds its names in any letter case.
        {{Raw("KIV_S16.EXE")}, {}, ""},
        {{Raw("Kiv_S32.Exe", mcLH5)}, {}, ""},
        // Only the top level counts: with no folders made, nothing else is expanded there.
        {{Raw("kiv_s32.ex_")}, {}, noSetup},
        // Fault: files in folders never arrived, and the build said nothing.
        {{Raw("kiv_s32.exe"), Raw("share\\icon.xpm")},
         {},
         "holds 1 entry in a folder (\"share\\icon.xpm\"), which the installer passes over: it "
         "expands only the archive's top-level entries; pack those files at the top level, or "
         "give --no-setup-check to build anyway"},
        {{Raw("setup\\kiv_s32.exe"), Raw("a/b"), Raw("\\c"), Raw("d\\e"), Raw("f\\g"),
          Raw("h\\\xE9"), Raw("i\\j")},
         {},
         "holds 7 entries in a folder (\"setup\\kiv_s32.exe\", \"a/b\", \"\\c\", \"d\\e\", "
         "\"f\\g\" and 2 more), which the installer passes over: it expands only the archive's "
         "top-level entries; pack those files at the top level, or give --no-setup-check to "
         "build anyway"},
        {{Raw("kiv_s32.exe"), Raw("share\\icon.xpm")}, {"--no-setup-check"}, ""},
        {{}, {}, noSetup},
        {{Raw("readme.txt")}, {"--no-setup-check"}, ""},
        // What the stub cannot expand is refused even so.
        {{Raw("kiv_s32.exe"), Raw("OWN.BIN", mcCustom)},
         {"--no-setup-check"},
         cannot + "\"OWN.BIN\" is coded by a custom method (3), which the pre-setup has no "
                  "expander for"},
        {{Raw("kiv_s32.exe"), unknown},
         {},
         cannot + "\"ODD.BIN\" is coded by unknown method 9, which the pre-setup cannot expand"},
        {{Raw("kiv_s32.exe"), Raw("SECRET.TXT", mcLZH, 1)},
         {},
         cannot + "\"SECRET.TXT\" is locked with a key, and the pre-setup expands with none "
                  "(key 0)"},
        // A stored entry's lock keeps nothing from its bytes.
        {{Raw("kiv_s32.exe"), Raw("SECRET.TXT", mcStored, 1)}, {}, ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Removing the output first keeps a success of the previous case from passing for this
        // one, and lets a refusal be checked by the output's absence.
        fs::remove(out_);
        const std::string archive = Archive(cases[i].entries);
        const KevaResult build = Build(archive, cases[i].options);
        if (cases[i].problem.empty()) {
            EXPECT_EQ(build.status, 0) << "case " << i << ": " << build.err;
            EXPECT_TRUE(fs::exists(out_)) << "case " << i;
        } else {
            EXPECT_EQ(build.status, 1) << "case " << i;
            // The whole of stderr: the archive's path, then the problem, on one line.
            EXPECT_EQ(build.err, "keva: " + archive + ": " + cases[i].problem + "\n")
                << "case " << i;
            EXPECT_FALSE(fs::exists(out_)) << "case " << i;
        }
    }
}

TEST_F(KevaBuild, TheStubMustBeAPreSetupProgram) {
    const std::string archive = Archive({Raw("kiv_s32.exe")});
    const std::string refusal =
        ": not a pre-setup program (it lacks the mark every presetup carries); give the "
        "presetup installed with keva or one built from this source\n";
    // keva itself looks for the mark, and must not pass for a stub.
    for (const std::string& program :
         {std::string("/bin/ls"), std::string(KEVA_BINARY_DIR "/tools/keva/keva")}) {
        // A program without the mark and keva's own binary both end the build with status 1, name
        // the program and leave no output.
        const KevaResult build = RunKeva({"build", "--stub", program, "--texts", texts_,
                                          "--archive", archive, "--data", data_, "-o", out_});
        EXPECT_EQ(build.status, 1) << program;
        EXPECT_EQ(build.err, "keva: " + program + refusal);
        EXPECT_FALSE(fs::exists(out_));
    }
    // The same archive builds with the real stub, so the refusals came from the stub alone.
    ASSERT_EQ(Build(archive).status, 0);
}

TEST_F(KevaBuild, AnExistingOutputIsReplacedOnlyWithOverwrite) {
    const std::string archive = Archive({Raw("kiv_s32.exe")});
    // A file already at out_, which the plain build must leave as it is.
    WriteFile(dir_.Path(), "setup", BytesOf("the author's own file"));
    const KevaResult refused = Build(archive);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "keva: " + out_ + ": exists (--overwrite replaces it)\n");
    EXPECT_EQ(ReadText(out_), "the author's own file");
    // Both spellings replace it; the second replaces the first one's output. An output larger than
    // the stub is neither the author's short file nor the bare stub.
    for (const std::string option : {"-f", "--overwrite"}) {
        const KevaResult replaced = Build(archive, {option});
        EXPECT_EQ(replaced.status, 0) << replaced.err;
        EXPECT_GT(fs::file_size(out_), PresetupStub().size()) << option;
    }
}

TEST_F(KevaBuild, EveryMissingRoleIsNamedAtOnce) {
    const std::string archive = Archive({Raw("kiv_s32.exe")});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cancel = C\nwelcome = W\nno16bit = N\nexpandfailed = E\npreparing = P\n"
         "startfailed = S\n",
         "the role \"caption\" is missing"},
        {"welcome = W\nno16bit = N\nexpandfailed = E\npreparing = P\ncaption = C\n",
         "the roles \"cancel\" and \"startfailed\" are missing"},
        {"# nothing yet\n",
         "the roles \"cancel\", \"welcome\", \"no16bit\", \"expandfailed\", \"preparing\", "
         "\"startfailed\" and \"caption\" are missing"},
    };
    for (const auto& [texts, problem] : cases) {
        // Rewrites the file at texts_; all missing roles come in one message, quoted in the order
        // AllTexts gives them and joined with "and" before the last, e.g. cancel and startfailed
        // for the second case.
        WriteFile(dir_.Path(), "texts.txt", BytesOf(texts));
        const KevaResult build = Build(archive);
        EXPECT_EQ(build.status, 1);
        EXPECT_EQ(build.err, "keva: " + texts_ + ": " + problem + "\n");
    }
}

TEST_F(KevaBuild, HelpListsEachRoleOnItsOwnLine) {
    const KevaResult help = RunKeva({"build", "--help"});
    ASSERT_EQ(help.status, 0);
    for (const std::string line :
         {"  cancel       caption of the Cancel button",
          "  welcome      the dialog's status line until OK is pressed",
          "  no16bit      message on a 16-bit system when the archive holds no kiv_s16.exe",
          "  unused       not used", "  expandfailed message when the archive cannot be expanded",
          "  preparing    the status line while the files are copied and expanded",
          "  startfailed  message when the setup program cannot start; the error number "
          "follows directly, so end it with a blank",
          "  caption      caption of the dialog"}) {
        // Each help line must appear whole; "unused" is listed though the build requires no such
        // role, as AllTexts shows.
        const std::vector<std::string> lines = Lines(help.out);
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << help.out;
    }
}

// A small Windows pre-setup program: sections, resources and the mark.
Bytes WindowsStub() {
    Bytes stub = LinkedProgram().Build();
    const std::string mark = StubMark();
    // Writes the mark into the linked image at 0x410 so that the build's check for it accepts this
    // program as a pre-setup stub.
    std::copy(mark.begin(), mark.end(), stub.begin() + 0x410);
    return stub;
}

// The bytes of the text in UTF-16, as version information holds it.
Bytes Utf16Of(const std::u16string& text) {
    Bytes bytes;
    for (const char16_t c : text) PutLittleEndian(bytes, bytes.size(), c, 2);
    return bytes;
}

bool Holds(const Bytes& bytes, const Bytes& part) {
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

TEST_F(KevaBuild, TheAuthorsVersionInformationAndIconGoIntoAWindowsInstaller) {
    stub_ = WriteFile(dir_.Path(), "presetup.exe", WindowsStub());
    const std::string archive = Archive({Raw("kiv_s32.exe")});
    // The file is UTF-8 ("\xC3\xA9" is é) while the output is searched for the UTF-16 form of the
    // same name.
    const std::string version = WriteFile(
        dir_.Path(), "version.txt",
        BytesOf("# The author's\nProductName = Caf\xC3\xA9 Writer\nFileVersion = 2.5.1\n"));
    // An .ico file with one image: the 6-byte header (reserved 0, type 1, one image) and a 16-byte
    // entry for a 16x16, 32-bit image of 44 bytes at offset 22, so the file is 22 + 44 bytes; the
    // image begins with 40, the size of a BITMAPINFOHEADER.
    Bytes ico = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 44, 0, 0, 0, 22, 0, 0, 0};
    ico.resize(22 + 44, 0x33);
    PutLittleEndian(ico, 22, 40, 4);
    const std::string icon = WriteFile(dir_.Path(), "app.ico", ico);

    const KevaResult build = Build(archive, {"--version-info", version, "--icon", icon});
    ASSERT_EQ(build.status, 0) << build.err;
    const Bytes program = ReadFileBytes(out_);
    EXPECT_TRUE(Holds(program, Utf16Of(u"Caf\u00E9 Writer")));
    // The icon's image bytes, without the file's header and entry, must be inside the installer.
    EXPECT_TRUE(Holds(program, Bytes(ico.begin() + 22, ico.end())));
    EXPECT_TRUE(Holds(program, BytesOf(LinkedProgram::manifest)));
    // The linked program's manifest survives, while what LinkedProgram::oldVersion holds is gone.
    EXPECT_FALSE(Holds(program, BytesOf(LinkedProgram::oldVersion)));
    // The checksum is the whole installer's, and keva reads the payload behind
    // the grown program.
    const auto checksumAt = static_cast<int32_t>(LinkedProgram().OptionalHeader() + 64);
    uint32_t checksum = 0;
    // Reads the four checksum bytes little-endian, from the highest byte down; PeChecksum over the
    // whole output counts its own field as zeros.
    for (int i = 3; i >= 0; --i) checksum = checksum << 8 | program[checksumAt + i];
    EXPECT_EQ(checksum, PeChecksum(program, checksumAt));
    // keva test must succeed on the finished installer.
    const KevaResult test = RunKeva({"test", out_});
    EXPECT_EQ(test.status, 0) << test.out << test.err;
}

TEST_F(KevaBuild, VersionInformationOrIconThatCannotBeUsedIsRefused) {
    const std::string windowsStub = WriteFile(dir_.Path(), "presetup.exe", WindowsStub());
    const std::string linuxStub = stub_;
    const std::string archive = Archive({Raw("kiv_s32.exe")});
    const std::string path = (dir_.Path() / "version.txt").string();
    const std::string icon = WriteFile(dir_.Path(), "app.ico", BytesOf("GIF89a, not an icon"));
    struct Case {
        const char* name;
        std::string stub;
        std::string version;  // the file's content; none: no --version-info
        bool badIcon;
        std::string message;
    };
    // Messages are matched as prefixes, so the unknown-key message need not spell out the keys
    // that follow CompanyName.
    const std::vector<Case> cases = {
        {"a Linux stub", linuxStub, "ProductName = Writer\n", false,
         linuxStub + ": is not a Windows program"},
        {"an unknown key", windowsStub, "ProductName = Writer\nProduct = Writer\n", false,
         path + ":2: unknown key \"Product\"; the keys are Comments, CompanyName, "},
        {"a key given twice", windowsStub, "ProductName = A\nProductName = B\n", false,
         path + ":2: \"ProductName\" is given twice"},
        {"a version without numbers", windowsStub, "FileVersion = beta\n", false,
         path + ": FileVersion \"beta\" does not begin with a version"},
        {"no keys", windowsStub, "# nothing\n", false, path + ": gives no version information"},
        {"a bad icon", windowsStub, "", true, icon + ": not an .ico file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets its own stub; the Linux one is the default stub SetUp wrote.
        stub_ = c.stub;
        std::vector<std::string> more;
        if (!c.version.empty()) {
            // Only a case with content writes version.txt and passes --version-info; the icon case
            // passes neither, so only --icon can fail it.
            WriteFile(dir_.Path(), "version.txt", BytesOf(c.version));
            more = {"--version-info", path};
        }
        if (c.badIcon) more.insert(more.end(), {"--icon", icon});
        const KevaResult build = Build(archive, more);
        EXPECT_EQ(build.status, 1);
        // rfind from position 0 yields 0 only when stderr begins with "keva: " and the message.
        EXPECT_EQ(build.err.rfind("keva: " + c.message, 0), 0u) << build.err;
        EXPECT_FALSE(fs::exists(out_));
    }
}

}  // namespace

}  // namespace keva
