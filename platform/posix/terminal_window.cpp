// The dialog drawn in a text terminal with ANSI sequences, for a machine
// without a display: caption, label, the two buttons and the progress bar at
// the proportions of the real window. Keys: Enter presses the default button,
// Escape or a button's accelerator presses that button (Alt or not), Ctrl-C
// or q closes the window. Message boxes appear below the dialog. SIGTERM,
// SIGHUP and SIGINT end the session (EEndSession); the terminal is put back
// as the window system is destroyed.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/ansi_text.h"
#include "platform/posix/end_signals.h"
#include "platform/window_system.h"

namespace keva {

namespace {

// The dialog's client area is 327 x 108 pixels; a column stands for 7 of
// them, so the 280 pixels of the bar between 23 and 303 are 40 cells.
constexpr int kPixelsPerColumn = 7;
constexpr int kClientWidth = 327;
constexpr int kInnerColumns = 47;
constexpr int kBarFirstPixel = 23;
constexpr int kBarCells = 40;
constexpr int kBarRow = 52;  // the pixel row through the middle of the bar
constexpr int kLabelColumn = 16 / kPixelsPerColumn;
constexpr int kLabelColumns = 289 / kPixelsPerColumn;
constexpr int kLabelLines = 3;  // 47 pixels of label at about 13 per line
constexpr int kButtonColumns = 89 / kPixelsPerColumn;
constexpr int kButton1Column = 71 / kPixelsPerColumn;
constexpr int kButton2Column = 167 / kPixelsPerColumn;
constexpr int kBoxTextColumns = 40;
constexpr auto kRenderInterval = std::chrono::milliseconds(25);
// The longest wait for a key, so that a signal's end request is seen soon
// even when it arrives just before the wait begins.
constexpr int kKeyWaitNanoseconds = 100000000;

constexpr char kEscape = 0x1B;
constexpr char kCtrlC = 0x03;

// ---- The terminal's mode, restored on every way out -------------------------

struct termios g_savedMode;
volatile sig_atomic_t g_rawActive = 0;
// SIGTERM, SIGHUP and SIGINT end the session instead (end_signals.h).
constexpr std::array kRestoreSignals = {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGABRT};
std::array<struct sigaction, kRestoreSignals.size()> g_previousActions;

void WriteAll(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void RestoreTerminal() {
    if (!g_rawActive) return;
    g_rawActive = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedMode);
    static const char kShowCursor[] = "\x1b[0m\x1b[?25h";
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1);
}

// Puts the terminal back and lets the signal take its former course.
void OnFatalSignal(int signal) {
    RestoreTerminal();
    for (size_t i = 0; i < kRestoreSignals.size(); ++i)
        if (kRestoreSignals[i] == signal) ::sigaction(signal, &g_previousActions[i], nullptr);
    ::raise(signal);
}

// Keys arrive one by one and unechoed; output keeps its line handling, so a
// started program's lines still print normally.
class RawMode {
public:
    RawMode() {
        ::tcgetattr(STDIN_FILENO, &g_savedMode);
        struct termios raw = g_savedMode;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        struct sigaction action {};
        action.sa_handler = OnFatalSignal;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kRestoreSignals.size(); ++i)
            ::sigaction(kRestoreSignals[i], &action, &g_previousActions[i]);
        g_rawActive = 1;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        WriteAll("\x1b[?25l");  // no blinking cursor inside the dialog
    }
    ~RawMode() {
        RestoreTerminal();
        for (size_t i = 0; i < kRestoreSignals.size(); ++i)
            ::sigaction(kRestoreSignals[i], &g_previousActions[i], nullptr);
    }
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;
};

// ---- Text -------------------------------------------------------------------

bool TerminalIsUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string upper = value;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return upper.find("UTF-8") != std::string::npos || upper.find("UTF8") != std::string::npos;
    }
    return false;
}

// One byte of a Windows ANSI text as one terminal column. Control bytes
// never reach the terminal: a text must not move its cursor.
std::string Glyph(char byte, bool utf8) {
    const auto b = static_cast<unsigned char>(byte);
    if (b < 0x20 || b == 0x7F) return " ";
    if (b < 0x80) return std::string(1, byte);
    if (!utf8 || !AnsiDefines(b)) return "?";
    return Utf8FromAnsi(std::string(1, byte));
}

