/*
 * Draws a one-line progress bar by rewriting the terminal line after a carriage return.
 * ProgressBar builds each line in Line, fitted to the terminal's columns, and Update writes it
 * only when the whole percentage changes; SetItem forces the next redraw by forgetting the shown
 * percentage. EntryProgress takes the entries' stored bytes as the total, moves the bar by a whole
 * entry in End and by the expansion's percentage through its event in between. Begin must come
 * before the event fires or End runs, since both read the entry in work.
 */
#include "tools/keva/core/progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/console.h"
#include "tools/keva/core/describe.h"

namespace keva {

namespace {

constexpr int DefaultColumns = 80;  // when the terminal does not say
constexpr int MaxBarWidth = 40;     // characters between the brackets
constexpr int MinBarWidth = 10;

// Columns a UTF-8 text takes, one per character.
size_t Columns(const std::string& text) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte "é" counts
    // as one column.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The text cut to at most columns characters, "..." in front when cut: the
// end of an entry's name says most.
std::string FitLeft(const std::string& text, size_t columns) {
    if (Columns(text) <= columns) return text;
    // With three columns or fewer, the "..." alone would fill them, so nothing is kept.
    if (columns <= 3) return "";
    size_t start = text.size();
    // Walks back from the end, counting a character at each lead byte, so no character is split.
    // Example: "abcdefgh" in 6 columns keeps three characters and gives "...fgh".
    for (size_t kept = 0; kept < columns - 3;) {
        --start;
        if ((text[start] & 0xC0) != 0x80) ++kept;
    }
    return "..." + text.substr(start);
}

std::string RateText(double bytesPerSecond) {
    char text[32];
    // Example: 2500000 bytes/s gives "2.5 MB/s"; 51200 gives "51 kB/s".
    if (bytesPerSecond >= 1e6)
        std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / 1e6);
    else
        std::snprintf(text, sizeof text, "%.0f kB/s", bytesPerSecond / 1e3);
    return text;
}

}  // namespace

ProgressTerminal ProgressTerminal::StandardError() {
    ProgressTerminal terminal;
    if (IsTerminal(StandardStream::Error)) {
        // Left empty when stderr is no terminal; the bar's constructor then turns drawing off.
        terminal.write = [](const std::string& text) {
            std::fputs(text.c_str(), stderr);
            std::fflush(stderr);
        };
    }
    terminal.columns = [] { return TerminalColumns(StandardStream::Error); };
    terminal.now = [] { return std::chrono::steady_clock::now(); };
    return terminal;
}

ProgressBar::ProgressBar(bool quiet, std::string label, ProgressTerminal terminal)
    : enabled_(!quiet && terminal.write),
      terminal_(std::move(terminal)),
      label_(std::move(label)),
      start_(terminal_.now()) {}

ProgressBar::~ProgressBar() { Clear(); }

void ProgressBar::SetItem(std::string item) {
    if (item == item_) return;
    item_ = std::move(item);
    // -1 matches no percentage, so the next Update cannot be skipped.
    shownPercent_ = -1;  // the next update redraws
}

std::string ProgressBar::Line(int percent, int64_t done) const {
    const int terminal = terminal_.columns();
    // One column spare: a line that fills the last one wraps on some terminals.
    const int columns = (terminal > 0 ? terminal : DefaultColumns) - 1;
    const double seconds = std::chrono::duration<double>(terminal_.now() - start_).count();
    const std::string rate = seconds > 0.2 ? "  " + RateText(done / seconds) : "";
    char tail[48];
    std::snprintf(tail, sizeof tail, "] %3d%%%s", percent, rate.c_str());
    // The label is counted in bytes; the 2 is the " [" in front of the bar.
    const int fixed = static_cast<int>(label_.size() + 2 + std::char_traits<char>::length(tail));
    // A third of the columns, kept between 10 and 40: 99 columns give 33, 200 give 40.
    const int barWidth = std::clamp(columns / 3, MinBarWidth, MaxBarWidth);
    const int filled = percent * barWidth / 100;
    std::string line =
        label_ + " [" + std::string(filled, '#') + std::string(barWidth - filled, ' ') + tail;
    // Columns left after label, bar, tail and the two blanks before the item. Example: 99 columns,
    // a 10-byte label and the tail "]  50%" leave 99 - 18 - 33 - 2 = 46.
    const int left = columns - fixed - barWidth - 2;
    if (!item_.empty() && left > 8) line += "  " + FitLeft(item_, static_cast<size_t>(left));
    // A terminal narrower than the bar gets the percentage alone.
    if (static_cast<int>(Columns(line)) > columns) {
        std::snprintf(tail, sizeof tail, "%3d%%", percent);
        line = tail;
    }
    return line;
}

void ProgressBar::Update(int64_t done) {
    if (!enabled_) return;
    // A zero total still divides by 1, so done 0 shows 0%.
    const int64_t whole = std::max<int64_t>(total_, 1);
    const int percent = static_cast<int>(std::clamp<int64_t>(done, 0, whole) * 100 / whole);
    // An unchanged percentage writes nothing, even when the rate has changed.
    if (percent == shownPercent_) return;
    shownPercent_ = percent;
    const std::string line = Line(percent, done);
    const size_t width = Columns(line);
    // Blanks over what a longer line before left behind.
    const std::string rest(shownWidth_ > width ? shownWidth_ - width : 0, ' ');
    terminal_.write("\r" + line + rest);
    shownWidth_ = width;
}

void ProgressBar::Clear() {
    if (!enabled_ || shownWidth_ == 0) return;
    // Blanks out the whole shown width, then returns to the line's start, so the next output
    // begins on a clean line.
    terminal_.write("\r" + std::string(shownWidth_, ' ') + "\r");
    shownPercent_ = -1;
    shownWidth_ = 0;
}

EntryProgress::EntryProgress(bool quiet, std::string label,
                             const std::vector<const WalkedEntry*>& entries,
                             ProgressTerminal terminal)
    : bar_(quiet, std::move(label), std::move(terminal)) {
    int64_t total = 0;
    for (const WalkedEntry* entry : entries) total += entry->storedPresent;
    bar_.SetTotal(total);
    // Example: done_ 1000 and an entry of 400 stored bytes at 50% update the bar to 1200.
    event_ = [this](int32_t& percentage) {
        bar_.Update(done_ + int64_t{current_->storedPresent} * percentage / 100);
    };
}

void EntryProgress::Begin(const WalkedEntry& entry) {
    current_ = &entry;
    bar_.SetItem(ShownName(entry.name));
}

void EntryProgress::End() {
    // The whole entry counts once it is done, whatever percentage the event reported last.
    done_ += current_->storedPresent;
    bar_.Update(done_);
}

}  // namespace keva
