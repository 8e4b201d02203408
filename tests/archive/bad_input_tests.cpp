// Damaged archives: a valid archive of every method, cut at every byte and
// with bytes flipped everywhere, either expands or raises one of the
// documented exceptions. Never a crash (the suite runs under ASan/UBSan),
// never anything else.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/component.h"
#include "archive/errors.h"
#include "packer/archive_writer.h"
#include "tests/support/archive_scan.h"
#include "tests/support/testdata.h"

namespace keva {

namespace {

namespace fs = std::filesystem;

const int32_t TestKey = 0x2468ACE1;

std::vector<PackEntry> Entries() {
    const std::string text = "Bad input gets a clear error and loses nothing. ";
    auto repeated = [&](int times) {
        Bytes bytes;
        for (int i = 0; i < times; ++i) bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    };
    Bytes mixed;
    for (int i = 0; i < 500; ++i) mixed.push_back(static_cast<uint8_t>(i % 7 == 0 ? 148 : i * 37));
    mixed.insert(mixed.end(), 40, 'r');
    mixed.push_back('!');  // a non-zero last byte: a cut tail changes the sum

    PackEntry scrambled{
        .name = "e.txt", .data = repeated(6), .method = mcLZH, .lock = 2, .checksumWithKey = true};
    return {
        {.name = "a.txt", .data = repeated(4), .method = mcStored},
        {.name = "b.bin", .data = mixed, .method = mcRLE},
        {.name = "c.txt", .data = repeated(12), .method = mcLZH},
        {.name = "d.bin", .data = mixed, .method = mcLH5},
        scrambled,
        {.name = "f.cus", .data = repeated(2), .method = mcCustom},
    };
}

enum class Result { Expanded, Documented };

class DamagedArchive : public testing::Test {
protected:
    DamagedArchive() {
        c.SetTargetPath(dir.Dos());
        c.Key = TestKey;
        // The owner's method: the stored bytes are the file.
        c.OnExpand = [](TStream& dest, TStream& source, int32_t Sourcesize, int32_t,
                        const std::string&, int32_t& checksum) {
            Bytes bytes(static_cast<size_t>(std::max(Sourcesize, 0)));
            source.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
            dest.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
            checksum = static_cast<int32_t>(ByteSum(bytes));
        };
        // Damaged names must not reach outside the test's directory.
        c.OnCheckFile = [this](std::string& path, TCProcessMode) {
            const std::string target = c.TargetPath();
            if (!path.starts_with(target) || path.find("..") != std::string::npos ||
                path.find_first_of("\\/:", target.size()) != std::string::npos)
                path = target + "redirected";
        };
    }

    // Runs one expansion; any exception outside the documented set fails.
    Result Run(const Bytes& archive, TStrings* list) {
        for (const auto& entry : fs::directory_iterator(dir.Path())) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
            fs::remove_all(entry.path());
        }
        TMemoryStream stream(archive);
        try {
            c.ExpandArchiveStream(stream, list);
            return Result::Expanded;
        } catch (const EInvalidHeader&) {
        } catch (const EInvalidHeaderArchiveType&) {
        } catch (const EUnrecognizedCompressionMethod&) {
        } catch (const EBadChecksum&) {
        } catch (const EInvalidKey&) {
        } catch (const ELZHBadDecodeTable&) {
        } catch (const EUnableToCompress&) {
        } catch (const EStreamError&) {  // read, write and create errors of the platform
        } catch (const EInOutError&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << "undocumented exception: " << e.what();
        }
        return Result::Documented;
    }

    TempDir dir;
    TSqueezer c;
};

TEST_F(DamagedArchive, CutAtEveryByte) {
    const std::vector<PackEntry> entries = Entries();
    const Bytes archive = WriteArchive(entries, {.key = TestKey});
    // Where each entry's stored data starts and ends.
    std::vector<std::pair<size_t, size_t>> data;
    size_t at = ArchiveHeaderSize;
    for (const PackEntry& entry : entries) {
        const size_t stored = MakeRawEntry(entry, {.key = TestKey}).stored.size();
        at += EntryHeaderSize + entry.name.size();
        data.emplace_back(at, at + stored);
        at += stored;
    }
    ASSERT_EQ(at, archive.size());

    for (size_t cut = 0; cut <= archive.size(); ++cut) {
        SCOPED_TRACE(cut);
        TStrings list;
        for (const PackEntry& entry : entries) list.push_back(entry.name);
        const Result result = Run(Bytes(archive.begin(), archive.begin() + cut), &list);
        size_t whole = 0;  // entries whose data lies before the cut
        bool insideData = false;
        for (const auto& [start, end] : data) {
            if (end <= cut) ++whole;
            if (start <= cut && cut < end) insideData = true;
        }
        if (!insideData) {
            ASSERT_EQ(result, Result::Expanded);
        }
        if (result != Result::Expanded) continue;
        // A normal end means that every file written is whole and right.
        ASSERT_GE(list.size(), whole);
        ASSERT_LE(list.size(), whole + 1);
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i], c.TargetPath() + entries[i].name);
            EXPECT_EQ(ReadFileBytes(dir.Path() / entries[i].name), entries[i].data);
        }
    }
}

TEST_F(DamagedArchive, FlippedBytesEverywhere) {
    const Bytes archive = WriteArchive(Entries(), {.key = TestKey});
    size_t expanded = 0, refused = 0, skipped = 0;
    for (size_t at = 0; at < archive.size(); ++at) {
        // Masks that leave a size field at most 2^24 above its value, so a
        // damaged size costs at most 16 MB of output.
        for (const uint8_t mask : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE(testing::Message() << "byte " << at << " ^ " << int{mask});
            Bytes damaged = archive;
            damaged[at] ^= mask;
            // A size raised into the megabytes only makes a decoder write
            // that much; the sanitizers make that slow and it tests nothing new.
            if (LargestAnnouncedSize(damaged) > 1 << 20) {
                ++skipped;
                continue;
            }
            (Run(damaged, nullptr) == Result::Expanded ? expanded : refused)++;
        }
    }
    // Both outcomes occur: the test reaches past the header checks.
    EXPECT_GT(expanded, 0u);
    EXPECT_GT(refused, 0u);
    EXPECT_LT(skipped * 100, expanded + refused) << "only flips of the size fields' upper bytes";
}

}  // namespace

}  // namespace keva
