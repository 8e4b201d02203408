#include "archive/decoders/lh5.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "archive/decoders/lh5_table.h"
#include "archive/errors.h"

namespace keva {

namespace {

using namespace lh5;

// The bit reader. It keeps the next stream bits left-aligned in a 64-bit
// word and takes bytes straight from the coder run's current input block.
//
// Source reads (and so the progress events and an abort) must come at the
// same bit as with a 16-bit reader with one spare byte: that reader asks for
// a byte as soon as fewer than 16 bits would remain. Bytes of the current
// block may be taken at any time, since taking them reads nothing; so the
// careful steps (FillBitBuf, GetBits) keep at least 16 bits and read the
// source only when the block is used up, while the fast steps top the word
// up to 56 bits or more from the block's next 8 bytes, only while it holds
// that many.
struct BitReader {
    // What the careful steps keep at hand, and the least a fast refill leaves.
    static constexpr int32_t AtHand = 16;
    static constexpr int32_t FastRefill = 56;

    CoderRun* run;
    uint64_t bits = 0;              // next stream bits, most significant first
    int32_t count = 0;              // valid bits; below them zeros or the stream's next bits
    const uint8_t* next = nullptr;  // the unread rest of the run's block
    const uint8_t* end = nullptr;   // equal to next once the input has ended

    // FillBitBuf: drops the next n bits (0..16) and keeps 16 at hand.
    void FillBitBuf(int n) {
        Consume(n);
        if (count < AtHand) Refill();
    }

    // GetBits: the next n bits (0..16), consumed.
    uint16_t GetBits(int n) {
        if (n == 0) return 0;
        const auto value = static_cast<uint16_t>(bits >> (64 - n));
        FillBitBuf(n);
        return value;
    }

    uint16_t Peek(int n) const { return static_cast<uint16_t>(bits >> (64 - n)); }
    void Consume(int n) {
        bits <<= n;
        count -= n;
    }

    // At least 16 bits: whole bytes of the block while it has them, then
    // single bytes from the run, which reads the source for the first.
    void Refill() {
        bits &= ~(~uint64_t{0} >> count);  // clear what a fast refill left below
        while (count < 56 && next != end) {
            bits |= static_cast<uint64_t>(*next++) << (56 - count);
            count += 8;
        }
        while (count < AtHand) {
            bits |= static_cast<uint64_t>(NextByte()) << (56 - count);
            count += 8;
        }
    }

    // The block is used up: once the input has ended the stream continues
    // with zero bytes, and the run does not read its source again.
    uint8_t NextByte() {
        if (run->InputEnded()) return run->ReadPastEnd();
        run->TakeBufferedInput(next);
        const uint8_t byte = run->ReadInputByte();
        const CoderRun::InputSpan span = run->BufferedInput();
        next = span.next;
        end = run->InputEnded() ? span.next : span.end;
        return byte;
    }

    // Tells the run how far its block has been read.
    void Sync() { run->TakeBufferedInput(next); }

    static uint64_t ToBigEndian(uint64_t word) {
        if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(word);
        return word;
    }
};

// Position class j stands for the distances Base(j) .. Base(j) + 2^Extra(j) - 1,
// the extra bits after its code telling which.
constexpr int Extra(uint16_t j) { return j > 1 ? j - 1 : 0; }
constexpr uint32_t Base(uint16_t j) { return j > 1 ? (1u << (j - 1)) + 1 : j + 1u; }
constexpr int MaxExtra = Extra(PositionCount - 1);
static_assert(MaxExtra <= BitReader::AtHand, "the extra bits are read in one step");

// The fast steps' second build, for processors with BMI2 (x86 only).
#if defined(__x86_64__) || defined(__i386__)
#define KEVA_TARGET_BMI2 [[gnu::target("bmi2")]]
bool HasBmi2() { return __builtin_cpu_supports("bmi2"); }
#else
#define KEVA_TARGET_BMI2
bool HasBmi2() { return false; }
#endif

// One entry's LH5 expansion.
class LH5Decoder {
public:
    explicit LH5Decoder(CoderRun& run) : run_(run), bmi2_(HasBmi2()) {
        in_.run = &run;
        const CoderRun::InputSpan span = run.BufferedInput();
        in_.next = span.next;
        in_.end = span.end;
    }

