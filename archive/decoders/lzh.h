#pragma once
#include <cstdint>

#include "archive/coder_io.h"

namespace keva {

// LZHUF expansion: LZSS over a 4096-byte window, literals and lengths coded by
// an adaptive Huffman tree, offsets by a fixed prefix code. Stops once
// originalSize bytes (plus the rest of a last match) are written.
void ExpandLZH(CoderRun& run, int32_t originalSize);

}  // namespace keva
