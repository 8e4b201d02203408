#include "archive/decoders/lh5.h"

#include <algorithm>
#include <memory>
#include <new>

#include "archive/decoders/lh5_table.h"
#include "archive/errors.h"

namespace {

using namespace lh5;

// One entry's LH5 expansion. The bit reader keeps the next stream bits
// left-aligned in a 64-bit word, at least 16 of them, and takes a byte from
// the coder run only when fewer than 16 would remain, so it has always
// obtained exactly as many bytes as a 16-bit reader with one spare byte
// would: the run's refills, progress events and final stream position come
// out the same.
class LH5Decoder {
public:
    explicit LH5Decoder(CoderRun& run) : run_(run) {}

    void Expand(int32_t originalSize);

private:
    // Bit reader.
    uint8_t NextByte();
    void FillBitBuf(int n);
    uint16_t GetBits(int n);
    uint16_t PeekWindow() const { return static_cast<uint16_t>(bitBuf_ >> 48); }

    // Block header.
    void ReadBlockHeader();
    void ReadSmallLengths(uint16_t symbolCount, int countBits, int specialIndex);
    void ReadSymbolLengths();

    // Symbols.
    uint16_t DecodeWith(std::span<const uint16_t> table, int tableBits, uint16_t alphabet,
                        const uint8_t* lengths);
    uint16_t DecodeSymbol();
    uint16_t DecodePosition();

    CoderRun& run_;
    uint64_t bitBuf_ = 0;      // next stream bits, most significant first
    int32_t bitCount_ = 0;     // valid bits in bitBuf_, 16..23 between calls
    uint16_t blockRemaining_ = 0;  // symbols left in the block; 0: a header comes next

