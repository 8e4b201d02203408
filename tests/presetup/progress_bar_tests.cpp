// The progress bar's arithmetic.
#include <gtest/gtest.h>

#include <optional>

#include "presetup/progress_bar.h"

namespace keva {

namespace {

TEST(BarArithmetic, RoundsHalvesToEven) {
    EXPECT_EQ(RoundHalfEven(0.5L), 0.0L);
    EXPECT_EQ(RoundHalfEven(1.5L), 2.0L);
    EXPECT_EQ(RoundHalfEven(2.5L), 2.0L);
    EXPECT_EQ(RoundHalfEven(2.5000000001L), 3.0L);
    EXPECT_EQ(RoundHalfEven(-1.5L), -2.0L);
}

TEST(BarArithmetic, CopyFill) {
    const struct {
        int64_t read, total;
        std::optional<int16_t> right;
    } cases[] = {
        {0, 100, 23},
        {1428289, 1427756, 116},  // the worked example's last fill
        {9, 16, 75},              // 52.5 exactly: the even neighbour 52
        // The extended-precision factor makes these exact halves; in double
        // precision they fall just below and would round down.
        {51, 80, 83},             // 59.5 -> 60
        {3, 80, 27},              // 3.5000000000000000002 -> 4
        {2049, 0, std::nullopt},  // nothing to copy: no fill, no division by zero
        {2049, -10, std::nullopt},
        // Sizes far below the bytes read give coordinates that wrap in 16 bits.
        {2049, 1, static_cast<int16_t>((191240 + 23) - 3 * 65536)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CopyFillRight(c.read, c.total), c.right) << c.read << " / " << c.total;
}

TEST(BarArithmetic, ExpansionFillForTheWorkedExample) {
    // ArchiveSize 286,331: events 1 to 11 draw, from the 12th (288,000) nothing.
    const int16_t expected[] = {132, 147, 163, 179, 194, 210, 226, 241, 257, 273, 288};
    for (int event = 1; event <= 11; ++event)
        EXPECT_EQ(ExpansionFillRight(event * ProgressEventStep, 286331), expected[event - 1])
            << event;
    EXPECT_EQ(ExpansionFillRight(12 * ProgressEventStep, 286331), std::nullopt);
}

TEST(BarArithmetic, ExpansionFillEdges) {
    EXPECT_EQ(ExpansionFillRight(24000, 24000), 303);  // R = 1 still draws
    EXPECT_EQ(ExpansionFillRight(24001, 24000), std::nullopt);
    EXPECT_EQ(ExpansionFillRight(24000, 54400), 198);  // 82.5 exactly -> 82
    EXPECT_EQ(ExpansionFillRight(24000, 35200), 244);  // exact 127.5 only in extended precision
    EXPECT_EQ(ExpansionFillRight(24000, 0), std::nullopt);
    EXPECT_EQ(ExpansionFillRight(24000, -5), std::nullopt);
}

}  // namespace

}  // namespace keva
