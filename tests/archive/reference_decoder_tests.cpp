// The plain reference expanders against the independent tools' streams, and
// the product's expanders against them in every observable effect, under
// run shapes that move block ends, aborts and scrambling around.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/decoders/lh5.h"
#include "archive/decoders/lzh.h"
#include "tests/support/expander_comparison.h"
#include "tests/support/lzh_stream.h"
#include "tests/support/reference_decoders.h"
#include "tests/support/testdata.h"

namespace keva {

namespace {

using Expander = void (*)(CoderRun&, int32_t);

struct Method {
    const char* folder;
    Expander product;
    Expander reference;
};

const Method Methods[] = {
    {"lh1", ExpandLZH, reference::ExpandLZH},
    {"lh5", ExpandLH5, reference::ExpandLH5},
};

// The bundled copies, so the check runs without the shared folder too.
std::vector<testdata::Case> BundledAndShared(const std::string& folder) {
    std::vector<testdata::Case> cases = testdata::LoadCases(folder);
    const auto bundled = std::filesystem::path(KEVA_SOURCE_DIR) / "tests" / "data" / folder;
    for (const auto& file : std::filesystem::directory_iterator(bundled)) {
        if (file.path().extension() != ".raw") continue;
        auto out = file.path();
        out.replace_extension(".out");
        if (!std::filesystem::exists(out)) continue;
        testdata::Case c;
        c.name = "bundled " + file.path().stem().string();
        c.raw = ReadFileBytes(file.path());
        c.out = ReadFileBytes(out);
        c.originalSize = static_cast<int32_t>(c.out.size());
        cases.push_back(std::move(c));
    }
    return cases;
}

TEST(ReferenceExpanders, ExpandTheIndependentStreamsExactly) {
    for (const Method& method : Methods) {
        for (const testdata::Case& c : BundledAndShared(method.folder)) {
            SCOPED_TRACE(c.name);
            const ExpanderOutcome ref =
                RunExpander(c.raw, {.expandedSize = c.originalSize}, method.reference);
            EXPECT_EQ(ref.error, "");
            EXPECT_TRUE(ref.output == c.out);
        }
    }
}

TEST(ReferenceExpanders, ProductMatchesThemInEveryEffect) {
    const RunShape shapes[] = {
        {},
        {.chunk = 1},
        {.abortAt = 1},
        {.abortAt = 2, .chunk = 509},
        {.key = 0x5A3C9127, .scrambled = true, .chunk = 3},
    };
    for (const Method& method : Methods) {
        for (const testdata::Case& c : BundledAndShared(method.folder)) {
            SCOPED_TRACE(c.name);
            for (RunShape shape : shapes) {
                shape.expandedSize = c.originalSize;
                SCOPED_TRACE(shape.chunk);
                const ExpanderOutcome ours = RunExpander(c.raw, shape, method.product);
                const ExpanderOutcome ref = RunExpander(c.raw, shape, method.reference);
                EXPECT_TRUE(ours.output == ref.output);
                EXPECT_EQ(ours.writes, ref.writes);
                EXPECT_EQ(ours.requests, ref.requests);
                EXPECT_EQ(ours.events, ref.events);
                EXPECT_EQ(ours.sourcePosition, ref.sourcePosition);
                EXPECT_EQ(ours.checksum, ref.checksum);
                EXPECT_EQ(ours.error, ref.error);
            }
        }
    }
}

// The LZH expander decodes the top levels of the adaptive tree from a table
// that it renews where the tree changed. Phases that each favour other
// bytes keep reshaping those levels (and pass several rebuilds); every
// effect must still match the reference, the bytes what was coded.
TEST(ReferenceExpanders, LZHMatchesWhileTheTopOfTheTreeKeepsChanging) {
    LZHStreamBuilder builder;
    std::vector<uint8_t> expected;
    std::mt19937 random(7);
    std::geometric_distribution<int> skewed(0.3);
    std::uniform_int_distribution<int> pick(0, 99);
    for (int phase = 0; phase < 60; ++phase) {
        for (int i = 0; i < 2500; ++i) {
            if (expected.size() >= 16 && pick(random) < 10) {
                const int32_t length = 3 + pick(random) % 58;
                const int32_t offset = pick(random) % 16;
                builder.Match(length, offset);
                for (int32_t k = 0; k < length; ++k)
                    expected.push_back(expected[expected.size() - offset - 1]);
                continue;
            }
            const auto byte = static_cast<uint8_t>(phase * 37 + skewed(random));
            builder.Literal(byte);
            expected.push_back(byte);
        }
    }
    const std::vector<uint8_t> stored = builder.Finish();
    for (const RunShape& base : {RunShape{}, RunShape{.abortAt = 9, .chunk = 7}}) {
        RunShape shape = base;
        shape.expandedSize = static_cast<int32_t>(expected.size());
        const ExpanderOutcome ours = RunExpander(stored, shape, ExpandLZH);
        const ExpanderOutcome ref = RunExpander(stored, shape, reference::ExpandLZH);
        EXPECT_TRUE(ours == ref);
        if (shape.abortAt == 0) {
            EXPECT_TRUE(ours.output == expected);
        }
    }
}

}  // namespace

}  // namespace keva
