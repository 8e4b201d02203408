#pragma once
// The LH5 encoder's output side: the coded symbols of a stretch of input,
// and blocks, each with its three canonical Huffman codes
// (lengths limited to 16 bits) sent in front of it, ended where the
// statistics change.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "archive/decoders/lh5_table.h"
#include "packer/bit_sink.h"
#include "packer/encoders.h"

namespace keva::lh5 {

// One coded symbol: a literal byte, or a match (symbol 256..509) with its
// position value (distance back minus 1).
struct Token {
    uint16_t symbol;
    uint16_t position;
};

// A block holds at most this many symbols (its 16-bit count).
inline constexpr size_t MaxBlockSymbols = 65535;
static_assert(MaxBlockSymbols == (size_t{1} << BlockSizeBits) - 1);

inline uint16_t MatchSymbol(int32_t length) {
    return static_cast<uint16_t>(length - ShortestMatch + FirstMatchSymbol);
}

// The position code of a position value: its bit width; a class j above 1
// is followed by the value's lower j - 1 bits.
inline int PositionClass(uint16_t position) { return std::bit_width(position); }
inline int ExtraBits(int positionClass) { return positionClass > 1 ? positionClass - 1 : 0; }

// How often each symbol and position class occurs in some tokens.
struct Counts {
    std::array<uint32_t, SymbolCount> symbols{};
    std::array<uint32_t, PositionCount> positions{};
    uint32_t tokens = 0;
    uint32_t matches = 0;

    void Add(const Token& t) {
        ++tokens;
        ++symbols[t.symbol];
        if (t.symbol < FirstMatchSymbol) return;
        ++matches;
        ++positions[PositionClass(t.position)];
    }
    Counts operator-(const Counts& other) const;
};

Counts CountsOf(std::span<const Token> tokens);

// The bits of a block with these counts, estimated: each symbol at its
// information content, at least a bit where its code has two symbols or
// more; the header and the positions' extra bits left out.
float EstimatedBits(const Counts& counts);

struct Block {
    std::span<const Token> tokens;
    Counts counts;  // of the tokens
};

// Where the statistics change enough to pay for another header: the tokens
// (at most MaxBlockSymbols) cut into blocks.
std::vector<Block> SplitBlocks(std::span<const Token> tokens);

// The exact bits of the blocks SplitBlocks makes of the tokens, headers
// included.
size_t CodedBits(std::span<const Token> tokens);

// Writes the tokens (at most MaxBlockSymbols) as one block or, where the
// statistics change enough to pay for another header, as several. Returns
// whether the last token ends in a field of no bits: a literal under a
// literal/length code of one symbol, or a position of class 0 or 1 under a
// position code of one symbol.
bool PutBlocks(BitSink& out, std::span<const Token> tokens);

// The end of some blocks: their bits, the last byte's padding left out,
// and whether their last token ends in a field of no bits.
struct BlocksEnd {
    size_t bits = 0;
    bool silent = false;
};

// Tokens gathered until a block could hold no more, then written as blocks
// and handed on.
class BlockWriter {
public:
    explicit BlockWriter(const ByteSink& sink) : sink_(sink) { pending_.reserve(MaxBlockSymbols); }

    // The tokens are cut into whole blocks' counts wherever they come from,
    // so that how a parse hands them over does not change the blocks.
    void Add(std::span<const Token> tokens) {
        while (!tokens.empty()) {
            const size_t take = std::min(tokens.size(), MaxBlockSymbols - pending_.size());
            pending_.insert(pending_.end(), tokens.begin(),
                            tokens.begin() + static_cast<ptrdiff_t>(take));
            tokens = tokens.subspan(take);
            if (pending_.size() == MaxBlockSymbols) Put();
        }
    }
    void Add(Token token) { Add(std::span(&token, 1)); }

    BlocksEnd Finish() {
        if (!pending_.empty()) silent_ = PutBlocks(out_, pending_);
        const size_t bits = 8 * handed_ + out_.Bits();
        out_.Finish(sink_);
        return {bits, silent_};
    }

private:
    void Put() {
        silent_ = PutBlocks(out_, pending_);
        handed_ += out_.HeldBytes();
        out_.Flush(sink_);
        pending_.clear();
    }

    const ByteSink& sink_;
    size_t handed_ = 0;    // bytes handed to the sink
    bool silent_ = false;  // of the last block written
    BitSink out_;
    std::vector<Token> pending_;
};

}  // namespace keva::lh5
