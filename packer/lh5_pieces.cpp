// LH5 in pieces. The input is cut every LH5PieceSize bytes (1 MiB, the same
// at every level and for any number of threads). Each piece is coded on
// its own, with the 8 KB window of input before it as a dictionary: its
// matches may reach back into those bytes, but its tokens start at its
// first byte and its last block ends with it. The pieces' bit strings are
// then joined in order at the bit level (a piece starts at whatever bit
// the one before ended), which makes one stream whose blocks follow each
// other as an expander reads them; the expander knows nothing of the
// cuts. So the stream depends only on the input and the level, never on the
// number of threads or their timing: one thread codes the same pieces one
// after the other.
//
// What a cut costs: the block that ends at it, and the least-cost parse's
// choices around it: at most 0.02% of the coded size on the bench corpus.
// Who codes the pieces, and what waits meanwhile, is the coding pipeline's
// (packer/coding_pipeline.cpp): the caller's thread reads them in order and
// writes the coded ones in order, entries beside them.
#include "packer/lh5_pieces.h"

#include <algorithm>

#include "archive/decoders/lh5_table.h"
#include "archive/methods.h"
#include "packer/coding_pipeline.h"
#include "packer/sliding_text.h"

namespace keva {

namespace lh5 {

CodedPiece Encode(const Piece& piece, int level) {
    const std::span<const uint8_t> text(piece.text);
    CodedPiece coded;
    coded.end = EncodePiece(text.first(piece.dictionary), text.subspan(piece.dictionary), level,
                            [&](const uint8_t* bytes, size_t count) {
                                coded.bytes.insert(coded.bytes.end(), bytes, bytes + count);
                            });
    return coded;
}

bool ReadUpTo(const ByteSource& source, Bytes& text, size_t full) {
    constexpr size_t ReadStep = 64 * 1024;
    while (text.size() < full) {
        const size_t filled = text.size();
        text.resize(filled + std::min(ReadStep, full - filled));
        const size_t n = source(text.data() + filled, text.size() - filled);
        text.resize(filled + n);
        if (n == 0) return true;
    }
    return false;
}

std::optional<Piece> PieceReader::Next() {
    Piece piece;
    piece.dictionary = window_.size();
    const size_t full = piece.dictionary + pieceSize_;
    piece.text.reserve(full);
    piece.text.assign(window_.begin(), window_.end());
    if (!ended_) ended_ = ReadUpTo(source_, piece.text, full);
    const size_t filled = piece.text.size();
    if (filled == piece.dictionary) return std::nullopt;
    // A short piece (a small file) waits holding its size, not a piece's.
    if (filled < full) piece.text.shrink_to_fit();
    const size_t keep = std::min(filled, static_cast<size_t>(WindowSize));
    window_.assign(piece.text.end() - static_cast<ptrdiff_t>(keep), piece.text.end());
    return piece;
}

void PieceJoiner::Add(const CodedPiece& coded, const ByteSink& sink) {
    out_.Append(coded.bytes, coded.end.bits);
    out_.Flush(sink);
    silent_ = coded.end.silent;
}

void PieceJoiner::Finish(const ByteSink& sink) {
    // A stream whose last token ends in fields of no bits, exactly at a
    // byte's end, is valid, but some expanders (jlha among them) want at
    // least a bit left unread before they take a field of no bits, and stop
    // short of that last token without an error. A zero byte more costs
    // one byte in some 1 in 8 of such streams, and changes no other.
    if (silent_ && out_.Bits() % 8 == 0) out_.Put(0, 8);
    out_.Finish(sink);
}

}  // namespace lh5

void EncodeLH5InPieces(const ByteSource& source, const ByteSink& sink, int level, int jobs,
                       size_t pieceSize) {
    TCodingPipeline pipeline(jobs, pieceSize);
    pipeline.Add(mcLH5, level, source, {.begin = nullptr, .sink = sink, .end = nullptr});
    pipeline.Flush();
}

void EncodeLH5(const ByteSource& source, const ByteSink& sink, int level, int jobs) {
    EncodeLH5InPieces(source, sink, level, jobs, LH5PieceSize);
}

Bytes EncodeLH5(std::span<const uint8_t> data, int level) {
    return EncodeWhole(data, [level](const ByteSource& source, const ByteSink& sink) {
        EncodeLH5(source, sink, level);
    });
}

}  // namespace keva
