// Length-limited Huffman code lengths and their canonical codes.
#include <gtest/gtest.h>

#include <numeric>

#include "packer/errors.h"
#include "packer/huffman.h"

namespace keva {

namespace {

// For each used length l, adds 2^(maxLength - l). The sum is 2^maxLength exactly when the code is
// complete. For example, lengths {1,0,3,3,2} with maxLength 3 give 4+1+1+2 = 8.
uint64_t KraftSum(const std::vector<uint8_t>& lengths, int maxLength) {
    uint64_t sum = 0;
    for (uint8_t l : lengths)
        if (l != 0) sum += uint64_t{1} << (maxLength - l);
    return sum;
}

// Huffman merges 1+1, then 2+2, then 4+4, giving lengths 3, 3, 2 and 1. The zero count gets no
// code.
TEST(LimitedCodeLengths, SmallCountsGiveHuffmansLengths) {
    const std::vector<uint32_t> counts = {4, 0, 1, 1, 2};
    EXPECT_EQ(LimitedCodeLengths(counts, 16), (std::vector<uint8_t>{1, 0, 3, 3, 2}));
}

TEST(LimitedCodeLengths, FibonacciCountsAreFoldedIntoTheLimit) {
    // Unlimited, these 30 counts would need a 29-bit code.
    std::vector<uint32_t> counts(40, 0);
    uint32_t a = 1, b = 1;
    // Counts run 1, 1, 2, 3, 5 and on. Symbols 30 to 39 stay at zero.
    for (size_t s = 0; s < 30; ++s) {
        counts[s] = a;
        b = std::exchange(a, b) + b;  // a, b = b, a + b
    }
    // Even at 5 bits, 32 codes can cover the 30 used symbols.
    for (int limit : {16, 12, 8, 5}) {
        SCOPED_TRACE(limit);
        const std::vector<uint8_t> lengths = LimitedCodeLengths(counts, limit);
        EXPECT_EQ(KraftSum(lengths, limit), uint64_t{1} << limit);  // complete
        for (size_t s = 0; s < 30; ++s) {
            EXPECT_GE(lengths[s], 1);
            EXPECT_LE(lengths[s], limit);
            if (s > 0) {
                EXPECT_LE(lengths[s], lengths[s - 1]);  // more frequent, not longer
            }
        }
        for (size_t s = 30; s < counts.size(); ++s) EXPECT_EQ(lengths[s], 0);
    }
}

TEST(LimitedCodeLengths, RefusesFewerThanTwoSymbols) {
    // Only one nonzero count.
    EXPECT_THROW(LimitedCodeLengths(std::vector<uint32_t>{0, 5, 0}, 16), EPackError);
}

TEST(CanonicalCodes, ShorterFirstThenBySymbol) {
    // The unused symbol 1 gets code 0, as symbol 4 does, and is told apart only by its length 0.
    const std::vector<uint8_t> lengths = {3, 0, 2, 3, 1};
    // Length 1: symbol 4 -> 0; length 2: symbol 2 -> 10; length 3: 0 -> 110, 3 -> 111.
    EXPECT_EQ(CanonicalCodes(lengths), (std::vector<uint16_t>{0b110, 0, 0b10, 0b111, 0}));
}

}  // namespace

}  // namespace keva
