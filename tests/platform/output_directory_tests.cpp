// The output directory: files land below it and nowhere else, replacements
// never write into the old file, and a file removed while it is written is
// a failure, not a success.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/output_directory.h"
#include "tests/support/testdata.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

// Hands the whole text to WriteBuffer in one call, narrowing its size to int32_t, the count type
// the stream takes.
void WriteAll(TOutputFile& file, const std::string& text) {
    file.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

// Reads the file back and turns its bytes into a string, so contents can be compared with
// EXPECT_EQ.
std::string Text(const fs::path& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

// A hard link outside the output directory gives the old file a second name. Look matches "A.TXT"
// to a.txt regardless of letter case and reports the shared file's identity. After Finish,
// out/a.txt reads "new" while link.txt still reads "old", so the replacement is a new file and not
// a write into the old one.
TEST(OutputDirectory, AReplacementLeavesOtherNamesOfTheOldFileAlone) {
    const TempDir dir;
    TOutputDirectory out((dir.Path() / "out").string());
    WriteFileBytes(dir.Path() / "out" / "a.txt", {'o', 'l', 'd'});
    // link.txt sits beside out, not below it, and shares the file with out/a.txt.
    fs::create_hard_link(dir.Path() / "out" / "a.txt", dir.Path() / "link.txt");
    const TOutputDirectory::Found found = out.Look({"A.TXT"});  // found by DOS letter case
    ASSERT_TRUE(found.exists);
    // Both names lead to one file, so the identity Look reports equals that of the outside name.
    EXPECT_EQ(found.identity, IdentityOf((dir.Path() / "link.txt").string()));
    auto file = out.Create({"A.TXT"}, true);
    WriteAll(*file, "new");
    file->Finish(0x28AE0000, true);
    EXPECT_EQ(Text(dir.Path() / "out" / "a.txt"), "new");
    EXPECT_EQ(Text(dir.Path() / "link.txt"), "old");
    // The finished file is left without the owner write bit.
    EXPECT_EQ(fs::status(dir.Path() / "out" / "a.txt").permissions() & fs::perms::owner_write,
              fs::perms::none);
}

// The replacement is dropped without Finish. The old bytes stay, and the directory still holds
// exactly one entry, so no partial file is left behind.
TEST(OutputDirectory, AFailedReplacementLeavesTheOldFile) {
    const TempDir dir;
    TOutputDirectory out(dir.Path().string());
    WriteFileBytes(dir.Path() / "a.txt", {'o', 'l', 'd'});
    {
        auto file = out.Create({"a.txt"}, true);
        WriteAll(*file, "half");
    }  // never finished
    EXPECT_EQ(Text(dir.Path() / "a.txt"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(OutputDirectory, AFileRemovedWhileItIsWrittenFails) {
    const TempDir dir;
    TOutputDirectory out(dir.Path().string());
    // The first pass removes only x.txt, leaving sub for the second pass to reuse. The second pass
    // removes sub along with the file.
    for (const bool wholeDirectory : {false, true}) {
        auto file = out.Create({"sub", "x.txt"}, false);
        WriteAll(*file, "bytes");
        if (wholeDirectory)
            fs::remove_all(dir.Path() / "sub");
        else
            fs::remove(dir.Path() / "sub" / "x.txt");
        try {
            file->Finish(0x28AE0000, false);
            // Reaching this line means Finish accepted a file that no longer exists.
            ADD_FAILURE() << "finished a removed file";
        } catch (const EWriteError& error) {
            // The message joins the names with "/" and names the removal.
            EXPECT_NE(error.Message().find("sub/x.txt: removed while it was being written"),
                      std::string::npos)
                << error.Message();
        }
    }
}

// Each case is refused with EPathRefused whose message names the offending component: a directory
// link, a link to a device, a file used as a parent, and a directory used as a file. The case
// passes if either Look or Create throws.
TEST(OutputDirectory, NothingButDirectoriesAndRegularFilesIsUsed) {
    const TempDir dir;
    TOutputDirectory out(dir.Path().string());
    fs::create_directories(dir.Path() / "real");
    // The relative target "real" resolves to the sibling directory dir/real.
    fs::create_directory_symlink("real", dir.Path() / "link");
    fs::create_symlink("/dev/null", dir.Path() / "null");
    WriteFileBytes(dir.Path() / "file", {});
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"link", "x"}, "link: is a symbolic link"},
        {{"null"}, "null: is a symbolic link"},
        {{"file", "x"}, "file: is a file, not a directory"},
        {{"real"}, "real: is a directory"},
    };
    for (const auto& [names, message] : cases) {
        try {
            out.Look(names);
            out.Create(names, true);
            ADD_FAILURE() << message;
        } catch (const EPathRefused& error) {
            EXPECT_NE(error.Message().find(message), std::string::npos) << error.Message();
        }
    }
    // link pointed at real, so anything created through it would show up here.
    EXPECT_TRUE(fs::is_empty(dir.Path() / "real"));
}

}  // namespace

}  // namespace keva
