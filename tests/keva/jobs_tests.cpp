// keva test, print and extract on several threads: whatever the number of
// jobs, the same output, the same messages in the same order, the same exit
// status and the same files; keva pack, the same archive. Also run under
// ThreadSanitizer (scripts/test.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "packer/lh5_pieces.h"
#include "tests/keva/keva_runner.h"
#include "tests/support/testdata.h"
#include "tools/keva/core/jobs.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

// Every file below directory, by its path relative to it, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& directory) {
    std::map<std::string, std::string> files;
    if (!fs::exists(directory)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(directory))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), directory).string()] = ReadText(entry.path());
    return files;
}

// Text that differs from entry to entry and codes to something.
std::string Content(int seed, size_t size) {
    std::string text;
    text.reserve(size);
    uint32_t state = 2463534242u + static_cast<uint32_t>(seed);
    while (text.size() < size) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        text += "line " + std::to_string(state % 1000) + (state % 7 == 0 ? " of setup\n" : " ");
    }
    text.resize(size);
    return text;
}

const uint8_t kMethods[] = {mcLH5, mcLZH, mcRLE, mcStored};

std::vector<PackEntry> SmallEntries(int count, int seed) {
    std::vector<PackEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back(Entry("DIR\\F" + std::to_string(i) + ".TXT",
                                Content(seed + i, 100 + 700 * static_cast<size_t>(i % 9)),
                                kMethods[i % 4]));
    return entries;
}

struct Case {
    std::string label;
    Bytes archive;
    std::string environment;  // for keva's runs
    int status;               // keva test's, the same for every number of jobs
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    cases.push_back(
        {"one entry", WriteArchive({Entry("ONE.TXT", Content(1, 30000), mcLH5)}), "", 0});

    // A name written twice: the later entry replaces the earlier file.
    std::vector<PackEntry> many = SmallEntries(40, 100);
    many.push_back(Entry("DIR\\F3.TXT", "written last", mcLZH));
    cases.push_back({"many small entries", WriteArchive(many), "", 0});

    // Above what is expanded ahead into memory: expanded in its turn.
    std::vector<PackEntry> large = SmallEntries(12, 200);
    std::string big = Content(7, 5 << 20);
    large.insert(large.begin() + 5, Entry("LARGE.BIN", big, mcRLE));
    cases.push_back({"one large entry among small ones", WriteArchive(large), "", 0});

    std::vector<RawEntry> raw;
    for (const PackEntry& entry : SmallEntries(12, 300)) raw.push_back(MakeRawEntry(entry, {}));
    raw[4].stored[raw[4].stored.size() / 2] ^= 0x5A;  // an LH5 entry
    raw[6].stored.back() ^= 0x5A;                     // an RLE entry
    cases.push_back({"damaged entries in the middle", WriteRawArchive(raw), "", 1});

    // The archive cut in its last entry's stored data.
    Bytes cut = WriteArchive(SmallEntries(8, 400));
    cut.resize(cut.size() - 50);
    cases.push_back({"cut short", cut, "", 1});

    std::vector<PackEntry> locked = SmallEntries(8, 500);
    locked[4].lock = 2;  // LH5
    const PackOptions key{.key = 777};
    cases.push_back({"a locked entry, no key", WriteArchive(locked, key), "", 1});
    cases.push_back({"a locked entry, its key", WriteArchive(locked, key), "KEVA_KEY=777", 0});
    return cases;
}

