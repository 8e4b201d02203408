#pragma once
// The encoders of the build side. Each codes its input into the stored data
// of an entry that the matching decoder expands back to the input. The
// stream forms read their input as they need it and hand the coded bytes on
// as they are done, so that their memory stays the same whatever the input's
// size; the forms over whole buffers wrap them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace keva {

using Bytes = std::vector<uint8_t>;

// Fills up to count bytes; returns how many, 0 at the end of the input.
using ByteSource = std::function<size_t(uint8_t* buffer, size_t count)>;
// Takes coded bytes.
using ByteSink = std::function<void(const uint8_t* bytes, size_t count)>;

// LH5 levels: 1 is the fastest, 9 makes the smallest streams.
inline constexpr int MinLH5Level = 1;
inline constexpr int MaxLH5Level = 9;
inline constexpr int DefaultLH5Level = 6;

// RLE: the canonical run-length form. LZH: LZSS 4096/3..60, adaptive Huffman.
// LH5: LZSS 8192/3..256, static Huffman blocks.
void EncodeRLE(const ByteSource& source, const ByteSink& sink);
void EncodeLZH(const ByteSource& source, const ByteSink& sink);
// LH5 on `jobs` threads (1: the caller's alone) gives the same stream
// whatever their number.
void EncodeLH5(const ByteSource& source, const ByteSink& sink, int level = DefaultLH5Level,
               int jobs = 1);

Bytes EncodeRLE(std::span<const uint8_t> data);
Bytes EncodeLZH(std::span<const uint8_t> data);
Bytes EncodeLH5(std::span<const uint8_t> data, int level = DefaultLH5Level);

}  // namespace keva
