// The reference LH5 expander: a 16-bit bit buffer fed by one spare byte, a
// ring buffer, direct tables with tree links for the long codes, one output
// byte at a time. Bad code tables are refused as the product refuses them:
// lengths above 16, sets that are not exactly a complete prefix code, a run
// of zero lengths past the 511 entries, and a single symbol outside its
// alphabet.
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "archive/errors.h"
#include "tests/support/reference_decoders.h"

namespace keva {

namespace reference {
namespace {

// Match sources wrap modulo this size. The farthest position DecodePosition can produce, 8191,
// still lands inside the ring.
constexpr uint32_t Window = 8192;
// 256 literals and 254 length codes, with length = s - 253: symbol 256 copies 3 bytes and symbol
// 509 copies 256.
constexpr uint16_t Symbols = 510;  // literal/length alphabet
// Position code j 0 means distance 0. Any other j adds j-1 extra bits to 1 << (j-1), so j 13
// reaches 4096 + 4095 = 8191.
constexpr uint16_t Positions = 14;
// Pre-codes 0 to 2 code runs of zero lengths; pre-code p of 3 or more codes a symbol length of
// p-2.
constexpr uint16_t PreCodes = 19;

[[noreturn]] void BadTable() { throw ELZHBadDecodeTable(messages::BadDecodeTable); }

class LH5 {
public:
    explicit LH5(CoderRun& run) : run_(run) {}

    // No block header is read up front: the first DecodeSymbol finds blockRemaining_ at 0 and
    // reads one.
    void Expand(int32_t originalSize) {
        // Primes bitBuf_ with the first 16 stream bits so that Decode can peek at a whole code
        // before consuming it.
        FillBitBuf(16);
        std::vector<uint8_t> ring(Window, 0x20);
        uint32_t r = 0;
        int64_t count = 0;
        // count is compared only before each symbol, so a match is copied whole even when it
        // passes originalSize, by at most 255 bytes.
        while (count < originalSize) {
            const uint16_t s = DecodeSymbol();
            if (s <= 255) {
                Put(ring, r, static_cast<uint8_t>(s));
                ++count;
                continue;
            }
            const uint32_t length = s - 253u;
            // Unsigned wrap, then % Window. For example, r 5 and position 9 give 5-10 =
            // 4294967291, and % 8192 gives 8187, since 2^32 is a multiple of 8192.
            const uint32_t from = (r - DecodePosition() - 1) % Window;
            count += length;
            // Copying byte by byte through the ring lets an overlapping match, one whose distance
            // is below its length, repeat the bytes it has just written.
            for (uint32_t k = 0; k < length; ++k) Put(ring, r, ring[(from + k) % Window]);
        }
    }

private:
    void Put(std::vector<uint8_t>& ring, uint32_t& r, uint8_t byte) {
        ring[r] = byte;
        r = (r + 1) % Window;
        run_.WriteOutputByte(byte);
    }

    // Drops the top n bits of bitBuf_, shifting in the next n stream bits.
    void FillBitBuf(int n) {
        // When n exceeds the bits left in the spare byte, those bits move up first. A new byte
        // then refills the spare byte with 8 bits.
        while (n > bitCount_) {
            n -= bitCount_;
            bitBuf_ = static_cast<uint16_t>(bitBuf_ << bitCount_ | subBitBuf_ >> (8 - bitCount_));
            // Past the end of the input, zero bits are shifted in, so a truncated stream goes on
            // decoding whatever those zeros code instead of failing here.
            subBitBuf_ = run_.InputEnded() ? 0 : run_.ReadInputByte();
            bitCount_ = 8;
        }
        bitCount_ -= n;
        // With n 0, which single-symbol tables cause through Decode, nothing is consumed:
        // subBitBuf_ >> 8 is 0 after promotion to int.
        bitBuf_ = static_cast<uint16_t>(bitBuf_ << n | subBitBuf_ >> (8 - n));
        subBitBuf_ = static_cast<uint8_t>(subBitBuf_ << n);
    }

    uint16_t GetBits(int n) {
        // DecodePosition asks for 0 extra bits when j is 1.
        if (n == 0) return 0;
        const auto bits = static_cast<uint16_t>(bitBuf_ >> (16 - n));
        FillBitBuf(n);
        return bits;
    }

