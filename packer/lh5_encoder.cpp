// The LH5 encoder: LZSS over the 8192-byte window. The lower levels find
// matches through hash chains and parse greedily, looking one byte further
// before they take a match; the higher ones find every position's matches
// in binary trees and choose, over a stretch of input, the literals and
// matches that cost the fewest bits under the codes those choices
// themselves give, renewed a few times. Blocks are written by
// lh5_blocks.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "packer/encoders.h"
#include "packer/errors.h"
#include "packer/lh5_blocks.h"
#include "packer/lh5_pieces.h"
#include "packer/sliding_text.h"

namespace keva {

namespace {

using namespace lh5;

// What a level spends: chain links (tree nodes at the least-cost levels)
// followed per search, the length that ends a search at once (and that the
// least-cost parse takes as it is, without searching the positions it
// covers), and how the input is parsed.
struct Effort {
    int32_t maxChain;
    int32_t niceLength;
    bool lazy;       // greedy parse: look one byte further before taking a match
    int costPasses;  // 0: greedy parse; n: least-cost parse, the costs renewed n - 1 times
};

constexpr std::array<Effort, MaxLH5Level> kEfforts = {{
    {4, 16, false, 0},
    {16, 32, false, 0},
    {32, 64, true, 0},
    {64, 128, true, 0},
    {128, 256, true, 0},
    {256, 256, true, 0},
    {64, 128, true, 1},
    {128, 256, true, 2},
    {256, 256, true, 3},
}};

// The lazy look is skipped once the match in hand is this long.
constexpr int32_t LazyLimit = 128;

// What a match is worth to the lazy look: six per byte it covers, less the
// width of its position (about the extra bits it costs). The match one byte
// further on is taken instead when it is worth more by LiteralWorth, for the
// literal that goes first.
constexpr int32_t ByteWorth = 6;
constexpr int32_t LiteralWorth = 3;

// The chains' heads, per hash of four bytes.
constexpr int HashBits = 15;
constexpr uint32_t HashSize = 1u << HashBits;
// The last position per hash of three bytes: enough slots that few of the
// window's three-byte strings share one.
constexpr int Hash3Bits = 16;
constexpr uint32_t Hash3Size = 1u << Hash3Bits;
// Chain links are kept for two windows so a link is never overwritten while
// its position can still be reached.
constexpr uint32_t ChainSize = 2 * WindowSize;

// How many bytes a and b have in common, at most limit: eight at a time.
int32_t CommonLength(const uint8_t* a, const uint8_t* b, int32_t limit) {
    int32_t n = 0;
    for (; n + 8 <= limit; n += 8) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x == y) continue;
        const uint64_t differ = x ^ y;
        if constexpr (std::endian::native == std::endian::little)
            return n + std::countr_zero(differ) / 8;
        else
            return n + std::countl_zero(differ) / 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

struct Match {
    int32_t length = 0;
    int32_t distance = 0;
};

uint32_t Hash3Of(const uint8_t* p) {
    const uint32_t key = p[0] | (p[1] << 8) | (p[2] << 16);
    return (key * 2654435761u) >> (32 - Hash3Bits);
}

uint32_t Hash4Of(const uint8_t* p) {
    uint32_t key;
    std::memcpy(&key, p, 4);
    return (key * 2654435761u) >> (32 - HashBits);
}

// Matches of four bytes and more are found along a chain of the earlier
// positions with the same hash of four bytes; a match of three needs only
// the nearest position with the same three bytes (a farther one costs more
// bits), which a table of the last position per hash of three gives.
// Binary data has many repeats of three bytes that go no further; they
// stay off the chains.
class MatchFinder {
public:
    MatchFinder(const SlidingText& text, const Effort& effort)
        : text_(text), effort_(effort), chain_(ChainSize, -1) {
        head3_.fill(-1);
        head4_.fill(-1);
    }

    // The longest match for the bytes at pos among the earlier positions
    // inserted, at most 8192 bytes back and at most `limit` long.
    Match Find(int32_t pos, int32_t limit = LongestMatch) const {
        Match best;
        Walk(pos, limit, [&](Match m) { best = m; });
        return best;
    }

