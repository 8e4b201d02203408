// The encoders read their input as they go and keep only a window of it: a
// source that hands over a few bytes at a time must give the same coded
// bytes as the whole buffer at once, across the points where the kept text
// is cut, and they must expand back to the input.
#include <gtest/gtest.h>

#include <random>

#include "packer/archive_writer.h"
#include "tests/support/archive_entry.h"

namespace keva {

namespace {

// 2.5 MB: text, runs, random bytes and long repeats past the window, so
// that matches, runs and literals all cross the cut points of the kept text.
Bytes MixedInput() {
    Bytes data;
    std::mt19937 random(11);
    while (data.size() < 2'500'000) {
        const auto kind = random() % 4;
        const size_t length = 1000 + random() % 60000;
        for (size_t i = 0; i < length; ++i) {
            if (kind == 0) data.push_back(static_cast<uint8_t>('a' + random() % 8));
            if (kind == 1) data.push_back(static_cast<uint8_t>(i / 300));
            if (kind == 2) data.push_back(static_cast<uint8_t>(random()));
            if (kind == 3) data.push_back(data[data.size() - 9000]);
        }
    }
    return data;
}

TEST(StreamEncoders, SmallReadsGiveTheBytesOfTheWholeBufferAndExpandBack) {
    const Bytes data = MixedInput();
    for (const uint8_t method : {mcStored, mcRLE, mcLZH, mcLH5}) {
        const Bytes whole = EncodeForMethod(method, data);
        size_t read = 0;
        size_t step = 0;
        const ByteSource trickle = [&](uint8_t* buffer, size_t count) {
            // 1 to 4093 bytes per call, never a whole read-step.
            const size_t n = std::min({count, data.size() - read, 1 + (step++ * 997) % 4093});
            std::copy_n(data.begin() + static_cast<ptrdiff_t>(read), n, buffer);
            read += n;
            return n;
        };
        Bytes streamed;
        EncodeForMethod(method, trickle, [&](const uint8_t* bytes, size_t count) {
            streamed.insert(streamed.end(), bytes, bytes + count);
        });
        EXPECT_EQ(streamed, whole) << "method " << int{method};
        EXPECT_EQ(ExpandAsArchiveEntry(method, whole, static_cast<int32_t>(data.size()), data),
                  data)
            << "method " << int{method};
    }
}

}  // namespace

}  // namespace keva
