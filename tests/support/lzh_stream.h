#pragma once
// Test-only helpers for the LZH method: a stream builder that writes chosen
// symbols and offsets bit by bit with its own copy of the adaptive tree (for
// streams our encoder would never write), and a direct expansion through a
// coder run over memory.
#include <cstdint>
#include <span>
#include <vector>

#include "archive/decoders/lzh_tree.h"

namespace keva {

class LZHStreamBuilder {
public:
    LZHStreamBuilder& Literal(uint8_t byte);
    // A match of length 3..60 at offset 0..4095 (the source lies offset + 1
    // bytes back).
    LZHStreamBuilder& Match(int32_t length, int32_t offset);
    // The stream so far, its last byte padded with zero bits.
    std::vector<uint8_t> Finish() const;

    const lzh::LZHTree& Tree() const { return tree_; }

private:
    void PutSymbol(uint16_t symbol);
    void PutBits(uint64_t bits, int32_t count);

    lzh::LZHTree tree_;
    std::vector<bool> bits_;
};

// Expands stored LZH data to originalSize through a coder run over memory.
std::vector<uint8_t> ExpandLZHStream(std::span<const uint8_t> stored, int32_t originalSize);

}  // namespace keva