    void Insert(int32_t pos) {
        if (pos + 3 > text_.End()) return;
        head3_[Hash3(pos)] = pos;
        if (pos + 4 > text_.End()) return;
        const uint32_t h = Hash4(pos);
        chain_[pos & (ChainSize - 1)] = head4_[h];
        head4_[h] = pos;
    }

private:
    // Calls longer(match) for each match at least ShortestMatch long that is
    // longer than all nearer ones.
    template <class OnLonger>
    void Walk(int32_t pos, int32_t limit, OnLonger longer) const {
        limit = std::min({limit, LongestMatch, text_.End() - pos});
        if (limit < ShortestMatch) return;
        const int32_t enough = std::min(limit, effort_.niceLength);
        const uint8_t* here = text_.At(pos);
        int32_t bestLength = ShortestMatch - 1;
        const int32_t nearest = head3_[Hash3(pos)];
        if (nearest >= 0 && pos - nearest <= WindowSize) {
            const int32_t length = CommonLength(text_.At(nearest), here, limit);
            if (length >= ShortestMatch) {
                bestLength = length;
                longer(Match{length, pos - nearest});
                if (length >= enough) return;
            }
        }
        if (limit < 4) return;
        int32_t candidate = head4_[Hash4(pos)];
        for (int32_t links = 0; links < effort_.maxChain && candidate >= 0; ++links) {
            const int32_t distance = pos - candidate;
            if (distance > WindowSize) break;
            const uint8_t* there = text_.At(candidate);
            if (there[bestLength] == here[bestLength]) {
                const int32_t length = CommonLength(there, here, limit);
                if (length > bestLength) {
                    bestLength = length;
                    longer(Match{length, distance});
                    if (length >= enough) break;
                }
            }
            candidate = chain_[candidate & (ChainSize - 1)];
        }
    }

    uint32_t Hash3(int32_t pos) const { return Hash3Of(text_.At(pos)); }
    uint32_t Hash4(int32_t pos) const { return Hash4Of(text_.At(pos)); }

    const SlidingText& text_;
    const Effort& effort_;
    std::array<int32_t, Hash3Size> head3_;  // the last position per hash of three bytes
    std::array<int32_t, HashSize> head4_;   // the chains' heads
    std::vector<int32_t> chain_;            // the next older position, by ring place
};

// The least-cost levels' match finder. The earlier positions with the same
// hash of four bytes form a binary tree, ordered by the bytes that follow
// them and each node newer than the ones below it. Inserting a position as
// the new root walks down the tree and meets, for each length, the nearest
// position with that many bytes in common: the matches a least-cost parse
// wants, found in a walk about as long as the tree is deep, where a chain of
// a repetitive input holds every earlier occurrence. The walk stops after
// maxChain nodes; a node with niceLength bytes in common is replaced by the
// new one. Matches of three bytes come from the nearest position with the
// same three, as in MatchFinder.
class TreeFinder {
public:
    TreeFinder(const SlidingText& text, const Effort& effort)
        : text_(text), effort_(effort), children_(2 * ChainSize, -1) {
        head3_.fill(-1);
        roots_.fill(-1);
    }

    // Inserts pos and appends its matches that are longer than every nearer
    // one, so by increasing length and distance; returns the longest length
    // or 0. A match of niceLength is followed as far as it goes.
    int32_t FindAll(int32_t pos, std::vector<Match>& out) {
        int32_t longest = 0;
        Walk(pos, [&](Match m) {
            out.push_back(m);
            longest = m.length;
        });
        if (longest >= effort_.niceLength) {
            Match& m = out.back();
            const int32_t limit = std::min(LongestMatch, text_.End() - pos);
            m.length += CommonLength(text_.At(pos - m.distance) + m.length,
                                     text_.At(pos) + m.length, limit - m.length);
            longest = m.length;
        }
        return longest;
    }

