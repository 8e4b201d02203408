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

namespace CLI {
class App;
}

namespace keva {

// The number of cores (1 when the system does not say), at most MaxJobs.
int DefaultJobs();
inline constexpr int MaxJobs = 64;

// -j/--jobs, by default for the subcommands that expand entries.
void AddJobsOption(CLI::App& subcommand, int& jobs,
                   const std::string& help =
                       "Entries expanded at once, each on a thread of its "
                       "own (default: the number of cores); the output is "
                       "the same whatever the number");

// Runs work(0), work(1) ... work(count - 1) on `jobs` threads and hands the
// results out in order. A thread takes an item only while it is fewer than
// 2 x jobs items ahead of the one taken last, so no more than that many
// results wait at any time. With a cost, it also takes one only while the
// cost of the items taken up and not yet handed out stays within budget
// (bytes, say, whatever the number of jobs); an item that costs more than
// the budget is taken up alone. With one job there is no thread: Take runs
// the work itself, on the caller's thread.
template <class Result>
class InOrder {
public:
    using Work = std::function<Result(size_t)>;
    using Cost = std::function<int64_t(size_t)>;

    InOrder(size_t count, int jobs, Work work, Cost cost = nullptr, int64_t budget = 0)
        : work_(std::move(work)),
          cost_(std::move(cost)),
          budget_(budget),
          slots_(count),
          window_(2 * static_cast<size_t>(jobs)) {
        if (jobs <= 1) return;
        for (int i = 0; i < jobs && static_cast<size_t>(i) < count; ++i)
            threads_.emplace_back([this] { Serve(); });
    }

    ~InOrder() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    InOrder(const InOrder&) = delete;
    InOrder& operator=(const InOrder&) = delete;

    // The result of item i, waiting for it; raises what work(i) raised.
    // Items are taken once each, in order.
    Result Take(size_t i) {
        if (threads_.empty()) return work_(i);
        Slot slot;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return slots_[i].done; });
            slot = std::move(slots_[i]);
            taken_ = i + 1;
            if (cost_) held_ -= cost_(i);
        }
        changed_.notify_all();
        if (slot.raised) std::rethrow_exception(slot.raised);
        return std::move(*slot.result);
    }

private:
    struct Slot {
        bool done = false;
        std::optional<Result> result;
        std::exception_ptr raised;
    };

    void Serve() {
        KeepEndSignalsFromThisThread();  // the caller's thread handles them
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] {
                return stopped_ || next_ == slots_.size() ||
                       (next_ < taken_ + window_ && Affordable(next_));
            });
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
            changed_.notify_all();
        }
    }

    // Whether item i fits beside what is held (under the lock). The item
    // Take waits for always fits: everything before it was handed out.
    bool Affordable(size_t i) const { return !cost_ || held_ == 0 || held_ + cost_(i) <= budget_; }

    Work work_;
    const Cost cost_;
    const int64_t budget_;
    int64_t held_ = 0;  // cost of the items taken up and not yet handed out
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    const size_t window_;
    size_t next_ = 0;   // the next item a thread takes up
    size_t taken_ = 0;  // items handed out by Take
    bool stopped_ = false;
    std::vector<std::thread> threads_;  // last: started once the rest is set
};

}  // namespace keva
