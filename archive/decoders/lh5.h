#pragma once
#include <cstdint>

#include "archive/coder_io.h"

namespace keva {

// LH5 expansion: LZSS over an 8192-byte window with static canonical Huffman
// codes sent per block. Refuses bad code tables with ELZHBadDecodeTable.
void ExpandLH5(CoderRun& run, int32_t originalSize);

}  // namespace keva
