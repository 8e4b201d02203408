// EntrySettings::BoundByInput: sound streams expand as without it, and an
// entry whose sizes promise more than its stored bytes can give fails at once
// instead of expanding garbage up to its declared size.
#include <gtest/gtest.h>

#include <numeric>

#include "archive/entry.h"
#include "archive/errors.h"
#include "packer/encoders.h"
#include "tests/support/testdata.h"

namespace keva {

namespace {

int32_t Sum(const std::vector<uint8_t>& bytes) {
    return static_cast<int32_t>(std::accumulate(bytes.begin(), bytes.end(), uint32_t{0}));
}

// Expands stored with the bound and returns what came out.
std::vector<uint8_t> ExpandBounded(uint8_t method, const std::vector<uint8_t>& stored,
                                   const std::vector<uint8_t>& expected) {
    TMemoryStream source(stored);
    TMemoryStream dest;
    ExpandEntry(dest, source, static_cast<int32_t>(stored.size()),
                static_cast<int32_t>(expected.size()), Sum(expected), method, MethodID(method), 0,
                EntrySettings{.BoundByInput = true});
    return dest.Bytes();
}

TEST(BoundByInput, IndependentStreamsExpandAsWithout) {
    for (const auto& [folder, method] : {std::pair{"lh1", mcLZH}, std::pair{"lh5", mcLH5}}) {
        for (const testdata::Case& c : testdata::LoadCases(folder)) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(ExpandBounded(method, c.raw, c.out), c.out);
        }
    }
}

TEST(BoundByInput, TheBestCompressionOfEachMethodStaysWithinItsBound) {
    // Long runs of one byte: the packer's densest output.
    std::vector<uint8_t> zeros(3 << 20, 0);
    std::vector<uint8_t> mixed(1 << 20);
    for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = static_cast<uint8_t>(i * 7 / 4096);
    for (std::vector<uint8_t>* data : {&zeros, &mixed}) {
        const std::vector<std::pair<uint8_t, Bytes>> streams = {
            {mcRLE, EncodeRLE(*data)}, {mcLZH, EncodeLZH(*data)}, {mcLH5, EncodeLH5(*data)}};
        for (const auto& [method, stored] : streams) {
            SCOPED_TRACE(MethodID(method));
            EXPECT_LE(static_cast<int64_t>(data->size()),
                      MostOutputOf(method, static_cast<int32_t>(stored.size())));
            EXPECT_EQ(ExpandBounded(method, stored, *data), *data);
        }
    }
}

// A few real bytes whose header declares nearly 2 GiB: without the bound the
// decoder reads zeros past them and writes garbage up to the declared size.
TEST(BoundByInput, ADeclaredSizeFarBeyondTheStoredBytesFailsAtOnce) {
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ',', ' ', 'h', 'e', 'l', 'l', 'o'};
    const std::vector<std::pair<uint8_t, Bytes>> streams = {{mcLZH, EncodeLZH(text)},
                                                            {mcLH5, EncodeLH5(text)}};
    for (const auto& [method, stored] : streams) {
        SCOPED_TRACE(MethodID(method));
        TMemoryStream source(stored);
        TNullStream sink;
        const auto storedSize = static_cast<int32_t>(stored.size());
        try {
            ExpandEntry(sink, source, storedSize, 2000000000, 0, method, MethodID(method), 0,
                        EntrySettings{.BoundByInput = true});
            ADD_FAILURE() << "expanded";
        } catch (const EBeyondStoredData& error) {
            EXPECT_NE(std::string(error.Message()).find("damaged"), std::string::npos);
        }
        // No more than the real bytes give, and a little past them.
        EXPECT_LE(sink.Written(), 64 * 1024);
        EXPECT_LE(sink.Written(), MostOutputOf(method, storedSize));

        // The component's rule is the format's: without the bound the same
        // entry expands to its declared size and then fails its checksum.
        TMemoryStream again(stored);
        TNullStream unbounded;
        EXPECT_THROW(ExpandEntry(unbounded, again, storedSize, 3 << 20, 0, method, MethodID(method),
                                 0, EntrySettings{}),
                     EBadChecksum);
        EXPECT_GE(unbounded.Written(), 3 << 20);
    }
}

TEST(BoundByInput, RunLengthsReachTheirBoundExactly) {
    // A marker and a count of 255: the most two bytes can give.
    EXPECT_EQ(MostOutputOf(mcRLE, 2), 254);
    TMemoryStream source(std::vector<uint8_t>{148, 255});
    TNullStream sink;
    EXPECT_NO_THROW(
        ExpandEntry(sink, source, 2, 254, 0, mcRLE, "RLE", 0, EntrySettings{.BoundByInput = true}));
    EXPECT_EQ(sink.Written(), 254);
    EXPECT_EQ(MostOutputOf(mcCustom, 100), -1);
    EXPECT_EQ(MostOutputOf(9, 100), -1);
}

}  // namespace

}  // namespace keva
