#pragma once
// Static Huffman codes for the build side's block encoders.
#include <cstdint>
#include <span>
#include <vector>

namespace keva {

// Code lengths of a prefix code for the counts, none longer than maxLength:
// Huffman's lengths, the overlong ones folded back (the code stays complete),
// handed out shortest first to the most frequent symbols (ties: lower symbol
// first). Symbols with count 0 get length 0. Needs at least two counted
// symbols and 2^maxLength at least their number.
std::vector<uint8_t> LimitedCodeLengths(std::span<const uint32_t> counts, int maxLength);

// Canonical codes for the lengths: shorter codes first, one length's codes
// given to their symbols in increasing order; right-aligned, sent MSB first.
std::vector<uint16_t> CanonicalCodes(std::span<const uint8_t> lengths);

}  // namespace keva