// A caption without its accelerator mark ("&&" stands for "&"), and the
// position of the marked character, or npos.
std::string StripAccelerator(const std::string& caption, size_t* marked = nullptr) {
    std::string plain;
    if (marked != nullptr) *marked = std::string::npos;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) {
            ++i;
            if (caption[i] != '&' && marked != nullptr && *marked == std::string::npos)
                *marked = plain.size();
        }
        plain += caption[i];
    }
    return plain;
}

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Word wrap at width columns: line breaks in the text are kept, words longer
// than a line are cut, and at most maxLines lines are kept.
std::vector<std::string> WrapWords(const std::string& text, size_t width, size_t maxLines) {
    std::vector<std::string> lines;
    std::string line;
    std::string word;
    const auto flushWord = [&] {
        while (!word.empty()) {
            const size_t room = width - line.size() - (line.empty() ? 0 : 1);
            if (word.size() <= room) {
                if (!line.empty()) line += ' ';
                line += word;
                word.clear();
            } else if (line.empty()) {
                lines.push_back(word.substr(0, width));
                word.erase(0, width);
            } else {
                lines.push_back(line);
                line.clear();
            }
        }
    };
    for (const char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            flushWord();
            lines.push_back(line);
            line.clear();
        } else if (c == ' ' || c == '\t') {
            flushWord();
        } else {
            word += c;
        }
    }
    flushWord();
    if (!line.empty()) lines.push_back(line);
    if (lines.size() > maxLines) lines.resize(maxLines);
    return lines;
}

// One line of the screen, built from texts at columns.
class Row {
public:
    explicit Row(bool utf8) : utf8_(utf8) {}

    Row& Put(const std::string& text, const char* style = nullptr) {
        if (style != nullptr) out_ += style;
        for (const char c : text) {
            out_ += Glyph(c, utf8_);
            ++columns_;
        }
        if (style != nullptr) out_ += "\x1b[0m";
        return *this;
    }
    // A sequence that takes no column (a style change).
    Row& Style(const char* sequence) {
        out_ += sequence;
        return *this;
    }
    Row& PadTo(int column, const char* fill = " ") {
        while (columns_ < column) Put(fill);
        return *this;
    }
    std::string Text() const { return out_; }

private:
    bool utf8_;
    std::string out_;
    int columns_ = 0;
};

// ---- The window system ------------------------------------------------------

class TerminalWindowSystem : public WindowSystem {
public:
    TerminalWindowSystem() : utf8_(TerminalIsUtf8()) { barRow_.fill(kNotDrawn); }
    ~TerminalWindowSystem() override {
        if (shown_ && dirty_) Render();
    }

    void ProcessMessages() override {
        ThrowIfEndRequested();
        HandleKeys(ReadKeys(0));
        if (shown_ && dirty_ && std::chrono::steady_clock::now() - lastRender_ >= kRenderInterval)
            Render();
    }
    void WaitMessage() override { WaitForInput(kMessageWaitMilliseconds * 1000000); }
    void Terminate() override { terminated_ = true; }
    bool Terminated() const override { return terminated_; }

    void Run(const DialogHandlers& handlers) override {
        if (terminated_) return;
        handlers_ = handlers;
        shown_ = true;
        Render();
        while (!terminated_ && !inputEnded_) {
            ThrowIfEndRequested();
            HandleKeys(ReadKeys(kKeyWaitNanoseconds));
            if (dirty_) Render();
        }
        if (dirty_) Render();
        ThrowIfEndRequested();
    }

    void MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) override;

    void SetAppCursor(TCursor cursor) override { Change(appCursor_, cursor); }
    void SetDialogCursor(TCursor cursor) override { Change(dialogCursor_, cursor); }
    void SetCaption(const std::string& caption) override { Change(caption_, caption); }
    void SetLabel(const std::string& text) override { Change(label_, text); }
    void SetButtonCaption(TButton button, const std::string& caption) override {
        Change(buttons_[Index(button)].caption, caption);
    }
    void SetButtonEnabled(TButton button, bool enabled) override {
        Change(buttons_[Index(button)].enabled, enabled);
    }
    void Rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom,
                   TColor brush) override;
    TColor ActiveCaptionColour() const override { return clClassicActiveCaption; }

