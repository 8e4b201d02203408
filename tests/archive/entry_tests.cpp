// One entry's expansion: the lock and checksum matrix for every coded
// method, stored copies, custom entries and entries nothing can expand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/entry.h"
#include "archive/errors.h"
#include "packer/archive_writer.h"
#include "tests/support/test_streams.h"

namespace keva {

namespace {

// 5100 bytes: 40 copies of a 45-character sentence, a run of 300 bytes of 0x94, and 3000 bytes of
// i*i*31+7 cut to a byte.
Bytes Sample() {
    // Text, a run and some binary: every coded method has work to do.
    const std::string text = "The quick brown fox jumps over the lazy dog. ";
    Bytes data;
    for (int i = 0; i < 40; ++i) data.insert(data.end(), text.begin(), text.end());
    data.insert(data.end(), 300, 0x94);
    for (int i = 0; i < 3000; ++i) data.push_back(static_cast<uint8_t>(i * i * 31 + 7));
    return data;
}

// InvalidKeyBeforeRead is InvalidKey with the extra demand that nothing was read or written.
enum class Outcome { Good, BadChecksum, InvalidKey, InvalidKeyBeforeRead };

// One entry written with a lock, a checksum (plain or plus the writer's key)
// and the writer's key (which scrambles lock-2 entries), read with another key.
struct LockCase {
    const char* what;
    int32_t lock;
    bool checksumWithKey;
    int32_t writerKey;
    int32_t readerKey;
    Outcome outcome;
};

// In this table a lock of 0 or less is open, and then a keyed checksum fails as EBadChecksum. Lock
// 1 needs a non-zero reader key, and with a keyed checksum the writer's key. Lock 2 also
// scrambles, so any other key raises EInvalidKey, even on an archive written without a key. Lock 3
// passes as lock 1 does.
const LockCase LockCases[] = {
    {"open, no key", 0, false, 0, 0, Outcome::Good},
    {"open, any key", 0, false, 0, 12345, Outcome::Good},
    {"open with a keyed checksum", 0, true, 77, 77, Outcome::BadChecksum},
    {"negative lock is open", -1, false, 0, 0, Outcome::Good},
    {"negative lock, keyed checksum", -5, true, 77, 77, Outcome::BadChecksum},
    {"locked, no key", 1, false, 0, 0, Outcome::InvalidKeyBeforeRead},
    {"locked, plain checksum, any key", 1, false, 0, -9, Outcome::Good},
    {"locked, keyed checksum, same key", 1, true, 77, 77, Outcome::Good},
    {"locked, keyed checksum, other key", 1, true, 77, 78, Outcome::InvalidKey},
    {"locked, keyed checksum, no key", 1, true, 77, 0, Outcome::InvalidKeyBeforeRead},
    {"lock 3 locks without scrambling", 3, true, 0x3000, 0x3000, Outcome::Good},
    {"scrambled, same key", 2, false, 0x5A3C0F11, 0x5A3C0F11, Outcome::Good},
    {"scrambled, keyed checksum", 2, true, 0x5A3C0F11, 0x5A3C0F11, Outcome::Good},
    {"scrambled, other key", 2, false, 0x5A3C0F11, 0x5A3C0F12, Outcome::InvalidKey},
    {"scrambled, no key", 2, false, 0x5A3C0F11, 0, Outcome::InvalidKeyBeforeRead},
    {"scrambled lock written without a key", 2, false, 0, 0x63, Outcome::InvalidKey},
    {"negative key scrambles too", 2, true, -2, -2, Outcome::Good},
};

TEST(ExpandEntry, LockAndChecksumMatrixForEveryCodedMethod) {
    const Bytes data = Sample();
    // Every coded method is run against every row.
    for (const uint8_t method : {mcRLE, mcLZH, mcLH5}) {
        for (const LockCase& c : LockCases) {
            SCOPED_TRACE(testing::Message() << "method " << int{method} << ": " << c.what);
            PackEntry pack{.name = "x",
                           .data = data,
                           .method = method,
                           .lock = c.lock,
                           .checksumWithKey = c.checksumWithKey};
            const RawEntry raw = MakeRawEntry(pack, PackOptions{.key = c.writerKey});
            // ShortReadStream records each read request, which the before-read rows check.
            ShortReadStream source(raw.stored, INT32_MAX);
            TMemoryStream dest;
            const EntrySettings settings{.Key = c.readerKey};
            auto expand = [&] {
                // The header supplies the sizes, checksum and lock; the id is "LZH" for every
                // method.
                ExpandEntry(dest, source, raw.header.StoredSize, raw.header.OriginalSize,
                            raw.header.Checksum, method, "LZH", raw.header.Lock, settings);
            };
            switch (c.outcome) {
                case Outcome::Good:
                    expand();
                    EXPECT_EQ(dest.Bytes(), data);
                    // A good entry consumes exactly its stored bytes, leaving the source at the
                    // next entry.
                    EXPECT_EQ(source.Position(), raw.header.StoredSize);
                    break;
                case Outcome::BadChecksum:
                    EXPECT_THROW(expand(), EBadChecksum);
                    // The checksum test comes after the whole output has been written.
                    EXPECT_EQ(dest.Bytes(), data) << "complete but refused";
                    break;
                case Outcome::InvalidKey:
                    // A wrong key yields wrong bytes or a refused LH5 table.
                    EXPECT_THROW(expand(), EInvalidKey);
                    break;
                case Outcome::InvalidKeyBeforeRead:
                    EXPECT_THROW(expand(), EInvalidKey);
                    EXPECT_TRUE(source.requests.empty());
                    EXPECT_TRUE(dest.Bytes().empty());
                    break;
            }
        }
    }
}

TEST(ExpandEntry, StoredEntriesAreCopiedWithoutAnyTest) {
    const Bytes data = Sample();
    const struct {
        const char* what;
        int32_t lock, key, checksum;
    } cases[] = {
        {"wrong checksum", 0, 0, 1},
        {"locked without a key", 1, 0, 0},
        {"scrambled lock with a key", 2, 0x01020304, 0},
    };
    for (const auto& c : cases) {
        // A stored entry is copied by its stored size; the original size is 0 here, and the
        // checksum, lock and key are never consulted.
        TMemoryStream source(data);
        TMemoryStream dest;
        ExpandEntry(dest, source, static_cast<int32_t>(data.size()), 0, c.checksum, mcStored, "NON",
                    c.lock, EntrySettings{.Key = c.key});
        EXPECT_EQ(dest.Bytes(), data) << c.what;
        EXPECT_EQ(source.Position(), static_cast<int32_t>(data.size()));
    }
}

TEST(ExpandEntry, StoredEntryOfSizeZeroOrNegativeReadsNothing) {
    for (const int32_t size : {0, -1, INT32_MIN}) {
        ShortReadStream source(Sample(), INT32_MAX);
        TMemoryStream dest;
        // The original size of 10 does not make the copy read anything.
        ExpandEntry(dest, source, size, 10, 0, mcStored, "NON", 0, {});
        EXPECT_TRUE(source.requests.empty()) << size;
        EXPECT_TRUE(dest.Bytes().empty());
    }
}

TEST(ExpandEntry, StoredEntryCutShortRaisesAReadErrorAfterWholeBlocks) {
    // 70,000 bytes are more than one 61,440-byte block and fewer than two, while the size below
    // claims 200,000.
    const Bytes data(70000, 'q');
    TMemoryStream source(data);
    RecordingStream dest;
    EXPECT_THROW(ExpandEntry(dest, source, 200000, 200000, 0, mcStored, "NON", 0, {}), EReadError);
    // What arrived in whole blocks stays written; the short block is not.
    EXPECT_EQ(dest.Bytes().size() % 61440, 0u);
    EXPECT_FALSE(dest.Bytes().empty());
}

TEST(ExpandEntry, OutputWriteFailurePassesThrough) {
    const Bytes data = Sample();
    const RawEntry raw = MakeRawEntry({.name = "x", .data = data, .method = mcRLE}, {});
    TMemoryStream source(raw.stored);
    // This destination raises EWriteError during the RLE output, and ExpandEntry lets it through
    // unchanged.
    RecordingStream dest(1000);
    EXPECT_THROW(ExpandEntry(dest, source, raw.header.StoredSize, raw.header.OriginalSize,
                             raw.header.Checksum, mcRLE, "RLE", 0, {}),
                 EWriteError);
}

TEST(ExpandEntry, CustomEntryGoesThroughOnExpand) {
    const Bytes stored = {1, 2, 3, 4, 5};
    Bytes after = stored;
    after.push_back(0xEE);  // the next entry's first byte
    struct Seen {
        int32_t sourceSize = 0, destSize = 0, checksum = -1;
        std::string id;
        int32_t position = -1;
    } seen;
    const TExpandEvent onExpand = [&](TStream& dest, TStream& source, int32_t Sourcesize,
                                      int32_t Destsize, const std::string& CompressID,
                                      int32_t& checksum) {
        // Records what ExpandEntry passes in: the two sizes, a checksum starting at 0, the id and
        // a source at the entry's start.
        seen = {Sourcesize, Destsize, checksum, CompressID, source.Position()};
        // Doubles every byte: a coding only the owner knows.
        Bytes bytes(Sourcesize);
        source.ReadBuffer(bytes.data(), Sourcesize);
        for (const uint8_t b : bytes) {
            const uint8_t doubled[2] = {b, b};
            dest.WriteBuffer(doubled, 2);
            // The sum grows by each byte written: (1+2+3+4+5) × 2 = 30, the expected checksum
            // passed below.
            checksum += 2 * b;
        }
    };
    TMemoryStream source(after);
    TMemoryStream dest;
    ExpandEntry(dest, source, 5, 10, 30, mcCustom, "XYZ", 0, EntrySettings{.OnExpand = &onExpand});
    EXPECT_EQ(seen.sourceSize, 5);
    EXPECT_EQ(seen.destSize, 10);
    EXPECT_EQ(seen.checksum, 0);
    EXPECT_EQ(seen.id, "XYZ");
    EXPECT_EQ(seen.position, 0);
    EXPECT_EQ(dest.Bytes(), (Bytes{1, 1, 2, 2, 3, 3, 4, 4, 5, 5}));
    // The handler read only its 5 bytes, so the 0xEE of the next entry stays unread.
    EXPECT_EQ(source.Position(), 5);

    // A handler that leaves the checksum at 0 fails a non-zero expectation.
    const TExpandEvent lazy = [](TStream&, TStream&, int32_t, int32_t, const std::string&,
                                 int32_t&) {};
    TMemoryStream again(after);
    // The checksum stays 0 against the expected 30.
    EXPECT_THROW(
        ExpandEntry(dest, again, 5, 10, 30, mcCustom, "CUS", 0, EntrySettings{.OnExpand = &lazy}),
        EBadChecksum);
}

TEST(ExpandEntry, EntriesNothingCanExpand) {
    // A custom entry without OnExpand, or a method above 4: nothing is read or
    // written, the checksum test decides, and a passing entry's data is skipped.
    const Bytes stored = {9, 9, 9, 9};
    // Nothing is decoded, so the sum is 0; a locked entry passes only when its checksum equals the
    // key, and key 0 fails even with checksum 0.
    const struct {
        const char* what;
        uint8_t method;
        int32_t checksum, lock, key;
        Outcome outcome;
    } cases[] = {
        {"method 5, checksum 1", 5, 1, 0, 0, Outcome::BadChecksum},
        {"method 255, checksum 0", 255, 0, 0, 0, Outcome::Good},
        {"custom without handler, checksum 0", mcCustom, 0, 0, 0, Outcome::Good},
        {"custom without handler, checksum 1", mcCustom, 1, 0, 0, Outcome::BadChecksum},
        {"locked method 5, checksum equals key", 5, 44, 1, 44, Outcome::Good},
        {"locked method 5, checksum differs", 5, 45, 1, 44, Outcome::InvalidKey},
        {"locked method 5, no key", 5, 0, 1, 0, Outcome::InvalidKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShortReadStream source(stored, INT32_MAX);
        TMemoryStream dest;
        auto expand = [&] {
            ExpandEntry(dest, source, 4, 4, c.checksum, c.method, "CUS", c.lock,
                        EntrySettings{.Key = c.key});
        };
        // Position 4 with no read request: the data is passed over by moving the position, not by
        // reading it.
        if (c.outcome == Outcome::Good) {
            expand();
            EXPECT_EQ(source.Position(), 4) << "passed over";
        } else if (c.outcome == Outcome::BadChecksum) {
            EXPECT_THROW(expand(), EBadChecksum);
        } else {
            EXPECT_THROW(expand(), EInvalidKey);
        }
        // In every case nothing is requested from the source and nothing is written.
        EXPECT_TRUE(source.requests.empty());
        EXPECT_TRUE(dest.Bytes().empty());
    }
}

TEST(ExpandEntry, RefusedLh5TableBecomesInvalidKeyWhenLocked) {
    // All-ones bits announce more code lengths than the table has room for.
    const Bytes stored(64, 0xFF);
    for (const int32_t lock : {0, 1, 2}) {
        TMemoryStream source(stored);
        TMemoryStream dest;
        auto expand = [&] {
            // Key 7 passes the key check, so every lock reaches the table.
            ExpandEntry(dest, source, 64, 1000, 0, mcLH5, "LH5", lock, EntrySettings{.Key = 7});
        };
        // Unlocked, the table error keeps its own type and text.
        if (lock == 0) {
            try {
                expand();
                ADD_FAILURE() << "accepted";
            } catch (const ELZHBadDecodeTable& e) {
                EXPECT_STREQ(e.what(), "Bad decode table in archive!");
            }
        } else {
            // Locked, the same error becomes EInvalidKey, since a wrong key yields such a table.
            EXPECT_THROW(expand(), EInvalidKey) << lock;
        }
    }
}

TEST(ExpandEntry, MessagesAreTheSystemsTexts) {
    // An empty source and size 0, so only the checksum and lock tests can raise.
    auto messageOf = [](uint8_t method, int32_t checksum, int32_t lock) -> std::string {
        TMemoryStream source;
        TMemoryStream dest;
        try {
            ExpandEntry(dest, source, 0, 0, checksum, method, "CUS", lock, {});
        } catch (const Exception& e) {
            return e.Message();
        }
        return "no exception";
    };
    // Method 5 decodes nothing, so the sum of 0 fails against checksum 1.
    EXPECT_EQ(messageOf(5, 1, 0), "Bad checksum during expansion -- data may be invalid");
    // Lock 1 with the default key 0 is refused before reading.
    EXPECT_EQ(messageOf(mcRLE, 0, 1), "File locked -- valid key required");
}

TEST(DecodeEntry, ProgressHandlerOfTheMomentSeesEveryBlock) {
    const Bytes data(40000, 'r');
    std::vector<int32_t> events;
    // EntrySettings holds the handler's address, so it must outlive the call.
    const TShowProgressEvent progress = [&](int32_t& percent) { events.push_back(percent); };
    TMemoryStream source(data);  // stored bytes with no marker: RLE literals
    TMemoryStream dest;
    // DecodeEntry returns the sum of the decoded bytes, here equal to the plain byte sum of the
    // literals.
    const uint32_t sum = DecodeEntry(dest, source, 40000, 40000, mcRLE, false,
                                     EntrySettings{.OnShowProgress = &progress});
    EXPECT_EQ(sum, ByteSum(data));
    EXPECT_EQ(dest.Bytes(), data);
    // The percents fit 8192-byte blocks, floored: 8192 × 100 / 40000 = 20.48 gives 20, 24576 gives
    // 61, and the short last block gives 100.
    EXPECT_EQ(events, (std::vector<int32_t>{20, 40, 61, 81, 100}));
}

}  // namespace

}  // namespace keva
