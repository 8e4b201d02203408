// The walk over an archive's entries: where it stops, in the format's
// wrapping sum and in the bounded one, and where it reads each header.
#include <gtest/gtest.h>

#include <vector>

#include "archive/walk.h"
#include "packer/archive_writer.h"

namespace keva {

namespace {

// Stored entries of the given declared sizes, each with 3 stored bytes, and
// the archive's TotalSize set to total.
Bytes ArchiveOfSizes(const std::vector<int32_t>& sizes, int32_t total) {
    std::vector<RawEntry> entries;
    for (size_t i = 0; i < sizes.size(); ++i) {
        RawEntry entry = MakeRawEntry(
            {.name = "E" + std::to_string(i), .data = {1, 2, 3}, .method = mcStored}, {});
        entry.header.OriginalSize = sizes[i];
        entries.push_back(entry);
    }
    Bytes bytes = WriteRawArchive(entries);
    const auto header = EncodeArchiveHeader(MakeArchiveHeader("NON", caMulti, total, 0));
    std::copy(header.begin(), header.end(), bytes.begin());
    return bytes;
}

struct Walked {
    std::vector<std::string> names;
    WalkEnd end;
    int64_t total;
};

Walked Walk(const Bytes& bytes, WalkTotal rule) {
    TMemoryStream stream(bytes);
    ArchiveWalker walker(stream, {}, 0, rule);
    Walked walked;
    WalkEntry entry;
    while (walker.Next(entry)) walked.names.push_back(entry.name);
    walked.end = walker.Ended();
    walked.total = walker.RunningTotal();
    return walked;
}

constexpr int32_t kTwoGiB = 2147483647;

// The 32-bit sum wraps: sizes near 2 GiB keep the format's walk going for as
// long as there are entries. The bounded walk stops at the entry that takes
// the sum past the total and calls it damage.
TEST(ArchiveWalker, TheBoundedSumDoesNotWrapPastTheDeclaredTotal) {
    const struct {
        const char* name;
        std::vector<int32_t> sizes;
        int32_t total;
        WalkTotal rule;
        size_t walked;
        WalkEnd end;
        int64_t sum;
    } cases[] = {
        {"sound, wrapping", {10, 20, 30}, 60, WalkTotal::Wrapping, 3, WalkEnd::ReachedTotal, 60},
        {"sound, bounded", {10, 20, 30}, 60, WalkTotal::Bounded, 3, WalkEnd::ReachedTotal, 60},
        {"wraps, wrapping",
         {1000000000, 2000000000, 2000000000, 2000000000},
         2000000000,
         WalkTotal::Wrapping,
         4,
         WalkEnd::ArchiveEnded,
         -1589934592},
        {"wraps, bounded",
         {1000000000, 2000000000, 2000000000, 2000000000},
         2000000000,
         WalkTotal::Bounded,
         1,
         WalkEnd::PastTotal,
         3000000000},
        {"overshoots, wrapping", {60, 60}, 100, WalkTotal::Wrapping, 2, WalkEnd::ReachedTotal, 120},
        {"overshoots, bounded", {60, 60}, 100, WalkTotal::Bounded, 1, WalkEnd::PastTotal, 120},
        // A negative size expands nothing: it neither counts nor takes
        // back what came before.
        {"negative, wrapping",
         {kTwoGiB - 1, -kTwoGiB, kTwoGiB - 1},
         kTwoGiB,
         WalkTotal::Wrapping,
         3,
         WalkEnd::ArchiveEnded,
         2147483645},
        {"negative, bounded",
         {kTwoGiB - 1, -kTwoGiB, kTwoGiB - 1},
         kTwoGiB,
         WalkTotal::Bounded,
         2,
         WalkEnd::PastTotal,
         int64_t{kTwoGiB - 1} * 2},
        {"ends early, bounded",
         {kTwoGiB - 1},
         kTwoGiB,
         WalkTotal::Bounded,
         1,
         WalkEnd::ArchiveEnded,
         kTwoGiB - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Walked walked = Walk(ArchiveOfSizes(c.sizes, c.total), c.rule);
        EXPECT_EQ(walked.names.size(), c.walked);
        EXPECT_EQ(walked.end, c.end);
        EXPECT_EQ(walked.total, c.sum);
    }
}

TEST(ArchiveWalker, BadHeadersEndTheWalkAsDamage) {
    Bytes negative = ArchiveOfSizes({3, 3}, 6);
    // The second entry's StoredSize (header offset 21 + 25 + 2 + 3, field at 12).
    const size_t second = 21 + 25 + 2 + 3;
    negative[second + 12 + 3] = 0x80;
    Bytes longName = ArchiveOfSizes({3, 3}, 6);
    longName[second] = 0x00;
    longName[second + 1] = 0x01;  // 256
    for (const WalkTotal rule : {WalkTotal::Wrapping, WalkTotal::Bounded}) {
        for (const auto& [bytes, end] : {std::pair{negative, WalkEnd::NegativeStoredSize},
                                         std::pair{longName, WalkEnd::BadNameLength}}) {
            TMemoryStream stream(bytes);
            ArchiveWalker walker(stream, {}, 0, rule);
            WalkEntry entry;
            EXPECT_TRUE(walker.Next(entry));
            EXPECT_FALSE(walker.Next(entry));
            EXPECT_EQ(walker.Ended(), end);
            EXPECT_TRUE(walker.EndedOnBadEntry());
            EXPECT_EQ(entry.headerOffset, static_cast<int32_t>(second));
        }
    }
}

// However much of an entry's data the caller read, the next header is read
// right behind it.
TEST(ArchiveWalker, TheNextHeaderFollowsTheStoredDataWhereverTheCallerLeftTheStream) {
    const Bytes bytes = ArchiveOfSizes({3, 3, 3}, 9);
    for (const int32_t consumed : {0, 1, 3}) {
        TMemoryStream stream(bytes);
        ArchiveWalker walker(stream, {}, 0);
        WalkEntry entry;
        std::vector<std::string> names;
        while (walker.Next(entry)) {
            EXPECT_EQ(stream.Position(), entry.dataOffset);
            stream.Seek(consumed, SeekOrigin::Current);
            names.push_back(entry.name);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"E0", "E1", "E2"})) << consumed;
        EXPECT_EQ(walker.Ended(), WalkEnd::ReachedTotal);
        EXPECT_FALSE(walker.EndedOnBadEntry());
    }
}

}  // namespace

}  // namespace keva
