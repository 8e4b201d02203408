#pragma once
// LH5 on several threads: the input cut into pieces that are coded at once
// and joined into one stream, the same whatever the number of threads.
#include <cstddef>
#include <cstdint>
#include <optional>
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

// A piece's input: the dictionary, then its own bytes.
struct Piece {
    Bytes text;
    size_t dictionary = 0;

    size_t Size() const { return text.size() - dictionary; }  // its own bytes
};

// A piece coded: its bytes, the last one padded, and where its bits end.
struct CodedPiece {
    Bytes bytes;
    BlocksEnd end;
};

CodedPiece Encode(const Piece& piece, int level);

// Reads from source onto the end of text until it holds full bytes, in
// reads of 64 KB (a caller that shows its progress by the reads moves on
// steps this small); true when the source ended first. Only the bytes read
// are touched, so a small file costs its size, not a zeroed piece.
bool ReadUpTo(const ByteSource& source, Bytes& text, size_t full);

// Reads the pieces one after the other, each with the end of the one before
// as its dictionary.
class PieceReader {
public:
    PieceReader(const ByteSource& source, size_t pieceSize)
        : source_(source), pieceSize_(pieceSize) {}

    // The next piece; nullopt at the end of the input.
    std::optional<Piece> Next();

private:
    const ByteSource& source_;
    const size_t pieceSize_;
    Bytes window_;  // the last bytes read, a window's worth at most
    bool ended_ = false;
};

// Joins coded pieces at the bit level into one stream.
class PieceJoiner {
public:
    // Hands on the whole bytes so far.
    void Add(const CodedPiece& coded, const ByteSink& sink);
    // Pads the stream's end and hands on the rest.
    void Finish(const ByteSink& sink);

private:
    BitSink out_;
    bool silent_ = false;  // the last piece ends in fields of no bits
};

}  // namespace lh5

}  // namespace keva
