// The LH5 encoder: LZSS over the 8192-byte window, matches found through
// hash chains with one step of lazy evaluation, then blocks of up to
// BlockSymbols symbols, each with its three canonical Huffman codes (lengths
// limited to 16 bits) sent in front of it.
#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <numeric>
#include <vector>

#include "archive/decoders/lh5_table.h"
#include "packer/encoders.h"
#include "packer/huffman.h"
#include "packer/sliding_text.h"

namespace keva {

namespace {

using namespace lh5;

// Symbols per block: small enough for the codes to follow the data, large
// enough that the block headers cost little.
constexpr size_t BlockSymbols = 16384;

// Match search: how many chain links to follow, the length that ends the
// search at once, and the length from which the lazy look one byte further
// is skipped.
constexpr int32_t MaxChain = 256;
constexpr int32_t NiceLength = LongestMatch;
constexpr int32_t LazyLimit = 128;

constexpr int HashBits = 15;
constexpr uint32_t HashSize = 1u << HashBits;
// Chain links are kept for two windows so a link is never overwritten while
// its position can still be reached.
constexpr uint32_t ChainSize = 2 * WindowSize;

// One coded symbol: a literal byte, or a match (symbol 256..509) with its
// position value (distance back minus 1).
struct Token {
    uint16_t symbol;
    uint16_t position;
};

// MSB-first bit output.
class BitSink {
public:
    void Put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            current_ = static_cast<uint8_t>((current_ << 1) | ((value >> i) & 1u));
            if (++filled_ == 8) {
                bytes_.push_back(current_);
                current_ = 0;
                filled_ = 0;
            }
        }
    }
    // Hands the whole bytes on; the bits of a started byte stay.
    void Flush(const ByteSink& sink) {
        if (!bytes_.empty()) sink(bytes_.data(), bytes_.size());
        bytes_.clear();
    }
    void Finish(const ByteSink& sink) {
        if (filled_ > 0) bytes_.push_back(static_cast<uint8_t>(current_ << (8 - filled_)));
        filled_ = 0;
        Flush(sink);
    }

private:
    Bytes bytes_;
    uint8_t current_ = 0;
    int filled_ = 0;
};

class MatchFinder {
public:
    explicit MatchFinder(const SlidingText& text) : text_(text), chain_(ChainSize, -1) {
        head_.fill(-1);
    }

    struct Match {
        int32_t length = 0;
        int32_t distance = 0;
    };

    // The longest match for the bytes at pos among the earlier positions
    // inserted, at most 8192 bytes back.
    Match Find(int32_t pos) const {
        Match best;
        const int32_t available = text_.End() - pos;
        if (available < ShortestMatch) return best;
        const int32_t limit = std::min(available, LongestMatch);
        const uint8_t* here = text_.At(pos);
        int32_t candidate = head_[Hash(pos)];
        for (int32_t links = 0; links < MaxChain && candidate >= 0; ++links) {
            const int32_t distance = pos - candidate;
            if (distance > WindowSize || distance <= 0) break;
            const uint8_t* there = text_.At(candidate);
            if (there[best.length] == here[best.length] && there[0] == here[0]) {
                int32_t length = 0;
                while (length < limit && there[length] == here[length]) ++length;
                if (length > best.length) {
                    best = {length, distance};
                    if (length >= std::min(limit, NiceLength)) break;
                }
            }
            candidate = chain_[candidate & (ChainSize - 1)];
        }
        if (best.length < ShortestMatch) best = {};
        return best;
    }

    void Insert(int32_t pos) {
        if (pos + ShortestMatch > text_.End()) return;
        const uint32_t h = Hash(pos);
        chain_[pos & (ChainSize - 1)] = head_[h];
        head_[h] = pos;
    }

private:
    uint32_t Hash(int32_t pos) const {
        const uint8_t* p = text_.At(pos);
        const uint32_t key = p[0] | (p[1] << 8) | (p[2] << 16);
        return (key * 2654435761u) >> (32 - HashBits);
    }

