#pragma once
// A progress bar on stderr for long operations: label, bar, percentage, rate
// and the entry in work, fitted to the terminal's width. It draws only when
// stderr is a terminal and --quiet was not given, so nothing of it reaches a
// pipe.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/events.h"
#include "tools/keva/core/walk.h"

namespace keva {

// Where a bar draws and the clock its rate is timed by.
struct ProgressTerminal {
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The terminal on stderr (no write when stderr is none) and the steady clock.
    static ProgressTerminal StandardError();

    std::function<void(const std::string&)> write;  // empty: nothing is drawn
    std::function<int()> columns;                   // 0 when the terminal does not say
    Clock now;
};

class ProgressBar {
public:
    ProgressBar(bool quiet, std::string label,
                ProgressTerminal terminal = ProgressTerminal::StandardError());
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void SetTotal(int64_t total) { total_ = total; }
    // The entry in work, as it is shown (UTF-8).
    void SetItem(std::string item);
    // Redraws when the whole percentage or the entry changes; done is clamped to the total.
    void Update(int64_t done);
    // Removes the bar from the line, before a diagnostic is printed.
    void Clear();

private:
    std::string Line(int percent, int64_t done) const;

    bool enabled_;
    ProgressTerminal terminal_;
    std::string label_;
    std::string item_;
    int64_t total_ = 0;
    int shownPercent_ = -1;
    size_t shownWidth_ = 0;  // columns of the line on screen, 0 when none
    std::chrono::steady_clock::time_point start_;
};

// A bar over entries that moves by their stored bytes: the entry in work by
// its expansion's percentage (when it is expanded on this thread), each
// entry taken past its own bytes.
class EntryProgress {
public:
    EntryProgress(bool quiet, std::string label, const std::vector<const WalkedEntry*>& entries,
                  ProgressTerminal terminal = ProgressTerminal::StandardError());
    EntryProgress(const EntryProgress&) = delete;
    EntryProgress& operator=(const EntryProgress&) = delete;

    // For the expansion of the entry in work.
    const TShowProgressEvent* Event() const { return &event_; }
    // The entry in work, shown by its name.
    void Begin(const WalkedEntry& entry);
    // The entry in work is done with.
    void End();
    void Clear() { bar_.Clear(); }

private:
    ProgressBar bar_;
    TShowProgressEvent event_;
    const WalkedEntry* current_ = nullptr;
    int64_t done_ = 0;
};

}  // namespace keva
