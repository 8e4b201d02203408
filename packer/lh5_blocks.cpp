#include "packer/lh5_blocks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "packer/huffman.h"

namespace keva::lh5 {

namespace {

// A code for one block: either a single symbol sent with no bits (the
// count-0 form), or lengths with their canonical codes.
struct Code {
    bool single = false;
    uint16_t only = 0;
    std::vector<uint8_t> lengths;
    std::vector<uint16_t> codes;
    static_assert(MaxCodeLength <= 16, "each code fits its entry");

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

// The three codes of a block, and the pre-code items that send the
// literal/length code's lengths.
struct BlockCodes {
    Code symbols;
    Code positions;
    Code preCode;
    std::vector<PreCodeItem> items;
};

BlockCodes CodesFor(const Counts& counts) {
    BlockCodes codes;
    codes.symbols = MakeCode(counts.symbols);
    codes.positions = MakeCode(counts.positions);
    std::array<uint32_t, PreCodeCount> preCounts{};
    if (!codes.symbols.single) codes.items = PreCodeItems(codes.symbols.lengths);
    for (const PreCodeItem& item : codes.items) ++preCounts[item.symbol];
    codes.preCode = MakeCode(preCounts);
    return codes;
}

void PutHeader(BitSink& out, size_t tokenCount, const BlockCodes& codes) {
    out.Put(static_cast<uint32_t>(tokenCount), BlockSizeBits);
    PutSmallLengths(out, codes.preCode, PreCodeCountBits, PreCodeZeroField);
    if (codes.symbols.single) {
        out.Put(0, SymbolCountBits);
        out.Put(codes.symbols.only, SymbolCountBits);
    } else {
        out.Put(static_cast<uint32_t>(SentLengths(codes.symbols.lengths)), SymbolCountBits);
        for (const PreCodeItem& item : codes.items) {
            codes.preCode.Put(out, item.symbol);
            if (item.symbol == 1) out.Put(item.extra, 4);
            if (item.symbol == 2) out.Put(item.extra, 9);
        }
    }
    PutSmallLengths(out, codes.positions, PositionCountBits, NoZeroField);
}

// The bits of the header a block with these counts gets.
size_t HeaderBits(const Counts& counts) {
    BitSink scratch;
    PutHeader(scratch, counts.tokens, CodesFor(counts));
    return scratch.Bits();
}

size_t BlockBits(const Block& block) {
    const BlockCodes codes = CodesFor(block.counts);
    BitSink header;
    PutHeader(header, block.tokens.size(), codes);
    size_t bits = header.Bits();
    if (!codes.symbols.single)
        for (size_t s = 0; s < SymbolCount; ++s)
            bits += size_t{block.counts.symbols[s]} * codes.symbols.lengths[s];
    for (size_t j = 0; j < PositionCount; ++j) {
        const size_t code = codes.positions.single ? 0 : codes.positions.lengths[j];
        bits += block.counts.positions[j] *
                (code + static_cast<size_t>(ExtraBits(static_cast<int>(j))));
    }
    return bits;
}

// Returns whether the last token ends in a field of no bits.
bool PutBlock(BitSink& out, const Block& block) {
    const BlockCodes codes = CodesFor(block.counts);
    PutHeader(out, block.tokens.size(), codes);
    bool silent = false;
    for (const Token& t : block.tokens) {
        codes.symbols.Put(out, t.symbol);
        silent = codes.symbols.single;
        if (t.symbol < FirstMatchSymbol) continue;
        const int j = PositionClass(t.position);
        codes.positions.Put(out, static_cast<uint16_t>(j));
        if (j > 1) out.Put(t.position - (1u << (j - 1)), ExtraBits(j));
        silent = codes.positions.single && j <= 1;
    }
    return silent;
}

// Block boundaries are looked for at multiples of this many symbols.
constexpr size_t SplitStep = 1024;

double ExactCLogC(uint32_t c) { return c < 2 ? 0.0 : c * std::log2(static_cast<double>(c)); }

// c log2 c, from a table up to a block's count: the estimates below take it
// for every symbol of every candidate boundary. (A parse may estimate more
// tokens than a block holds.)
float CLogC(uint32_t c) {
    static const std::vector<float> table = [] {
        std::vector<float> t(MaxBlockSymbols + 1);
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<float>(ExactCLogC(static_cast<uint32_t>(i)));
        return t;
    }();
    return c < table.size() ? table[c] : static_cast<float>(ExactCLogC(c));
}

}  // namespace

namespace {

// The information content of n items with these counts; a code of two
// symbols or more still spends a bit on each item, which is what makes a
// run of one match symbol worth a block of its own.
float CodeBits(std::span<const uint32_t> counts, uint32_t n) {
    float bits = CLogC(n);
    int used = 0;
    for (uint32_t c : counts) {
        bits -= CLogC(c);
        used += c != 0;
    }
    return used < 2 ? 0.0f : std::max(bits, static_cast<float>(n));
}

}  // namespace

float EstimatedBits(const Counts& c) {
    return CodeBits(c.symbols, c.tokens) + CodeBits(c.positions, c.matches);
}

Counts Counts::operator-(const Counts& other) const {
    Counts rest = *this;
    for (size_t s = 0; s < symbols.size(); ++s) rest.symbols[s] -= other.symbols[s];
    for (size_t p = 0; p < positions.size(); ++p) rest.positions[p] -= other.positions[p];
    rest.tokens -= other.tokens;
    rest.matches -= other.matches;
    return rest;
}

Counts CountsOf(std::span<const Token> tokens) {
    Counts counts;
    for (const Token& t : tokens) counts.Add(t);
    return counts;
}

namespace {

// Splits at the boundary that saves the most by the estimate, if any, and
// looks again in each part. Either part is taken to need a header as large
// as the whole's.
void Split(std::span<const Token> tokens, const Counts& whole, std::vector<Block>& blocks) {
    if (tokens.size() >= 2 * SplitStep) {
        float best = EstimatedBits(whole) - static_cast<float>(HeaderBits(whole));
        size_t bestAt = 0;
        Counts left;
        Counts bestLeft;
        for (size_t at = 0; at + SplitStep < tokens.size();) {
            for (const size_t end = at + SplitStep; at < end; ++at) left.Add(tokens[at]);
            const float bits = EstimatedBits(left) + EstimatedBits(whole - left);
            if (bits < best) {
                best = bits;
                bestAt = at;
                bestLeft = left;
            }
        }
        if (bestAt != 0) {
            Split(tokens.first(bestAt), bestLeft, blocks);
            Split(tokens.subspan(bestAt), whole - bestLeft, blocks);
            return;
        }
    }
    blocks.push_back({tokens, whole});
}

}  // namespace

std::vector<Block> SplitBlocks(std::span<const Token> tokens) {
    std::vector<Block> blocks;
    Split(tokens, CountsOf(tokens), blocks);
    return blocks;
}

size_t CodedBits(std::span<const Token> tokens) {
    size_t bits = 0;
    for (const Block& block : SplitBlocks(tokens)) bits += BlockBits(block);
    return bits;
}

bool PutBlocks(BitSink& out, std::span<const Token> tokens) {
    bool silent = false;
    for (const Block& block : SplitBlocks(tokens)) silent = PutBlock(out, block);
    return silent;
}

}  // namespace keva::lh5