TEST(KevaJobs, EveryNumberOfJobsGivesTheSameOutputMessagesStatusAndFiles) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.label);
        const TempDir dir;
        const std::string archive = WriteFile(dir.Path(), "a.kva", c.archive);
        struct Outcome {
            KevaResult test, print, extract;
            std::map<std::string, std::string> files;
        };
        std::map<std::string, Outcome> outcomes;
        for (const std::string jobs : {"1", "4"}) {
            const fs::path work = dir.Path() / ("j" + jobs);
            fs::create_directory(work);
            Outcome& o = outcomes[jobs];
            o.test = RunKeva(KevaRun{{"test", "-v", "-j", jobs, archive}, work, c.environment, {}});
            o.print = RunKeva(KevaRun{{"print", "-j", jobs, archive}, work, c.environment, {}});
            o.extract = RunKeva(KevaRun{
                {"extract", "-v", "-j", jobs, "-d", "out", archive}, work, c.environment, {}});
            o.files = Tree(work / "out");
        }
        const Outcome& one = outcomes["1"];
        const Outcome& four = outcomes["4"];
        EXPECT_EQ(one.test.status, c.status) << one.test.out << one.test.err;
        EXPECT_EQ(one.extract.status, c.status) << one.extract.err;
        for (const auto& [command, a, b] : {std::tuple{"test", &one.test, &four.test},
                                            std::tuple{"print", &one.print, &four.print},
                                            std::tuple{"extract", &one.extract, &four.extract}}) {
            SCOPED_TRACE(command);
            EXPECT_EQ(a->status, b->status);
            EXPECT_EQ(a->err, b->err);
            EXPECT_TRUE(a->out == b->out) << "stdout differs:\n"
                                          << a->out.substr(0, 2000) << "\n----\n"
                                          << b->out.substr(0, 2000);
        }
        EXPECT_FALSE(one.files.empty());
        EXPECT_TRUE(one.files == four.files) << "the extracted files differ";
    }
}

Bytes Noise(size_t size) {
    Bytes bytes(size);
    uint32_t state = 88172645u;
    for (uint8_t& b : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<uint8_t>(state);
    }
    return bytes;
}

// Files by name, each with its bytes.
using Files = std::map<std::string, Bytes>;

Files ManySmallFiles() {
    Files files;
    for (int i = 0; i < 30; ++i)
        files["f" + std::to_string(i) + ".txt"] = BytesOf(Content(i, 50 + 900 * (i % 7)));
    return files;
}

// Small files of every kind around one larger than a piece, which LZH and
// RLE code as it is read once everything before it is written.
Files SmallFilesAroundALargeOne() {
    Files files = ManySmallFiles();
    files["empty1.bin"] = {};
    files["empty2.bin"] = {};
    files["m.bin"] = BytesOf(Content(40, LH5PieceSize + 5000));
    files["n.bin"] = Noise(30000);
    files["z.bin"] = Bytes(20000, 0);
    return files;
}

