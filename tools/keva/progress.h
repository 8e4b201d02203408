#pragma once
// A progress bar on stderr for long operations: label, bar, percentage, rate
// and the entry in work, fitted to the terminal's width. It draws only when
// stderr is a terminal and --quiet was not given, so nothing of it reaches a
// pipe.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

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

}  // namespace keva
