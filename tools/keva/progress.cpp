/*
 * Draws a one-line percentage bar on stderr when it is a terminal and quiet is off, redrawing only
 * when the whole percentage changes. Clear blanks the line and resets the shown percentage so the
 * next Update draws again, and the destructor clears so no bar is left behind.
 */
#include "tools/keva/progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/console.h"

namespace {

constexpr int BarWidth = 40;  // characters between the brackets

}  // namespace

ProgressBar::ProgressBar(bool quiet, std::string label)
    : enabled_(!quiet && IsTerminal(StandardStream::Error)), label_(std::move(label)) {}

ProgressBar::~ProgressBar() {
    Clear();
}

void ProgressBar::Update(int64_t done) {
    if (!enabled_) return;
    const int64_t whole = std::max<int64_t>(total_, 1);
    // A total of 0 is treated as 1, so there is no division by zero; for example, with total 400
    // and done 100, the percent is 25.
    const int percent = static_cast<int>(std::clamp<int64_t>(done, 0, whole) * 100 / whole);
    if (percent == shownPercent_) return;
    shownPercent_ = percent;
    const int filled = percent * BarWidth / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d%%", label_.c_str(), std::string(filled, '#').c_str(),
                 std::string(BarWidth - filled, ' ').c_str(), percent);
    std::fflush(stderr);
}

void ProgressBar::Clear() {
    if (!enabled_ || shownPercent_ < 0) return;
    // 8 covers " [", "]", the space and the "%3d%%" percentage.
    const size_t width = label_.size() + BarWidth + 8;
    std::fprintf(stderr, "\r%s\r", std::string(width, ' ').c_str());
    std::fflush(stderr);
    shownPercent_ = -1;
}