    // Inserts pos without looking for its matches.
    void Insert(int32_t pos) {
        Walk(pos, [](Match) {});
    }

private:
    template <class OnLonger>
    void Walk(int32_t pos, OnLonger longer) {
        const int32_t left = text_.End() - pos;
        if (left < ShortestMatch) return;
        const uint8_t* here = text_.At(pos);
        int32_t best = ShortestMatch - 1;
        const uint32_t h3 = Hash3(here);
        const int32_t nearest = head3_[h3];
        head3_[h3] = pos;
        if (nearest >= 0 && pos - nearest <= WindowSize) {
            const int32_t length = CommonLength(text_.At(nearest), here,
                                                std::min({left, LongestMatch, effort_.niceLength}));
            if (length >= ShortestMatch) {
                best = length;
                longer(Match{length, pos - nearest});
            }
        }
        const int32_t limit = std::min(left, effort_.niceLength);
        if (limit < 4) return;
        const uint32_t h = Hash4(here);
        int32_t node = roots_[h];
        roots_[h] = pos;
        // Where the next node that sorts before (smaller) or after (larger)
        // the new one hangs, and how many bytes the nodes on that side are
        // known to share with it.
        int32_t* smaller = &children_[2 * Slot(pos)];
        int32_t* larger = smaller + 1;
        int32_t smallerLength = 0;
        int32_t largerLength = 0;
        for (int32_t links = effort_.maxChain;; --links) {
            if (node < 0 || pos - node > WindowSize || links == 0) {
                *smaller = -1;
                *larger = -1;
                return;
            }
            int32_t* below = &children_[2 * Slot(node)];
            const uint8_t* there = text_.At(node);
            int32_t length = std::min(smallerLength, largerLength);
            length += CommonLength(there + length, here + length, limit - length);
            if (length > best) {
                best = length;
                longer(Match{length, pos - node});
            }
            if (length == limit) {
                // The new node takes this one's place and its subtrees.
                *smaller = below[0];
                *larger = below[1];
                return;
            }
            if (there[length] < here[length]) {
                *smaller = node;
                smaller = &below[1];
                node = *smaller;
                smallerLength = length;
            } else {
                *larger = node;
                larger = &below[0];
                node = *larger;
                largerLength = length;
            }
        }
    }

    static uint32_t Slot(int32_t pos) { return static_cast<uint32_t>(pos) & (ChainSize - 1); }

    static uint32_t Hash3(const uint8_t* p) {
        const uint32_t key = p[0] | (p[1] << 8) | (p[2] << 16);
        return (key * 2654435761u) >> (32 - Hash3Bits);
    }

    static uint32_t Hash4(const uint8_t* p) {
        uint32_t key;
        std::memcpy(&key, p, 4);
        return (key * 2654435761u) >> (32 - HashBits);
    }

    const SlidingText& text_;
    const Effort& effort_;
    std::array<int32_t, Hash3Size> head3_;  // the last position per hash of three bytes
    std::array<int32_t, HashSize> roots_;   // the trees' roots, per hash of four bytes
    std::vector<int32_t> children_;         // per ring place: the subtrees before and after
};

int32_t Worth(Match m) {
    return m.length * ByteWorth - PositionClass(static_cast<uint16_t>(m.distance - 1));
}

Token MatchToken(Match m) { return {MatchSymbol(m.length), static_cast<uint16_t>(m.distance - 1)}; }

// Greedy parse, with one step of lazy evaluation where the level asks for
// it (a match is put off by a literal when the next position starts one
// worth more).
BlocksEnd GreedyParse(const Effort& effort, const ByteSource& source, Bytes dictionary,
                      const ByteSink& sink) {
    // The lazy look reads a whole match one byte further on.
    constexpr int32_t Ahead = LongestMatch + 2;
    auto pos = static_cast<int32_t>(dictionary.size());
    SlidingText text(source, WindowSize + 1, std::move(dictionary));
    auto finder = std::make_unique<MatchFinder>(text, effort);
    BlockWriter blocks(sink);
    text.Reach(pos, Ahead);
    for (int32_t before = 0; before < pos; ++before) finder->Insert(before);
    Match current = finder->Find(pos);
    while (pos < text.End()) {
        finder->Insert(pos);
        if (current.length == 0) {
            blocks.Add({text[pos], 0});
            ++pos;
            text.Reach(pos, Ahead);
            current = finder->Find(pos);
            continue;
        }
        if (effort.lazy && current.length < LazyLimit) {
            const Match next = finder->Find(pos + 1);
            if (next.length != 0 && Worth(next) > Worth(current) + LiteralWorth) {
                blocks.Add({text[pos], 0});
                ++pos;
                text.Reach(pos, Ahead);
                current = next;
                continue;
            }
        }
        blocks.Add(MatchToken(current));
        for (int32_t k = 1; k < current.length; ++k) finder->Insert(pos + k);
        pos += current.length;
        text.Reach(pos, Ahead);
        current = finder->Find(pos);
    }
    return blocks.Finish();
}

// Bits of each literal/length symbol and position class (its extra bits
// included), in sixteenths.
struct Costs {
    std::array<uint32_t, SymbolCount> symbol;
    std::array<uint32_t, PositionCount> position;
};

constexpr uint32_t CostScale = 16;

// Each symbol at its information content in the counted tokens; a symbol
// not seen at that of half an occurrence, so that it stays a choice.
Costs CostsOf(const Counts& counts) {
    const auto bits = [](uint32_t n, uint32_t total) {
        const double share = std::max(0.5, static_cast<double>(n)) / std::max(1u, total);
        return static_cast<uint32_t>(std::lround(-std::log2(share) * CostScale));
    };
    Costs costs;
    for (size_t s = 0; s < SymbolCount; ++s)
        costs.symbol[s] = bits(counts.symbols[s], counts.tokens);
    for (size_t j = 0; j < PositionCount; ++j)
        costs.position[j] = bits(counts.positions[j], counts.matches) +
                            static_cast<uint32_t>(ExtraBits(static_cast<int>(j))) * CostScale;
    return costs;
}

// Least-cost parse in rounds. The matches of every position are found once,
// ahead of the parse. Each round starts from the lazy choice over Span bytes
// and chooses the cheapest way through under the costs of the last choice, a
// few times, first over the whole span and then over each block the
// splitter makes of it, under that block's own costs. It keeps the tokens
// that start in the first Stretch bytes, so no match is cut short by the
// round's end (the next round starts where the last kept token ends), and
// of those tokens and the lazy ones over the same bytes it keeps the fewer
// bits.
class CostParser {
public:
    // Kept input bytes per round at most; their tokens fit one block's count.
    static constexpr int32_t Stretch = 65535;
    // The bytes chosen over per round: a match starting in the first Stretch
    // bytes ends within them.
    static constexpr int32_t Span = Stretch + LongestMatch;

