// Faults found by probing keva extract and test as an attacker and as an
// unlucky user would, kept as regression tests named after each: planted
// links, the archive named as its own entry, long directories, FIFOs,
// entries without an expander, sizes far beyond the stored data, output
// that cannot be written, "." in names and a full disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/keva/keva_runner.h"
#include "tests/support/testdata.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Names(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every stderr line of a refused entry names it, as the host writes paths.
void ExpectRefused(const KevaResult& result, std::string name, const std::string& why) {
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::string line = "keva: " + name + ": refused: ";
    const size_t at = result.err.find(line);
    ASSERT_NE(at, std::string::npos) << name << "\n" << result.err;
    const std::string rest = result.err.substr(at, result.err.find('\n', at) - at);
    EXPECT_NE(rest.find(why), std::string::npos) << rest;
}

TEST(KevaExtractFaults, SymlinksBelowTheDirectoryAreNeverFollowed) {
    for (const bool overwrite : {false, true}) {
        const TempDir dir;
        const fs::path outside = dir.Path() / "outside";
        const fs::path out = dir.Path() / "out";
        WriteFile(outside, "victim.txt", BytesOf("victim"));
        fs::permissions(outside / "victim.txt", fs::perms(0640));
        fs::create_directories(out);
        fs::create_symlink("../outside/new.txt", out / "dangling");  // points nowhere yet
        fs::create_symlink("../outside/victim.txt", out / "file");
        fs::create_symlink("../outside", out / "dir");
        const std::string archive = WriteFile(
            dir.Path(), "links.kva",
            WriteArchive({Entry("DANGLING", "x"), Entry("FILE", "x"), Entry("DIR\\SUB\\X.TXT", "x"),
                          Entry("dir\\y.txt", "x"), Entry("OK.TXT", "fine")}));
        std::vector<std::string> args = {"extract", archive, "-d", out.string()};
        if (overwrite) args.push_back("--overwrite");
        const KevaResult extract = RunKeva(args);
        EXPECT_EQ(extract.status, 1);
        for (const auto& [name, link] :
             std::vector<std::pair<std::string, std::string>>{{"DANGLING", "dangling"},
                                                              {"FILE", "file"},
                                                              {"DIR\\SUB\\X.TXT", "dir"},
                                                              {"dir\\y.txt", "dir"}})
            ExpectRefused(extract, name, (out / link).string() + ": is a symbolic link");
        EXPECT_EQ(ReadFileBytes(out / "OK.TXT"), BytesOf("fine"));
        // Outside: the victim as it was, nothing new.
        EXPECT_EQ(Names(outside), std::vector<std::string>{"victim.txt"});
        EXPECT_EQ(ReadFileBytes(outside / "victim.txt"), BytesOf("victim"));
        EXPECT_EQ(fs::status(outside / "victim.txt").permissions(), fs::perms(0640));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out / "file")));
    }
}

TEST(KevaExtractFaults, OverwriteNeverWritesOverTheFileBeingRead) {
    const TempDir dir;
    const fs::path out = dir.Path() / "out";
    const Bytes bytes = WriteArchive(
        {Entry("SELF.KVA", "entry"), Entry("ALIAS.KVA", "entry"), Entry("OTHER.TXT", "other")});
    const std::string archive = WriteFile(out, "self.kva", bytes);
    fs::create_hard_link(archive, out / "alias.kva");  // the same file by another name
    const KevaResult extract = RunKeva({"extract", archive, "-d", out.string(), "--overwrite"});
    EXPECT_EQ(extract.status, 1);
    ExpectRefused(extract, "SELF.KVA", (out / "self.kva").string() + " is the file being read");
    ExpectRefused(extract, "ALIAS.KVA", (out / "alias.kva").string() + " is the file being read");
    EXPECT_EQ(ReadFileBytes(archive), bytes);
    EXPECT_EQ(ReadFileBytes(out / "OTHER.TXT"), BytesOf("other"));
    // No message lacks its file ("cannot create " with nothing after it).
    for (const std::string& line : Lines(extract.err))
        EXPECT_FALSE(line.ends_with(": ") || line.ends_with("create ")) << line;
}

