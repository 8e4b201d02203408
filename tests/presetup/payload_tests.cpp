// The payload trailer and configuration block, the size texts, and the
// choice of the temporary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/dos_files.h"
#include "platform/exceptions.h"
#include "presetup/payload.h"
#include "tests/presetup/presetup_fixture.h"

namespace keva {

namespace {

using presetup_test::BytesOf;
using presetup_test::RawProgram;

TEST(ConfigOffset, TrailerBytesGiveTheOffset) {
    EXPECT_EQ(ConfigOffset(0x3D, 0x4D, 0x02), 197732);
    // A high byte above 127 is still unsigned.
    EXPECT_EQ(ConfigOffset(0x3D, 0xCD, 0x02), 525412);
    EXPECT_EQ(ConfigOffset(0xFF, 0xFF, 0xFF), 655605);
    EXPECT_EQ(ConfigOffset(0, 0, 0), 0);
}

TEST(StrToInt, WholeNumbers) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"286331", 286331},
        {"1141425", 1141425},
        {"  42", 42},
        {"-5", -5},
        {"+7", 7},
        {"0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
}

TEST(StrToInt, AnythingElseIsAConversionErrorQuotingTheText) {
    for (const char* text : {"", "12a", "42 ", "2147483648", "4294967296", "-2147483649", "-", "+",
                             " ", "--1", "1-", "\t42", "0x10", "1 2", "99999999999999999999"}) {
        try {
            StrToInt(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.Message(), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

class PayloadTest : public ::testing::Test {
protected:
    // Writes stub bytes of the given length, then the block and the rest.
    void Write(const Bytes& bytes) { WriteFileBytes(path, bytes); }

    TempDir dir;
    std::string path = (dir.Path() / "program.exe").string();
    PayloadConfiguration config;
};

TEST_F(PayloadTest, ReadsTheTenTextsAndTheSizes) {
    ConfigTexts texts = presetup_test::TestTexts();
    texts[3] = "";  // an empty text, and the unused fourth is read all the same
    texts[8] = "3";
    texts[9] = "  2";
    Write(RawProgram(Bytes(777, 'x'), texts, BytesOf("abc"), BytesOf("de")));
    ASSERT_TRUE(ReadPayloadConfiguration(path, config));
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(config.ConfigText(i), texts[i - 1]) << i;
    EXPECT_EQ(config.ArchiveSize, 3);
    EXPECT_EQ(config.DataFileSize, 2);
    // Behind the last text: 777 + 1 + the ten (1 + L).
    int32_t expected = 778;
    for (const std::string& text : texts) expected += 1 + static_cast<int32_t>(text.size());
    EXPECT_EQ(config.EmbeddedStart, expected);
}

TEST_F(PayloadTest, EmbeddedStartFollowsTheLengths) {
    // Lengths 6, 50, 73, 17, 134, 18, 51, 10, 6 and 7 put the files at P + 383.
    const int lengths[] = {6, 50, 73, 17, 134, 18, 51, 10};
    ConfigTexts texts;
    for (int i = 0; i < 8; ++i) texts[i] = std::string(lengths[i], static_cast<char>('a' + i));
    texts[8] = "286331";
    texts[9] = "1141425";
    const int32_t p = 1234;
    Write(RawProgram(Bytes(p, 0), texts, {}, {}));
    ASSERT_TRUE(ReadPayloadConfiguration(path, config));
    EXPECT_EQ(config.EmbeddedStart, p + 383);
    EXPECT_EQ(config.ArchiveSize, 286331);
    EXPECT_EQ(config.DataFileSize, 1141425);
}

TEST_F(PayloadTest, TheSkippedByteNeverMatters) {
    Bytes program = RawProgram(Bytes(50, 0), presetup_test::TestTexts(), {}, {});
    for (const uint8_t skipped : {0x00, 0x0A, 0xFF}) {
        program[50] = skipped;
        Write(program);
        PayloadConfiguration read;
        ASSERT_TRUE(ReadPayloadConfiguration(path, read));
        EXPECT_EQ(read.ConfigText(1), "Cancel-1");
        EXPECT_EQ(read.EmbeddedStart, static_cast<int32_t>(program.size()) - 4);
    }
}

TEST_F(PayloadTest, WithoutTheMarkerThereIsNoPayloadAndNothingChanges) {
    Bytes program = RawProgram(Bytes(50, 0), presetup_test::TestTexts(), {}, {});
    program.back() = 221;
    Write(program);
    config.ConfigTexts[0] = "untouched";
    config.ArchiveSize = 99;
    EXPECT_FALSE(ReadPayloadConfiguration(path, config));
    EXPECT_EQ(config.ConfigText(1), "untouched");
    EXPECT_EQ(config.ArchiveSize, 99);

    // Files too short for a trailer, or missing, have none either.
    Write({0xDE});
    EXPECT_FALSE(ReadPayloadConfiguration(path, config));
    Write({});
    EXPECT_FALSE(ReadPayloadConfiguration(path, config));
    EXPECT_FALSE(ReadPayloadConfiguration((dir.Path() / "missing.exe").string(), config));
}

TEST_F(PayloadTest, ABadSizeTextRaisesAfterTheTextsAreRead) {
    ConfigTexts texts = presetup_test::TestTexts();
    texts[8] = "12a";
    texts[9] = "5";
    Write(RawProgram(Bytes(10, 0), texts, {}, {}));
    try {
        ReadPayloadConfiguration(path, config);
        FAIL() << "no conversion error";
    } catch (const EConvertError& error) {
        EXPECT_EQ(error.Message(), "'12a' is not a valid integer value");
    }
    EXPECT_EQ(config.ConfigText(8), "Caption-8");
    EXPECT_GT(config.EmbeddedStart, 10);
    EXPECT_EQ(config.ArchiveSize, 0);
    EXPECT_EQ(config.DataFileSize, 0);  // not parsed after the failure

    texts[8] = "7";
    texts[9] = "x";
    Write(RawProgram(Bytes(10, 0), texts, {}, {}));
    PayloadConfiguration second;
    EXPECT_THROW(ReadPayloadConfiguration(path, second), EConvertError);
    EXPECT_EQ(second.ArchiveSize, 7);
    EXPECT_EQ(second.DataFileSize, 0);
}

TEST_F(PayloadTest, ABlockPastTheEndOfTheFileReadsAsEmptyTexts) {
    // The trailer points beyond the file: every length reads as 0, and the
    // empty size text is a conversion error rather than garbage.
    const auto trailer = MakeTrailer(5000);
    Write(Bytes{'M', 'Z', trailer[0], trailer[1], trailer[2], trailer[3]});
    try {
        ReadPayloadConfiguration(path, config);
        FAIL() << "no conversion error";
    } catch (const EConvertError& error) {
        EXPECT_EQ(error.Message(), "'' is not a valid integer value");
    }
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(config.ConfigText(i), "");

    // A block cut short inside a text keeps the bytes that are there.
    Bytes program = RawProgram(Bytes(20, 0), presetup_test::TestTexts(), {}, {});
    const auto cut = MakeTrailer(20);
    program.resize(20 + 1 + 1 + 4);  // skipped byte, length 8, "Canc"
    program.insert(program.end(), cut.begin(), cut.end());
    Write(program);
    PayloadConfiguration shortBlock;
    EXPECT_THROW(ReadPayloadConfiguration(path, shortBlock), EConvertError);
    EXPECT_EQ(shortBlock.ConfigText(1), std::string("Canc") + static_cast<char>(cut[0]) +
                                            static_cast<char>(cut[1]) + static_cast<char>(cut[2]) +
                                            static_cast<char>(cut[3]));
}

class TempDirChoice : public ::testing::Test {
protected:
    std::string Dir(const std::string& name) {
        const auto path = root.Path() / name;
        std::filesystem::create_directories(path);
        return path.string();
    }
    std::string Missing() const { return (root.Path() / "missing").string(); }

    TempDir root;
};

TEST_F(TempDirChoice, FollowsTheEnvironmentRules) {
    const std::string a = Dir("a");
    const std::string b = Dir("b");
    const std::string missing = Missing();
    const struct {
        std::vector<std::string> environment;
        std::string expected;
    } cases[] = {
        {{"TEMP=" + a, "TMP=" + b}, b},  // TMP wins when both qualify
        {{"TMP=" + b, "TEMP=" + a}, b},  // whatever their order
        {{"TEMP=" + a}, a},
        {{"TMP=" + missing, "TEMP=" + a}, a},  // a TMP that is no directory
        {{"WINTMP=" + b, "TEMP=" + a}, b},     // the name is found anywhere
        {{"MYTEMP=" + a}, a},
        {{"temp=" + a}, a},             // letter case does not matter
        {{"TEMP = " + a}, "c:\\temp"},  // the value keeps its leading blank
        {{"TEMP =" + a}, a},
        {{"TEMP=" + a + "\\"}, a + "\\"},  // a trailing backslash stays
        {{"TEMP=" + a + "/"}, a + "/"},
        {{"TEMP=" + missing, "TEMP=" + a}, a},  // a later entry overrides
        {{"TEMP=" + a, "TEMP=" + missing}, "c:\\temp"},
        {{"PATH=/usr/bin"}, "c:\\temp"},  // neither tested nor created
        {{}, "c:\\temp"},
        {{"TEMP="}, "c:\\temp"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& entry : c.environment) shown += entry + "; ";
        EXPECT_EQ(FindTempDir(c.environment), c.expected) << shown;
    }
}

TEST_F(TempDirChoice, EntriesAreCutAt255Bytes) {
    // "TEMP=" and a directory of 250 bytes fill the 255; what follows is cut off.
    const std::string deep = Dir(std::string(250 - root.Dos().size() - 1, 'c'));
    ASSERT_EQ(deep.size(), 250u);
    EXPECT_EQ(FindTempDir({"TEMP=" + deep + "/not-there"}), deep);
}

TEST_F(TempDirChoice, IsDirectoryOnRealEntries) {
    const std::string a = Dir("a");
    std::ofstream(root.Path() / "file.txt") << "x";
    EXPECT_TRUE(IsDirectory(a));
    EXPECT_TRUE(IsDirectory(a + "\\"));  // one trailing backslash is dropped
    EXPECT_TRUE(IsDirectory(a + "/"));
    EXPECT_TRUE(IsDirectory(root.Dos() + "\\a"));
    EXPECT_FALSE(IsDirectory((root.Path() / "file.txt").string()));
    EXPECT_FALSE(IsDirectory(Missing()));
    EXPECT_FALSE(IsDirectory(""));
    EXPECT_FALSE(IsDirectory(" " + a));
}

}  // namespace

}  // namespace keva
