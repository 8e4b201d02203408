// The dialog in a text terminal, for a machine without a display: caption,
// label, the two buttons and the progress bar at the proportions of the real
// window, as wide as the terminal allows (terminal_layout), drawn again with
// ANSI sequences as it changes and when the terminal is resized. Output that
// takes no sequences (TERM dumb or unset, or not a terminal) gets plain lines
// of what changed instead. Keys: Enter presses the default button, Escape or
// a button's accelerator presses that button (Alt or not), Ctrl-C or q closes
// the window. Message boxes appear below the dialog. SIGTERM, SIGHUP and
// SIGINT end the session (EEndSession); the terminal is put back as the
// window system is destroyed.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/posix/end_signals.h"
#include "platform/posix/job_control.h"
#include "platform/posix/terminal_layout.h"
#include "platform/window_system.h"

namespace keva {

namespace {

constexpr auto kRenderInterval = std::chrono::milliseconds(25);

constexpr char kEscape = 0x1B;
constexpr char kCtrlC = 0x03;

// ---- The terminal's mode, restored on every way out -------------------------

struct termios g_savedMode;
volatile sig_atomic_t g_rawActive = 0;
volatile sig_atomic_t g_escapes = 0;  // the output takes ANSI sequences
volatile sig_atomic_t g_resized = 0;  // SIGWINCH arrived since the last look
// SIGTERM, SIGHUP and SIGINT end the session instead (end_signals.h).
constexpr std::array kRestoreSignals = {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGABRT};
std::array<struct sigaction, kRestoreSignals.size()> g_previousActions;
struct sigaction g_previousResize;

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
    if (!g_escapes) return;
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

void OnResize(int) { g_resized = 1; }

// Keys arrive one by one and unechoed; output keeps its line handling, so a
// started program's lines still print normally.
class RawMode {
public:
    explicit RawMode(bool escapes) {
        g_escapes = escapes ? 1 : 0;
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
        // A resized terminal gets the dialog drawn anew at its width; the
        // wait for a key returns at once for it.
        struct sigaction resize {};
        resize.sa_handler = OnResize;
        sigemptyset(&resize.sa_mask);
        resize.sa_flags = SA_RESTART;
        ::sigaction(SIGWINCH, &resize, &g_previousResize);
        raw_ = raw;
        Enter();
    }
    // Into the dialog's mode (again, after a program had the terminal).
    void Enter() {
        g_rawActive = 1;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_);
        if (g_escapes) WriteAll("\x1b[?25l");  // no blinking cursor inside the dialog
    }
    ~RawMode() {
        RestoreTerminal();
        ::sigaction(SIGWINCH, &g_previousResize, nullptr);
        for (size_t i = 0; i < kRestoreSignals.size(); ++i)
            ::sigaction(kRestoreSignals[i], &g_previousActions[i], nullptr);
    }
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

private:
    struct termios raw_ {};
};

// ---- The terminal's properties ----------------------------------------------

bool TerminalIsUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        const std::string upper = UpperAscii(value);
        return upper.find("UTF-8") != std::string::npos || upper.find("UTF8") != std::string::npos;
    }
    return false;
}

// The width of the terminal on stdout, or on stdin when stdout goes elsewhere.
int CurrentColumns() {
    struct winsize size {};
    int reported = 0;
    for (const int fd : {STDOUT_FILENO, STDIN_FILENO}) {
        if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
            reported = size.ws_col;
            break;
        }
    }
    return TerminalColumns(reported, std::getenv("COLUMNS"));
}

// ---- The window system ------------------------------------------------------

class TerminalWindowSystem : public WindowSystem {
public:
    explicit TerminalWindowSystem(bool escapes)
        : rawMode_(escapes), output_{CurrentColumns(), escapes, TerminalIsUtf8()} {}
    ~TerminalWindowSystem() override {
        if (Shown() && dirty_) Render();
    }

