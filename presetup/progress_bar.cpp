// The progress bar: the fill's right edge for the copy and the expansion,
// in the legacy arithmetic, and the dialog's drawing of it.
#include "presetup/progress_bar.h"

#include <cfenv>
#include <cfloat>
#include <cmath>

#include "presetup/dialog.h"

namespace keva {

namespace {

// The bar's arithmetic is the x87's extended precision: a 64-bit
// significand, every result rounded to the nearest (ties to even). Where
// long double is that format (x86) it does the work; where it is wider
// (arm64's quadruple precision) each result is rounded again to 64 bits, the
// exact remainder of the operation deciding the values that the first
// rounding made look like ties.
#if LDBL_MANT_DIG == 64
long double ExtendedQuotient(int64_t dividend, int64_t divisor) {
    return static_cast<long double>(dividend) / divisor;
}
long double ExtendedProduct(long double a, long double b) { return a * b; }
#else
static_assert(LDBL_MANT_DIG > 64, "too narrow to hold the extended results");

// value rounded to 64 significant bits; the exact result lies beyond value
// (away from 0) when excess has value's sign, short of it when the other.
long double ToExtended(long double value, long double excess) {
    if (value == 0 || !std::isfinite(value)) return value;
    int exponent = 0;
    const long double scaled = std::ldexp(std::frexp(value, &exponent), 64);
    const long double whole = std::trunc(scaled);
    long double rounded = RoundHalfEven(scaled);
    if (std::fabs(scaled - whole) == 0.5L && excess != 0) {
        rounded = (excess > 0) == (value > 0) ? whole + (value > 0 ? 1 : -1) : whole;
    }
    return std::ldexp(rounded, exponent - 64);
}

long double ExtendedQuotient(int64_t dividend, int64_t divisor) {
    const long double quotient = static_cast<long double>(dividend) / divisor;
    const long double remainder =
        std::fma(-quotient, static_cast<long double>(divisor), static_cast<long double>(dividend));
    return ToExtended(quotient, divisor > 0 ? remainder : -remainder);
}

long double ExtendedProduct(long double a, long double b) {
    const long double product = a * b;
    return ToExtended(product, std::fma(a, b, -product));
}
#endif

// 280/3 as the extended-precision value nearest to it: the first third of
// the 280 pixels between 23 and 303 for the copy.
long double CopyFactor() { return ExtendedQuotient(280, 3); }
constexpr float kExpansionWidth = 187.0f;  // the remaining two thirds
constexpr float kExpansionLimit = 1.0f;

// A coordinate in 16 bits, wrapping as the legacy integers do.
int16_t Coordinate(long double rounded, int32_t offset) {
    // Far outside any file's range the value carries no meaning; keep it defined.
    if (!(std::fabs(rounded) < 1e15L)) return static_cast<int16_t>(offset);
    const auto wide = static_cast<int64_t>(rounded) + offset;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(wide) & 0xFFFF));
}

}  // namespace

long double RoundHalfEven(long double value) {
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long double rounded = std::nearbyintl(value);
    std::fesetround(saved);
    return rounded;
}

std::optional<int16_t> CopyFillRight(int64_t bytesRead, int64_t totalSize) {
    if (totalSize <= 0) return std::nullopt;
    const long double fraction = ExtendedQuotient(bytesRead, totalSize);
    return Coordinate(RoundHalfEven(ExtendedProduct(fraction, CopyFactor())), 23);
}

std::optional<int16_t> ExpansionFillRight(int64_t estimate, int32_t archiveSize) {
    if (archiveSize <= 0) return std::nullopt;
    const long double ratio = ExtendedQuotient(estimate, archiveSize);
    if (ratio > kExpansionLimit) return std::nullopt;
    return Coordinate(RoundHalfEven(ExtendedProduct(ratio, kExpansionWidth)), 116);
}

void TForm1::CShowProgress(int32_t& /*PercentageDone: never changed, so never a stop*/) {
    ExpansionEstimate += ProgressEventStep;
    if (const auto right = ExpansionFillRight(ExpansionEstimate, Config.ArchiveSize))
        Rectangle(BarFillLeft, BarFrame.top, *right, BarFrame.bottom);
    ws.ProcessMessages();
}

void TForm1::DrawFinalFill() {
    Rectangle(BarFinalFill.left, BarFinalFill.top, BarFinalFill.right, BarFinalFill.bottom);
}

}  // namespace keva
