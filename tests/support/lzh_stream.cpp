/*
 * Builds LZH streams with a private copy of the adaptive tree. Each symbol is written with the
 * tree's current code, and the tree is then updated, so every code depends on all the symbols
 * written before it. A match adds the offset's high bits through the fixed offset code and the low
 * six bits as they are. ExpandLZHStream runs the product decoder over the stored bytes in memory.
 */
#include "tests/support/lzh_stream.h"

#include "archive/coder_io.h"
#include "archive/component.h"
#include "archive/decoders/lzh.h"
#include "packer/archive_writer.h"
#include "platform/stream.h"
#include "tests/support/testdata.h"

namespace keva {

LZHStreamBuilder& LZHStreamBuilder::Literal(uint8_t byte) {
    PutSymbol(byte);
    return *this;
}

LZHStreamBuilder& LZHStreamBuilder::Match(int32_t length, int32_t offset) {
    PutSymbol(lzh::SymbolOfLength(length));
    // Offset 100 splits into high 1 and low 36; offset 4095 splits into 63 and 63.
    const uint32_t high = static_cast<uint32_t>(offset) >> 6;
    PutBits(lzh::OffsetCode.code[high], lzh::OffsetCode.length[high]);
    PutBits(static_cast<uint32_t>(offset) & 63u, 6);
    return *this;
}

std::vector<uint8_t> LZHStreamBuilder::Finish() const {
    // Pads the last byte with zero bits, filling each byte from its top bit.
    std::vector<uint8_t> bytes((bits_.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits_.size(); ++i)
        if (bits_[i]) bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return bytes;
}

void LZHStreamBuilder::PutSymbol(uint16_t symbol) {
    const lzh::LZHTree::Code code = tree_.CodeOf(symbol);
    PutBits(code.bits, code.length);
    // The update comes after the bits are written, so the code used is the one in force before
    // this symbol.
    tree_.UpdateTree(symbol);
}

void LZHStreamBuilder::PutBits(uint64_t bits, int32_t count) {
    for (int32_t i = count - 1; i >= 0; --i) bits_.push_back(((bits >> i) & 1) != 0);
}

std::vector<uint8_t> ExpandLZHStream(std::span<const uint8_t> stored, int32_t originalSize) {
    TMemoryStream source(std::vector<uint8_t>(stored.begin(), stored.end()));
    TMemoryStream destination;
    CoderRun run(source, destination, static_cast<int32_t>(stored.size()), 0, false, nullptr);
    ExpandLZH(run, originalSize);
    run.EndCoderRun();
    return destination.Bytes();
}

}  // namespace keva
