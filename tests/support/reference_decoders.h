#pragma once
// Plain reference expanders for the LZH and LH5 methods, written step by step
// from the method descriptions with no speed-ups: a 16-bit bit buffer with
// one spare byte, a ring buffer, byte-at-a-time input and output. The
// product's expanders must match them in every observable effect (output,
// errors, input read, progress events); the differential fuzz targets and
// the tests compare the two.
#include <cstdint>

#include "archive/coder_io.h"

namespace keva {

namespace reference {

void ExpandLZH(CoderRun& run, int32_t originalSize);
void ExpandLH5(CoderRun& run, int32_t originalSize);

}  // namespace reference

}  // namespace keva
