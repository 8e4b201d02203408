/*
 * Builds LH5 streams bit by bit with its own canonical code assignment. Block writes a block's
 * size field and its three codes, then keeps the literal/length and position codes. Literal,
 * Match, Symbol and Position emit symbols with those kept codes, so a Block must come before the
 * symbols it covers, and a later Block replaces the codes. ExpandLH5Stream runs the product
 * decoder over stored bytes, with a source that gives one byte per read.
 */
#include "lh5_stream.h"

#include <gtest/gtest.h>

#include <bit>
#include <numeric>

#include "archive/coder_io.h"
#include "archive/component.h"
#include "archive/decoders/lh5.h"
#include "packer/archive_writer.h"
#include "test_streams.h"
#include "testdata.h"

namespace keva {

// Lengths beyond the alphabet are dropped, and missing ones stay zero; the single form leaves
// every length zero, so its one symbol writes no bits.
LH5StreamBuilder::Codes LH5StreamBuilder::CodesOf(const LH5TestCode& code, size_t alphabet) {
    Codes result;
    result.lengths.assign(alphabet, 0);
    result.codes.assign(alphabet, 0);
    if (code.single) return result;  // no bits for the one symbol
    for (size_t s = 0; s < code.lengths.size() && s < alphabet; ++s)
        result.lengths[s] = code.lengths[s];
    // Canonical: shorter codes first, one length's codes in symbol order.
    uint32_t next = 0;
    // Codes are counted in a 16-bit space and shifted down to their length: for lengths {2,2,1},
    // symbol 2 gets 0 and next becomes 0x8000, symbol 0 gets 0x8000>>14 = 2 (10), and symbol 1
    // gets 0xC000>>14 = 3 (11).
    for (int length = 1; length <= 16; ++length) {
        for (size_t s = 0; s < alphabet; ++s) {
            if (result.lengths[s] != length) continue;
            result.codes[s] = static_cast<uint16_t>(next >> (16 - length));
            next += 1u << (16 - length);
        }
    }
    return result;
}

// Lengths 0..6 take 3 bits; longer ones are 111, then (length - 7) ones, then a zero: length 7 is
// 1110 (14 in 4 bits), and 8 is 11110 (30 in 5 bits).
void LH5StreamBuilder::PutSmallLength(BitWriter& bits, uint8_t length) {
    if (length < 7)
        bits.Put(length, 3);
    else
        bits.Put((1u << (length - 3)) - 2, length - 3);
}

namespace {

// Writes the count in countBits bits, or 0 and the symbol for the single form. After the
// special-th length comes a 2-bit count of up to 3 zero lengths, which are then skipped. Pre-code
// lengths {4,4,4,0,0,5} write 4,4,4, then 2 in 2 bits, then 5. A special of 0 never matches,
// because i is at least 1 after the increment.
void PutSmallLengths(BitWriter& bits, const LH5TestCode& code, int countBits, size_t special) {
    if (code.single) {
        bits.Put(0, countBits).Put(code.only, countBits);
        return;
    }
    const size_t n = code.lengths.size();
    bits.Put(static_cast<uint32_t>(n), countBits);
    for (size_t i = 0; i < n;) {
        LH5StreamBuilder::PutSmallLength(bits, code.lengths[i++]);
        if (i == special) {
            uint32_t zeros = 0;
            while (zeros < 3 && i < n && code.lengths[i] == 0) ++zeros, ++i;
            bits.Put(zeros, 2);
        }
    }
}

}  // namespace

// Fails the test and writes nothing for a symbol outside the alphabet; a zero-length symbol writes
// no bits.
void LH5StreamBuilder::PutCode(const Codes& codes, uint16_t symbol) {
    if (symbol >= codes.lengths.size()) {
        ADD_FAILURE() << "symbol " << symbol << " outside the alphabet";
        return;
    }
    bits_.Put(codes.codes[symbol], codes.lengths[symbol]);
}

LH5StreamBuilder& LH5StreamBuilder::Block(uint16_t sizeField, const LH5TestCode& preCode,
                                          const LH5TestCode& symbols,
                                          const LH5TestCode& positions) {
    // The size field is written as given and is not checked against the symbols that follow.
    bits_.Put(sizeField, 16);
    PutSmallLengths(bits_, preCode, 5, 3);
    const Codes pre = CodesOf(preCode, 19);
    // The single form can write only its one symbol; otherwise a pre-code symbol is usable when
    // its length is nonzero.
    const auto usable = [&](uint16_t p) {
        return preCode.single ? preCode.only == p : pre.lengths[p] != 0;
    };
    if (symbols.single) {
        bits_.Put(0, 9).Put(symbols.only, 9);
    } else {
        const std::vector<uint8_t>& lengths = symbols.lengths;
        bits_.Put(static_cast<uint32_t>(lengths.size()), 9);
        for (size_t i = 0; i < lengths.size();) {
            if (lengths[i] != 0) {
                // Nonzero lengths go out as pre-code symbol length + 2, since symbols 0..2 stand
                // for zero runs.
                if (!usable(lengths[i] + 2))
                    ADD_FAILURE() << "pre-code lacks length " << int(lengths[i]);
                PutCode(pre, lengths[i++] + 2);
                continue;
            }
            size_t run = 0;
            while (i + run < lengths.size() && lengths[i + run] == 0) ++run;
            // Takes the longest run the pre-code can write: 25 zeros are symbol 2 with 5 in 9 bits
            // (runs of 20..531), and 10 zeros are symbol 1 with 7 in 4 bits (3..18). Any other
            // zero is one symbol 0. A longer run is split over iterations: 600 zeros are 531, then
            // 69.
            if (run >= 20 && usable(2)) {
                run = std::min<size_t>(run, 531);
                PutCode(pre, 2);
                bits_.Put(static_cast<uint32_t>(run - 20), 9);
            } else if (run >= 3 && usable(1)) {
                run = std::min<size_t>(run, 18);
                PutCode(pre, 1);
                bits_.Put(static_cast<uint32_t>(run - 3), 4);
            } else {
                if (!usable(0)) ADD_FAILURE() << "pre-code cannot write a zero length";
                run = 1;
                PutCode(pre, 0);
            }
            i += run;
        }
    }
    // Position lengths have a 4-bit count and no zero-skip field.
    PutSmallLengths(bits_, positions, 4, 0);
    // Kept for Symbol and Position until the next Block.
    symbols_ = CodesOf(symbols, 510);
    positions_ = CodesOf(positions, 14);
    return *this;
}

LH5StreamBuilder& LH5StreamBuilder::Symbol(uint16_t symbol) {
    PutCode(symbols_, symbol);
    return *this;
}

LH5StreamBuilder& LH5StreamBuilder::Position(uint16_t value) {
    // Writes the bit width j as the code, then the j-1 bits below the top bit: 5 (101) is code 3
    // followed by 01. Values 0 and 1 are codes 0 and 1 with no extra bits.
    const int j = value == 0 ? 0 : std::bit_width(value);
    PutCode(positions_, static_cast<uint16_t>(j));
    if (j > 1) bits_.Put(value - (1u << (j - 1)), j - 1);
    return *this;
}

LH5StreamBuilder& LH5StreamBuilder::Literal(uint8_t byte) { return Symbol(byte); }

LH5StreamBuilder& LH5StreamBuilder::Match(int32_t length, int32_t distance) {
    // Length 3 becomes symbol 256 and length 256 becomes 509, the last of the 510; distance 1 is
    // position 0.
    Symbol(static_cast<uint16_t>(length + 253));
    return Position(static_cast<uint16_t>(distance - 1));
}

std::vector<uint8_t> ExpandLH5Stream(std::span<const uint8_t> stored, int32_t originalSize,
                                     int32_t* bytesRead) {
    // With one byte per read, the final position counts exactly the bytes the decoder pulled.
    ShortReadStream source({stored.begin(), stored.end()}, 1);
    TMemoryStream sink;
    CoderRun run(source, sink, static_cast<int32_t>(stored.size()), 0, false, nullptr);
    ExpandLH5(run, originalSize);
    run.EndCoderRun();
    if (bytesRead != nullptr) *bytesRead = source.Position();
    return sink.Bytes();
}

}  // namespace keva
