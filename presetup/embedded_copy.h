#pragma once
// The progress bar's geometry and arithmetic. The copy of the embedded files
// and the progress handler that draw it are the dialog's (TForm1).
#include <cstdint>
#include <optional>

namespace keva {

inline constexpr int32_t CopyBlockSize = 2049;     // bytes per read and write, not 2048
inline constexpr int32_t ProgressEventStep = 24000;

// Rectangles on the client area: right and bottom exclusive.
struct BarRect {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
};
inline constexpr BarRect BarFrame{23, 45, 304, 60};
inline constexpr BarRect BarFinalFill{23, 45, 303, 60};  // 303, not 304
inline constexpr int16_t BarFillLeft = 24;

// Rounds to the nearest integer, halves to the even neighbour.
long double RoundHalfEven(long double value);

// The right edge of the copy fill, rnd(F * 280/3) + 23 with F = bytesRead /
// totalSize in extended precision; none when totalSize is not positive.
std::optional<int16_t> CopyFillRight(int64_t bytesRead, int64_t totalSize);

// The right edge of the expansion fill, rnd(R * 187) + 116 with R =
// estimate / archiveSize; none when R > 1 or archiveSize is not positive.
std::optional<int16_t> ExpansionFillRight(int64_t estimate, int32_t archiveSize);

}  // namespace keva
