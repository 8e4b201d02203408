// The plain reference expanders against the independent tools' streams, and
// the product's expanders against them in every observable effect, under
// run shapes that move block ends, aborts and scrambling around.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/decoders/lh5.h"
#include "archive/decoders/lzh.h"
#include "tests/support/expander_comparison.h"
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
            const ExpanderOutcome ref = RunExpander(c.raw, {.expandedSize = c.originalSize},
                                                    method.reference);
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

}  // namespace

}  // namespace keva
