#include "archive/coder_io.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "platform/byte_sum.h"

namespace keva {

int16_t ProgressPercent(int32_t done, int32_t whole) {
    // Above 100000 the product done * 100 could leave 32 bits.
    const int32_t percent = whole > 100000 ? done / (whole / 100) : (done * 100) / whole;
    return static_cast<int16_t>(percent);
}

CoderRun::CoderRun(TStream& source, TStream& destination, int32_t storedSize, int32_t key,
                   bool scrambled, TShowProgressEvent progress)
    : source_(source),
      destination_(destination),
      progress_(std::move(progress)),
      toRead_(storedSize),
      storedSize_(storedSize),
      scramble_(key),
      unscramble_(scrambled && key != 0) {
    // A request must never be negative: refuse such an entry before any read.
    if (storedSize < 0) throw EInvalidHeader(messages::InvalidHeader);
}

void CoderRun::BoundByInput(int64_t maxOutput, int32_t maxReadPastEnd) {
    bounded_ = true;
    maxReadPastEnd_ = maxReadPastEnd;
    if (maxOutput < outputAllowance_) {
        maxOutput_ = static_cast<int32_t>(std::max<int64_t>(maxOutput, 0));
        outputAllowance_ = maxOutput_;
        outputEnd_ = std::min(BufferSize, outputAllowance_);
    }
}

void CoderRun::CountReadPastEnd() {
    if (++readPastEnd_ > maxReadPastEnd_)
        throw EBeyondStoredData("damaged: its decoder reads past its " +
                                std::to_string(storedSize_) + " stored bytes");
}

uint8_t CoderRun::RefillInput() {
    inputEnded_ = true;
    if (toRead_ == 0) return ReadPastEnd();
    if (requestSize_ > toRead_) requestSize_ = toRead_;
    const int32_t n = source_.Read(input_.data(), requestSize_);
    if (n <= 0) return ReadPastEnd();
    toRead_ -= n;
    inputFill_ = n;
    inputPosition_ = 0;
    // Every byte of a block is delivered before the next refill, so the
    // whole block can be unscrambled at once.
    if (unscramble_) scramble_.Apply(std::span(input_.data(), static_cast<size_t>(n)));
    if (progress_) {
        readSoFar_ += n;
        int32_t percentageDone = ProgressPercent(readSoFar_, readSoFar_ + toRead_);
        progress_(percentageDone);
        // An abort keeps the block buffered; later reads deliver its bytes.
        if (percentageDone == -1) return 0;
    }
    inputEnded_ = false;
    return ReadInputByte();
}

// The slow path of a write: the allowance is used up, or the buffer is full
// and the next byte has arrived.
void CoderRun::MakeOutputRoom() {
    if (outputAllowance_ - outputPosition_ <= 0) {
        if (maxOutput_ < NoOutputLimit)
            throw EBeyondStoredData("damaged: it expands past " + std::to_string(maxOutput_) +
                                    " bytes, the most its " + std::to_string(storedSize_) +
                                    " stored bytes can give");
        throw EUnableToCompress(messages::UnableToCompress);
    }
    FlushOutput();
}

void CoderRun::WriteOutputRun(uint8_t byte, int32_t count) {
    while (count > 0) {
        if (outputPosition_ >= outputEnd_) MakeOutputRoom();
        const int32_t n = std::min(count, outputEnd_ - outputPosition_);
        std::memset(output_.data() + outputPosition_, byte, static_cast<size_t>(n));
        outputPosition_ += n;
        count -= n;
    }
}

void CoderRun::WriteOutputBytesInSteps(const uint8_t* bytes, int32_t count) {
    while (count > 0) {
        if (outputPosition_ >= outputEnd_) MakeOutputRoom();
        const int32_t n = std::min(count, outputEnd_ - outputPosition_);
        std::memcpy(output_.data() + outputPosition_, bytes, static_cast<size_t>(n));
        outputPosition_ += n;
        bytes += n;
        count -= n;
    }
}

void CoderRun::FlushOutput() {
    outputChecksum_ =
        AddBytes(outputChecksum_, output_.data(), static_cast<size_t>(outputPosition_));
    destination_.WriteBuffer(output_.data(), outputPosition_);
    outputAllowance_ -= outputPosition_;
    outputPosition_ = 0;
    outputEnd_ = std::min(BufferSize, outputAllowance_);
}

uint32_t CoderRun::EndCoderRun() {
    if (outputPosition_ > 0) FlushOutput();
    return outputChecksum_;
}

}  // namespace keva
