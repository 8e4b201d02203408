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

namespace {

using namespace lh5;

// The bit reader. It keeps the next stream bits left-aligned in a 64-bit
// word, at least 16 of them. When fewer than 16 would remain it tops the
// word up with the bytes the coder run holds in its current block, and only
// when those are used up does it ask for single bytes, the first of which
// makes the run read its source. That happens at the same bit as with a
// 16-bit reader with one spare byte, so the run's refills, progress events
// and final stream position come out the same.
struct BitReader {
    CoderRun* run;
    uint64_t bits = 0;   // next stream bits, most significant first
    int32_t count = 0;   // valid bits, at least 16 between calls

    // Once the input has ended the stream continues with zero bytes, and
    // the run is not asked again.
    uint8_t NextByte() { return run->InputEnded() ? 0 : run->ReadInputByte(); }

    // FillBitBuf: drops the next n bits (0..16).
    void FillBitBuf(int n) {
        bits <<= n;
        count -= n;
        if (count < 16) Refill();
    }

    void Refill() {
        if (!run->InputEnded()) {
            // As many whole bytes as fit (6 or 7), most significant first.
            std::array<uint8_t, 8> ahead{};
            const int32_t got = run->ReadBufferedInput(ahead.data(), (63 - count) >> 3);
            if (got > 0) {
                uint64_t word;
                std::memcpy(&word, ahead.data(), sizeof word);
                const uint64_t taken = ~uint64_t{0} << (64 - 8 * got);
                bits |= (ToBigEndian(word) & taken) >> count;
                count += 8 * got;
            }
        }
        while (count < 16) {
            bits |= static_cast<uint64_t>(NextByte()) << (56 - count);
            count += 8;
        }
    }

    static uint64_t ToBigEndian(uint64_t word) {
        if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(word);
        return word;
    }

    // GetBits: the next n bits (0..16), consumed.
    uint16_t GetBits(int n) {
        if (n == 0) return 0;
        const auto value = static_cast<uint16_t>(bits >> (64 - n));
        FillBitBuf(n);
        return value;
    }

    uint16_t Peek(int n) const { return static_cast<uint16_t>(bits >> (64 - n)); }
};

// One entry's LH5 expansion.
class LH5Decoder {
public:
    explicit LH5Decoder(CoderRun& run) : run_(run) { in_.run = &run; }

    void Expand(int32_t originalSize);

private:
    // Block header, read through in_.
    void ReadBlockHeader();
    void ReadSmallLengths(uint16_t symbolCount, int countBits, int specialIndex);
    void ReadSymbolLengths();

    // After a table is built, each entry that is a symbol also carries its
    // code length (bits 11 and up), so that a look-up gives both at once.
    static constexpr int LengthShift = 11;
    static constexpr uint16_t ValueMask = (1u << LengthShift) - 1;
    static void AddLengths(std::span<uint16_t> table, uint16_t alphabet, const uint8_t* lengths) {
        for (uint16_t& entry : table)
            if (entry < alphabet)
                entry = static_cast<uint16_t>(entry | lengths[entry] << LengthShift);
    }

    // One code: most codes resolve with a single table look-up.
    uint16_t DecodeWith(BitReader& in, const uint16_t* table, int tableBits, uint16_t alphabet,
                        const uint8_t* lengths) const {
        const uint16_t entry = table[in.Peek(tableBits)];
        uint16_t symbol = entry & ValueMask;
        if (symbol >= alphabet) [[unlikely]] {
            symbol = WalkTree(tree_, symbol, alphabet, in.Peek(16), tableBits);
            in.FillBitBuf(lengths[symbol]);
            return symbol;
        }
        in.FillBitBuf(entry >> LengthShift);
        return symbol;
    }
    uint16_t DecodeSymbol(BitReader& in) const {
        return DecodeWith(in, symbolTable_.data(), SymbolTableBits, SymbolCount,
                          symbolLengths_.data());
    }
    // The distance back minus 1: class j gives 2^(j-1) plus j-1 further bits.
    uint16_t DecodePosition(BitReader& in) const {
        const uint16_t j = DecodeWith(in, smallTable_.data(), SmallTableBits, PositionCount,
                                      smallLengths_.data());
        if (j == 0) return 0;
        return static_cast<uint16_t>((1u << (j - 1)) + in.GetBits(j - 1));
    }

    void CopyMatch(uint8_t* to, uint32_t distance, uint32_t length);

    CoderRun& run_;
    BitReader in_;
    uint16_t blockRemaining_ = 0;  // symbols left in the block; 0: a header comes next

