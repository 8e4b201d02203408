#pragma once
// A progress bar on stderr for long operations. It draws only when stderr is
// a terminal and --quiet was not given, so nothing of it reaches a pipe.
#include <cstdint>
#include <string>

class ProgressBar {
public:
    ProgressBar(bool quiet, std::string label);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void SetTotal(int64_t total) { total_ = total; }
    // Redraws when the whole percentage changes; done is clamped to the total.
    void Update(int64_t done);
    // Removes the bar from the line, before a diagnostic is printed.
    void Clear();

private:
    bool enabled_;
    std::string label_;
    int64_t total_ = 0;
    int shownPercent_ = -1;
};