private:
    struct ButtonState {
        std::string caption;
        bool enabled = true;
    };
    static constexpr TColor kNotDrawn{192, 192, 192};  // the dialog's face

    static int Index(TButton button) { return button == TButton::Button1 ? 0 : 1; }

    template <typename T>
    void Change(T& field, const T& value) {
        if (field == value) return;
        field = value;
        dirty_ = true;
    }

    bool WaitForInput(int timeoutNanoseconds);
    std::string ReadKeys(int timeoutNanoseconds);
    void HandleKeys(const std::string& keys);
    void Press(TButton button);
    bool PressAccelerator(char key);
    void Close();

    std::vector<std::string> DialogLines() const;
    std::string BarCells() const;
    std::string ButtonText(const ButtonState& button, bool isDefault) const;
    void Show(const std::vector<std::string>& lines);
    void Render();

    RawMode rawMode_;
    bool utf8_;
    DialogHandlers handlers_;
    std::string caption_;
    std::string label_;
    std::array<ButtonState, 2> buttons_;
    TCursor appCursor_ = TCursor::crDefault;
    TCursor dialogCursor_ = TCursor::crDefault;
    std::array<TColor, kClientWidth> barRow_;
    std::vector<std::string> box_;  // the message box below the dialog, if any
    bool terminated_ = false;
    bool shown_ = false;
    bool inputEnded_ = false;
    bool dirty_ = true;
    int rendered_ = 0;  // lines on the screen from the last render
    std::chrono::steady_clock::time_point lastRender_;
};

void TerminalWindowSystem::Rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom,
                                     TColor brush) {
    // Only the row through the bar's middle is shown.
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    if (kBarRow < top || kBarRow >= bottom) return;
    for (int x = std::max<int>(left, 0); x < std::min<int>(right, kClientWidth); ++x)
        barRow_[x] = (x == left || x == right - 1) ? clBlack : brush;
    dirty_ = true;
}

// Whether keys (or the terminal's end) wait to be read; a signal ends the wait early.
bool TerminalWindowSystem::WaitForInput(int timeoutNanoseconds) {
    struct timespec wait = {0, timeoutNanoseconds};
    if (inputEnded_) {
        // Nothing more can come; the wait still lasts, so that a loop does not spin.
        ::nanosleep(&wait, nullptr);
        return false;
    }
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    return ::ppoll(&input, 1, &wait, nullptr) > 0;
}

std::string TerminalWindowSystem::ReadKeys(int timeoutNanoseconds) {
    if (inputEnded_ || !WaitForInput(timeoutNanoseconds)) return {};
    char bytes[64];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return {};
    if (n <= 0) {
        // The terminal is gone: nobody can answer the dialog any more.
        inputEnded_ = true;
        Close();
        return {};
    }
    return std::string(bytes, static_cast<size_t>(n));
}

void TerminalWindowSystem::HandleKeys(const std::string& keys) {
    for (size_t i = 0; i < keys.size(); ++i) {
        const char key = keys[i];
        if (key == '\r' || key == '\n') {
            Press(TButton::Button1);  // the default button
        } else if (key == kEscape) {
            const char next = i + 1 < keys.size() ? keys[i + 1] : '\0';
            if (next == '[' || next == 'O') {
                // A function or cursor key: skip its sequence.
                i += 2;
                while (i < keys.size() && !(keys[i] >= 0x40 && keys[i] <= 0x7E)) ++i;
            } else if (next != '\0' && next != kEscape && PressAccelerator(next)) {
                ++i;  // Alt and a letter
            } else {
                Press(TButton::Button2);
            }
        } else if (key == kCtrlC) {
            Close();
        } else if (!PressAccelerator(key) && (key == 'q' || key == 'Q')) {
            Close();
        }
    }
}

