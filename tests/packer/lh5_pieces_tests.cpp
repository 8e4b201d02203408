// LH5 in pieces: the same stream whatever the number of threads, joined at
// any bit and expanding back; a piece's matches reach into the input
// before it; a source's error comes out as it does on one thread.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "packer/bit_sink.h"
#include "packer/lh5_pieces.h"
#include "tests/support/lh5_stream.h"

namespace keva {

namespace {

// Pieces small enough that the inputs below cross many cuts.
constexpr size_t kPiece = 16 * 1024;

Bytes Random(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random());
    return out;
}

// Lines with numbers: matches of every length and distance.
Bytes Text(size_t size) {
    std::mt19937 random(5);
    Bytes out;
    while (out.size() < size) {
        const std::string line = "entry " + std::to_string(random() % 500) + " of setup\n";
        out.insert(out.end(), line.begin(), line.end());
    }
    out.resize(size);
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A source that hands over at most `step` bytes per read.
ByteSource SourceOf(const Bytes& data, size_t& read, size_t step = SIZE_MAX) {
    return [&data, &read, step](uint8_t* buffer, size_t count) {
        const size_t n = std::min({count, step, data.size() - read});
        std::copy_n(data.begin() + static_cast<ptrdiff_t>(read), n, buffer);
        read += n;
        return n;
    };
}

Bytes Encode(const Bytes& data, int level, int jobs, size_t piece = kPiece,
             size_t step = SIZE_MAX) {
    size_t read = 0;
    Bytes stored;
    EncodeLH5InPieces(
        SourceOf(data, read, step),
        [&](const uint8_t* bytes, size_t count) {
            stored.insert(stored.end(), bytes, bytes + count);
        },
        level, jobs, piece);
    return stored;
}

struct PieceCase {
    const char* name;
    Bytes data;
};

TEST(LH5Pieces, EveryNumberOfThreadsGivesTheSameStreamThatExpandsBack) {
    const PieceCase cases[] = {
        {"empty", {}},
        {"one byte", {'x'}},
        {"exactly one piece", Text(kPiece)},
        {"a piece and one byte", Text(kPiece + 1)},
        {"many pieces", Concat({Text(5 * kPiece + 77), Random(2 * kPiece, 1), Text(3 * kPiece)})},
        {"zeros", Bytes(9 * kPiece + 5, 0)},
        {"random", Random(4 * kPiece + 3, 2)},
    };
    for (int level = MinLH5Level; level <= MaxLH5Level; ++level) {
        for (const PieceCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
            const Bytes one = Encode(c.data, level, 1);
            EXPECT_EQ(ExpandLH5Stream(one, static_cast<int32_t>(c.data.size())), c.data);
            for (int jobs : {2, 7}) EXPECT_EQ(Encode(c.data, level, jobs), one) << jobs << " jobs";
            // A source that hands over a few bytes at a time cuts the same pieces.
            EXPECT_EQ(Encode(c.data, level, 3, kPiece, 1000), one) << "small reads";
        }
    }
}

// Fault it guards against: a piece coded without the input before it, each
// one starting from an empty window.
TEST(LH5Pieces, APieceMatchesTheInputBeforeIt) {
    // Each piece within a window of the one before.
    constexpr size_t piece = 8000;
    const Bytes half = Random(piece, 3);
    const Bytes twice = Concat({half, half});
    for (int level : {MinLH5Level, DefaultLH5Level, MaxLH5Level}) {
        const Bytes stored = Encode(twice, level, 2, piece);
        EXPECT_LT(stored.size(), half.size() + half.size() / 20) << "level " << level;
        EXPECT_EQ(ExpandLH5Stream(stored, static_cast<int32_t>(twice.size())), twice);
    }
}

TEST(LH5Pieces, ASourceErrorComesOutWhateverTheThreads) {
    const Bytes data = Text(20 * kPiece);
    for (int jobs : {1, 2, 7}) {
        size_t read = 0;
        const ByteSource inner = SourceOf(data, read);
        const ByteSource failing = [&](uint8_t* buffer, size_t count) {
            if (read >= 12 * kPiece) throw std::runtime_error("the file cannot be read");
            return inner(buffer, count);
        };
        Bytes stored;
        EXPECT_THROW(
            EncodeLH5InPieces(
                failing, [&](const uint8_t* b, size_t n) { stored.insert(stored.end(), b, b + n); },
                DefaultLH5Level, jobs, kPiece),
            std::runtime_error)
            << jobs << " jobs";
    }
}

// Pieces are joined wherever the last one's bits ended.
TEST(LH5Pieces, AppendedBitsFollowOnAtEveryOffset) {
    const Bytes piece = {0xA5, 0x3C, 0xF0};
    for (int offset = 0; offset < 8; ++offset) {
        for (size_t bits : {size_t{0}, size_t{5}, size_t{8}, size_t{21}, size_t{24}}) {
            BitSink appended;
            BitSink oneByOne;
            appended.Put(0x55, offset);
            oneByOne.Put(0x55, offset);
            appended.Append(piece, bits);
            for (size_t i = 0; i < bits; ++i) oneByOne.Put(piece[i / 8] >> (7 - i % 8), 1);
            Bytes a;
            Bytes b;
            appended.Finish([&](const uint8_t* p, size_t n) { a.insert(a.end(), p, p + n); });
            oneByOne.Finish([&](const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); });
            EXPECT_EQ(a, b) << "offset " << offset << ", " << bits << " bits";
        }
    }
}

}  // namespace

}  // namespace keva
