// The coding pipeline: one line of work units, read on the caller's thread,
// coded on N threads, written on the caller's thread in the order they were
// read.
//
// A unit is an LH5 piece (packer/lh5_pieces.cpp: a small LH5 entry is one
// piece, a large one many) or the whole data of a small entry of another
// method. The caller reads each entry to its end in turn, cuts it into
// units and queues them; threads take the queued units oldest first; the
// caller writes the oldest unit's coding whenever it needs room for the
// next, calling the entry's begin before its first unit and end after its
// last (the archive writer writes the entry's header and name, then patches
// its sizes). So the files are read in order on one thread, and a failure
// to read one comes as it would with one thread; every unit's coding is a
// function of its bytes alone, so the output is the same whatever N and
// whatever the timing.
//
// What is held ahead: at most 16 x N units queued (read, being coded, or
// coded and waiting), together of at most 2 x N pieces' worth of input
// (each unit holds its input and then its coding, about as many bytes), a
// unit larger than that alone: bounded whatever the size of the entries or
// their number. An entry of another method larger than a piece (RLE and LZH
// cannot be cut) is coded as it is read, on the caller's thread, once
// everything queued before it is written. With one job there is no thread:
// each unit is coded as the next needs its place.
#include "packer/coding_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "archive/methods.h"
#include "packer/archive_writer.h"
#include "platform/temporaries.h"

namespace keva {

// Threads coding the units handed to them, oldest first; the results taken
// in the same order.
class TCodingPipeline::Coders {
public:
    explicit Coders(int jobs) {
        for (int i = 0; jobs > 1 && i < jobs; ++i) threads_.emplace_back([this] { Serve(); });
    }

    ~Coders() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        ready_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    Coders(const Coders&) = delete;
    Coders& operator=(const Coders&) = delete;

    void Add(Work work) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            slots_.push_back(Slot{std::move(work), false, {}, {}});
            wake = idle_ > 0;
        }
        if (wake) ready_.notify_one();
    }

    // The oldest unit's coding, waiting for it; raises what coding it
    // raised. One no thread has started (with one job, every one) the
    // caller codes itself.
    lh5::CodedPiece Take() {
        std::unique_lock lock(mutex_);
        if (next_ == 0) {
            Work work = std::move(slots_.front().work);
            slots_.pop_front();
            lock.unlock();
            return work();
        }
        waiting_ = true;
        done_.wait(lock, [&] { return slots_.front().done; });
        waiting_ = false;
        Slot slot = std::move(slots_.front());
        slots_.pop_front();
        --next_;
        lock.unlock();
        if (slot.raised) std::rethrow_exception(slot.raised);
        return std::move(*slot.result);
    }

private:
    struct Slot {
        Work work;
        bool done = false;
        std::optional<lh5::CodedPiece> result;
        std::exception_ptr raised;
    };

    void Serve() {
        KeepEndSignalsFromThisThread();  // the caller's thread handles them
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [&] { return stopped_ || next_ < slots_.size(); });
            --idle_;
            if (stopped_) return;
            // Slots are only taken from the front once done: the one this
            // thread codes stays where it is.
            Slot& slot = slots_[next_++];
            Work work = std::move(slot.work);
            lock.unlock();
            std::optional<lh5::CodedPiece> result;
            std::exception_ptr raised;
            try {
                result.emplace(work());
            } catch (...) {
                raised = std::current_exception();
            }
            work = nullptr;  // its input goes before the lock is taken
            lock.lock();
            slot.result = std::move(result);
            slot.raised = raised;
            slot.done = true;
            if (waiting_ && &slot == &slots_.front()) done_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;  // a unit was added, or the threads stop
    std::condition_variable done_;   // the oldest unit, which the caller waits for, is done
    std::deque<Slot> slots_;         // added and not yet taken, oldest first
    size_t next_ = 0;                // the first slot no thread has started
    int idle_ = 0;                   // threads waiting for a unit
    bool waiting_ = false;           // the caller waits for the oldest
    bool stopped_ = false;
    std::vector<std::thread> threads_;  // last: started once the rest is set
};

// An entry whose units are queued (the caller's thread alone uses it).
struct TCodingPipeline::Entry {
    bool lh5 = false;
    CodedOutput output;
    lh5::PieceJoiner joiner;  // LH5's pieces joined
};