    const SlidingText& text_;
    std::array<int32_t, HashSize> head_;
    std::vector<int32_t> chain_;
};

uint16_t MatchSymbol(int32_t length) {
    return static_cast<uint16_t>(length - ShortestMatch + FirstMatchSymbol);
}

// A code for one block: either a single symbol sent with no bits (the
// count-0 form), or lengths with their canonical codes.
struct Code {
    bool single = false;
    uint16_t only = 0;
    std::vector<uint8_t> lengths;
    std::vector<uint16_t> codes;

    void Put(BitSink& out, uint16_t symbol) const {
        if (!single) out.Put(codes[symbol], lengths[symbol]);
    }
};

Code MakeCode(std::span<const uint32_t> counts) {
    Code code;
    const auto used =
        std::count_if(counts.begin(), counts.end(), [](uint32_t c) { return c != 0; });
    if (used < 2) {
        code.single = true;
        const auto first =
            std::find_if(counts.begin(), counts.end(), [](uint32_t c) { return c != 0; });
        code.only = first == counts.end() ? 0 : static_cast<uint16_t>(first - counts.begin());
        return code;
    }
    code.lengths = LimitedCodeLengths(counts, MaxCodeLength);
    code.codes = CanonicalCodes(code.lengths);
    return code;
}

// Number of lengths to send: up to the last one in use.
size_t SentLengths(std::span<const uint8_t> lengths) {
    size_t n = lengths.size();
    while (n > 0 && lengths[n - 1] == 0) --n;
    return n;
}

// 0..6 in 3 bits; 7 and up as 111, a 1 bit per further unit and a closing 0.
void PutSmallLength(BitSink& out, uint8_t length) {
    if (length < 7)
        out.Put(length, 3);
    else
        out.Put((1u << (length - 3)) - 2, length - 3);
}

constexpr size_t NoZeroField = 0;  // the position lengths have no zero run

// The pre-code or position lengths: a count, then the lengths; for the
// pre-code the 2-bit zero run after the third.
void PutSmallLengths(BitSink& out, const Code& code, int countBits, size_t specialIndex) {
    if (code.single) {
        out.Put(0, countBits);
        out.Put(code.only, countBits);
        return;
    }
    const size_t n = SentLengths(code.lengths);
    out.Put(static_cast<uint32_t>(n), countBits);
    for (size_t i = 0; i < n;) {
        PutSmallLength(out, code.lengths[i++]);
        if (i == specialIndex) {
            uint32_t zeros = 0;
            while (zeros < 3 && i < n && code.lengths[i] == 0) {
                ++zeros;
                ++i;
            }
            out.Put(zeros, 2);
        }
    }
}

// A literal/length length as a pre-code symbol: 0 one zero, 1 (+4 bits) 3..18
// zeros, 2 (+9 bits) 20..531 zeros, 3..18 a length of 1..16.
struct PreCodeItem {
    uint8_t symbol;
    uint16_t extra;
};

std::vector<PreCodeItem> PreCodeItems(std::span<const uint8_t> lengths) {
    std::vector<PreCodeItem> items;
    const size_t n = SentLengths(lengths);
    for (size_t i = 0; i < n;) {
        if (lengths[i] != 0) {
            items.push_back({static_cast<uint8_t>(lengths[i++] + 2), 0});
            continue;
        }
        size_t run = 0;
        while (i + run < n && lengths[i + run] == 0) ++run;
        i += run;
        while (run > 0) {
            if (run <= 2) {
                items.push_back({0, 0});
                --run;
            } else if (run <= 18) {
                items.push_back({1, static_cast<uint16_t>(run - 3)});
                run = 0;
            } else if (run == 19) {
                items.push_back({0, 0});
                items.push_back({1, 15});
                run = 0;
            } else {
                const size_t take = std::min<size_t>(run, 531);
                items.push_back({2, static_cast<uint16_t>(take - 20)});
                run -= take;
            }
        }
    }
    return items;
}

