// LH5 in pieces. The input is cut every LH5PieceSize bytes (1 MiB, the same
// at every level and for any number of threads). Each piece is coded on
// its own, with the 8 KB window of input before it as a dictionary: its
// matches may reach back into those bytes, but its tokens start at its
// first byte and its last block ends with it. The pieces' bit strings are
// then joined in order at the bit level (a piece starts at whatever bit
// the one before ended), which makes one stream whose blocks follow each
// other as an expander reads them; the expander knows nothing of the
// cuts. So the stream depends only on the input and the level, never on the
// number of threads or their timing: one thread codes the same pieces one
// after the other.
//
// What a cut costs: the block that ends at it, and the least-cost parse's
// choices around it: at most 0.02% of the coded size on the bench corpus.
// What it holds: the caller's thread reads the pieces in order (so the
// source's errors come as they do on one thread) and writes the coded ones
// in order; at most 2 x jobs pieces wait or are being coded, each about
// 1 MiB in and out, whatever the input's size.
#include "packer/lh5_pieces.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "archive/decoders/lh5_table.h"
#include "packer/bit_sink.h"
#include "packer/sliding_text.h"
#include "platform/temporaries.h"

namespace keva {

namespace {

// A piece's input: the dictionary, then its own bytes.
struct Piece {
    Bytes text;
    size_t dictionary = 0;
};

// A piece coded: its bytes, the last one padded, and where its bits end.
struct Coded {
    Bytes bytes;
    lh5::BlocksEnd end;
};

Coded Encode(const Piece& piece, int level) {
    const std::span<const uint8_t> text(piece.text);
    Coded coded;
    coded.end = lh5::EncodePiece(text.first(piece.dictionary), text.subspan(piece.dictionary),
                                 level, [&](const uint8_t* bytes, size_t count) {
                                     coded.bytes.insert(coded.bytes.end(), bytes, bytes + count);
                                 });
    return coded;
}

// Reads the pieces one after the other, each with the end of the one before
// as its dictionary.
class PieceReader {
public:
    PieceReader(const ByteSource& source, size_t pieceSize)
        : source_(source), pieceSize_(pieceSize) {}

    // The next piece; nullopt at the end of the input.
    std::optional<Piece> Next() {
        Piece piece;
        piece.dictionary = window_.size();
        piece.text = Bytes(piece.dictionary + pieceSize_);
        std::copy(window_.begin(), window_.end(), piece.text.begin());
        size_t filled = piece.dictionary;
        while (filled < piece.text.size() && !ended_) {
            const size_t n =
                source_(piece.text.data() + filled, std::min(ReadStep, piece.text.size() - filled));
            ended_ = n == 0;
            filled += n;
        }
        piece.text.resize(filled);
        if (filled == piece.dictionary) return std::nullopt;
        const size_t keep = std::min(filled, static_cast<size_t>(lh5::WindowSize));
        window_.assign(piece.text.end() - static_cast<ptrdiff_t>(keep), piece.text.end());
        return piece;
    }

private:
    // Bytes per read: a caller that shows its progress by the reads moves
    // on steps this small.
    static constexpr size_t ReadStep = 64 * 1024;

    const ByteSource& source_;
    const size_t pieceSize_;
    Bytes window_;  // the last bytes read, a window's worth at most
    bool ended_ = false;
};

// Threads coding the pieces handed to them, the results taken in order.
class PieceCoders {
public:
    PieceCoders(int level, int jobs) : level_(level) {
        for (int i = 0; i < jobs; ++i) threads_.emplace_back([this] { Serve(); });
    }

    ~PieceCoders() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    PieceCoders(const PieceCoders&) = delete;
    PieceCoders& operator=(const PieceCoders&) = delete;

    void Add(Piece piece) {
        {
            std::lock_guard lock(mutex_);
            slots_.push_back(Slot{std::move(piece), {}, {}});
        }
        changed_.notify_all();
    }

    // Pieces added and not yet taken.
    size_t Waiting() const { return slots_.size(); }

    // The oldest piece's coding, waiting for it; raises what coding it raised.
    Coded Take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return slots_.front().result || slots_.front().raised; });
        Slot slot = std::move(slots_.front());
        slots_.pop_front();
        --next_;
        lock.unlock();
        if (slot.raised) std::rethrow_exception(slot.raised);
        return std::move(*slot.result);
    }

private:
    struct Slot {
        Piece piece;
        std::optional<Coded> result;
        std::exception_ptr raised;
    };

    void Serve() {
        KeepEndSignalsFromThisThread();  // the caller's thread handles them
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopped_ || next_ < slots_.size(); });
            if (stopped_) return;
            // Slots are only taken from the front, after they are done:
            // the one this thread codes stays where it is.
            Slot& slot = slots_[next_++];
            lock.unlock();
            std::optional<Coded> result;
            std::exception_ptr raised;
            try {
                result.emplace(Encode(slot.piece, level_));
            } catch (...) {
                raised = std::current_exception();
            }
            lock.lock();
            slot.piece = {};
            slot.result = std::move(result);
            slot.raised = raised;
            changed_.notify_all();
        }
    }

    const int level_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Slot> slots_;  // added and not yet taken, oldest first
    size_t next_ = 0;         // the first slot no thread has started
    bool stopped_ = false;
    std::vector<std::thread> threads_;  // last: started once the rest is set
};

}  // namespace

void EncodeLH5InPieces(const ByteSource& source, const ByteSink& sink, int level, int jobs,
                       size_t pieceSize) {
    lh5::CheckLevel(level);
    PieceReader reader(source, pieceSize);
    BitSink out;
    bool silent = false;
    const auto put = [&](const Coded& coded) {
        out.Append(coded.bytes, coded.end.bits);
        out.Flush(sink);
        silent = coded.end.silent;
    };
    std::optional<Piece> piece = reader.Next();
    std::optional<Piece> after = piece ? reader.Next() : std::nullopt;
    if (jobs <= 1 || !after) {
        // One piece (most files) needs no thread.
        for (; piece; piece = std::move(after), after = reader.Next()) put(Encode(*piece, level));
    } else {
        PieceCoders coders(level, jobs);
        coders.Add(std::move(*piece));
        for (; after; after = reader.Next()) {
            if (coders.Waiting() >= 2 * static_cast<size_t>(jobs)) put(coders.Take());
            coders.Add(std::move(*after));
        }
        while (coders.Waiting() > 0) put(coders.Take());
    }
    // A stream whose last token ends in fields of no bits, exactly at a
    // byte's end, is valid, but some expanders (jlha among them) want at
    // least a bit left unread before they take a field of no bits, and stop
    // short of that last token without an error. A zero byte more costs
    // one byte in some 1 in 8 of such streams, and changes no other.
    if (silent && out.Bits() % 8 == 0) out.Put(0, 8);
    out.Finish(sink);
}

void EncodeLH5(const ByteSource& source, const ByteSink& sink, int level, int jobs) {
    EncodeLH5InPieces(source, sink, level, jobs, LH5PieceSize);
}

Bytes EncodeLH5(std::span<const uint8_t> data, int level) {
    return EncodeWhole(data, [level](const ByteSource& source, const ByteSink& sink) {
        EncodeLH5(source, sink, level);
    });
}

}  // namespace keva