    void ShowMessageBox(const std::string& text, const std::string& caption,
                        TMsgIcon icon) override;
    TColor ActiveCaptionColour() const override { return clClassicActiveCaption; }

protected:
    void Show() override { Render(); }
    void Hide() override {
        if (dirty_) Render();
    }
    bool Pump(std::chrono::milliseconds wait) override {
        ThrowIfEndRequested();
        if (lent_ || programRan_) {
            // The terminal is the program's, or it was and shows its output:
            // no key is taken from it and nothing drawn.
            Sleep(wait);
            ThrowIfEndRequested();
            return true;
        }
        HandleKeys(ReadKeys(wait));
        // Long work calls in often: its changes are drawn at a steady pace.
        const bool due =
            wait.count() > 0 || std::chrono::steady_clock::now() - lastRender_ >= kRenderInterval;
        if (Shown() && dirty_ && due) Render();
        ThrowIfEndRequested();
        return !inputEnded_;
    }
    void Changed(const DialogChange&) override { dirty_ = true; }
    void BusyChanged() override { dirty_ = true; }
    void LendTerminal() override;
    void TakeTerminalBack(bool ran) override;

public:
    void NoteBelow(const std::string& line) override;

private:
    static void Sleep(std::chrono::milliseconds wait);
    bool WaitForInput(std::chrono::milliseconds wait);
    std::string ReadKeys(std::chrono::milliseconds wait);
    void HandleKeys(const std::string& keys);
    void Close();

    TerminalDialog Dialog() const;
    void Render();
    void Redraw(const std::vector<std::string>& lines);
    static void Print(const std::vector<std::string>& lines);
    void PrintNewNotes();

    RawMode rawMode_;
    TerminalOutput output_;
    std::optional<TerminalDialog> printed_;  // without escapes: what the lines told so far
    std::vector<std::string> box_;           // the message box below the dialog, if any
    std::vector<std::string> notes_;         // lines under everything else
    size_t notesPrinted_ = 0;                // without escapes: the notes told so far
    bool inputEnded_ = false;
    bool lent_ = false;        // a started program has the terminal
    bool programRan_ = false;  // and has printed below the dialog
    bool dirty_ = true;
    int rendered_ = 0;  // lines on the screen from the last redraw
    std::chrono::steady_clock::time_point lastRender_;
};

// What the dialog shows, in the terminal's terms: of the rectangles only the
// row through the bar's middle.
TerminalDialog TerminalWindowSystem::Dialog() const {
    TerminalDialog dialog;
    dialog.caption = Caption();
    dialog.label = Label();
    for (const TButton button : {TButton::Button1, TButton::Button2}) {
        const size_t i = button == TButton::Button1 ? 0 : 1;
        dialog.buttons[i] = ButtonCaption(button);
        dialog.enabled[i] = ButtonEnabled(button);
    }
    dialog.busy = Busy();
    for (const DrawnRectangle& drawn : Rectangles()) {
        const DialogRect& r = drawn.bounds;
        if (kTerminalBarRow < r.top || kTerminalBarRow >= r.bottom) continue;
        for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, kTerminalClientWidth);
             ++x)
            dialog.bar[static_cast<size_t>(x)] =
                (x == r.left || x == r.right - 1) ? clBlack : drawn.brush;
    }
    return dialog;
}

namespace {

struct timespec Timeout(std::chrono::milliseconds wait) {
    const auto nanoseconds = std::chrono::nanoseconds(wait).count();
    return {static_cast<time_t>(nanoseconds / 1000000000),
            static_cast<long>(nanoseconds % 1000000000)};
}

}  // namespace

// A wait without input, so that a loop does not spin; a signal ends it early.
void TerminalWindowSystem::Sleep(std::chrono::milliseconds wait) {
    const struct timespec timeout = Timeout(wait);
    ::nanosleep(&timeout, nullptr);
}

// Whether keys (or the terminal's end) wait to be read; a signal ends the wait early.
bool TerminalWindowSystem::WaitForInput(std::chrono::milliseconds wait) {
    if (inputEnded_) {
        Sleep(wait);  // nothing more can come
        return false;
    }
    const struct timespec timeout = Timeout(wait);
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    return ::ppoll(&input, 1, &timeout, nullptr) > 0;
}

std::string TerminalWindowSystem::ReadKeys(std::chrono::milliseconds wait) {
    const bool ready = !inputEnded_ && WaitForInput(wait);
    if (g_resized) {
        g_resized = 0;
        output_.columns = CurrentColumns();
        // Lines already printed without escapes stay as they are.
        if (output_.escapes) dirty_ = true;
    }
    if (!ready) return {};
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
            PressButton(TButton::Button1);  // the default button
        } else if (key == kEscape) {
            const char next = i + 1 < keys.size() ? keys[i + 1] : '\0';
            if (next == '[' || next == 'O') {
                // A function or cursor key: skip its sequence.
                i += 2;
                while (i < keys.size() && !(keys[i] >= 0x40 && keys[i] <= 0x7E)) ++i;
            } else if (next != '\0' && next != kEscape && PressAccelerator(next)) {
                ++i;  // Alt and a letter
            } else {
                PressButton(TButton::Button2);
            }
        } else if (key == kCtrlC) {
            Close();
        } else if (!PressAccelerator(key) && (key == 'q' || key == 'Q')) {
            Close();
        }
    }
}

