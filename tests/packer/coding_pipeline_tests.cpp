// The coding pipeline: entries of every method added one after the other,
// small and larger than a piece, come out in order, each as it codes alone,
// whatever the number of threads.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/methods.h"
#include "packer/archive_writer.h"
#include "packer/coding_pipeline.h"
#include "packer/lh5_pieces.h"

namespace keva {

namespace {

// Pieces small enough that the entries below cross cuts and fill the budget.
constexpr size_t kPiece = 4096;

Bytes Data(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < size) {
        const std::string line = "item " + std::to_string(random() % 300) + " of setup\n";
        out.insert(out.end(), line.begin(), line.end());
    }
    out.resize(size);
    return out;
}

ByteSource SourceOf(const Bytes& data, size_t& read) {
    return [&data, &read](uint8_t* buffer, size_t count) {
        const size_t n = std::min(count, data.size() - read);
        std::copy_n(data.begin() + static_cast<ptrdiff_t>(read), n, buffer);
        read += n;
        return n;
    };
}

struct Item {
    uint8_t method;
    Bytes data;
};

// What the hooks saw, in order: "<i" and ">i" around entry i's coded bytes.
using Transcript = std::vector<std::string>;

Transcript Pipelined(const std::vector<Item>& items, int jobs) {
    Transcript seen;
    TCodingPipeline pipeline(jobs, kPiece);
    for (size_t i = 0; i < items.size(); ++i) {
        size_t read = 0;
        const std::string number = std::to_string(i);
        pipeline.Add(
            items[i].method, DefaultLH5Level, SourceOf(items[i].data, read),
            {.begin = [&seen, number] { seen.push_back("<" + number); },
             .sink = [&seen](const uint8_t* bytes,
                             size_t count) { seen.back() += std::string(bytes, bytes + count); },
             .end = [&seen, number] { seen.push_back(">" + number); }});
    }
    pipeline.Flush();
    return seen;
}

// The same entries coded one at a time, alone.
Transcript Alone(const std::vector<Item>& items) {
    Transcript seen;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string number = std::to_string(i);
        seen.push_back("<" + number);
        Bytes coded;
        if (items[i].method == mcLH5) {
            size_t read = 0;
            EncodeLH5InPieces(
                SourceOf(items[i].data, read),
                [&](const uint8_t* bytes, size_t count) {
                    coded.insert(coded.end(), bytes, bytes + count);
                },
                DefaultLH5Level, 1, kPiece);
        } else {
            coded = EncodeForMethod(items[i].method, items[i].data);
        }
        seen.back() += std::string(coded.begin(), coded.end());
        seen.push_back(">" + number);
    }
    return seen;
}

}  // namespace

TEST(CodingPipeline, EntriesComeOutInOrderEachAsItCodesAlone) {
    const uint8_t methods[] = {mcLH5, mcLZH, mcRLE, mcStored, mcCustom};
    const size_t sizes[] = {0, 1, 700, kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 5, 50};
    std::vector<Item> items;
    for (size_t i = 0; i < 60; ++i)
        items.push_back({methods[i % std::size(methods)],
                         Data(sizes[i % std::size(sizes)], static_cast<uint32_t>(i))});
    const Transcript alone = Alone(items);
    for (const int jobs : {1, 2, 7})
        EXPECT_TRUE(Pipelined(items, jobs) == alone) << jobs << " jobs";
}

}  // namespace keva