namespace {

constexpr size_t UnitsAhead = 16;   // per job
constexpr int64_t PiecesAhead = 2;  // per job

}  // namespace

TCodingPipeline::TCodingPipeline(int jobs, size_t pieceSize)
    : pieceSize_(pieceSize),
      window_(jobs > 1 ? UnitsAhead * static_cast<size_t>(jobs) : 1),
      budget_(PiecesAhead * std::max(jobs, 1) * static_cast<int64_t>(pieceSize)),
      coders_(std::make_unique<Coders>(jobs)) {}

TCodingPipeline::~TCodingPipeline() = default;

void TCodingPipeline::Add(uint8_t method, int level, const ByteSource& source, CodedOutput output) {
    const auto entry = std::make_shared<Entry>();
    entry->lh5 = method == mcLH5;
    entry->output = std::move(output);
    if (entry->lh5)
        AddLH5(level, source, entry);
    else
        AddWhole(method, level, source, entry);
}

void TCodingPipeline::AddLH5(int level, const ByteSource& source,
                             const std::shared_ptr<Entry>& entry) {
    lh5::CheckLevel(level);
    lh5::PieceReader reader(source, pieceSize_);
    std::optional<lh5::Piece> piece = reader.Next();
    if (!piece) {
        // No data: still a unit, for the entry's begin and end in turn.
        Queue(entry, 0, [] { return lh5::CodedPiece{}; });
        units_.back().first = units_.back().last = true;
        return;
    }
    for (bool first = true; piece; first = false) {
        const auto cost = static_cast<int64_t>(piece->Size());
        Queue(entry, cost,
              [piece = std::move(*piece), level] { return lh5::Encode(piece, level); });
        units_.back().first = first;
        piece = reader.Next();
    }
    // Nothing is written between queueing a unit and reading on: the last
    // one queued is still there.
    units_.back().last = true;
}

void TCodingPipeline::AddWhole(uint8_t method, int level, const ByteSource& source,
                               const std::shared_ptr<Entry>& entry) {
    // Up to a piece and a byte: one more says it is larger than a piece.
    Bytes data;
    data.reserve(pieceSize_ + 1);
    lh5::ReadUpTo(source, data, pieceSize_ + 1);
    const size_t filled = data.size();
    if (filled <= pieceSize_) {
        data.shrink_to_fit();  // what waits holds its size, not a piece's
        Queue(entry, static_cast<int64_t>(filled), [data = std::move(data), method, level] {
            return lh5::CodedPiece{EncodeForMethod(method, data, level), {}};
        });
        units_.back().first = units_.back().last = true;
        return;
    }
    // Too large to hold: coded as it is read, in its turn.
    Flush();
    size_t given = 0;
    const ByteSource rest = [&](uint8_t* buffer, size_t count) {
        if (given == data.size()) return source(buffer, count);
        const size_t n = std::min(count, data.size() - given);
        std::copy_n(data.begin() + static_cast<ptrdiff_t>(given), n, buffer);
        given += n;
        return n;
    };
    if (entry->output.begin) entry->output.begin();
    EncodeForMethod(method, rest, entry->output.sink, level);
    if (entry->output.end) entry->output.end();
}

void TCodingPipeline::Queue(const std::shared_ptr<Entry>& entry, int64_t cost, Work work) {
    while (!units_.empty() && (units_.size() >= window_ || held_ + cost > budget_)) WriteOldest();
    units_.push_back(Unit{entry, cost, false, false});
    held_ += cost;
    coders_->Add(std::move(work));
}

void TCodingPipeline::WriteOldest() {
    const Unit unit = std::move(units_.front());
    units_.pop_front();
    held_ -= unit.cost;
    const lh5::CodedPiece coded = coders_->Take();
    Entry& entry = *unit.entry;
    if (unit.first && entry.output.begin) entry.output.begin();
    if (entry.lh5) {
        entry.joiner.Add(coded, entry.output.sink);
        if (unit.last) entry.joiner.Finish(entry.output.sink);
    } else if (!coded.bytes.empty()) {
        entry.output.sink(coded.bytes.data(), coded.bytes.size());
    }
    if (unit.last && entry.output.end) entry.output.end();
}

void TCodingPipeline::Flush() {
    while (!units_.empty()) WriteOldest();
}

}  // namespace keva