bool TerminalWindowSystem::PressAccelerator(char key) {
    for (const TButton button : {TButton::Button1, TButton::Button2}) {
        size_t marked = 0;
        const std::string plain = StripAccelerator(buttons_[Index(button)].caption, &marked);
        if (marked != std::string::npos && FoldAscii(plain[marked]) == FoldAscii(key)) {
            Press(button);
            return true;
        }
    }
    return false;
}

void TerminalWindowSystem::Press(TButton button) {
    if (!shown_ || !buttons_[Index(button)].enabled) return;
    PressButton(button == TButton::Button1 ? handlers_.OnOk : handlers_.OnCancel);
}

void TerminalWindowSystem::Close() {
    if (shown_) CloseWindow(handlers_.OnCloseWindow);
}

std::string TerminalWindowSystem::BarCells() const {
    // Each cell shows the pixel at its middle.
    std::string cells;
    for (int cell = 0; cell < kBarCells; ++cell) {
        const TColor colour = barRow_[kBarFirstPixel + cell * kPixelsPerColumn + 3];
        if (colour == kNotDrawn)
            cells += ' ';
        else if (colour == clWhite)
            cells += '.';
        else if (colour == clBlack)
            cells += '|';
        else
            cells += '#';
    }
    return cells;
}

std::string TerminalWindowSystem::ButtonText(const ButtonState& button, bool isDefault) const {
    size_t marked = 0;
    const std::string plain = StripAccelerator(button.caption, &marked);
    const std::string shown = plain.substr(0, kButtonColumns - 4);
    const size_t padding = kButtonColumns - 2 - shown.size();
    const char* style = !button.enabled ? "\x1b[2m" : isDefault ? "\x1b[1m" : "";
    std::string text = std::string(style) + "[" + std::string(padding / 2, ' ');
    for (size_t i = 0; i < shown.size(); ++i) {
        const std::string glyph = Glyph(shown[i], utf8_);
        text += i == marked ? "\x1b[4m" + glyph + "\x1b[24m" : glyph;
    }
    return text + std::string(padding - padding / 2, ' ') + "]\x1b[0m";
}

std::vector<std::string> TerminalWindowSystem::DialogLines() const {
    std::vector<std::string> lines;
    const auto border = [&](const std::string& title) {
        Row row(utf8_);
        row.Put("+-");
        if (!title.empty())
            row.Put("[ ").Put(title.substr(0, kInnerColumns - 6), "\x1b[1m").Put(" ]");
        return row.PadTo(kInnerColumns + 1, "-").Put("+").Text();
    };
    const auto framed = [&](Row& row) {
        lines.push_back("|" + row.PadTo(kInnerColumns).Text() + "|");
    };
    lines.push_back(border(caption_));
    Row blank(utf8_);
    framed(blank);
    const std::vector<std::string> label =
        WrapWords(StripAccelerator(label_), kLabelColumns, kLabelLines);
    for (int i = 0; i < kLabelLines; ++i) {
        Row row(utf8_);
        row.PadTo(kLabelColumn);
        if (i < static_cast<int>(label.size())) row.Put(label[i]);
        framed(row);
    }
    Row bar(utf8_);
    bar.PadTo(kBarFirstPixel / kPixelsPerColumn - 1);
    const bool frameDrawn = barRow_[kBarFirstPixel] != kNotDrawn;
    bar.Put(frameDrawn ? "[" : " ");
    // Filled cells in the caption colour's nearest terminal colour, and as
    // "#" for a terminal without colours.
    const std::string cells = BarCells();
    for (size_t i = 0; i < cells.size(); ++i) {
        const bool filled = cells[i] == '#';
        if (filled && (i == 0 || cells[i - 1] != '#')) bar.Style("\x1b[44;97m");
        bar.Put(std::string(1, cells[i]));
        if (filled && (i + 1 == cells.size() || cells[i + 1] != '#')) bar.Style("\x1b[0m");
    }
    bar.Put(frameDrawn ? "]" : " ");
    framed(bar);
    Row gap(utf8_);
    framed(gap);
    // The buttons' texts carry their own styles, so they are joined by hand.
    const std::string buttonLine =
        "|" + std::string(kButton1Column, ' ') + ButtonText(buttons_[0], true) +
        std::string(kButton2Column - kButton1Column - kButtonColumns, ' ') +
        ButtonText(buttons_[1], false) +
        std::string(kInnerColumns - kButton2Column - kButtonColumns, ' ') + "|";
    lines.push_back(buttonLine);
    lines.push_back(border(""));
    const bool busy = appCursor_ == TCursor::crHourGlass || dialogCursor_ == TCursor::crHourGlass;
    Row hint(utf8_);
    // Only the keys that do something now.
    std::string keys;
    if (buttons_[0].enabled) keys += " Enter: " + StripAccelerator(buttons_[0].caption) + "  ";
    if (buttons_[1].enabled) keys += " Esc: " + StripAccelerator(buttons_[1].caption) + "  ";
    keys += " q: close the window";
    hint.Put(busy ? " Please wait..." : keys, "\x1b[2m");
    lines.push_back(hint.Text());
    return lines;
}