    void Expand(int32_t originalSize);

private:
    // Block header, read through in_.
    void ReadBlockHeader();
    void ReadSmallLengths(uint16_t symbolCount, int countBits, int specialIndex);
    void ReadSymbolLengths();

    // The tables' entries are packed: symbol (or node) and code length.
    static constexpr uint16_t Packed(uint16_t symbol) { return symbol << PackedValueShift; }
    static constexpr uint16_t FirstMatchEntry = FirstMatchSymbol << PackedValueShift;

    // One code with the careful reader, which keeps 16 bits at hand after
    // it: most codes resolve with a single table look-up.
    static_assert(MaxCodeLength <= BitReader::AtHand, "the longest code is at hand");
    uint16_t DecodeWith(BitReader& in, const uint16_t* table, int tableBits, uint16_t alphabet,
                        const uint8_t* lengths) const {
        const uint16_t entry = table[in.Peek(tableBits)];
        uint16_t symbol = entry >> PackedValueShift;
        int length = entry & PackedLengthMask;
        if (symbol >= alphabet) [[unlikely]] {
            symbol = WalkTree(tree_, symbol, alphabet, in.Peek(BitReader::AtHand), tableBits);
            length = lengths[symbol];
        }
        in.FillBitBuf(length);
        return symbol;
    }
    uint16_t DecodeSymbol(BitReader& in) const {
        return DecodeWith(in, symbolTable_.data(), SymbolTableBits, SymbolCount,
                          symbolLengths_.data());
    }

    // The position table's entries give the code length plus the extra bits,
    // so that the fast steps take both with one shift.
    static_assert(SmallTableBits + MaxExtra <= PackedLengthMask, "both fit an entry");
    void AddExtraBitsToPositionTable() {
        for (uint16_t& entry : smallTable_) {
            const uint16_t j = entry >> PackedValueShift;
            if (j < PositionCount) entry += Extra(j);
        }
    }
    // The distance back, with the careful reader.
    uint32_t DecodePosition(BitReader& in) const {
        const uint16_t entry = smallTable_[in.Peek(SmallTableBits)];
        uint16_t j = entry >> PackedValueShift;
        int length;
        if (j < PositionCount) {
            length = (entry & PackedLengthMask) - Extra(j);
        } else {
            j = WalkTree(tree_, j, PositionCount, in.Peek(BitReader::AtHand), SmallTableBits);
            length = smallLengths_[j];
        }
        in.FillBitBuf(length);
        return Base(j) + in.GetBits(Extra(j));
    }

    // Hands the bytes decoded since the last hand-over to the run. Done
    // before anything that may read the source or fail, so the run sees
    // writes and reads in the order of a byte-at-a-time expansion.
    void HandOver(const uint8_t* to) {
        run_.WriteOutputBytes(pending_, static_cast<int32_t>(to - pending_));
        pending_ = to;
    }

    void CopyMatch(uint8_t* to, uint32_t distance, uint32_t length);
    // The fast steps are compiled twice: where the processor has shifts by
    // a register that leave the flags alone (BMI2), each step's chain of
    // shift and look-up is shorter.
    [[gnu::always_inline]] uint8_t* FastSteps(BitReader& in, uint8_t* to, const uint8_t* limit,
                                              uint16_t& remaining);
    uint8_t* FastStepsPlain(BitReader& in, uint8_t* to, const uint8_t* limit, uint16_t& remaining);
    KEVA_TARGET_BMI2 uint8_t* FastStepsBmi2(BitReader& in, uint8_t* to, const uint8_t* limit,
                                            uint16_t& remaining);

    CoderRun& run_;
    const bool bmi2_;  // the processor has BMI2
    BitReader in_;
    uint16_t blockRemaining_ = 0;       // symbols left in the block; 0: a header comes next
    const uint8_t* pending_ = nullptr;  // the first window byte not yet handed to the run