    // The window, kept flat instead of as a ring: the last 8192 bytes
    // written always lie right in front of the write position, which moves
    // over Span bytes before they are moved back to the start (an 8 KB move
    // per 8 KB written costs little). A match never wraps, and a copy may
    // write up to 7 bytes past its end.
    static constexpr uint32_t Span = WindowSize;
    static constexpr uint32_t CopySlack = 8;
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
        smallTable_.fill(only);
        return;
    }
    uint16_t i = 0;
    while (i < n) {
        // 0..6 in 3 bits; 7 and up as 111 followed by one 1 bit per extra
        // unit and a closing 0, looking at no more than 13 further bits.
        uint16_t length = in_.Peek(3);
        if (length == 7) {
            for (uint32_t mask = 0x1000; mask != 0 && (in_.Peek(16) & mask) != 0; mask >>= 1)
                ++length;
        }
        // Up to 17 bits: in two steps, the reader keeps 16 at hand.
        const int bits = length < 7 ? 3 : length - 3;
        in_.FillBitBuf(std::min(bits, 16));
        in_.FillBitBuf(bits - std::min(bits, 16));
        smallLengths_[i++] = static_cast<uint8_t>(length);
        if (i == specialIndex) {
            // Up to three zero lengths right after the third.
            for (uint16_t zeros = in_.GetBits(2); zeros > 0; --zeros) smallLengths_[i++] = 0;
        }
    }
    if (i < symbolCount)
        std::fill(smallLengths_.begin() + i, smallLengths_.begin() + symbolCount, 0);
    MakeDecodeTable(symbolCount, smallLengths_, SmallTableBits, smallTable_, tree_);
    AddLengths(smallTable_, symbolCount, smallLengths_.data());
}

void LH5Decoder::ReadSymbolLengths() {
    const uint16_t n = in_.GetBits(SymbolCountBits);
    if (n == 0) {
        const uint16_t only = in_.GetBits(SymbolCountBits);
        if (only >= SymbolCount) RefuseDecodeTable();
        symbolLengths_.fill(0);
        symbolTable_.fill(only);
        return;
    }
    uint16_t i = 0;
    while (i < n) {
        const uint16_t p = DecodeWith(in_, smallTable_.data(), SmallTableBits, PreCodeCount,
                                      smallLengths_.data());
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
    AddLengths(symbolTable_, SymbolCount, symbolLengths_.data());
}

// The block size (0 stands for 65536) and the block's three codes.
void LH5Decoder::ReadBlockHeader() {
    blockRemaining_ = in_.GetBits(BlockSizeBits);
    ReadSmallLengths(PreCodeCount, PreCodeCountBits, PreCodeZeroField);
    ReadSymbolLengths();
    ReadSmallLengths(PositionCount, PositionCountBits, -1);
}

// Copies length bytes from distance back to `to` and hands them to the run.
// The result is that of a copy byte by byte in order, where a distance
// shorter than the length repeats the bytes just written.
inline void LH5Decoder::CopyMatch(uint8_t* to, uint32_t distance, uint32_t length) {
    const uint8_t* from = to - distance;
    if (distance >= 8) {
        // Eight bytes a step; each step reads only bytes already in place.
        for (uint32_t k = 0; k < length; k += 8) {
            uint64_t chunk;
            std::memcpy(&chunk, from + k, 8);
            std::memcpy(to + k, &chunk, 8);
        }
    } else if (distance == 1) {
        const uint64_t chunk = 0x0101010101010101u * from[0];
        for (uint32_t k = 0; k < length; k += 8) std::memcpy(to + k, &chunk, 8);
    } else {
        for (uint32_t k = 0; k < length; ++k) to[k] = from[k];
    }
    run_.WriteOutputBytes(to, static_cast<int32_t>(length));
}

void LH5Decoder::Expand(int32_t originalSize) {
    in_.FillBitBuf(0);  // the first two bytes
    // Before the first byte the window holds spaces.
    std::fill_n(window_.begin(), WindowSize, PresetByte);
    uint8_t* const start = window_.data() + WindowSize;
    uint8_t* to = start;
    // The loop keeps the reader in a local, written back around header reads.
    BitReader in = in_;
    uint16_t remaining = blockRemaining_;
    // Wider than 32 bits: the last match may reach 255 bytes past the size.
    int64_t written = 0;
    while (written < originalSize) {
        if (remaining == 0) [[unlikely]] {
            in_ = in;
            ReadBlockHeader();
            in = in_;
            remaining = blockRemaining_;
        }
        if (to >= start + Span) [[unlikely]] {
            std::memmove(window_.data(), to - WindowSize, WindowSize);
            to = start;
        }
        --remaining;  // wraps, so a block size of 0 lasts 65536 symbols
        const uint16_t symbol = DecodeSymbol(in);
        if (symbol < FirstMatchSymbol) {
            const auto byte = static_cast<uint8_t>(symbol);
            *to++ = byte;
            run_.WriteOutputByte(byte);
            ++written;
            continue;
        }
        const uint32_t length = symbol - FirstMatchSymbol + ShortestMatch;
        const uint32_t distance = DecodePosition(in) + 1u;
        CopyMatch(to, distance, length);
        to += length;
        written += length;
    }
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