TEST(KevaExtractFaults, ALongDirectoryNeverCutsAName) {
    const TempDir dir;
    const std::string stem = "LONG_NAME_THAT_GOES_ON_" + std::string(40, 'X');
    const std::string archive =
        WriteFile(dir.Path(), "long.kva",
                  WriteArchive({Entry(stem + "_1.TXT", "one"), Entry(stem + "_2.TXT", "two")}));
    // Legacy paths end at 255 bytes: with this directory that cut fell 30
    // bytes into the names, where the two are still alike.
    const fs::path base = dir.Path() / "out";
    const size_t room = 255 - 30 - 1 - base.string().size() - 1;
    const fs::path out = base / std::string(room, 'd');
    const std::string cut = stem.substr(0, 30);
    WriteFile(out, "long_name_that_goes_on_xxxxxxx", BytesOf("keep"));
    ASSERT_EQ(cut.size(), std::string("long_name_that_goes_on_xxxxxxx").size());
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--lowercase", "--overwrite"}}) {
        std::vector<std::string> args = {"extract", archive, "-d", out.string()};
        args.insert(args.end(), options.begin(), options.end());
        const KevaResult extract = RunKeva(args);
        EXPECT_EQ(extract.status, 0) << extract.err;
    }
    // Each entry at its full name, the file at the cut name untouched, and
    // nothing beside the directory asked for.
    EXPECT_EQ(Names(out), (std::vector<std::string>{stem + "_1.TXT", stem + "_2.TXT",
                                                    "long_name_that_goes_on_xxxxxxx"}));
    EXPECT_EQ(ReadFileBytes(out / (stem + "_1.TXT")), BytesOf("one"));
    EXPECT_EQ(ReadFileBytes(out / (stem + "_2.TXT")), BytesOf("two"));
    EXPECT_EQ(ReadFileBytes(out / "long_name_that_goes_on_xxxxxxx"), BytesOf("keep"));
    EXPECT_EQ(Names(base), std::vector<std::string>{std::string(room, 'd')});
}

TEST(KevaExtractFaults, AFifoOrDirectoryNamedLikeAnEntryIsRefused) {
    const TempDir dir;
    const fs::path out = dir.Path() / "out";
    fs::create_directories(out / "DIR.TXT");
    ASSERT_EQ(std::system(("mkfifo " + ShellQuote((out / "FIFO.TXT").string())).c_str()), 0);
    const std::string archive = WriteFile(
        dir.Path(), "fifo.kva",
        WriteArchive({Entry("FIFO.TXT", "x"), Entry("DIR.TXT", "x"), Entry("OK.TXT", "ok")}));
    for (const std::string option : {"--overwrite", "--skip-existing"}) {
        // A hang would be the fault: the run has a time limit.
        const KevaResult extract = RunKeva(
            KevaRun{{"extract", archive, "-d", out.string(), option}, {}, "timeout 60", {}});
        EXPECT_EQ(extract.status, 1) << option;
        ExpectRefused(extract, "FIFO.TXT", (out / "FIFO.TXT").string() + ": is a FIFO");
        ExpectRefused(extract, "DIR.TXT", (out / "DIR.TXT").string() + ": is a directory");
        EXPECT_EQ(ReadFileBytes(out / "OK.TXT"), BytesOf("ok"));
    }
}

TEST(KevaExtractFaults, EntriesWithoutAnExpanderFailInExtractAsInTest) {
    const TempDir dir;
    RawEntry custom = MakeRawEntry(Entry("CUSTOM.BIN", "owner's coding", mcCustom), {});
    RawEntry unknown = MakeRawEntry(Entry("UNKNOWN.BIN", "who knows", mcStored), {});
    unknown.header.Method = 9;
    for (RawEntry* entry : {&custom, &unknown}) entry->header.Checksum = 0;
    const std::string archive =
        WriteFile(dir.Path(), "custom.kva", WriteRawArchive({custom, unknown}));
    const KevaResult test = RunKeva({"test", archive});
    const KevaResult extract = RunKeva({"extract", archive, "-d", (dir.Path() / "out").string()});
    EXPECT_EQ(test.status, 1);
    EXPECT_EQ(extract.status, 1);
    for (const std::string method : {"CUSTOM.BIN: FAILED: no expander for method CUS",
                                     "UNKNOWN.BIN: FAILED: no expander for method #9"})
        EXPECT_NE(test.out.find(method), std::string::npos) << test.out;
    EXPECT_NE(extract.err.find("keva: CUSTOM.BIN: no expander for method CUS"), std::string::npos)
        << extract.err;
    EXPECT_NE(extract.err.find("keva: UNKNOWN.BIN: no expander for method #9"), std::string::npos);
    EXPECT_TRUE(!fs::exists(dir.Path() / "out") || fs::is_empty(dir.Path() / "out"));
}

// A small archive whose entries each declare 1 GB (two of them fit the
// total size) from a few stored bytes: without a bound each expands zeros
// read past its data up to its declared size.
TEST(KevaExtractFaults, DeclaredSizesBeyondTheStoredBytesFailAtOnce) {
    const TempDir dir;
    std::vector<RawEntry> entries;
    for (int i = 0; i < 2; ++i) {
        const uint8_t method = i % 2 == 0 ? mcLH5 : mcLZH;
        const std::string name = "E" + std::to_string(i) + ".BIN";
        RawEntry entry = MakeRawEntry(Entry(name, "abcabc", method), {});
        entry.header.OriginalSize = 1000000000;
        entries.push_back(entry);
    }
    Bytes bytes = WriteRawArchive(entries);
    ASSERT_LT(bytes.size(), 5000u);
    const std::string archive = WriteFile(dir.Path(), "huge.kva", bytes);
    const KevaResult test = RunKeva(KevaRun{{"test", archive}, {}, "timeout 120", {}});
    EXPECT_EQ(test.status, 1);
    EXPECT_NE(test.out.find("2 entries tested, 2 failed"), std::string::npos) << test.out;
    EXPECT_NE(test.out.find("E0.BIN: FAILED: damaged: "), std::string::npos) << test.out;
    EXPECT_NE(test.out.find("E1.BIN: FAILED: damaged: "), std::string::npos) << test.out;

    const fs::path out = dir.Path() / "out";
    const KevaResult extract =
        RunKeva(KevaRun{{"extract", archive, "-d", out.string()}, {}, "timeout 120", {}});
    EXPECT_EQ(extract.status, 1);
    EXPECT_NE(extract.err.find("keva: E0.BIN: damaged: "), std::string::npos) << extract.err;
    // What was written is what a few bytes can give, not gigabytes.
    for (const auto& file : fs::directory_iterator(out))
        EXPECT_LE(fs::file_size(file.path()), 64u * 1024) << file.path();
}