void TerminalWindowSystem::Close() { CloseWindow(); }

void TerminalWindowSystem::LendTerminal() {
    // The dialog as it stands now, then the terminal as it was before it;
    // the program's output follows below.
    if (Shown() && dirty_) Render();
    RestoreTerminal();
    lent_ = true;
    LendTerminalToPrograms(STDIN_FILENO);
}

void TerminalWindowSystem::TakeTerminalBack(bool ran) {
    TakeTerminalFromPrograms();
    lent_ = false;
    if (ran) {
        // What the program printed stays as it is: the dialog is not drawn
        // again, and the terminal keeps the mode it had before the dialog.
        programRan_ = true;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedMode);
        return;
    }
    rawMode_.Enter();
}

void TerminalWindowSystem::NoteBelow(const std::string& line) {
    notes_.push_back(line);
    dirty_ = true;  // with the next drawing, under a message box shown then
}

void TerminalWindowSystem::PrintNewNotes() {
    Print(std::vector<std::string>(notes_.begin() + static_cast<ptrdiff_t>(notesPrinted_),
                                   notes_.end()));
    notesPrinted_ = notes_.size();
}

void TerminalWindowSystem::Print(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    WriteAll(out);
}

void TerminalWindowSystem::Redraw(const std::vector<std::string>& lines) {
    std::string out;
    // Back to the first line of the last redraw, which is cleared below.
    if (rendered_ > 0) out += "\r\x1b[" + std::to_string(rendered_) + "A";
    out += "\r\x1b[J";
    for (const std::string& line : lines) out += line + "\x1b[0m\x1b[K\n";
    WriteAll(out);
    rendered_ = static_cast<int>(lines.size());
}

void TerminalWindowSystem::Render() {
    // Once a started program has printed below the dialog, a redraw would
    // move up over its lines and clear them.
    if (programRan_) return;
    lastRender_ = std::chrono::steady_clock::now();
    dirty_ = false;
    if (!output_.escapes) {
        // Printed lines cannot be taken back: only what changed is told.
        if (!Shown()) return;
        const TerminalDialog dialog = Dialog();
        Print(PlainUpdateLines(printed_ ? &*printed_ : nullptr, dialog, output_));
        printed_ = dialog;
        if (box_.empty()) PrintNewNotes();  // else they follow the box
        return;
    }
    // Before the dialog is shown only a message box can appear.
    std::vector<std::string> lines =
        Shown() ? DialogLines(Dialog(), output_) : std::vector<std::string>{};
    lines.insert(lines.end(), box_.begin(), box_.end());
    lines.insert(lines.end(), notes_.begin(), notes_.end());
    Redraw(lines);
}

void TerminalWindowSystem::ShowMessageBox(const std::string& text, const std::string& caption,
                                          TMsgIcon icon) {
    box_ = MessageBoxLines(text, caption, icon, output_);
    if (output_.escapes) {
        Render();
    } else {
        if (Shown()) Render();  // what changed before the box came up
        Print(box_);
        PrintNewNotes();
    }
    // Modal: only the box's own keys count until it is answered.
    for (bool answered = false; !answered && !inputEnded_;) {
        ThrowIfEndRequested();
        for (const char key : ReadKeys(kEndRequestWait))
            answered = answered || key == '\r' || key == '\n' || key == ' ' || key == kEscape ||
                       key == kCtrlC || key == 'q' || key == 'Q';
        if (dirty_ && output_.escapes) {
            box_ = MessageBoxLines(text, caption, icon, output_);  // at the new width
            Render();
        }
    }
    box_.clear();
    if (output_.escapes) Render();
}

}  // namespace

std::unique_ptr<WindowSystem> OpenTerminalWindowSystem() {
    // Keys come from the terminal; the output may go elsewhere (a pipe to a
    // log), and then gets plain lines.
    if (!::isatty(STDIN_FILENO)) return nullptr;
    const bool escapes = TerminalTakesEscapes(std::getenv("TERM"), ::isatty(STDOUT_FILENO) != 0);
    CatchEndSignals();
    return std::make_unique<TerminalWindowSystem>(escapes);
}

}  // namespace keva