    CostParser(const Effort& effort, const ByteSource& source, Bytes dictionary)
        : effort_(effort),
          text_(source, WindowSize + Span + 1, std::move(dictionary)),
          finder_(text_, effort),
          start_(text_.End()),
          found_(start_) {}

    BlocksEnd Run(const ByteSink& sink) {
        BlockWriter blocks(sink);
        text_.Reach(start_, LongestMatch + 1);
        for (int32_t before = 0; before < start_; ++before) finder_.Insert(before);
        for (;;) {
            text_.Reach(start_, Span + LongestMatch + 1);
            const int32_t length = std::min(Span, text_.End() - start_);
            if (length <= 0) break;
            FindMatches(length);
            const std::vector<Token> lazy = ChooseLazily(length);
            std::vector<Token> chosen = Refined(length, lazy);
            const bool last = text_.End() - start_ <= Span;
            const int32_t kept = last ? length : Keep(chosen, Stretch);
            const std::vector<Token> fallback = Cut(lazy, kept);
            if (CodedBits(fallback) <= CodedBits(chosen)) chosen = fallback;
            // The writer cuts blocks at whole counts across rounds: a round of
            // long matches holds few tokens.
            blocks.Add(chosen);
            Drop(kept);
        }
        return blocks.Finish();
    }

private:
    // Finds the matches of the positions up to start_ + length not searched
    // yet. A match of the level's nice length is taken as it is: the
    // positions it covers get only its rest, which bounds the work on long
    // repeats.
    void FindMatches(int32_t length) {
        if (first_.empty()) first_.push_back(0);
        for (int32_t pos = found_; pos < start_ + length; ++pos) {
            text_.Reach(pos, LongestMatch + 1);
            rest_.push_back(pos < skipTo_);
            if (pos >= skipTo_) {
                const int32_t longest = finder_.FindAll(pos, matches_);
                if (longest >= effort_.niceLength) {
                    skipTo_ = pos + longest;
                    skipDistance_ = matches_.back().distance;
                }
            } else {
                finder_.Insert(pos);
                if (skipTo_ - pos >= ShortestMatch)
                    matches_.push_back(Match{skipTo_ - pos, skipDistance_});
            }
            first_.push_back(static_cast<uint32_t>(matches_.size()));
        }
        found_ = std::max(found_, start_ + length);
    }

    // Forgets the matches of the `used` positions the round kept; the next
    // round starts after them.
    void Drop(int32_t used) {
        const uint32_t gone = first_[static_cast<size_t>(used)];
        matches_.erase(matches_.begin(), matches_.begin() + gone);
        first_.erase(first_.begin(), first_.begin() + used);
        rest_.erase(rest_.begin(), rest_.begin() + used);
        for (uint32_t& f : first_) f -= gone;
        start_ += used;
    }