void TerminalWindowSystem::Show(const std::vector<std::string>& lines) {
    std::string out;
    // Back to the first line of the last render, which is cleared below.
    if (rendered_ > 0) out += "\r\x1b[" + std::to_string(rendered_) + "A";
    out += "\r\x1b[J";
    for (const std::string& line : lines) out += line + "\x1b[0m\x1b[K\n";
    WriteAll(out);
    rendered_ = static_cast<int>(lines.size());
    lastRender_ = std::chrono::steady_clock::now();
}

void TerminalWindowSystem::Render() {
    // Before the dialog is shown only a message box can appear.
    std::vector<std::string> lines = shown_ ? DialogLines() : std::vector<std::string>{};
    lines.insert(lines.end(), box_.begin(), box_.end());
    Show(lines);
    dirty_ = false;
}

void TerminalWindowSystem::MessageBox(const std::string& text, const std::string& caption,
                                      TMsgIcon icon) {
    const char* mark = icon == TMsgIcon::Exclamation ? "(!) "
                       : icon == TMsgIcon::Stop      ? "(X) "
                                                     : "";
    const int markColumns = icon == TMsgIcon::None ? 0 : 4;
    const int width = kBoxTextColumns + markColumns + 4;
    const auto edge = [&](const std::string& title) {
        Row row(utf8_);
        row.Put("   +-");
        if (!title.empty()) row.Put("[ ").Put(title.substr(0, width - 8), "\x1b[1m").Put(" ]");
        return row.PadTo(3 + width - 1, "-").Put("+").Text();
    };
    box_.clear();
    box_.push_back(edge(caption));
    const std::vector<std::string> wrapped = WrapWords(text, kBoxTextColumns, 20);
    for (size_t i = 0; i < std::max<size_t>(wrapped.size(), 1); ++i) {
        Row row(utf8_);
        row.Put("   |  ");
        if (i == 0) row.Put(mark, icon == TMsgIcon::Stop ? "\x1b[1;31m" : "\x1b[1;33m");
        row.PadTo(6 + markColumns);
        if (i < wrapped.size()) row.Put(wrapped[i]);
        box_.push_back(row.PadTo(3 + width - 1).Put("|").Text());
    }
    Row ok(utf8_);
    ok.Put("   |").PadTo(3 + width / 2 - 3).Put("[ OK ]", "\x1b[1m");
    box_.push_back(ok.PadTo(3 + width - 1).Put("|").Text());
    box_.push_back(edge(""));
    Row hint(utf8_);
    box_.push_back(hint.Put("   Press Enter", "\x1b[2m").Text());
    Render();
    // Modal: only the box's own keys count until it is answered.
    for (bool answered = false; !answered && !inputEnded_;) {
        ThrowIfEndRequested();
        for (const char key : ReadKeys(kKeyWaitNanoseconds))
            answered = answered || key == '\r' || key == '\n' || key == ' ' || key == kEscape ||
                       key == kCtrlC || key == 'q' || key == 'Q';
    }
    box_.clear();
    Render();
}

}  // namespace

std::unique_ptr<WindowSystem> OpenTerminalWindowSystem() {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return nullptr;
    CatchEndSignals();
    return std::make_unique<TerminalWindowSystem>();
}

}  // namespace keva