int PositionClass(uint16_t value) { return value == 0 ? 0 : std::bit_width(value); }

void PutBlock(BitSink& out, std::span<const Token> tokens) {
    std::array<uint32_t, SymbolCount> symbolCounts{};
    std::array<uint32_t, PositionCount> positionCounts{};
    for (const Token& t : tokens) {
        ++symbolCounts[t.symbol];
        if (t.symbol >= FirstMatchSymbol) ++positionCounts[PositionClass(t.position)];
    }
    const Code symbols = MakeCode(symbolCounts);
    const Code positions = MakeCode(positionCounts);

    std::vector<PreCodeItem> items;
    std::array<uint32_t, PreCodeCount> preCounts{};
    if (!symbols.single) items = PreCodeItems(symbols.lengths);
    for (const PreCodeItem& item : items) ++preCounts[item.symbol];
    const Code preCode = MakeCode(preCounts);

    out.Put(static_cast<uint32_t>(tokens.size()), BlockSizeBits);
    PutSmallLengths(out, preCode, PreCodeCountBits, PreCodeZeroField);
    if (symbols.single) {
        out.Put(0, SymbolCountBits);
        out.Put(symbols.only, SymbolCountBits);
    } else {
        out.Put(static_cast<uint32_t>(SentLengths(symbols.lengths)), SymbolCountBits);
        for (const PreCodeItem& item : items) {
            preCode.Put(out, item.symbol);
            if (item.symbol == 1) out.Put(item.extra, 4);
            if (item.symbol == 2) out.Put(item.extra, 9);
        }
    }
    PutSmallLengths(out, positions, PositionCountBits, NoZeroField);

    for (const Token& t : tokens) {
        symbols.Put(out, t.symbol);
        if (t.symbol < FirstMatchSymbol) continue;
        const int j = PositionClass(t.position);
        positions.Put(out, static_cast<uint16_t>(j));
        if (j > 1) out.Put(t.position - (1u << (j - 1)), j - 1);
    }
}

}  // namespace

// Greedy parse with one step of lazy evaluation (a match is put off by a
// literal when the next position starts a longer one); each block goes out
// once it holds BlockSymbols symbols.
void EncodeLH5(const ByteSource& source, const ByteSink& sink) {
    // The lazy look reads a whole match one byte further on.
    constexpr int32_t Ahead = LongestMatch + 2;
    SlidingText text(source, WindowSize + 1);
    auto finder = std::make_unique<MatchFinder>(text);
    BitSink out;
    std::vector<Token> tokens;
    tokens.reserve(BlockSymbols);
    const auto emit = [&](Token token) {
        tokens.push_back(token);
        if (tokens.size() < BlockSymbols) return;
        PutBlock(out, tokens);
        out.Flush(sink);
        tokens.clear();
    };
    int32_t pos = 0;
    text.Reach(pos, Ahead);
    MatchFinder::Match current = finder->Find(0);
    while (pos < text.End()) {
        finder->Insert(pos);
        if (current.length == 0) {
            emit({text[pos], 0});
            ++pos;
            text.Reach(pos, Ahead);
            current = finder->Find(pos);
            continue;
        }
        if (current.length < LazyLimit) {
            const MatchFinder::Match next = finder->Find(pos + 1);
            if (next.length > current.length) {
                emit({text[pos], 0});
                ++pos;
                text.Reach(pos, Ahead);
                current = next;
                continue;
            }
        }
        emit({MatchSymbol(current.length), static_cast<uint16_t>(current.distance - 1)});
        for (int32_t k = 1; k < current.length; ++k) finder->Insert(pos + k);
        pos += current.length;
        text.Reach(pos, Ahead);
        current = finder->Find(pos);
    }
    if (!tokens.empty()) PutBlock(out, tokens);
    out.Finish(sink);
}

Bytes EncodeLH5(std::span<const uint8_t> data) { return EncodeWhole(data, EncodeLH5); }

}  // namespace keva