    static int32_t InputLength(const Token& t) {
        return t.symbol < FirstMatchSymbol ? 1 : t.symbol - FirstMatchSymbol + ShortestMatch;
    }
    static int32_t InputLength(std::span<const Token> tokens) {
        int32_t n = 0;
        for (const Token& t : tokens) n += InputLength(t);
        return n;
    }

    // Keeps the tokens that start in the first `bytes` bytes; returns the
    // bytes they cover.
    static int32_t Keep(std::vector<Token>& tokens, int32_t bytes) {
        int32_t covered = 0;
        size_t count = 0;
        while (count < tokens.size() && covered < bytes) covered += InputLength(tokens[count++]);
        tokens.resize(count);
        return covered;
    }

    // The tokens over the first `bytes` bytes, the one that reaches past
    // them shortened (to literals if too short for a match).
    std::vector<Token> Cut(std::span<const Token> tokens, int32_t bytes) const {
        std::vector<Token> cut;
        int32_t covered = 0;
        for (const Token& t : tokens) {
            if (covered + InputLength(t) <= bytes) {
                cut.push_back(t);
                covered += InputLength(t);
                continue;
            }
            const int32_t rest = bytes - covered;
            if (rest >= ShortestMatch) {
                cut.push_back({MatchSymbol(rest), t.position});
            } else {
                for (int32_t k = 0; k < rest; ++k) cut.push_back(Literal(covered + k));
            }
            break;
        }
        return cut;
    }

    // The bits of a parse, estimated: its symbols and extra bits.
    static float ParseBits(const Counts& counts) {
        float extra = 0;
        for (size_t j = 0; j < PositionCount; ++j)
            extra += static_cast<float>(counts.positions[j] * ExtraBits(static_cast<int>(j)));
        return EstimatedBits(counts) + extra;
    }

    Token Literal(int32_t i) const { return {text_[start_ + i], 0}; }

    // The longest match at position i, cut at `length`.
    Match Longest(int32_t i, int32_t length) const {
        if (i >= length || first_[i] == first_[i + 1]) return {};
        Match m = matches_[first_[i + 1] - 1];
        m.length = std::min(m.length, length - i);
        return m.length >= ShortestMatch ? m : Match{};
    }

    // The lower levels' parse over the found matches, where the costs start
    // from: the longest match, put off by a literal when the next position
    // starts one worth more.
    std::vector<Token> ChooseLazily(int32_t length) const {
        std::vector<Token> tokens;
        for (int32_t i = 0; i < length;) {
            const Match m = Longest(i, length);
            if (m.length == 0) {
                tokens.push_back(Literal(i++));
                continue;
            }
            if (m.length < LazyLimit) {
                const Match next = Longest(i + 1, length);
                if (next.length != 0 && Worth(next) > Worth(m) + LiteralWorth) {
                    tokens.push_back(Literal(i++));
                    continue;
                }
            }
            tokens.push_back(MatchToken(m));
            i += m.length;
        }
        return tokens;
    }

    // Refined over the whole span, then block by block.
    std::vector<Token> Refined(int32_t length, const std::vector<Token>& start) {
        const std::vector<Token> whole = Refine(0, length, start);
        const std::vector<Block> blocks = SplitBlocks(whole);
        std::vector<Token> chosen;
        int32_t from = 0;
        for (const Block& block : blocks) {
            const int32_t to = from + InputLength(block.tokens);
            const std::vector<Token> refined =
                Refine(from, to, std::vector<Token>(block.tokens.begin(), block.tokens.end()));
            chosen.insert(chosen.end(), refined.begin(), refined.end());
            from = to;
        }
        return chosen;
    }

    // The best of `tokens` for the input from..to and of the choices made
    // under the costs of the one before.
    std::vector<Token> Refine(int32_t from, int32_t to, std::vector<Token> tokens) {
        Counts counts = CountsOf(tokens);
        float bestBits = ParseBits(counts);
        std::vector<Token> best = tokens;
        for (int pass = 0; pass < effort_.costPasses; ++pass) {
            tokens = Choose(from, to, CostsOf(counts));
            counts = CountsOf(tokens);
            const float bits = ParseBits(counts);
            if (bits < bestBits) {
                bestBits = bits;
                best = tokens;
            }
        }
        return best;
    }

