#pragma once
// LH5 on several threads: the input cut into pieces that are coded at once
// and joined into one stream, the same whatever the number of threads.
#include <cstddef>
#include <cstdint>
#include <span>

#include "packer/encoders.h"
#include "packer/lh5_blocks.h"

namespace keva {

// The input bytes of a piece. Fixed: where the cuts fall depends on nothing
// but the input, so the stream is the same with one thread or many.
inline constexpr size_t LH5PieceSize = size_t{1} << 20;

// EncodeLH5 with another piece size: tests choose small ones to cut small
// inputs.
void EncodeLH5InPieces(const ByteSource& source, const ByteSink& sink, int level, int jobs,
                       size_t pieceSize);

namespace lh5 {

// Raises EPackError for a level outside 1..9.
void CheckLevel(int level);

// Codes piece as blocks of its own, its matches reaching back into
// dictionary (the input just before it, at most a window); returns the
// bits handed to sink, the last byte's zero padding left out, and whether
// its last token ends in a field of no bits.
BlocksEnd EncodePiece(std::span<const uint8_t> dictionary, std::span<const uint8_t> piece,
                      int level, const ByteSink& sink);

}  // namespace lh5

}  // namespace keva
