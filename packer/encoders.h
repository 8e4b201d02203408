#pragma once
// The encoders of the build side. Each returns the stored data of an entry
// that the matching decoder expands back to the input.
#include <cstdint>
#include <span>
#include <vector>

using Bytes = std::vector<uint8_t>;

Bytes EncodeRLE(std::span<const uint8_t> data);  // the canonical run-length form
Bytes EncodeLZH(std::span<const uint8_t> data);  // LZSS 4096/3..60, adaptive Huffman
Bytes EncodeLH5(std::span<const uint8_t> data);  // LZSS 8192/3..256, static Huffman blocks