TEST(KevaJobs, PackGivesTheSameArchiveWhateverTheJobs) {
    const Files mix = SmallFilesAroundALargeOne();
    const struct {
        std::string label;
        Files files;
        std::vector<std::string> options;
        std::string environment;  // besides SOURCE_DATE_EPOCH
    } cases[] = {
        {"empty", {{"e.bin", {}}, {"a.txt", BytesOf("abc")}}, {}, ""},
        {"one byte", {{"one.bin", {'x'}}}, {}, ""},
        {"exactly one piece", {{"piece.txt", BytesOf(Content(1, LH5PieceSize))}}, {}, ""},
        {"a piece and one byte", {{"piece1.txt", BytesOf(Content(2, LH5PieceSize + 1))}}, {}, ""},
        {"many small files", ManySmallFiles(), {}, ""},
        {"one large file", {{"large.txt", BytesOf(Content(3, 3 * LH5PieceSize + 12345))}}, {}, ""},
        {"zeros", {{"zeros.bin", Bytes(2 * LH5PieceSize + 7, 0)}}, {}, ""},
        {"random", {{"noise.bin", Noise(LH5PieceSize + 999)}}, {}, ""},
        {"a mix, lh5 level 2", mix, {"-l", "2"}, ""},
        {"a mix, lzh", mix, {"-m", "lzh"}, ""},
        {"a mix, rle", mix, {"-m", "rle"}, ""},
        {"a mix, stored", mix, {"-m", "stored"}, ""},
        {"a mix, locked", mix, {}, "KEVA_KEY=-1234567"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempDir dir;
        for (const auto& [name, bytes] : c.files) WriteFile(dir.Path() / "in", name, bytes);
        const std::string environment = "SOURCE_DATE_EPOCH=1700000000 " + c.environment;
        std::map<std::string, Bytes> archives;
        for (const std::string jobs : {"1", "2", "7"}) {
            const std::string archive = (dir.Path() / ("j" + jobs + ".kva")).string();
            std::vector<std::string> args = {"pack", "-q", "-j", jobs, archive, "-C", "in", "."};
            args.insert(args.end(), c.options.begin(), c.options.end());
            const KevaResult pack = RunKeva(KevaRun{args, dir.Path(), environment, {}});
            ASSERT_EQ(pack.status, 0) << jobs << ": " << pack.err;
            archives[jobs] = ReadFileBytes(archive);
        }
        EXPECT_TRUE(archives["2"] == archives["1"]) << "-j 2 differs from -j 1";
        EXPECT_TRUE(archives["7"] == archives["1"]) << "-j 7 differs from -j 1";
        const std::string archive = (dir.Path() / "j7.kva").string();
        const KevaResult test = RunKeva(KevaRun{{"test", "-q", archive}, {}, environment, {}});
        EXPECT_EQ(test.status, 0) << test.err;
        const KevaResult extract = RunKeva(KevaRun{
            {"extract", "-q", "-d", (dir.Path() / "out").string(), archive}, {}, environment, {}});
        ASSERT_EQ(extract.status, 0) << extract.err;
        for (const auto& [name, bytes] : c.files)
            EXPECT_TRUE(ReadFileBytes(dir.Path() / "out" / name) == bytes) << name;
    }
}

#ifdef KEVA_BEFORE_OPEN  // not in a cross build, where the emulator would take the shim too

// pack reads files ahead of the entries it writes: a file that cannot be
// opened or read in the middle, behind a large one in pieces and small ones
// still being coded, gives the message and status of -j 1, and no archive.
TEST(KevaJobs, PackFailsOnAFileInTheMiddleAsWithOneJob) {
    const TempDir dir;
    const Files files = SmallFilesAroundALargeOne();
    const fs::path victim = dir.Path() / "in" / "n.bin";  // after m.bin, before z.bin
    for (const std::string action : {"eio", "unlink"}) {
        SCOPED_TRACE(action);
        std::map<std::string, KevaResult> runs;
        for (const std::string jobs : {"1", "7"}) {
            for (const auto& [name, bytes] : files) WriteFile(dir.Path() / "in", name, bytes);
            const std::string archive = (dir.Path() / ("j" + jobs + ".kva")).string();
            // The shim comes before the sanitizer's run-time library, which
            // then must not insist on being first.
            const std::string environment =
                "LD_PRELOAD=" + ShellQuote(KEVA_BEFORE_OPEN) +
                " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1 KEVA_TEST_OPEN_PATH=" +
                ShellQuote(victim.string()) + " KEVA_TEST_OPEN_ACTION=" + action;
            runs[jobs] = RunKeva(KevaRun{
                {"pack", "-q", "-j", jobs, archive, "-C", (dir.Path() / "in").string(), "."},
                {},
                environment,
                {}});
            EXPECT_FALSE(fs::exists(archive)) << jobs;
        }
        EXPECT_EQ(runs["1"].status, 1);
        EXPECT_EQ(runs["1"].err.rfind("keva: " + victim.string() + ": ", 0), 0u) << runs["1"].err;
        EXPECT_EQ(runs["7"].status, runs["1"].status);
        EXPECT_EQ(runs["7"].err, runs["1"].err);
    }
}

#endif  // KEVA_BEFORE_OPEN

TEST(KevaJobs, ANumberOfJobsOutsideOneTo64IsAUsageError) {
    const TempDir dir;
    const std::string archive =
        WriteFile(dir.Path(), "a.kva", WriteArchive({Entry("A.TXT", "a", mcLZH)}));
    for (const std::string jobs : {"0", "65", "x"}) {
        const KevaResult run = RunKeva({"test", "-j", jobs, archive});
        EXPECT_EQ(run.status, 2) << jobs << ": " << run.err;
        EXPECT_EQ(run.out, "") << jobs;
    }
}

// Fault: what -j held ahead grew with the number of jobs (2 x N entries
// waiting, 507 MB at -j 64 for entries of 4 MB). The cost of the items
// taken up and not yet handed out stays within one budget whatever N, an
// item dearer than the budget is taken up alone, and the results come in
// order.
TEST(KevaJobs, WhatIsHeldAheadStaysWithinOneBudgetWhateverTheJobs) {
    constexpr size_t kItems = 200;
    constexpr int64_t kBudget = 16;
    constexpr size_t kDear = 50;  // costs more than the whole budget
    constexpr int64_t kDearCost = 100;
    const auto cost = [](size_t i) -> int64_t { return i == kDear ? kDearCost : 4; };
    for (const int jobs : {2, 8, 64}) {
        SCOPED_TRACE(jobs);
        // Held as the items see it: a result counts from its start until
        // the caller has taken it, a moment after InOrder lets it go, so
        // the count may pass the budget by one item's cost.
        std::atomic<int64_t> held = 0;
        std::atomic<bool> dearHeld = false;
        std::atomic<int64_t> cheapPeak = 0;
        std::atomic<int64_t> besideDear = -1;
        InOrder<size_t> ahead(
            kItems, jobs,
            [&](size_t i) {
                if (i == kDear) dearHeld = true;
                const int64_t now = held += cost(i);
                if (i == kDear) {
                    besideDear = now - kDearCost;
                    return i;
                }
                const int64_t cheap = now - (dearHeld ? kDearCost : 0);
                for (int64_t seen = cheapPeak;
                     cheap > seen && !cheapPeak.compare_exchange_weak(seen, cheap);) {
                }
                return i;
            },
            cost, kBudget);
        for (size_t i = 0; i < kItems; ++i) {
            ASSERT_EQ(ahead.Take(i), i);
            held -= cost(i);
            if (i == kDear) dearHeld = false;
        }
        EXPECT_GE(besideDear, 0) << "the dear item never ran";
        EXPECT_LE(besideDear, 4) << "the dear item was not taken up alone";
        // Without the budget the whole window of items of 4 may wait at once.
        EXPECT_LE(cheapPeak, kBudget + 4);
    }
}

// Fault: the threads were woken, and the caller waited for them, at every
// item: 100,000 one-line entries took 14 times as long as 10,000 on a busy
// machine (bench/extract_folder.sh measures it). They are woken now only when
// half the window is free; they still never run more than the window ahead,
// and are always woken again, whatever the pace of the caller.
TEST(KevaJobs, TheThreadsStayWithinTheirWindowAndAreAlwaysWokenAgain) {
    for (const int jobs : {2, 3}) {
        SCOPED_TRACE(jobs);
        const size_t window = InOrder<size_t>::ItemsAhead * static_cast<size_t>(jobs);
        const size_t items = 3 * window + 5;
        // Items started and not yet taken, as the items see it: item i may
        // start a moment before the test counts the one before it taken.
        std::atomic<int64_t> ahead = 0;
        std::atomic<int64_t> peak = 0;
        InOrder<size_t> inOrder(items, jobs, [&](size_t i) {
            const int64_t now = ++ahead;
            for (int64_t seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
            }
            return i;
        });
        for (size_t i = 0; i < items; ++i) {
            ASSERT_EQ(inOrder.Take(i), i);
            --ahead;
            // A slow caller now and then: the threads fill the window and wait.
            if (i % 1000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_LE(peak, static_cast<int64_t>(window) + 1);
        EXPECT_GT(peak, 1) << "nothing was ever taken up ahead";
    }
}

}  // namespace

}  // namespace keva
