// The copy of the embedded files.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/exceptions.h"
#include "presetup/embedded_copy.h"
#include "presetup/progress_bar.h"
#include "tests/presetup/presetup_fixture.h"

namespace keva {

namespace {

namespace fs = std::filesystem;

using presetup_test::Noise;
using presetup_test::PresetupTest;

class CopyTest : public PresetupTest {
protected:
    // The dialog after its creation, with the log of its creation cleared.
    TForm1& Form() {
        if (!form_) {
            form_.emplace(window, services);
            window.ClearLog();
        }
        return *form_;
    }

    // The right edges of the fills in the log, in order.
    std::vector<int> FillRights() const {
        std::vector<int> rights;
        for (const std::string& line : window.LinesStartingWith("Rectangle 24,45,"))
            rights.push_back(std::stoi(line.substr(16)));
        return rights;
    }

    std::optional<TForm1> form_;
};

TEST_F(CopyTest, TheWorkedExample) {
    const Bytes archive = Noise(286331, 1);
    const Bytes data = Noise(1141425, 2);
    // The payload without a digest: the trailer right behind the data file.
    WriteFileBytes(programPath, AppendPayload(presetup_test::TestStub(), presetup_test::TestTexts(),
                                              archive, data, PayloadDigest::Omitted));
    TForm1& form = Form();
    form.CopyEmbeddedFiles();

    EXPECT_EQ(ReadFileBytes(InRunDir("kiv.dat")), archive);
    EXPECT_EQ(ReadFileBytes(InRunDir("zdata1.dsk")), data);
    // 140 reads, the last of 2049 bytes with 1520 written; then 558 reads,
    // the last meeting the trailer with 136 bytes of which 132 are written.
    EXPECT_EQ(form.ArchiveBytesCopied, 286860);
    EXPECT_EQ(form.DataBytesCopied, 1141429);
    const std::vector<int> rights = FillRights();
    ASSERT_EQ(rights.size(), 140u + 558u);
    EXPECT_EQ(rights.back(), 116);
    EXPECT_TRUE(std::is_sorted(rights.begin(), rights.end()));
    // The frame first, in white; then every fill in the caption colour, each
    // followed by processing of messages; one more at the end.
    const std::vector<std::string>& log = window.Log();
    EXPECT_EQ(log.front(), "Rectangle 23,45,304,60 white");
    EXPECT_EQ(log[1], "Rectangle 24,45,23,60 activecaption");
    EXPECT_EQ(log[2], "ProcessMessages");
    EXPECT_EQ(log.size(), 1 + 2 * rights.size() + 1);
    EXPECT_EQ(log.back(), "ProcessMessages");
    EXPECT_EQ(form.BrushColour, clClassicActiveCaption);
}

TEST_F(CopyTest, ExactMultiplesOfTheBlockAndEmptyFiles) {
    const struct {
        size_t archive, data;
        size_t archiveReads, dataReads;
    } cases[] = {
        {3 * 2049, 2049, 4, 2},  // one more read each, of which nothing is written
        {0, 100, 1, 1},          // the first read is already the last
        {0, 0, 1, 1},
        {1, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.archive) + " + " + std::to_string(c.data));
        const Bytes archive = Noise(c.archive, 3);
        const Bytes data = Noise(c.data, 4);
        WriteProgram(archive, data);
        window.ClearLog();
        TForm1 form(window, services);
        window.ClearLog();
        form.CopyEmbeddedFiles();
        EXPECT_EQ(ReadFileBytes(fs::path(form.TempDir) / "kiv.dat"), archive);
        EXPECT_EQ(ReadFileBytes(fs::path(form.TempDir) / "zdata1.dsk"), data);
        const size_t reads = c.archiveReads + c.dataReads;
        EXPECT_EQ(window.LinesStartingWith("ProcessMessages").size(), reads + 1);
        // No fill without a size to measure it against.
        EXPECT_EQ(FillRights().size(), c.archive + c.data == 0 ? 0 : reads);
    }
}

TEST_F(CopyTest, NegativeSizesWriteNothing) {
    ConfigTexts texts = presetup_test::TestTexts();
    texts[8] = "-5";
    texts[9] = "-2147483648";
    WriteRawProgram(texts);
    TForm1& form = Form();
    form.CopyEmbeddedFiles();
    EXPECT_EQ(std::filesystem::file_size(InRunDir("kiv.dat")), 0u);
    EXPECT_EQ(std::filesystem::file_size(InRunDir("zdata1.dsk")), 0u);
    EXPECT_TRUE(FillRights().empty());
}

TEST_F(CopyTest, AProgramFileThatEndsEarlyFailsTheCopy) {
    // The texts declare more than the file holds: the copy cannot finish.
    ConfigTexts texts = presetup_test::TestTexts();
    texts[8] = "100";
    texts[9] = "900000";
    WriteRawProgram(texts, Noise(100), Noise(5000));
    TForm1& form = Form();
    EXPECT_THROW(form.CopyEmbeddedFiles(), EReadError);
    EXPECT_EQ(std::filesystem::file_size(InRunDir("kiv.dat")), 100u);
    // What could be read was written.
    EXPECT_EQ(std::filesystem::file_size(InRunDir("zdata1.dsk")), 5004u);
}

TEST_F(CopyTest, AnUnreadableProgramFileFailsTheCopy) {
    WriteProgram();
    TForm1& form = Form();
    std::filesystem::remove(programPath);
    EXPECT_THROW(form.CopyEmbeddedFiles(), EFOpenError);
    EXPECT_EQ(window.Log().front(), "Rectangle 23,45,304,60 white");
}

TEST_F(CopyTest, ADestinationThatCannotBeCreatedReceivesNothing) {
    // A directory stands where kiv.dat would go (root may write anywhere,
    // but not over a directory). The copy still runs to the declared size.
    const Bytes data = Noise(3000);
    WriteProgram(Noise(5000), data);
    TForm1& form = Form();
    std::filesystem::create_directory(InRunDir("kiv.dat"));
    form.CopyEmbeddedFiles();
    EXPECT_TRUE(std::filesystem::is_directory(InRunDir("kiv.dat")));
    EXPECT_EQ(ReadFileBytes(InRunDir("zdata1.dsk")), data);
    EXPECT_EQ(form.ArchiveBytesCopied, 3 * 2049);
    EXPECT_EQ(FillRights().size(), 3u + 2u);
    std::filesystem::remove(InRunDir("kiv.dat"));
}

TEST_F(CopyTest, ProgressEventsAdvanceTheEstimate) {
    WriteProgram();
    TForm1& form = Form();
    form.Config.ArchiveSize = 286331;
    form.BrushColour = clClassicActiveCaption;
    for (int event = 1; event <= 12; ++event) {
        int32_t percentage = 37;
        form.CShowProgress(percentage);
        EXPECT_EQ(percentage, 37);  // never asks the component to stop
    }
    EXPECT_EQ(form.ExpansionEstimate, 12 * 24000);
    EXPECT_EQ(FillRights(),
              (std::vector<int>{132, 147, 163, 179, 194, 210, 226, 241, 257, 273, 288}));
    // Messages are processed on every event, drawn or not.
    EXPECT_EQ(window.LinesStartingWith("ProcessMessages").size(), 12u);
    EXPECT_EQ(window.Log().back(), "ProcessMessages");
    EXPECT_EQ(window.Log()[window.Log().size() - 2], "ProcessMessages");
}

}  // namespace

}  // namespace keva