    // Forward over the input from..to: the cheapest cost to reach each
    // position and the step that reaches it; then the steps back from the
    // end. A match longer than the nice length is tried at its full length
    // only beyond it, and the rest of one at its full length only, which
    // bounds the lengths tried per position. Of matches that cost the same,
    // the later one is kept, so that a run's odd length comes last, as in
    // the greedy parse.
    std::vector<Token> Choose(int32_t from, int32_t to, const Costs& costs) {
        const auto n = static_cast<size_t>(to - from);
        cost_.assign(n + 1, UINT32_MAX);
        step_.assign(n + 1, Match{});
        cost_[0] = 0;
        const uint32_t* lengthCost = &costs.symbol[MatchSymbol(0)];
        for (size_t i = 0; i < n; ++i) {
            const auto at = from + static_cast<int32_t>(i);
            const uint32_t here = cost_[i];
            const uint32_t literal = here + costs.symbol[text_[start_ + at]];
            if (literal < cost_[i + 1]) {
                cost_[i + 1] = literal;
                step_[i + 1] = Match{1, 0};
            }
            uint32_t* reached = &cost_[i];
            Match* steps = &step_[i];
            const auto room = static_cast<int32_t>(n - i);
            const int32_t nice = rest_[at] ? ShortestMatch - 1 : effort_.niceLength;
            int32_t shorter = ShortestMatch - 1;
            for (uint32_t k = first_[at]; k < first_[at + 1] && shorter < room; ++k) {
                const Match m = matches_[k];
                const uint32_t position =
                    here + costs.position[PositionClass(static_cast<uint16_t>(m.distance - 1))];
                const int32_t longest = std::min(m.length, room);
                const int32_t tried = std::min(longest, nice);
                for (int32_t len = shorter + 1; len <= tried; ++len) {
                    const uint32_t c = position + lengthCost[len];
                    if (c <= reached[len]) {
                        reached[len] = c;
                        steps[len] = Match{len, m.distance};
                    }
                }
                if (longest > tried && position + lengthCost[longest] <= reached[longest]) {
                    reached[longest] = position + lengthCost[longest];
                    steps[longest] = Match{longest, m.distance};
                }
                shorter = longest;
            }
        }
        std::vector<Token> tokens;
        for (size_t i = n; i > 0;) {
            const Match m = step_[i];
            i -= static_cast<size_t>(m.length);
            tokens.push_back(m.distance == 0 ? Literal(from + static_cast<int32_t>(i))
                                             : MatchToken(m));
        }
        std::reverse(tokens.begin(), tokens.end());
        return tokens;
    }

    const Effort& effort_;
    SlidingText text_;
    TreeFinder finder_;
    int32_t start_;                // the round's first position
    int32_t found_;                // the positions below are searched
    int32_t skipTo_ = 0;           // the end of the last match taken as it is
    int32_t skipDistance_ = 0;     // and its distance
    std::vector<Match> matches_;   // of every position from start_ to found_, in order
    std::vector<uint32_t> first_;  // each position's first entry in matches_, and the end
    std::vector<bool> rest_;       // per position: its match is the rest of a longer one
    std::vector<uint32_t> cost_;
    std::vector<Match> step_;
};

}  // namespace

namespace lh5 {

void CheckLevel(int level) {
    if (level < MinLH5Level || level > MaxLH5Level)
        throw EPackError("no LH5 level " + std::to_string(level) + " (1 to 9)");
}

BlocksEnd EncodePiece(std::span<const uint8_t> dictionary, std::span<const uint8_t> piece,
                      int level, const ByteSink& sink) {
    CheckLevel(level);
    const Effort& effort = kEfforts[static_cast<size_t>(level - 1)];
    size_t read = 0;
    const ByteSource source = [&](uint8_t* buffer, size_t count) {
        const size_t n = std::min(count, piece.size() - read);
        std::copy_n(piece.begin() + static_cast<ptrdiff_t>(read), n, buffer);
        read += n;
        return n;
    };
    Bytes before(dictionary.begin(), dictionary.end());
    if (effort.costPasses == 0) return GreedyParse(effort, source, std::move(before), sink);
    return std::make_unique<CostParser>(effort, source, std::move(before))->Run(sink);
}

}  // namespace lh5

}  // namespace keva
