// TSqueezer: the walk of an archive into files below TargetPath, with the
// file list, OnCheckFile, directories, free space, dates, attributes and the
// fate of the output file when an entry fails.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "archive/component.h"
#include "archive/errors.h"
#include "packer/archive_writer.h"
#include "platform/dos_files.h"
#include "tests/support/ci.h"
#include "tests/support/testdata.h"

namespace keva {

namespace {

namespace fs = std::filesystem;

// Concatenates text the given number of times, so Text("ab", 3) is "ababab"; a count of zero or
// less gives an empty buffer.
Bytes Text(const std::string& text, int times = 1) {
    Bytes bytes;
    for (int i = 0; i < times; ++i) bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Sets only name, data and method, so every other PackEntry field keeps its default; the tests
// that need a lock, a date or attributes set them afterwards.
PackEntry Entry(const std::string& name, Bytes data, uint8_t method = mcRLE) {
    return PackEntry{.name = name, .data = std::move(data), .method = method};
}

// "/tmp/x" (or "C:\tmp\x") as a DOS path that begins with "\".
std::string Rooted(const fs::path& hostPath) {
    std::string path = hostPath.string();
    // Only a colon in the second place counts as a drive, so "C:\tmp" loses its "C:" while "/a:b"
    // keeps its colon; slashes then become backslashes.
    if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// Each test gets its own temporary folder and a TSqueezer aimed at it; dir is declared before c,
// so c is destroyed before the folder goes.
class Squeezer : public testing::Test {
protected:
    // SetTargetPath appends the backslash, so TargetPath() + name and Out(name) refer to the same
    // file.
    Squeezer() { c.SetTargetPath(dir.Dos()); }

    // Wraps the bytes in a memory stream. The tests below show that a null list expands every
    // entry, while a list selects entries by name and is replaced by the output paths written.
    void Expand(const Bytes& archive, TStrings* list = nullptr) {
        TMemoryStream stream(archive);
        c.ExpandArchiveStream(stream, list);
    }
    // Host paths below the temporary folder, for the filesystem checks.
    fs::path Out(const std::string& name) const { return dir.Path() / name; }
    Bytes Read(const std::string& name) const { return ReadFileBytes(Out(name)); }

    TempDir dir;
    TSqueezer c;
};

// The target holds at most 255 characters. A backslash is added only when it still fits, an empty
// value stays empty and a longer value is cut: 254 letters become 255 with the backslash, while
// 255 letters stay as they are.
TEST(SetTargetPath, AddsOneBackslashWithinTheStringsCapacity) {
    const struct {
        std::string value, result;
    } cases[] = {
        {"C:\\TEMP", "C:\\TEMP\\"},
        {"C:\\TEMP\\", "C:\\TEMP\\"},
        {"", ""},
        {"x", "x\\"},
        {std::string(254, 'a'), std::string(254, 'a') + "\\"},
        {std::string(255, 'a'), std::string(255, 'a')},
        {std::string(300, 'a'), std::string(255, 'a')},
    };
    TSqueezer c;
    for (const auto& test : cases) {
        c.SetTargetPath(test.value);
        // The value's length names a failing case, since the long values are unreadable in the
        // output.
        EXPECT_EQ(c.TargetPath(), test.result) << test.value.size();
    }
}

// Only ASCII letters match regardless of case: 0xC4 against 0xE4 differs in the same bit as an
// ASCII case pair, yet it does not match. There is no trimming, slash and backslash differ, and
// the whole name must match.
TEST(NameInList, AsciiLettersIgnoreCaseOtherBytesMustMatch) {
    const TStrings list = {"KIV.TXT", "\xC4Z.DAT", "sub\\Deep.bin"};
    const struct {
        std::string name;
        bool found;
    } cases[] = {
        {"kiv.txt", true},       {"KIV.TXT", true},       {"kiv.tx", false},
        {"kiv.txt ", false},     {"\xC4z.dat", true},     {"\xE4z.dat", false},
        {"SUB\\deep.BIN", true}, {"sub/deep.bin", false}, {"", false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(TSqueezer::NameInList(list, test.name), test.found) << test.name;
    // An empty list never matches, and an empty name matches only an empty entry in the list.
    EXPECT_FALSE(TSqueezer::NameInList({}, "kiv.txt"));
    EXPECT_TRUE(TSqueezer::NameInList({""}, ""));
}

TEST_F(Squeezer, ExpandsEveryEntryOfEveryMethodBelowTheTarget) {
    Bytes binary(20000);
    // Values 0 to 250 in a pattern with period 251, in which neighbours always differ by 131
    // modulo 251, so the data has no runs.
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<uint8_t>(i * 131 % 251);
    // An empty file last would never be reached: the total is met before it.
    const std::vector<PackEntry> entries = {
        Entry("empty", {}, mcLZH),
        Entry("stored.txt", Text("stored as it is\n", 10), mcStored),
        Entry("rle.bin", Bytes(30000, 0x94), mcRLE),
        Entry("lzh.txt", Text("adaptive huffman over a window. ", 900), mcLZH),
        Entry("lh5.bin", binary, mcLH5),
    };
    // No list is passed, so every entry is selected, including the empty one placed first.
    Expand(WriteArchive(entries));
    for (const PackEntry& entry : entries) EXPECT_EQ(Read(entry.name), entry.data) << entry.name;
}

TEST_F(Squeezer, NameThatBeginsWithBackslashIgnoresTheTarget) {
    TempDir elsewhere;
    // The rooted form of another temporary folder, so the output lands outside the target.
    const std::string absolute = Rooted(elsewhere.Path()) + "\\SETUP\\A.INI";
    // MakeDirectories is off by default, so SETUP must exist before the entry is expanded.
    fs::create_directory(elsewhere.Path() / "SETUP");
    TStrings list = {absolute};
    // A rooted name is on the current drive: the one of the temporary folder.
    const fs::path previous = fs::current_path();
    fs::current_path(elsewhere.Path());
    Expand(WriteArchive({Entry(absolute, Text("[setup]"))}), &list);
    // Restored before the checks, so the tests that follow run in the usual working directory.
    fs::current_path(previous);
    EXPECT_EQ(ReadFileBytes(elsewhere.Path() / "SETUP" / "A.INI"), Text("[setup]"));
    // A rooted name goes into the list unchanged, with no target in front of it.
    EXPECT_EQ(list, TStrings{absolute});
    // The target folder stays empty because nothing was prefixed with it.
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST_F(Squeezer, EmptyTargetMeansTheCurrentDirectory) {
    // With an empty target, the entry name is the output path, resolved against the working
    // directory set next.
    c.SetTargetPath("");
    const fs::path previous = fs::current_path();
    fs::current_path(dir.Path());
    TStrings list = {"here.txt"};
    Expand(WriteArchive({Entry("here.txt", Text("x"))}), &list);
    fs::current_path(previous);
    EXPECT_EQ(Read("here.txt"), Text("x"));
    // The list holds the bare name, since the empty target adds nothing.
    EXPECT_EQ(list, TStrings{"here.txt"});
}

TEST_F(Squeezer, FileListSelectsByNameAndReceivesTheOutputPaths) {
    const Bytes archive = WriteArchive(
        {Entry("a.txt", Text("a")), Entry("kiv.txt", Text("kiv")), Entry("c.txt", Text("c"))});
    // "KIV.TXT" selects "kiv.txt" by the case-insensitive rule, while "missing.txt" matches no
    // entry and is dropped.
    TStrings list = {"KIV.TXT", "missing.txt"};
    Expand(archive, &list);
    // The output path keeps the archive's spelling, not the list's.
    EXPECT_EQ(list, TStrings{c.TargetPath() + "kiv.txt"});
    EXPECT_EQ(Read("kiv.txt"), Text("kiv"));
    EXPECT_FALSE(fs::exists(Out("a.txt")));
    EXPECT_FALSE(fs::exists(Out("c.txt")));

    // An empty list selects nothing, unlike a null list, which selects every entry.
    TStrings empty;
    Expand(archive, &empty);
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(fs::exists(Out("a.txt")));
}

TEST_F(Squeezer, OnCheckFileSkipsStopsOrRedirects) {
    const Bytes archive =
        WriteArchive({Entry("one.txt", Text("1", 100), mcLZH), Entry("two.txt", Text("2", 50)),
                      Entry("three.txt", Text("3", 70), mcStored), Entry("four.txt", Text("4"))});
    std::vector<std::string> seen;
    // The handler receives the full output path and may rewrite it: an empty path or "*" skips the
    // entry, and any other path redirects it.
    c.OnCheckFile = [&](std::string& path, TCProcessMode mode) {
        EXPECT_EQ(mode, TCProcessMode::cpmExpand);
        EXPECT_EQ(static_cast<int>(mode), 1);
        seen.push_back(path);
        // Each line tests the path as earlier lines left it; "renamed.txt" matches neither later
        // suffix, so the redirect stands.
        if (path.ends_with("one.txt")) path = "";
        if (path.ends_with("two.txt")) path = c.TargetPath() + "renamed.txt";
        if (path.ends_with("four.txt")) path = "*";
    };
    TStrings list = {"one.txt", "two.txt", "three.txt", "four.txt"};
    Expand(archive, &list);
    const std::string target = c.TargetPath();
    // Every selected entry is offered, including those the handler then skips, and seen holds each
    // path before it was rewritten.
    EXPECT_EQ(seen, (std::vector<std::string>{target + "one.txt", target + "two.txt",
                                              target + "three.txt", target + "four.txt"}));
    EXPECT_FALSE(fs::exists(Out("one.txt")));
    EXPECT_EQ(Read("renamed.txt"), Text("2", 50));
    EXPECT_EQ(Read("three.txt"), Text("3", 70));
    EXPECT_FALSE(fs::exists(Out("four.txt")));
    // The list keeps only the entries actually written, under their final paths.
    EXPECT_EQ(list, (TStrings{target + "renamed.txt", target + "three.txt"}));
}

TEST_F(Squeezer, OnCheckFileSeesTheFullPathCutTo255) {
    // The target alone runs past 200 characters, so the target plus a 100-character name is longer
    // than 255.
    c.SetTargetPath(dir.Dos() + "\\" + std::string(200, 'd'));
    std::string seen;
    c.OnCheckFile = [&](std::string& path, TCProcessMode) {
        seen = path;
        // Skipping the entry keeps the walk from creating a file under the cut name.
        path = "";
    };
    Expand(WriteArchive({Entry(std::string(100, 'n'), Text("x"))}));
    // The path is cut rather than refused: the handler sees its first 255 characters.
    EXPECT_EQ(seen.size(), 255u);
    EXPECT_EQ(seen, (c.TargetPath() + std::string(100, 'n')).substr(0, 255));
}

TEST_F(Squeezer, UncreatableOutputIsSkippedOrRaisedAsAsked) {
    const Bytes archive =
        WriteArchive({Entry("first.txt", Text("first")), Entry("locked.txt", Text("new")),
                      Entry("dir.txt", Text("new")), Entry("last.txt", Text("last"))});
    // Resets the folder before each run: first and last are removed, locked.txt becomes a
    // read-only file and dir.txt a directory, so neither can be created as an output. The ASSERT
    // ends only the lambda on failure, and create_directory on an existing directory just returns
    // false.
    auto prepare = [&] {
        fs::remove(Out("first.txt"));
        fs::remove(Out("last.txt"));
        WriteFileBytes(Out("locked.txt"), Text("old"));
        ASSERT_TRUE(dos::SetFileAttributes(c.TargetPath() + "locked.txt", dos::faReadOnly));
        fs::create_directory(Out("dir.txt"));
    };

    prepare();
    TStrings list = {"first.txt", "locked.txt", "dir.txt", "last.txt"};
    // By default an uncreatable output is passed over without an exception, and the walk goes on
    // to last.txt.
    Expand(archive, &list);
    EXPECT_EQ(Read("locked.txt"), Text("old"));
    EXPECT_EQ(Read("last.txt"), Text("last"));
    // Only first.txt and last.txt were written, so only they are in the list.
    EXPECT_EQ(list, (TStrings{c.TargetPath() + "first.txt", c.TargetPath() + "last.txt"}));

    prepare();
    // Now the first uncreatable output raises EFCreateError, which ends the walk before last.txt.
    c.ExceptionOnFileError = true;
    TStrings kept = {"first.txt", "locked.txt"};
    EXPECT_THROW(Expand(archive, &kept), EFCreateError);
    EXPECT_EQ(Read("first.txt"), Text("first"));
    EXPECT_EQ(Read("locked.txt"), Text("old"));
    EXPECT_FALSE(fs::exists(Out("last.txt")));
    // The list is replaced only when the walk completes, so the caller's selection survives the
    // exception.
    EXPECT_EQ(kept, (TStrings{"first.txt", "locked.txt"})) << "the caller's list is kept";
}

TEST_F(Squeezer, MakeDirectoriesCreatesTheMissingLevels) {
    const Bytes archive =
        WriteArchive({Entry("SUB\\DEEP\\X.DAT", Text("deep")), Entry("top.txt", Text("top"))});
    // Without MakeDirectories, the nested entry cannot be created and is passed over; its folder
    // is not made, and top.txt still follows.
    Expand(archive);
    EXPECT_FALSE(fs::exists(Out("SUB")));
    EXPECT_EQ(Read("top.txt"), Text("top"));

    c.ExceptionOnFileError = true;
    // Once ExceptionOnFileError is set, the same missing folder raises EFCreateError.
    EXPECT_THROW(Expand(archive), EFCreateError);

    c.MakeDirectories = true;
    Expand(archive);
    EXPECT_EQ(ReadFileBytes(dir.Path() / "SUB" / "DEEP" / "X.DAT"), Text("deep"));
    // A second run over directories that already exist must not fail.
    Expand(archive);  // existing directories are fine

#ifndef _WIN32  // Windows allows no colon in a name
    // Only a colon right after a drive letter divides a path, so "x:y" and "z:" are plain folder
    // names here.
    Expand(WriteArchive({Entry("x:y\\z:\\colons.dat", Text("colons"))}));
    EXPECT_EQ(ReadFileBytes(dir.Path() / "x:y" / "z:" / "colons.dat"), Text("colons"));
#endif
}

TEST(MakeDirectoryPath, CreatesEachLevelOnce) {
    TempDir dir;
    const std::string base = dir.Dos() + "\\";
    // With a trailing backslash, every level down to c is created.
    TSqueezer::MakeDirectoryPath(base + "a\\b\\c\\");
    EXPECT_TRUE(fs::is_directory(dir.Path() / "a" / "b" / "c"));
    // Without the trailing backslash, the last part is still a directory name, and levels that
    // already exist are accepted.
    TSqueezer::MakeDirectoryPath(base + "a\\b\\c");

#ifndef _WIN32
    // Only the colon after a drive letter divides a path: one further on is
    // part of a name (the host allows it), and such a name is created like any other.
    TSqueezer::MakeDirectoryPath(base + "ab:");
    TSqueezer::MakeDirectoryPath(base + "x:y\\z:\\");
    EXPECT_TRUE(fs::is_directory(dir.Path() / "ab:"));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "x:y" / "z:"));
    // "x:y" is one name, so no folder "x:" was split from it.
    EXPECT_FALSE(fs::exists(dir.Path() / "x:"));
#endif

    // A file where a directory should be: the platform's input/output error.
    WriteFileBytes(dir.Path() / "file", Text("x"));
    EXPECT_THROW(TSqueezer::MakeDirectoryPath(base + "file\\sub\\"), EInOutError);
}

// Only an empty path and a root stop the walk up: the legacy rule stopped at
// any path shorter than 3 characters, meaning "C:" or "\\", and so never
// made a relative directory of one or two characters.
TEST(MakeDirectoryPath, ShortRelativePathsAreMadeAndRootsLeftAlone) {
    const struct {
        const char* path;
        const char* made;  // below the current directory; "" for nothing
    } cases[] = {
        {"ab", "ab"},      {"a\\", "a"}, {"ab\\docs\\", "ab/docs"},
        {"x\\yz", "x/yz"}, {"", ""},     {"\\", ""},
        {"/", ""},         {"C:", ""},   {"C:\\", ""},
    };
    // Each case runs in a fresh temporary folder as the working directory, so a relative path
    // lands inside it, and an empty folder proves nothing was made.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TempDir dir;
        const fs::path previous = fs::current_path();
        fs::current_path(dir.Path());
        TSqueezer::MakeDirectoryPath(c.path);
        fs::current_path(previous);
        // An empty made string means no directory is expected.
        if (*c.made != 0)
            EXPECT_TRUE(fs::is_directory(dir.Path() / c.made));
        else
            EXPECT_TRUE(fs::is_empty(dir.Path()));
    }
}

TEST_F(Squeezer, ARelativeTargetOfTwoCharactersGetsItsDirectories) {
    // SetTargetPath turns "ab" into "ab\", a relative target of two characters; MakeDirectories
    // must then create both ab and ab\docs below the working directory.
    c.SetTargetPath("ab");
    c.MakeDirectories = true;
    const fs::path previous = fs::current_path();
    fs::current_path(dir.Path());
    Expand(WriteArchive({Entry("docs\\x.txt", Text("x"))}));
    fs::current_path(previous);
    EXPECT_EQ(ReadFileBytes(dir.Path() / "ab" / "docs" / "x.txt"), Text("x"));
}

TEST_F(Squeezer, DateTimeAndAttributesAreGivenToTheFile) {
    PackEntry readOnly = Entry("ro.txt", Text("read only"), mcLZH);
    readOnly.dateTime = 0x28AE0000;  // 14 May 2000, 00:00:00
    readOnly.attributes = dos::faReadOnly | dos::faArchive;
    PackEntry normal = Entry("rw.txt", Text("normal"), mcStored);
    // The date sits in the high 16 bits as (year - 1980) << 9 | month << 5 | day, and the time in
    // the low 16 bits as hour << 11 | minute << 5 | seconds / 2, so 29 stands for 58 seconds.
    normal.dateTime = (19u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
    Expand(WriteArchive({readOnly, normal}));

    for (const PackEntry& entry : {readOnly, normal}) {
        dos::SearchRec found;
        // FindFirst reports the file's DOS date and attributes, for comparison with the header
        // values.
        ASSERT_TRUE(dos::FindFirst(c.TargetPath() + entry.name, dos::faAnyFile, found));
        EXPECT_EQ(found.dateTime, entry.dateTime) << entry.name;
        // Only the read-only bit is compared.
        EXPECT_EQ(found.attributes & dos::faReadOnly, entry.attributes & dos::faReadOnly);
        EXPECT_EQ(Read(entry.name), entry.data);
    }
}

TEST_F(Squeezer, LaterEntryOfTheSameNameReplacesTheEarlier) {
    // Both spellings are selected by this one list entry, under the case-insensitive rule.
    TStrings list = {"same.txt"};
    Expand(WriteArchive({Entry("same.txt", Text("first version")),
                         Entry("SAME.TXT", Text("second"), mcLZH)}),
           &list);
    EXPECT_EQ(Read("same.txt"), Text("second"));
    // Each written entry adds its own path in its own spelling, so the same file appears twice.
    EXPECT_EQ(list, (TStrings{c.TargetPath() + "same.txt", c.TargetPath() + "SAME.TXT"}));
    // There is one file in the folder: the second entry overwrote the first instead of creating
    // another.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST_F(Squeezer, InvalidKeyDeletesTheFileOtherFailuresKeepIt) {
    PackEntry good = Entry("good.txt", Text("good"));
    PackEntry locked = Entry("locked.txt", Text("secret", 100), mcLZH);
    // Lock 1 with a checksum that includes the key, so the entry needs 4242, the key the archive
    // was written with.
    locked.lock = 1;
    locked.checksumWithKey = true;
    const Bytes lockedArchive = WriteArchive({good, locked}, {.key = 4242});

    // No key: refused before any byte is written, and the empty file goes.
    TStrings list = {"good.txt", "locked.txt"};
    // Key is 0 by default, so the locked entry is refused; good.txt, which comes before it, is
    // already written.
    EXPECT_THROW(Expand(lockedArchive, &list), EInvalidKey);
    EXPECT_EQ(Read("good.txt"), Text("good"));
    EXPECT_FALSE(fs::exists(Out("locked.txt")));
    // On the exception, the caller's list is left as it was.
    EXPECT_EQ(list, (TStrings{"good.txt", "locked.txt"}));

    // A wrong key: the file is written in full, fails the test and goes too.
    c.Key = 4243;
    // With a non-zero but wrong key, expansion runs to the end, the checksum test fails, and the
    // written file is removed.
    EXPECT_THROW(Expand(lockedArchive), EInvalidKey);
    EXPECT_FALSE(fs::exists(Out("locked.txt")));
    c.Key = 4242;
    Expand(lockedArchive);
    EXPECT_EQ(Read("locked.txt"), Text("secret", 100));

    // A bad checksum keeps the file, with its attributes but not its date.
    RawEntry bad = MakeRawEntry(Entry("bad.txt", Text("damaged", 10), mcLZH), {});
    // Only the checksum is wrong, so the data decodes in full and the failure is EBadChecksum
    // rather than EInvalidKey.
    bad.header.Checksum += 1;
    bad.header.Attributes = dos::faReadOnly;
    bad.header.DateTime = 0x28AE0000;
    EXPECT_THROW(Expand(WriteRawArchive({bad})), EBadChecksum);
    EXPECT_EQ(Read("bad.txt"), Text("damaged", 10));
    dos::SearchRec found;
    ASSERT_TRUE(dos::FindFirst(c.TargetPath() + "bad.txt", dos::faAnyFile, found));
    // The read-only attribute was applied before the failure was raised; the date was not.
    EXPECT_EQ(found.attributes & dos::faReadOnly, dos::faReadOnly);
    EXPECT_NE(found.dateTime, 0x28AE0000u);
}

TEST_F(Squeezer, KeyIsReadWhenEachEntryIsExpanded) {
    // An owner may supply the key only once it sees which file is asked for.
    PackEntry open = Entry("open.txt", Text("open"));
    PackEntry summed = Entry("summed.txt", Text("summed", 50), mcLZH);
    summed.lock = 1;
    summed.checksumWithKey = true;
    PackEntry scrambled = Entry("scrambled.bin", Text("scrambled", 90), mcLH5);
    scrambled.lock = 2;
    const Bytes archive = WriteArchive({open, summed, scrambled}, {.key = 0x01020304});
    c.OnCheckFile = [&](std::string& path, TCProcessMode) {
        // The handler runs before each entry is expanded, so the key it sets is the one used: 0
        // for the open entry, and the archive's key for the locked and scrambled ones.
        c.Key = path.ends_with("open.txt") ? 0 : 0x01020304;
    };
    Expand(archive);
    EXPECT_EQ(Read("summed.txt"), summed.data);
    EXPECT_EQ(Read("scrambled.bin"), scrambled.data);
}

TEST_F(Squeezer, ScrambledEntriesRestartTheKeyAtEachEntry) {
    PackEntry first = Entry("first.bin", Text("abcdefg", 333), mcRLE);
    PackEntry second = Entry("second.bin", Text("0123456789", 77), mcLH5);
    first.lock = second.lock = 2;
    // Both entries are scrambled with one key; if the key state carried over from the first entry,
    // the second would decode wrongly.
    const Bytes archive = WriteArchive({first, second}, {.key = 0x7A1B2C3D});
    c.Key = 0x7A1B2C3D;
    Expand(archive);
    EXPECT_EQ(Read("first.bin"), first.data);
    EXPECT_EQ(Read("second.bin"), second.data);
}

TEST_F(Squeezer, ProgressRunsToOneHundredForEachCodedEntry) {
    Bytes noise(50000);
    uint32_t state = 1;
    // A linear congruential generator whose top byte gives bytes with few runs.
    for (uint8_t& b : noise) b = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 24);
    std::vector<int32_t> events;
    // Each coded block reports a percent, and this handler only records it.
    c.OnShowProgress = [&](int32_t& percent) { events.push_back(percent); };
    Expand(WriteArchive(
        {Entry("a", noise, mcStored), Entry("b", noise, mcRLE), Entry("c", Bytes(10, 1), mcLZH)}));
    // Stored: none. RLE of noise: 7 blocks. LZH of ten bytes: one block.
    ASSERT_EQ(events.size(), 8u);
    // The seventh event closes the RLE entry at 100.
    EXPECT_EQ(events[6], 100);
    // Within one entry, the percents never fall.
    EXPECT_TRUE(std::is_sorted(events.begin(), events.begin() + 7));
    // The ten-byte LZH entry fits in one block and reports 100 directly.
    EXPECT_EQ(events[7], 100);
}

TEST_F(Squeezer, CustomEntriesThroughOnRecognizeAndOnExpand) {
    PackEntry custom = Entry("custom.dat", Text("owner's bytes"), mcCustom);
    const Bytes archive =
        WriteArchive({custom, Entry("after.txt", Text("after"))}, {.methodID = "OWN"});
    // Without OnRecognize, the method id "OWN" is unknown: the walk stops at the first entry
    // before creating any file, so after.txt is never reached.
    EXPECT_THROW(Expand(archive), EUnrecognizedCompressionMethod);
    EXPECT_TRUE(fs::is_empty(dir.Path()));

    c.OnRecognize = [](const std::string& id, bool& recognized) { recognized = id == "OWN"; };
    // Without OnExpand the entry's checksum is not 0: it fails and stays empty.
    EXPECT_THROW(Expand(archive), EBadChecksum);
    // The output file was created and left empty, since a checksum failure keeps files.
    EXPECT_EQ(Read("custom.dat"), Bytes{});

    std::string id;
    // OnExpand must read the stored bytes itself and report the checksum of what it wrote; the
    // walk compares that value with the header's.
    c.OnExpand = [&](TStream& dest, TStream& source, int32_t Sourcesize, int32_t,
                     const std::string& CompressID, int32_t& checksum) {
        id = CompressID;
        dest.CopyFrom(source, Sourcesize);
        // The header's checksum was computed from these same bytes, so this value passes.
        checksum = static_cast<int32_t>(ByteSum(Text("owner's bytes")));
    };
    Expand(archive);
    EXPECT_EQ(id, "OWN");
    EXPECT_EQ(Read("custom.dat"), custom.data);
    // After the handler returns, the walk carries on with the next entry.
    EXPECT_EQ(Read("after.txt"), Text("after"));
}

TEST_F(Squeezer, EntriesNothingExpandsArePassedOverWhenTheyPass) {
    RawEntry custom{
        .header = {}, .name = "nothing.dat", .stored = Text("not a header at all, 25+ bytes long")};
    // 11 is the length of "nothing.dat"; method 7 matches no coder, so nothing expands this entry.
    custom.header.NameLength = 11;
    custom.header.Method = 7;
    custom.header.StoredSize = static_cast<int32_t>(custom.stored.size());
    // The original size plays no part: the file stays empty, and checksum 0 from the zeroed header
    // passes the test.
    custom.header.OriginalSize = 3;
    const RawEntry next = MakeRawEntry(Entry("next.txt", Text("next")), {});
    // The next entry is still found after the unexpanded entry's stored bytes are passed over.
    Expand(WriteRawArchive({custom, next}));
    EXPECT_EQ(Read("nothing.dat"), Bytes{});
    EXPECT_EQ(Read("next.txt"), Text("next"));
}

TEST_F(Squeezer, NextHeaderFollowsTheStoredDataWhateverTheDecoderLeft) {
    // Stored data longer than the coded stream: the LZH decoder stops at the
    // expanded size, and the walk still finds the next entry.
    RawEntry padded = MakeRawEntry(Entry("padded.txt", Text("padded ", 40), mcLZH), {});
    // Padding the stored data and enlarging StoredSize leaves the coded stream intact; the next
    // header is located by StoredSize alone.
    padded.stored.insert(padded.stored.end(), 9000, 0x55);
    padded.header.StoredSize = static_cast<int32_t>(padded.stored.size());
    const RawEntry next = MakeRawEntry(Entry("next.txt", Text("next")), {});
    Expand(WriteRawArchive({padded, next}));
    EXPECT_EQ(Read("padded.txt"), Text("padded ", 40));
    EXPECT_EQ(Read("next.txt"), Text("next"));
}

TEST_F(Squeezer, TheTotalSizeEndsTheWalk) {
    const RawEntry a = MakeRawEntry(Entry("a.txt", Text("aaaa")), {});
    const RawEntry zero = MakeRawEntry(Entry("zero.txt", {}), {});
    Bytes archive = WriteRawArchive({a, zero});
    // The header's total counts only "a": the empty entry after it is not expanded.
    EXPECT_EQ(archive[8], 4);
    Expand(archive);
    EXPECT_EQ(Read("a.txt"), Text("aaaa"));
    // The walk stops once the expanded sizes reach the total, so the empty entry, which would add
    // nothing, is never read.
    EXPECT_FALSE(fs::exists(Out("zero.txt")));

    // Total 0: nothing at all.
    fs::remove(Out("a.txt"));
    // A total of 0 is met before the first entry.
    archive[8] = 0;
    Expand(archive);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST_F(Squeezer, BytesAfterTheArchiveAreNeverTakenForAnEntry) {
    Bytes archive = WriteArchive({Entry("a.txt", Text("a")), Entry("b.txt", Text("b"))});
    // What follows in the same stream: an impossible header, then a valid-looking one.
    Bytes junk(25, 0xFF);
    const Bytes another = WriteArchive({Entry("c.txt", Text("c"))});
    archive.insert(archive.end(), junk.begin(), junk.end());
    // Appends the entries of another archive without its archive header.
    archive.insert(archive.end(), another.begin() + ArchiveHeaderSize, another.end());
    // The total is met after b.txt, so nothing that follows is read as an entry.
    Expand(archive);
    EXPECT_EQ(Read("b.txt"), Text("b"));
    EXPECT_FALSE(fs::exists(Out("c.txt")));
}

TEST_F(Squeezer, NegativeStoredSizeRefusesTheArchive) {
    RawEntry a = MakeRawEntry(Entry("a.txt", Text("a")), {});
    RawEntry back = MakeRawEntry(Entry("back.txt", {}), {});
    // A negative stored size would move the next header back over a.txt's entry.
    back.header.StoredSize = -(EntryHeaderSize + 8);
    back.header.OriginalSize = 1;
    Bytes archive = WriteRawArchive({a, back});
    archive[8] = 100;  // a total the walk would never reach going backwards
    // The list selects nothing, so only the header walk is at work.
    TStrings list = {"nothing selected"};
    // The negative size is refused with EInvalidHeader instead of being followed.
    EXPECT_THROW(Expand(archive, &list), EInvalidHeader);
    EXPECT_FALSE(fs::exists(Out("a.txt"))) << "not selected, so never written";
}

TEST_F(Squeezer, CutArchivesEndQuietlyAfterTheLastWholeEntry) {
    const Bytes archive =
        WriteArchive({Entry("one.txt", Text("one")), Entry("two.txt", Text("2"))});
    // The offset of two.txt's header: the archive header, then one.txt's header, its 7-character
    // name and its stored data.
    const size_t secondHeader = ArchiveHeaderSize + EntryHeaderSize + 7 +
                                MakeRawEntry(Entry("one.txt", Text("one")), {}).stored.size();
    // The cuts fall at the start, at byte 20, exactly at the second header, inside that header,
    // and 3 bytes into the second name.
    for (const size_t cut : {size_t{0}, size_t{20}, secondHeader, secondHeader + 10,
                             secondHeader + EntryHeaderSize + 3}) {
        fs::remove(Out("one.txt"));
        Expand(Bytes(archive.begin(), archive.begin() + cut));
        // one.txt exists only when its data is whole. Cuts at 0 and 20 end before it, and a cut
        // entry is dropped without an exception, while two.txt is never complete.
        EXPECT_EQ(fs::exists(Out("one.txt")), cut >= secondHeader) << cut;
        EXPECT_FALSE(fs::exists(Out("two.txt")));
    }
}

TEST_F(Squeezer, ExpandArchiveFileHoldsTheArchiveExclusively) {
    const fs::path archivePath = dir.Path() / "kiv.dat";
    WriteFileBytes(archivePath,
                   WriteArchive({Entry("a.txt", Text("a")), Entry("b.txt", Text("b"))}));
    c.SetTargetPath(dir.Dos() + "\\out");
    c.MakeDirectories = true;
    int checks = 0;
    // While entries are being checked, the archive cannot be opened exclusively, because
    // ExpandArchiveFile holds it.
    c.OnCheckFile = [&](std::string&, TCProcessMode) {
        ++checks;
        EXPECT_THROW(
            TFileStream(archivePath.string(), FileMode::fmOpenRead | FileMode::fmShareExclusive),
            EFOpenError);
    };
    TStrings list = {"a.txt", "b.txt"};
    c.ExpandArchiveFile(archivePath.string(), &list);
    // Both entries were checked and written; the out folder was made by MakeDirectories.
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(list.size(), 2u);
    // Closed afterwards, also after a failure.
    TFileStream(archivePath.string(), FileMode::fmOpenRead | FileMode::fmShareExclusive);
    // A handler exception passes through ExpandArchiveFile, which still releases the archive.
    c.OnCheckFile = [](std::string&, TCProcessMode) { throw EInOutError("stop"); };
    EXPECT_THROW(c.ExpandArchiveFile(archivePath.string(), nullptr), EInOutError);
    // This temporary would raise EFOpenError and fail the test if the archive were still held
    // after the exception.
    TFileStream(archivePath.string(), FileMode::fmOpenRead | FileMode::fmShareExclusive);

    {
        TFileStream holder(archivePath.string(), FileMode::fmOpenRead | FileMode::fmShareExclusive);
        // When another stream holds the archive, it cannot be opened: EFOpenError, as for a
        // missing file.
        EXPECT_THROW(c.ExpandArchiveFile(archivePath.string(), nullptr), EFOpenError);
    }
    EXPECT_THROW(c.ExpandArchiveFile((dir.Path() / "missing.dat").string(), nullptr), EFOpenError);
}

// An entry whose output is the archive itself cannot be created while the
// archive is being read: it is passed over and the archive stays whole.
TEST_F(Squeezer, EntryNamedLikeTheArchiveCannotCutIt) {
    // LZH entries several hundred bytes long, so creating an output for the first one would
    // overwrite the archive being read.
    const Bytes archive = WriteArchive({Entry("kiv.dat", Text("first ", 500), mcLZH),
                                        Entry("after.txt", Text("after ", 500), mcLZH)});
    WriteFileBytes(Out("kiv.dat"), archive);
    // The archive is held while it is read, so the output kiv.dat cannot be created and is passed
    // over; after.txt still follows.
    c.ExpandArchiveFile(dir.Dos() + "\\kiv.dat", nullptr);
    EXPECT_EQ(Read("kiv.dat"), archive);
    EXPECT_EQ(Read("after.txt"), Text("after ", 500));

    c.ExceptionOnFileError = true;
    // With ExceptionOnFileError, the same case raises EFCreateError, and the archive stays whole.
    EXPECT_THROW(c.ExpandArchiveFile(dir.Dos() + "\\kiv.dat", nullptr), EFCreateError);
    EXPECT_EQ(Read("kiv.dat"), archive);
}

TEST_F(Squeezer, WithoutTheSpaceTestNothingIsAsked) {
    // Without CheckSpaceBeforeExpand, no drive is asked, and the limit is INT32_MAX.
    EXPECT_EQ(c.SpaceAvailableFor("Q:\\anything"), 2147483647);
    // "[" follows "Z" in ASCII, so the next check names a drive that cannot exist.
    c.CheckSpaceBeforeExpand = true;
    // Drive letters beyond Z do not exist: no limit.
    EXPECT_EQ(c.SpaceAvailableFor("[:\\x"), 2147483647);
}

#ifndef _WIN32
// A small file system to run out of: needs the right to mount (root in CI).
class SmallDisk : public Squeezer {
protected:
    void SetUp() override {
        // Mounts a 2 MiB tmpfs over the test folder; everything written there vanishes when
        // TearDown unmounts it.
        if (::mount("keva-test", dir.Path().c_str(), "tmpfs", 0, "size=2m") != 0)
            SKIP_OR_FAIL_IN_CI("cannot mount a small tmpfs here");
        // Tells TearDown whether there is anything to unmount.
        mounted_ = true;
        previous_ = fs::current_path();
        fs::current_path(dir.Path());  // no drive in the path: the current drive
    }
    void TearDown() override {
        // Nothing to undo when the mount failed.
        if (!mounted_) return;
        // The working directory must leave the mount first, or umount finds it busy.
        fs::current_path(previous_);
        ::umount(dir.Path().c_str());
    }

private:
    bool mounted_ = false;
    fs::path previous_;
};

TEST_F(SmallDisk, InsufficientSpaceIsRaisedBeforeTheFileIsCreated) {
    c.CheckSpaceBeforeExpand = true;
    // 3,000,000 bytes cannot fit in 2 MiB, which is 2,097,152 bytes.
    const Bytes tooBig(3000000, 'b');
    try {
        Expand(WriteArchive({Entry("small.txt", Text("s")), Entry("big.bin", tooBig)}));
        ADD_FAILURE() << "no exception";
    } catch (const EInsufficientDiskSpace& e) {
        // The message names the full output path.
        EXPECT_EQ(e.Message(), "Not enough disk space to expand " + c.TargetPath() + "big.bin");
    }
    // small.txt came first and was written; big.bin was never created, because the space test ran
    // first.
    EXPECT_TRUE(fs::exists(Out("small.txt")));
    EXPECT_FALSE(fs::exists(Out("big.bin")));

    // The file an entry replaces gives its space back: 1.5 MB there leave
    // about 0.5 MB free, yet a 1 MB entry of that name fits.
    WriteFileBytes(Out("big.bin"), Bytes(1500000, 'o'));
    // other.bin does not exist, so no space is credited for it: about 2,097,152 - 1,500,000 =
    // 597,152 bytes remain, less the file system's own use.
    ASSERT_LT(c.SpaceAvailableFor("other.bin"), 1000000);
    const Bytes fits(1000000, 'f');
    // The 1,500,000 bytes already held by big.bin count as free for an entry of that name, so the
    // 1,000,000-byte entry passes.
    Expand(WriteArchive({Entry("big.bin", fits)}));
    EXPECT_EQ(Read("big.bin"), fits);
}

#endif  // _WIN32

}  // namespace

}  // namespace keva