    // A table entry or link below the alphabet is a symbol, else a node.
    uint16_t Decode(const uint16_t* table, int tableBits, uint16_t alphabet,
                    const uint8_t* lengths) {
        // The top tableBits bits index the direct table. A value at or above the alphabet size is
        // a tree node, walked one bit per step from the bit just below the table's bits.
        uint16_t x = table[bitBuf_ >> (16 - tableBits)];
        for (uint16_t mask = 0x8000 >> tableBits; x >= alphabet; mask >>= 1) {
            if (mask == 0) BadTable();  // cannot happen for a complete code
            x = (bitBuf_ & mask) != 0 ? right_[x] : left_[x];
        }
        // The code's bits are consumed only now, by the symbol's length. Peeking first is what
        // lets a code of up to 16 bits be decoded from the 16-bit buffer.
        FillBitBuf(lengths[x]);
        return x;
    }

    uint16_t DecodeSymbol() {
        // A new block is read as 16 bits of symbol count, then the pre-code, symbol and position
        // lengths, in that order. ReadSymbolLengths decodes with the pre-code table, and the
        // position lengths then reuse the same small arrays, so this order cannot change.
        if (blockRemaining_ == 0) {
            blockRemaining_ = GetBits(16);
            // specialIndex 3 places a 2-bit zero-run field after the third pre-code length.
            ReadSmallLengths(PreCodes, 5, 3);
            ReadSymbolLengths();
            // An index of -1 never equals i, so the position lengths have no zero-run field.
            ReadSmallLengths(Positions, 4, -1);
        }
        --blockRemaining_;
        return Decode(symbolTable_.data(), 12, Symbols, symbolLengths_.data());
    }

    uint32_t DecodePosition() {
        const uint16_t j = Decode(smallTable_.data(), 8, Positions, smallLengths_.data());
        // For example, j 5 with extra bits 0110 gives 16 + 6 = 22.
        if (j == 0) return 0;
        return (1u << (j - 1)) + GetBits(j - 1);
    }

    void ReadSmallLengths(uint16_t symbolCount, int countBits, int specialIndex) {
        const uint16_t n = GetBits(countBits);
        // A count of 0 means a single symbol: its number v follows in the same width, every length
        // is 0 and every cell holds v. Decode then returns v without consuming any bits.
        if (n == 0) {
            const uint16_t v = GetBits(countBits);
            if (v >= symbolCount) BadTable();
            std::fill_n(smallLengths_.begin(), symbolCount, 0);
            smallTable_.fill(v);
            return;
        }
        int i = 0;
        while (i < n) {
            // Lengths 0 to 6 take three bits. A 7 is followed by 1 bits that each add one, ended
            // by a 0. For example, 111 then 10 gives 8 and consumes 3 + 2 = 5 bits.
            int t = bitBuf_ >> 13;
            if (t == 7) {
                // The mask runs out after 13 bits, capping t at 20; MakeTable refuses any length
                // above 16.
                for (uint16_t mask = 0x1000; mask != 0 && (bitBuf_ & mask) != 0; mask >>= 1) ++t;
            }
            FillBitBuf(t < 7 ? 3 : t - 3);
            smallLengths_[i++] = static_cast<uint8_t>(t);
            if (i == specialIndex) {
                // After the third length, two bits give 0 to 3 more zero lengths.
                for (int z = GetBits(2); z > 0; --z) smallLengths_[i++] = 0;
            }
        }
        for (; i < symbolCount; ++i) smallLengths_[i] = 0;
        MakeTable(symbolCount, smallLengths_.data(), 8, smallTable_.data());
    }

    void ReadSymbolLengths() {
        const uint16_t n = GetBits(9);
        if (n == 0) {
            const uint16_t v = GetBits(9);
            if (v >= Symbols) BadTable();
            symbolLengths_.fill(0);
            symbolTable_.fill(v);
            return;
        }
        size_t i = 0;
        while (i < n) {
            const uint16_t p = Decode(smallTable_.data(), 8, PreCodes, smallLengths_.data());
            // Pre-codes 3 to 18 give lengths 1 to 16. Pre-code 0 is a single zero, 1 gives 3 to 18
            // zeros from 4 bits, and 2 gives 20 to 531 zeros from 9 bits.
            if (p >= 3) {
                symbolLengths_[i++] = static_cast<uint8_t>(p - 2);
                continue;
            }
            const size_t zeros = p == 0 ? 1 : p == 1 ? GetBits(4) + 3u : GetBits(9) + 20u;
            // Checked before any write, so the loop below never writes past the array.
            if (i + zeros > symbolLengths_.size()) BadTable();
            for (size_t z = 0; z < zeros; ++z) symbolLengths_[i++] = 0;
        }
        for (; i < Symbols; ++i) symbolLengths_[i] = 0;
        MakeTable(Symbols, symbolLengths_.data(), 12, symbolTable_.data());
    }

