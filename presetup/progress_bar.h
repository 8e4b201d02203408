#pragma once
// The progress bar's geometry and arithmetic. The copy of the embedded files
// and the progress handler that draw it are the dialog's (TForm1).
#include <cstdint>
#include <optional>

#include "platform/dialog_template.h"

namespace keva {

inline constexpr int32_t ProgressEventStep = 24000;

inline constexpr DialogRect BarFrame = kDialog.barFrame;
inline constexpr DialogRect BarFinalFill{BarFrame.left, BarFrame.top,
                                         static_cast<int16_t>(BarFrame.right - 1),  // 303, not 304
                                         BarFrame.bottom};
inline constexpr int16_t BarFillLeft = BarFrame.left + 1;

// Rounds to the nearest integer, halves to the even neighbour.
long double RoundHalfEven(long double value);

// The right edge of the copy fill, rnd(F * 280/3) + 23 with F = bytesRead /
// totalSize in extended precision; none when totalSize is not positive.
std::optional<int16_t> CopyFillRight(int64_t bytesRead, int64_t totalSize);

// The right edge of the expansion fill, rnd(R * 187) + 116 with R =
// estimate / archiveSize; none when R > 1 or archiveSize is not positive.
std::optional<int16_t> ExpansionFillRight(int64_t estimate, int32_t archiveSize);

}  // namespace keva
