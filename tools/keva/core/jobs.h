#pragma once
// Entries worked on by several threads, their results taken in archive
// order, so that what keva prints does not depend on how many there are.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/temporaries.h"

namespace keva {

// Runs work(0), work(1) ... work(count - 1) on `jobs` threads and hands the
// results out in order. A thread takes an item only while it is fewer than
// ItemsAhead x jobs items ahead of the one taken last, so no more than that
// many results wait at any time. With a cost, it also takes one only while
// the cost of the items taken up and not yet handed out stays within budget
// (bytes, say, whatever the number of jobs); an item that costs more than
// the budget is taken up alone. With one job there is no thread: Take runs
// the work itself, on the caller's thread.
//
// Waking a thread costs more than a small item's work (a system call, and on
// a busy machine a wait for a processor), so the threads are not woken item
// by item: an idle thread is woken once half the window and half the budget
// are free again, and the caller only when the item it waits for is done.
// The caller never waits for an item no thread has taken up: it does that
// one itself.
template <class Result>
class InOrder {
public:
    using Work = std::function<Result(size_t)>;
    using Cost = std::function<int64_t(size_t)>;

    static constexpr size_t ItemsAhead = 1024;  // per job

    InOrder(size_t count, int jobs, Work work, Cost cost = nullptr, int64_t budget = 0)
        : work_(std::move(work)),
          cost_(std::move(cost)),
          budget_(budget),
          slots_(count),
          window_(ItemsAhead * static_cast<size_t>(jobs)) {
        if (jobs <= 1) return;
        for (int i = 0; i < jobs && static_cast<size_t>(i) < count; ++i)
            threads_.emplace_back([this] { Serve(); });
    }

    ~InOrder() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        room_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    InOrder(const InOrder&) = delete;
    InOrder& operator=(const InOrder&) = delete;

    // The result of item i, waiting for it; raises what work(i) raised.
    // Items are taken once each, in order.
    Result Take(size_t i) {
        if (threads_.empty()) return work_(i);
        Slot slot;
        bool wake = false;
        {
            std::unique_lock lock(mutex_);
            if (next_ == i) return TakeUp(i, lock);
            if (!slots_[i].done) {
                wanted_ = i;
                done_.wait(lock, [&] { return slots_[i].done; });
                wanted_ = NoItem;
            }
            slot = std::move(slots_[i]);
            taken_ = i + 1;
            if (cost_) held_ -= cost_(i);
            wake = WorthWaking();
        }
        if (wake) room_.notify_all();
        if (slot.raised) std::rethrow_exception(slot.raised);
        return std::move(*slot.result);
    }

private:
    struct Slot {
        bool done = false;
        std::optional<Result> result;
        std::exception_ptr raised;
    };

    static constexpr size_t NoItem = SIZE_MAX;

    // Item i, which no thread took up, worked on the caller's thread. Its
    // cost is held while it runs, so the threads keep within the budget
    // beside it (and a dear item is still alone).
    Result TakeUp(size_t i, std::unique_lock<std::mutex>& lock) {
        next_ = taken_ = i + 1;
        const int64_t cost = cost_ ? cost_(i) : 0;
        held_ += cost;
        bool wake = WorthWaking();
        lock.unlock();
        if (wake) room_.notify_all();
        std::optional<Result> result;
        std::exception_ptr raised;
        try {
            result.emplace(work_(i));
        } catch (...) {
            raised = std::current_exception();
        }
        lock.lock();
        held_ -= cost;
        wake = WorthWaking();
        lock.unlock();
        if (wake) room_.notify_all();
        if (raised) std::rethrow_exception(raised);
        return std::move(*result);
    }

    void Serve() {
        KeepEndSignalsFromThisThread();  // the caller's thread handles them
        std::unique_lock lock(mutex_);
        for (;;) {
            while (!stopped_ && next_ < slots_.size() && !CanTakeUp()) {
                ++idle_;
                room_.wait(lock);
                --idle_;
            }
            if (stopped_ || next_ == slots_.size()) return;
            const size_t i = next_++;
            if (cost_) held_ += cost_(i);
            lock.unlock();
            Slot slot;
            try {
                slot.result.emplace(work_(i));
            } catch (...) {
                slot.raised = std::current_exception();
            }
            slot.done = true;
            lock.lock();
            slots_[i] = std::move(slot);
            if (wanted_ == i) done_.notify_one();
        }
    }

    // Whether a thread may take up the next item (under the lock). The item
    // Take waits for can always be taken up: everything before it was
    // handed out, so nothing is held.
    bool CanTakeUp() const {
        return next_ < taken_ + window_ &&
               (!cost_ || held_ == 0 || held_ + cost_(next_) <= budget_);
    }

    // Whether an idle thread has enough to do to be woken (under the lock).
    // Once the threads fell behind the caller, nothing is ahead or held, so
    // they are woken.
    bool WorthWaking() const {
        if (idle_ == 0 || next_ == slots_.size()) return false;
        return next_ - taken_ <= window_ / 2 && (!cost_ || held_ <= budget_ / 2);
    }

    Work work_;
    const Cost cost_;
    const int64_t budget_;
    int64_t held_ = 0;  // cost of the items taken up and not yet handed out
    std::mutex mutex_;
    std::condition_variable done_;  // an item the caller waits for is done
    std::condition_variable room_;  // a thread may take up items again
    std::vector<Slot> slots_;
    const size_t window_;
    size_t next_ = 0;         // the next item a thread takes up
    size_t taken_ = 0;        // items handed out by Take
    size_t wanted_ = NoItem;  // the item Take waits for
    int idle_ = 0;            // threads waiting for room
    bool stopped_ = false;
    std::vector<std::thread> threads_;  // last: started once the rest is set
};

}  // namespace keva
