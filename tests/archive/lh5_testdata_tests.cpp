// LH5 streams written by independent LHA archivers expand exactly, through a
// whole archive entry as the component reads it.
#include <gtest/gtest.h>

#include "archive/errors.h"
#include "archive/format.h"
#include "tests/support/archive_entry.h"
#include "tests/support/lh5_stream.h"
#include "tests/support/testdata.h"

namespace keva {

namespace {

TEST(LH5TestData, EveryIndependentStreamExpandsExactly) {
    const std::vector<testdata::Case> cases = testdata::LoadCases("lh5");
    if (cases.empty()) GTEST_SKIP() << "test data folder absent (outside CI)";
    for (const testdata::Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.out.size(), static_cast<size_t>(c.originalSize));
        EXPECT_EQ(ExpandAsArchiveEntry(mcLH5, c.raw, c.originalSize, c.out), c.out);
    }
}

TEST(LH5TestData, StreamReadsExactlyToItsLastByte) {
    // A 16-bit reader with one spare byte has asked for the stored size plus
    // at most two bytes when the last symbol is decoded: with bytes after the
    // stream it stops inside them, never later.
    const std::vector<testdata::Case> cases = testdata::LoadCases("lh5");
    if (cases.empty()) GTEST_SKIP() << "test data folder absent (outside CI)";
    for (const testdata::Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> padded = c.raw;
        padded.insert(padded.end(), 8, 0xA5);
        int32_t bytesRead = 0;
        const auto out = ExpandLH5Stream(padded, c.originalSize, &bytesRead);
        EXPECT_EQ(out, c.out);
        EXPECT_GE(bytesRead, static_cast<int32_t>(c.raw.size()));
        EXPECT_LE(bytesRead, static_cast<int32_t>(c.raw.size()) + 2);
    }
}

}  // namespace

}  // namespace keva