    std::array<uint8_t, WindowSize> ringBuffer_;
    // A count field of 511 fills the last entry, which no code uses.
    std::array<uint8_t, SymbolCount + 1> symbolLengths_;
    std::array<uint16_t, 1u << SymbolTableBits> symbolTable_;
    // Pre-code, then position code lengths; a count field reaches 31, the
    // surplus lengths are kept here and ignored.
    std::array<uint8_t, 32> smallLengths_;
    std::array<uint16_t, 1u << SmallTableBits> smallTable_;
    DecodeTree tree_;
};

// Once the input has ended the stream continues with zero bytes, and the run
// is not asked again.
inline uint8_t LH5Decoder::NextByte() {
    if (run_.InputEnded()) return 0;
    return run_.ReadInputByte();
}

// Drops the next n bits (0..16).
inline void LH5Decoder::FillBitBuf(int n) {
    bitBuf_ <<= n;
    bitCount_ -= n;
    while (bitCount_ < 16) {
        bitBuf_ |= static_cast<uint64_t>(NextByte()) << (56 - bitCount_);
        bitCount_ += 8;
    }
}

inline uint16_t LH5Decoder::GetBits(int n) {
    if (n == 0) return 0;
    const auto value = static_cast<uint16_t>(bitBuf_ >> (64 - n));
    FillBitBuf(n);
    return value;
}

// One code: most codes resolve with a single table look-up.
inline uint16_t LH5Decoder::DecodeWith(std::span<const uint16_t> table, int tableBits,
                                       uint16_t alphabet, const uint8_t* lengths) {
    uint16_t symbol = table[bitBuf_ >> (64 - tableBits)];
    if (symbol >= alphabet) [[unlikely]]
        symbol = WalkTree(tree_, symbol, alphabet, PeekWindow(), tableBits);
    FillBitBuf(lengths[symbol]);
    return symbol;
}

// The pre-code (19, 5, 3) or the position code (14, 4, none).
void LH5Decoder::ReadSmallLengths(uint16_t symbolCount, int countBits, int specialIndex) {
    const uint16_t n = GetBits(countBits);
    if (n == 0) {
        // A single symbol, coded with no bits at all.
        const uint16_t only = GetBits(countBits);
        if (only >= symbolCount) RefuseDecodeTable();
        std::fill_n(smallLengths_.begin(), symbolCount, 0);
        smallTable_.fill(only);
        return;
    }
    uint16_t i = 0;
    while (i < n) {
        // 0..6 in 3 bits; 7 and up as 111 followed by one 1 bit per extra
        // unit and a closing 0, looking at no more than 13 further bits.
        auto length = static_cast<uint16_t>(bitBuf_ >> 61);
        if (length == 7) {
            for (uint32_t mask = 0x1000; mask != 0 && (PeekWindow() & mask) != 0; mask >>= 1)
                ++length;
        }
        // Up to 17 bits: in two steps, the reader keeps 16 at hand.
        const int bits = length < 7 ? 3 : length - 3;
        FillBitBuf(std::min(bits, 16));
        FillBitBuf(bits - std::min(bits, 16));
        smallLengths_[i++] = static_cast<uint8_t>(length);
        if (i == specialIndex) {
            // Up to three zero lengths right after the third.
            for (uint16_t zeros = GetBits(2); zeros > 0; --zeros) smallLengths_[i++] = 0;
        }
    }
    if (i < symbolCount) std::fill(smallLengths_.begin() + i, smallLengths_.begin() + symbolCount, 0);
    MakeDecodeTable(symbolCount, smallLengths_, SmallTableBits, smallTable_, tree_);
}

void LH5Decoder::ReadSymbolLengths() {
    const uint16_t n = GetBits(SymbolCountBits);
    if (n == 0) {
        const uint16_t only = GetBits(SymbolCountBits);
        if (only >= SymbolCount) RefuseDecodeTable();
        symbolLengths_.fill(0);
        symbolTable_.fill(only);
        return;
    }
    uint16_t i = 0;
    while (i < n) {
        const uint16_t p =
            DecodeWith(smallTable_, SmallTableBits, PreCodeCount, smallLengths_.data());
        if (p >= 3) {
            symbolLengths_[i++] = static_cast<uint8_t>(p - 2);
            continue;
        }
        // Pre-code symbols 0..2 are runs of zero lengths: 1, 3..18, 20..531.
        const uint16_t run = p == 0 ? 1 : p == 1 ? GetBits(4) + 3 : GetBits(9) + 20;
        if (run > symbolLengths_.size() - i) RefuseDecodeTable();
        std::fill_n(symbolLengths_.begin() + i, run, 0);
        i += run;
    }
    if (i < SymbolCount) std::fill(symbolLengths_.begin() + i, symbolLengths_.begin() + SymbolCount, 0);
    MakeDecodeTable(SymbolCount, symbolLengths_, SymbolTableBits, symbolTable_, tree_);
}

// The block size (0 stands for 65536) and the block's three codes.
void LH5Decoder::ReadBlockHeader() {
    blockRemaining_ = GetBits(BlockSizeBits);
    ReadSmallLengths(PreCodeCount, PreCodeCountBits, PreCodeZeroField);
    ReadSymbolLengths();
    ReadSmallLengths(PositionCount, PositionCountBits, -1);
}

inline uint16_t LH5Decoder::DecodeSymbol() {
    if (blockRemaining_ == 0) [[unlikely]] ReadBlockHeader();
    --blockRemaining_;  // wraps, so a block size of 0 lasts 65536 symbols
    return DecodeWith(symbolTable_, SymbolTableBits, SymbolCount, symbolLengths_.data());
}

// The distance back minus 1: class j gives 2^(j-1) plus j-1 further bits.
inline uint16_t LH5Decoder::DecodePosition() {
    const uint16_t j = DecodeWith(smallTable_, SmallTableBits, PositionCount, smallLengths_.data());
    if (j == 0) return 0;
    return static_cast<uint16_t>((1u << (j - 1)) + GetBits(j - 1));
}

void LH5Decoder::Expand(int32_t originalSize) {
    FillBitBuf(0);  // the first two bytes
    ringBuffer_.fill(PresetByte);
    // Wider than 32 bits: the last match may reach 255 bytes past the size.
    int64_t written = 0;
    uint32_t position = 0;
    while (written < originalSize) {
        const uint16_t symbol = DecodeSymbol();
        if (symbol < FirstMatchSymbol) {
            const auto byte = static_cast<uint8_t>(symbol);
            ringBuffer_[position] = byte;
            position = (position + 1) & WindowMask;
            run_.WriteOutputByte(byte);
            ++written;
            continue;
        }
        // A match is copied whole, a byte at a time, so a distance shorter
        // than the length repeats the bytes just written.
        const int32_t length = symbol - FirstMatchSymbol + ShortestMatch;
        uint32_t from = (position - DecodePosition() - 1) & WindowMask;
        written += length;
        for (int32_t k = 0; k < length; ++k) {
            const uint8_t byte = ringBuffer_[from];
            from = (from + 1) & WindowMask;
            ringBuffer_[position] = byte;
            position = (position + 1) & WindowMask;
            run_.WriteOutputByte(byte);
        }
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
