#pragma once
// The coder run: byte-at-a-time input and output of the decoders between two
// 8192-byte buffers, with the checksum of the output, the key unscramble of
// the input and the progress event once per input block. One run covers one
// entry; the object's life is the run (construction begins it, destruction
// releases it, also while an exception passes).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>

#include "archive/errors.h"
#include "archive/events.h"
#include "archive/key_scramble.h"
#include "platform/stream.h"

namespace keva {

// The share of whole that done is, as a 16-bit percentage; the split at
// 100000 keeps done * 100 inside 32 bits.
int16_t ProgressPercent(int32_t done, int32_t whole);

class CoderRun {
public:
    static constexpr int32_t BufferSize = 8192;
    static constexpr int32_t NoOutputLimit = INT32_MAX;

    // BeginCoderRun. A negative stored size is refused (EInvalidHeader)
    // before anything is read.
    CoderRun(TStream& source, TStream& destination, int32_t storedSize, int32_t key, bool scrambled,
             TShowProgressEvent progress);
    CoderRun(const CoderRun&) = delete;
    CoderRun& operator=(const CoderRun&) = delete;

    // The next input byte, or 0 at the end of the input (InputEnded() set).
    uint8_t ReadInputByte() {
        if (inputPosition_ < inputFill_) [[likely]]
            return input_[inputPosition_++];
        return RefillInput();
    }

    bool InputEnded() const { return inputEnded_; }

    // A zero byte for a decoder that reads on once the input has ended (what
    // ReadInputByte gives there too); counted against the bound below.
    uint8_t ReadPastEnd() {
        if (bounded_) [[unlikely]]
            CountReadPastEnd();
        return 0;
    }

    // An optional bound, not the format's: the run writes at most maxOutput
    // bytes and reads at most maxReadPastEnd bytes past the stored data;
    // beyond either it raises EBeyondStoredData. Set before the first byte.
    void BoundByInput(int64_t maxOutput, int32_t maxReadPastEnd);

    // The bytes still in the current input block, already unscrambled: a
    // decoder may take bytes from the front as ReadInputByte would deliver
    // them, without moving a refill, and reports how far it got with
    // TakeBufferedInput before it calls ReadInputByte again.
    struct InputSpan {
        const uint8_t* next;
        const uint8_t* end;
    };
    InputSpan BufferedInput() const {
        return {input_.data() + inputPosition_, input_.data() + inputFill_};
    }
    void TakeBufferedInput(const uint8_t* next) {
        inputPosition_ = static_cast<int32_t>(next - input_.data());
    }

    // Below outputEnd_ the buffer has room and the allowance is not used up,
    // so the common case is one comparison.
    void WriteOutputByte(uint8_t byte) {
        if (outputPosition_ >= outputEnd_) [[unlikely]]
            MakeOutputRoom();
        output_[outputPosition_++] = byte;
    }

    // count (0 or more) copies of byte: the same as count WriteOutputByte
    // calls, including where a flush or the allowance's end falls.
    void WriteOutputRun(uint8_t byte, int32_t count);

    // count (0 or more) bytes from bytes: the same as count WriteOutputByte
    // calls, including where a flush or the allowance's end falls.
    void WriteOutputBytes(const uint8_t* bytes, int32_t count) {
        if (count <= outputEnd_ - outputPosition_) [[likely]] {
            std::memcpy(output_.data() + outputPosition_, bytes, static_cast<size_t>(count));
            outputPosition_ += count;
            return;
        }
        WriteOutputBytesInSteps(bytes, count);
    }

    // Writes the buffered rest and returns the sum of all bytes written.
    uint32_t EndCoderRun();

    // The next byte of the entry's key scramble, which unscrambles the input.
    uint8_t ScrambleByte(uint8_t byte) { return scramble_.Byte(byte); }

private:
    uint8_t RefillInput();
    void CountReadPastEnd();
    void MakeOutputRoom();
    void WriteOutputBytesInSteps(const uint8_t* bytes, int32_t count);
    void FlushOutput();

    TStream& source_;
    TStream& destination_;
    TShowProgressEvent progress_;

    int32_t inputFill_ = 0;
    int32_t inputPosition_ = 0;
    int32_t toRead_;
    int32_t storedSize_;
    int32_t requestSize_ = BufferSize;
    int32_t readSoFar_ = 0;
    bool inputEnded_ = false;
    bool bounded_ = false;  // BoundByInput was called
    int32_t readPastEnd_ = 0;
    int32_t maxReadPastEnd_ = 0;
    int32_t maxOutput_ = NoOutputLimit;  // the bound's, when below the format's allowance

    int32_t outputPosition_ = 0;
    // OutputAllowance as it stood when the buffer was last empty: the bytes
    // still allowed are outputAllowance_ - outputPosition_.
    int32_t outputAllowance_ = NoOutputLimit;
    int32_t outputEnd_ = BufferSize;  // min(BufferSize, outputAllowance_)
    uint32_t outputChecksum_ = 0;     // sum of the bytes flushed so far

    KeyScramble scramble_;
    bool unscramble_;

    std::array<uint8_t, BufferSize> input_;
    std::array<uint8_t, BufferSize> output_;
};

}  // namespace keva