    // The canonical code of the lengths: shorter codes first, one length's
    // codes in symbol order. 0 marks a cell no short code covers.
    void MakeTable(uint16_t symbolCount, const uint8_t* lengths, int tableBits, uint16_t* table) {
        std::array<uint32_t, 18> count{};
        for (int ch = 0; ch < symbolCount; ++ch) {
            if (lengths[ch] > 16) BadTable();
            ++count[lengths[ch]];
        }
        std::array<uint32_t, 18> start{};
        std::array<uint32_t, 18> weight{};
        for (int length = 1; length <= 16; ++length) {
            // weight is how many 16-bit code values one code of this length covers: 32768 for
            // length 1, 1 for length 16.
            weight[length] = 1u << (16 - length);
            start[length + 1] = start[length] + count[length] * weight[length];
        }
        // The weights must sum to exactly 2^16. For example, lengths 1, 2 and 2 give 32768 + 16384
        // + 16384 = 65536 and pass. All-zero lengths give 0 and are refused.
        if (start[17] != 0x10000) BadTable();
        const int shift = 16 - tableBits;
        // Scaling start and weight down turns them into table cell indexes for the codes that fit
        // the table.
        for (int length = 1; length <= tableBits; ++length) {
            start[length] >>= shift;
            weight[length] >>= shift;
        }
        // Every cell below e is covered by a short code, so only the cells from e on are cleared,
        // ready for tree roots.
        const uint32_t e = start[tableBits + 1] >> shift;
        std::fill(table + e, table + (1u << tableBits), 0);
        // Tree nodes are numbered from the alphabet size upward, which is what lets Decode tell a
        // node from a symbol by x >= alphabet.
        uint16_t avail = symbolCount;
        for (uint16_t ch = 0; ch < symbolCount; ++ch) {
            const int length = lengths[ch];
            if (length == 0) continue;
            const uint32_t next = start[length] + weight[length];
            if (length <= tableBits) {
                std::fill(table + start[length], table + next, ch);
            } else {
                // k is the code's 16-bit start. Its top tableBits bits pick the cell, and the
                // remaining bits, shifted to the top, steer one tree step each: a 1 goes to
                // right_, a 0 to left_.
                uint32_t k = start[length];
                uint16_t* cell = &table[k >> shift];
                k = (k << tableBits) & 0xFFFF;
                for (int step = length - tableBits; step > 0; --step) {
                    if (*cell == 0) {
                        left_[avail] = right_[avail] = 0;
                        *cell = avail++;
                    }
                    cell = (k & 0x8000) != 0 ? &right_[*cell] : &left_[*cell];
                    k = (k << 1) & 0xFFFF;
                }
                *cell = ch;
            }
            // The next code of the same length starts right after this one, which gives canonical
            // symbol order within each length.
            start[length] = next;
        }
    }

    CoderRun& run_;
    uint16_t bitBuf_ = 0;
    uint8_t subBitBuf_ = 0;
    int bitCount_ = 0;
    uint16_t blockRemaining_ = 0;
    std::array<uint8_t, Symbols + 1> symbolLengths_{};
    std::array<uint16_t, 4096> symbolTable_{};
    std::array<uint8_t, 32> smallLengths_{};
    std::array<uint16_t, 256> smallTable_{};
    std::array<uint16_t, 1020> left_{};
    std::array<uint16_t, 1020> right_{};
};

}  // namespace

void ExpandLH5(CoderRun& run, int32_t originalSize) {
    // A zero size reads no input at all, not even the first 16 bits.
    if (originalSize == 0) return;
    // The object holds about 13 KB of tables and is placed on the heap.
    std::make_unique<LH5>(run)->Expand(originalSize);
}

}  // namespace reference

}  // namespace keva
