#pragma once
// Test-only helpers for the LH5 method: a builder for hand-made streams
// whose codes the test chooses (written with its own canonical code
// assignment, independent of the decoder and the encoder), and expansion of
// a stream through a coder run or through a whole archive.
#include <cstdint>
#include <span>
#include <vector>

#include "bit_writer.h"

namespace keva {

// One of a block's three codes: code lengths, or the single-symbol form
// (count field 0, then the symbol; its code has no bits).
struct LH5TestCode {
    std::vector<uint8_t> lengths;  // all of them are sent: the count is their number
    bool single = false;
    uint16_t only = 0;

    static LH5TestCode Only(uint16_t symbol) { return {{}, true, symbol}; }
    static LH5TestCode Lengths(std::vector<uint8_t> lengths) { return {std::move(lengths)}; }
};

class LH5StreamBuilder {
public:
    // A block header. The literal/length lengths are written with the
    // pre-code given, using runs of zeros as long as its symbols allow.
    LH5StreamBuilder& Block(uint16_t sizeField, const LH5TestCode& preCode,
                            const LH5TestCode& symbols, const LH5TestCode& positions);
    LH5StreamBuilder& Literal(uint8_t byte);
    // length 3..256, distance 1..8192.
    LH5StreamBuilder& Match(int32_t length, int32_t distance);
    // Any symbol of the literal/length code; a match symbol is then followed
    // by a position value (distance - 1) with Position.
    LH5StreamBuilder& Symbol(uint16_t symbol);
    LH5StreamBuilder& Position(uint16_t value);

    BitWriter& Bits() { return bits_; }
    size_t BitCount() const { return bits_.BitCount(); }
    std::vector<uint8_t> Finish() const { return bits_.Finish(); }

    // The small-length form of a pre-code or position length (0..20).
    static void PutSmallLength(BitWriter& bits, uint8_t length);

private:
    struct Codes {
        std::vector<uint8_t> lengths;
        std::vector<uint16_t> codes;
    };
    static Codes CodesOf(const LH5TestCode& code, size_t alphabet);
    void PutCode(const Codes& codes, uint16_t symbol);

    BitWriter bits_;
    Codes symbols_;
    Codes positions_;
};

// ExpandLH5 inside a coder run over memory; also gives how many input bytes
// the run delivered (source read one byte per request).
std::vector<uint8_t> ExpandLH5Stream(std::span<const uint8_t> stored, int32_t originalSize,
                                     int32_t* bytesRead = nullptr);

}  // namespace keva