// Entries of 2 GB each whose sizes wrap the format's 32-bit sum, so that it
// never reaches the total: keva walked all 300, each asking for 2 GB of
// work, and told the wrapped sum as a negative number. Its walk sums in 64
// bits and stops at the entry that goes past the total, as damage.
TEST(KevaExtractFaults, WrappingSizesDoNotWalkPastTheDeclaredTotal) {
    const TempDir dir;
    std::vector<RawEntry> entries;
    for (int i = 0; i < 300; ++i) {
        RawEntry entry = MakeRawEntry(Entry("E" + std::to_string(i), "abc", mcStored), {});
        entry.header.OriginalSize = 2000000000;
        entries.push_back(entry);
    }
    Bytes bytes = WriteRawArchive(entries);
    // TotalSize (after the signature and method ID) as large as it goes.
    const Bytes total = {0xFF, 0xFF, 0xFF, 0x7F};
    std::copy(total.begin(), total.end(), bytes.begin() + 8);
    const std::string archive = WriteFile(dir.Path(), "wraps.kva", bytes);
    const std::string past =
        "entry 2 (at offset 51) takes the sizes past the archive's total size (4000000000 of "
        "2147483647 bytes)";

    const KevaResult test = RunKeva({"test", archive});
    EXPECT_EQ(test.status, 1);
    EXPECT_NE(test.out.find("archive: FAILED: " + past + "\n1 entry tested, 1 failed\n"),
              std::string::npos)
        << test.out;
    const KevaResult list = RunKeva({"list", archive});
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.err, "keva: " + archive + ": damaged archive: " + past + "\n");
}

TEST(KevaExtractFaults, OutputThatCannotBeWrittenIsAFailure) {
    const TempDir dir;
    const std::string archive =
        WriteFile(dir.Path(), "a.kva", WriteArchive({Entry("A.TXT", "a"), Entry("B.TXT", "b")}));
    // Standard output on a full device.
    ASSERT_TRUE(fs::is_character_file("/dev/full"));
    const std::string toFull = "sh -c 'exec \"$0\" \"$@\" >/dev/full'";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", archive}, {"test", archive}}) {
        const KevaResult result = RunKeva(KevaRun{args, {}, toFull, {}});
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_TRUE(result.err.starts_with("keva: standard output: "))
            << args[0] << ": " << result.err;
    }
    // A file that cannot grow says why (the limit stands in for a full disk,
    // which says "No space left on device" the same way).
    const std::string big = WriteFile(
        dir.Path(), "big.kva", WriteArchive({Entry("BIG.TXT", std::string(64 * 1024, 'b'))}));
    const std::string limited = "sh -c 'trap \"\" XFSZ; ulimit -f 8; exec \"$0\" \"$@\"'";
    const fs::path out = dir.Path() / "out";
    const KevaResult extract =
        RunKeva(KevaRun{{"extract", big, "-d", out.string()}, {}, limited, {}});
    EXPECT_EQ(extract.status, 1);
    EXPECT_NE(extract.err.find("keva: " + (out / "BIG.TXT").string() + ": File too large"),
              std::string::npos)
        << extract.err;
}

TEST(KevaExtractFaults, ADotInANameIsTheSameDirectory) {
    const TempDir dir;
    const fs::path out = dir.Path() / "out";
    const std::string archive = WriteFile(
        dir.Path(), "dot.kva",
        WriteArchive({Entry("sub\\.\\x", "x"), Entry(".\\top.txt", "t"), Entry("sub\\.", "d")}));
    const KevaResult extract = RunKeva({"extract", archive, "-d", out.string()});
    EXPECT_EQ(ReadFileBytes(out / "sub" / "x"), BytesOf("x"));
    EXPECT_EQ(ReadFileBytes(out / "top.txt"), BytesOf("t"));
    // A name that ends in "." names a directory, not a file.
    EXPECT_EQ(extract.status, 1);
    ExpectRefused(extract, "sub\\.", "names no file");
}

}  // namespace

}  // namespace keva