    // The window, kept flat instead of as a ring: the last 8192 bytes
    // written always lie right in front of the write position, which moves
    // over Span bytes before they are moved back to the start (an 8 KB move
    // per 8 KB written costs little). A match never wraps, and a copy may
    // write up to 23 bytes past its end. The run gets the bytes in batches.
    static constexpr uint32_t Span = WindowSize;
    static constexpr uint32_t CopySlack = 24;
    std::array<uint8_t, WindowSize + Span + LongestMatch + CopySlack> window_;
    // A count field of 511 fills the last entry, which no code uses.
    std::array<uint8_t, SymbolCount + 1> symbolLengths_;
    std::array<uint16_t, 1u << SymbolTableBits> symbolTable_;
    // Pre-code, then position code lengths; a count field reaches 31, the
    // surplus lengths are kept here and ignored.
    std::array<uint8_t, 32> smallLengths_;
    std::array<uint16_t, 1u << SmallTableBits> smallTable_;
    DecodeTree tree_;
};

// The pre-code (19, 5, 3) or the position code (14, 4, none).
void LH5Decoder::ReadSmallLengths(uint16_t symbolCount, int countBits, int specialIndex) {
    const uint16_t n = in_.GetBits(countBits);
    if (n == 0) {
        // A single symbol, coded with no bits at all.
        const uint16_t only = in_.GetBits(countBits);
        if (only >= symbolCount) RefuseDecodeTable();
        std::fill_n(smallLengths_.begin(), symbolCount, 0);
        smallTable_.fill(Packed(only));
        return;
    }
    uint16_t i = 0;
    while (i < n) {
        // 0..6 in 3 bits; 7 and up as 111 followed by one 1 bit per extra
        // unit and a closing 0, looking at no more than 13 further bits.
        constexpr int kOnesLooked = 13;
        static_assert(3 + kOnesLooked == BitReader::AtHand,
                      "the look stays within what is at hand");
        static_assert(MaxCodeLength <= 7 + kOnesLooked - 1, "every length closes within the look");
        uint16_t length = in_.Peek(3);
        if (length == 7) {
            for (uint32_t mask = 1u << (kOnesLooked - 1);
                 mask != 0 && (in_.Peek(BitReader::AtHand) & mask) != 0; mask >>= 1)
                ++length;
        }
        // Up to 17 bits: in two steps, the reader keeps 16 at hand.
        static_assert(7 + kOnesLooked - 3 <= 2 * BitReader::AtHand);
        const int bits = length < 7 ? 3 : length - 3;
        in_.FillBitBuf(std::min(bits, BitReader::AtHand));
        in_.FillBitBuf(bits - std::min(bits, BitReader::AtHand));
        smallLengths_[i++] = static_cast<uint8_t>(length);
        if (i == specialIndex) {
            // Up to three zero lengths right after the third.
            for (uint16_t zeros = in_.GetBits(2); zeros > 0; --zeros) smallLengths_[i++] = 0;
        }
    }
    if (i < symbolCount)
        std::fill(smallLengths_.begin() + i, smallLengths_.begin() + symbolCount, 0);
    MakeDecodeTable(symbolCount, smallLengths_, SmallTableBits, smallTable_, tree_);
}

void LH5Decoder::ReadSymbolLengths() {
    const uint16_t n = in_.GetBits(SymbolCountBits);
    if (n == 0) {
        const uint16_t only = in_.GetBits(SymbolCountBits);
        if (only >= SymbolCount) RefuseDecodeTable();
        symbolLengths_.fill(0);
        symbolTable_.fill(Packed(only));
        return;
    }
    uint16_t i = 0;
    while (i < n) {
        const uint16_t p =
            DecodeWith(in_, smallTable_.data(), SmallTableBits, PreCodeCount, smallLengths_.data());
        if (p >= 3) {
            symbolLengths_[i++] = static_cast<uint8_t>(p - 2);
            continue;
        }
        // Pre-code symbols 0..2 are runs of zero lengths: 1, 3..18, 20..531.
        const uint16_t run = p == 0 ? 1 : p == 1 ? in_.GetBits(4) + 3 : in_.GetBits(9) + 20;
        if (run > symbolLengths_.size() - i) RefuseDecodeTable();
        std::fill_n(symbolLengths_.begin() + i, run, 0);
        i += run;
    }
    if (i < SymbolCount)
        std::fill(symbolLengths_.begin() + i, symbolLengths_.begin() + SymbolCount, 0);
    MakeDecodeTable(SymbolCount, symbolLengths_, SymbolTableBits, symbolTable_, tree_);
}

// The block size (0 stands for 65536) and the block's three codes.
void LH5Decoder::ReadBlockHeader() {
    static_assert(std::max({BlockSizeBits, SymbolCountBits, PositionCountBits, PreCodeCountBits}) <=
                      BitReader::AtHand,
                  "each count field is read in one step");
    blockRemaining_ = in_.GetBits(BlockSizeBits);
    ReadSmallLengths(PreCodeCount, PreCodeCountBits, PreCodeZeroField);
    ReadSymbolLengths();
    ReadSmallLengths(PositionCount, PositionCountBits, -1);
    AddExtraBitsToPositionTable();
}

// Copies length bytes from distance back to `to`. The result is that of a
// copy byte by byte in order, where a distance shorter than the length
// repeats the bytes just written.
inline void LH5Decoder::CopyMatch(uint8_t* to, uint32_t distance, uint32_t length) {
    const uint8_t* from = to - distance;
    // The first 24 bytes go without a test, since most matches are that
    // short and a loop's exit would be mispredicted.
    if (distance >= 8) {
        // Eight bytes a step; each step reads only bytes already in place.
        auto step = [&](uint32_t k) {
            uint64_t chunk;
            std::memcpy(&chunk, from + k, 8);
            std::memcpy(to + k, &chunk, 8);
        };
        step(0);
        step(8);
        step(16);
        for (uint32_t k = 24; k < length; k += 8) step(k);
    } else if (distance == 1) {
        const uint64_t chunk = 0x0101010101010101u * from[0];
        std::memcpy(to, &chunk, 8);
        std::memcpy(to + 8, &chunk, 8);
        std::memcpy(to + 16, &chunk, 8);
        for (uint32_t k = 24; k < length; k += 8) std::memcpy(to + k, &chunk, 8);
    } else {
        for (uint32_t k = 0; k < length; ++k) to[k] = from[k];
    }
}

// The fast steps: whole steps of up to three symbols while the block of
// codes and the input block surely allow one and `to` stays below limit. One
// refill covers a symbol with its position and extra bits (at most 44 bits),
// or three literals (at most 16 + 12 + 12 bits, since only the first may come
// from the tree), and leaves a byte in the input block, so no source read can
// fall inside a step. The reader lives in locals meanwhile, so that it stays
// in registers, and the next symbol's table entry is looked up as soon as its
// bits are at the top (at least 12 bits are left after any step), ahead of
// the refill.
inline uint8_t* LH5Decoder::FastSteps(BitReader& in, uint8_t* to, const uint8_t* limit,
                                      uint16_t& remaining) {
    static_assert(2 * MaxCodeLength + MaxExtra + SymbolTableBits <= BitReader::FastRefill,
                  "a match, then the next look-up");
    static_assert(MaxCodeLength + 3 * SymbolTableBits <= BitReader::FastRefill,
                  "three literals, then the next look-up");
    uint64_t bits = in.bits;
    int32_t count = in.count;
    const uint8_t* next = in.next;
    const uint8_t* const end = in.end;
    uint16_t left = remaining;
    const uint16_t* const symbolTable = symbolTable_.data();
    auto consume = [&](int n) {
        bits <<= n;
        count -= n;
    };
    auto lookAhead = [&] { return symbolTable[bits >> (64 - SymbolTableBits)]; };
    // A literal straight from its table entry.
    auto literal = [&](uint16_t entry) {
        --left;
        *to++ = static_cast<uint8_t>(entry >> PackedValueShift);
        consume(entry & PackedLengthMask);
    };
    // Two bytes short of limit, so that the three literals of a step never
    // pass it (a match may: the window has room for it).
    const uint8_t* const last = limit - 2;
    uint16_t entry = lookAhead();
    for (;;) {
        // Each step takes at most 3 symbols and moves next by at most 7 bytes.
        const int64_t input = end - next >= 8 ? (end - next - 8) / 7 + 1 : 0;
        int64_t steps = std::min<int64_t>(left / 3, input);
        if (steps == 0 || to >= last) break;
        do {
            uint64_t word;
            std::memcpy(&word, next, sizeof word);
            bits |= BitReader::ToBigEndian(word) >> count;
            next += (63 - count) >> 3;
            static_assert(BitReader::FastRefill == 64 - 8,
                          "count | 56 tops up whole bytes to 56..63 bits");
            count |= BitReader::FastRefill;
            if (entry >= Packed(SymbolCount)) [[unlikely]] {
                // A code longer than the table: the tree gives the symbol.
                const uint16_t symbol =
                    WalkTree(tree_, entry >> PackedValueShift, SymbolCount,
                             static_cast<uint16_t>(bits >> 48), SymbolTableBits);
                entry = static_cast<uint16_t>(Packed(symbol) | symbolLengths_[symbol]);
            }
            if (entry < FirstMatchEntry) {
                literal(entry);
                // Up to two more literals within the same refill.
                entry = lookAhead();
                if (entry < FirstMatchEntry) {
                    literal(entry);
                    entry = lookAhead();
                    if (entry < FirstMatchEntry) {
                        literal(entry);
                        entry = lookAhead();
                    }
                }
                continue;
            }
            --left;
            consume(entry & PackedLengthMask);
            const uint32_t length = (entry >> PackedValueShift) - FirstMatchSymbol + ShortestMatch;
            // The position code and its extra bits in one.
            const uint16_t positionEntry = smallTable_[bits >> (64 - SmallTableBits)];
            uint16_t j = positionEntry >> PackedValueShift;
            int taken = positionEntry & PackedLengthMask;
            if (j >= PositionCount) [[unlikely]] {
                j = WalkTree(tree_, j, PositionCount, static_cast<uint16_t>(bits >> 48),
                             SmallTableBits);
                taken = smallLengths_[j] + Extra(j);
            }
            // taken may be 0 (a one-symbol code and no extra bits).
            const auto value = static_cast<uint32_t>((bits >> 1) >> (63 - taken));
            consume(taken);
            const uint32_t distance = Base(j) + (value & ((1u << Extra(j)) - 1));
            entry = lookAhead();
            CopyMatch(to, distance, length);
            to += length;
        } while (--steps != 0 && to < last);
    }
    in.bits = bits;
    in.count = count;
    in.next = next;
    remaining = left;
    return to;
}

uint8_t* LH5Decoder::FastStepsPlain(BitReader& in, uint8_t* to, const uint8_t* limit,
                                    uint16_t& remaining) {
    return FastSteps(in, to, limit, remaining);
}

uint8_t* LH5Decoder::FastStepsBmi2(BitReader& in, uint8_t* to, const uint8_t* limit,
                                   uint16_t& remaining) {
    return FastSteps(in, to, limit, remaining);
}

void LH5Decoder::Expand(int32_t originalSize) {
    in_.FillBitBuf(0);  // the first two bytes
    // Before the first byte the window holds spaces.
    std::fill_n(window_.begin(), WindowSize, PresetByte);
    uint8_t* const start = window_.data() + WindowSize;
    uint8_t* to = start;
    pending_ = start;
    // The loop keeps the reader in a local, written back around header reads.
    BitReader in = in_;
    uint16_t remaining = blockRemaining_;
    // Bytes still to come, wider than 32 bits: the last match may reach 255
    // bytes past the size.
    int64_t wanted = originalSize;
    while (wanted > 0) {
        if (to >= start + Span) [[unlikely]] {
            HandOver(to);
            std::memmove(window_.data(), to - WindowSize, WindowSize);
            to = start;
            pending_ = start;
        }
        const uint8_t* const limit = to + std::min<int64_t>(wanted, start + Span - to);
        uint8_t* const from = to;
        to = bmi2_ ? FastStepsBmi2(in, to, limit, remaining)
                   : FastStepsPlain(in, to, limit, remaining);
        wanted -= to - from;
        if (wanted <= 0 || to >= start + Span) continue;
        // Near the block's end, or at a block header: one step with the
        // careful reader, after handing over what came before.
        HandOver(to);
        if (in.count < BitReader::AtHand) in.Refill();  // after a fast step; from the block only
        if (remaining == 0) {
            in_ = in;
            ReadBlockHeader();
            in = in_;
            remaining = blockRemaining_;
        }
        --remaining;  // wraps, so a block size of 0 lasts 65536 symbols
        const uint16_t symbol = DecodeSymbol(in);
        if (symbol < FirstMatchSymbol) {
            *to++ = static_cast<uint8_t>(symbol);
            --wanted;
            continue;
        }
        const uint32_t length = symbol - FirstMatchSymbol + ShortestMatch;
        CopyMatch(to, DecodePosition(in), length);
        to += length;
        wanted -= length;
    }
    HandOver(to);
    in.Sync();
}

}  // namespace

void ExpandLH5(CoderRun& run, int32_t originalSize) {
    if (originalSize == 0) return;  // nothing to read, write or allocate
    std::unique_ptr<LH5Decoder> decoder;
    try {
        decoder = std::make_unique<LH5Decoder>(run);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory for the LH5 tables");
    }
    decoder->Expand(originalSize);
}

}  // namespace keva
