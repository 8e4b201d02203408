#include "archive/decoders/lzh.h"

#include <array>

#include "archive/decoders/lzh_tree.h"

namespace {

using namespace lzh;

// One entry's LZH expansion: the tree, the ring and the bit buffer live as
// long as the object, so every entry starts afresh.
class LZHDecoder {
public:
    explicit LZHDecoder(CoderRun& run) : run_(run) {}

    void Expand(int32_t originalSize);

private:
    uint16_t DecodeLZHSymbol();
    uint16_t DecodeLZHOffset();

    // The symbol walk's refill takes the byte as the run returns it; the
    // offset's refill takes 0 once the input has ended, also for a byte
    // still buffered after an abort by the progress handler.
    void RefillForOffset() {
        const uint8_t byte = run_.ReadInputByte();
        bitValue_ |= static_cast<uint32_t>(run_.InputEnded() ? 0 : byte) << (8 - bitCount_);
        bitCount_ += 8;
    }

    // Takes count (1..8) bits from the top of the 16-bit buffer.
    uint32_t TakeBits(int32_t count) {
        const uint32_t bits = bitValue_ >> (16 - count);
        bitValue_ = (bitValue_ << count) & 0xFFFF;
        bitCount_ -= count;
        return bits;
    }

    CoderRun& run_;
    LZHTree tree_;
    std::array<uint8_t, WindowSize> ring_;
    uint32_t bitValue_ = 0;  // 16 valid bit places, the next bit the highest
    int32_t bitCount_ = 0;   // 0..16
};

uint16_t LZHDecoder::DecodeLZHSymbol() {
    // One step per bit from the root down to a leaf. The buffer lives in
    // locals meanwhile so that it stays in registers across the walk.
    uint32_t value = bitValue_;
    int32_t count = bitCount_;
    uint32_t n = tree_.Child(Root);
    while (n < NodeCount) {
        if (count <= 8) {
            value |= static_cast<uint32_t>(run_.ReadInputByte()) << (8 - count);
            count += 8;
        }
        n = tree_.Child(static_cast<uint16_t>(n + (value >> 15)));
        value = (value << 1) & 0xFFFF;
        --count;
    }
    bitValue_ = value;
    bitCount_ = count;
    const uint16_t symbol = static_cast<uint16_t>(n - NodeCount);
    tree_.UpdateTree(symbol);
    return symbol;
}

uint16_t LZHDecoder::DecodeLZHOffset() {
    // The next 8 bits start the code of the upper 6 bits; the bits after the
    // code, together with m more, are the lower 6 bits.
    if (bitCount_ <= 8) RefillForOffset();
    const uint32_t v = TakeBits(8);
    const uint32_t high = OffsetHighCode[v];
    const int32_t m = OffsetCodeLength[v] - 2;
    if (bitCount_ <= 8) RefillForOffset();
    const uint32_t w = TakeBits(m);
    return static_cast<uint16_t>((high << OffsetLowBits) | (((v << m) | w) & 63u));
}

void LZHDecoder::Expand(int32_t originalSize) {
    ring_.fill(PresetByte);  // 4036..4095 too: a stream that reads them gets spaces
    uint32_t r = FirstWritePosition;
    int32_t count = 0;
    while (count < originalSize) {
        const uint16_t symbol = DecodeLZHSymbol();
        if (symbol < FirstMatchSymbol) {
            const uint8_t byte = static_cast<uint8_t>(symbol);
            run_.WriteOutputByte(byte);
            ring_[r] = byte;
            r = (r + 1) & WindowMask;
            ++count;
            continue;
        }
        // Byte by byte, so a match may repeat the bytes it is producing; it
        // is always copied whole, even past the expanded size.
        const uint32_t p = r - DecodeLZHOffset() - 1;
        const int32_t length = LengthOfSymbol(symbol);
        for (int32_t k = 0; k < length; ++k) {
            const uint8_t byte = ring_[(p + static_cast<uint32_t>(k)) & WindowMask];
            run_.WriteOutputByte(byte);
            ring_[r] = byte;
            r = (r + 1) & WindowMask;
        }
        count += length;
    }
}

}  // namespace

void ExpandLZH(CoderRun& run, int32_t originalSize) {
    if (originalSize == 0) return;  // nothing is read, set up or written
    LZHDecoder decoder(run);
    decoder.Expand(originalSize);
}
