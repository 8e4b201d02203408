// The LZH encoder: whatever the data, ExpandLZH gives it back exactly, and
// ordinary text shrinks well.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "packer/encoders.h"
#include "tests/support/lha_member.h"
#include "tests/support/lzh_stream.h"
#include "tests/support/testdata.h"

namespace keva {

namespace {

Bytes RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Words from a small vocabulary with punctuation and line breaks.
Bytes SampleText(size_t size, uint32_t seed) {
    static const char* const words[] = {"the",   "archive", "entry", "header", "of",   "a",
                                        "file",  "window",  "match", "tree",   "code", "and",
                                        "bytes", "setup",   "run",   "to",     "is",   "in"};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) {
        text += words[random() % std::size(words)];
        text += random() % 9 == 0 ? ".\n" : " ";
    }
    text.resize(size);
    return Bytes(text.begin(), text.end());
}

// Runs of random lengths and bytes, with stretches of 0x20 like the preset.
Bytes Runs(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes;
    while (bytes.size() < size) {
        const uint8_t b = random() % 3 == 0 ? 0x20 : static_cast<uint8_t>(random());
        bytes.insert(bytes.end(), 1 + random() % 200, b);
    }
    bytes.resize(size);
    return bytes;
}

// Binary records: counters, small fields and repeated structure.
Bytes Records(size_t size) {
    Bytes bytes;
    for (uint32_t i = 0; bytes.size() < size; ++i) {
        const uint8_t record[] = {static_cast<uint8_t>(i),
                                  static_cast<uint8_t>(i >> 8),
                                  0,
                                  0,
                                  0x4D,
                                  0x5A,
                                  static_cast<uint8_t>(i * 7),
                                  0xFF};
        bytes.insert(bytes.end(), std::begin(record), std::end(record));
    }
    bytes.resize(size);
    return bytes;
}

void ExpectRoundTrip(const Bytes& data) {
    const Bytes stored = EncodeLZH(data);
    const Bytes out = ExpandLZHStream(stored, static_cast<int32_t>(data.size()));
    ASSERT_EQ(out.size(), data.size());
    const auto mismatch = std::mismatch(out.begin(), out.end(), data.begin());
    EXPECT_TRUE(mismatch.first == out.end())
        << "first difference at byte " << (mismatch.first - out.begin());
}

TEST(LZHEncoder, RoundTrips) {
    struct Case {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"one space (the preset byte)", {0x20}},
        {"two bytes", {0x00, 0xFF}},
        {"spaces only, matching the preset", Bytes(5000, 0x20)},
        {"zeros", Bytes(100000, 0)},
        {"text", SampleText(50000, 1)},
        {"random bytes", RandomBytes(20000, 2)},
        {"runs", Runs(60000, 3)},
        {"binary records", Records(40000)},
        {"8191 bytes", SampleText(8191, 4)},
        {"8192 bytes", RandomBytes(8192, 5)},
        {"8193 bytes", Runs(8193, 6)},
        {"ring wraps with matches across the seam", SampleText(4096 * 3 + 17, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRoundTrip(c.data);
    }
}

// Random bytes are coded almost only as literals, one symbol per byte: sizes
// around the 32455th symbol cross the first rebuild of the tree.
TEST(LZHEncoder, RoundTripsAroundTheFirstRebuild) {
    for (size_t size : {32454u, 32455u, 32456u, 48683u, 100000u}) {
        SCOPED_TRACE(size);
        ExpectRoundTrip(RandomBytes(size, static_cast<uint32_t>(size)));
    }
}

TEST(LZHEncoder, RoundTripsSeveralMegabytes) {
    Bytes data = SampleText(3 << 20, 8);
    const Bytes noise = RandomBytes(300000, 9);
    data.insert(data.begin() + 1000000, noise.begin(), noise.end());
    ExpectRoundTrip(data);
}

TEST(LZHEncoder, CompressesTextToWellUnderHalf) {
    const Bytes text = SampleText(200000, 10);
    EXPECT_LT(EncodeLZH(text).size(), text.size() * 2 / 5);
    // Nothing to find in random bytes: literals cost about 9 bits each.
    const Bytes noise = RandomBytes(100000, 11);
    EXPECT_LT(EncodeLZH(noise).size(), noise.size() * 115 / 100);
}

#ifndef _WIN32  // lhasa is a Linux program
// An independent LHA extractor reads our streams as "-lh1-" members: their
// bit stream is the same method.
TEST(LZHEncoder, LhasaExpandsOurStreams) {
    ASSERT_TRUE(HaveTool("lhasa")) << "lhasa is missing: install the Debian package lhasa "
                                      "(bash scripts/setup.sh)";
    struct Case {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {
        {"text.txt", SampleText(300000, 12)},
        {"random.bin", RandomBytes(70000, 13)},  // two tree rebuilds
        {"runs.bin", Runs(90000, 14)},
        {"one.bin", {'Q'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const auto archive = dir.Path() / "our.lzh";
        WriteFileBytes(archive, MakeLhaArchive(0, c.name, c.data, EncodeLZH(c.data), "-lh1-"));
        std::string output;
        ASSERT_EQ(RunCommand("lhasa xqfw='" + (dir.Path() / "out").string() + "' '" +
                                 archive.string() + "'",
                             &output),
                  0)
            << output;
        EXPECT_TRUE(ReadFileBytes(dir.Path() / "out" / c.name) == c.data);
    }
}
#endif

}  // namespace

}  // namespace keva
