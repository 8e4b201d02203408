#pragma once
// The window system as the dialog and the run see it: the application (title,
// message loop, quit request, cursor, modal message boxes) and its one dialog
// (caption, a word-wrapped label, two push buttons, a client area to draw
// rectangles on). Three implementations: a real window (FLTK), the same dialog
// in a text terminal, and a recording one for tests.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace keva {

struct TColor {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const TColor&) const = default;
};

inline constexpr TColor clBlack{0, 0, 0};
inline constexpr TColor clWhite{255, 255, 255};
// The title bar colour of the classic desktop's default scheme, which the
// real windows report as their active-caption colour.
inline constexpr TColor clClassicActiveCaption{0, 0, 128};

enum class TCursor { crDefault, crHourGlass };
enum class TMsgIcon { None, Exclamation, Stop };
enum class TButton { Button1, Button2 };

// The session asks the program to end from outside the dialog: on POSIX the
// signals SIGTERM, SIGHUP (the terminal closed) and SIGINT, which a real window
// system catches from its opening on; on Win32 the console's close, Ctrl-C,
// log-off and shut-down events (SetConsoleCtrlHandler) and WM_ENDSESSION.
// Once that has happened, ProcessMessages, Run and MessageBox raise this, every
// time they are called. It is no Exception: code that takes every failure of
// its work (to report or retry it) lets it pass, so the work stops where it
// stands and the program ends through its clean-up. A handler it leaves ends
// there; the loop that called the handler raises it again.
struct EEndSession {
    int signal = 0;  // POSIX: the signal that asked
};

// Ends the process the way the request would have ended it had nothing caught
// it: POSIX, by the signal's default action (the parent sees the signal);
// Win32, ExitProcess. Called after the program's clean-up.
[[noreturn]] void EndSession(const EEndSession& request);

// What the dialog does when the user acts on it.
struct DialogHandlers {
    std::function<void()> OnOk;           // Button1, also Enter (the default button)
    std::function<void()> OnCancel;       // Button2
    std::function<void()> OnCloseWindow;  // the close command of the window's system menu
};

// The longest wait of WaitMessage: a polling loop notices the end of its
// wait this late at most.
inline constexpr int kMessageWaitMilliseconds = 10;

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // The application. Overrides of SetTitle call this one, which keeps the title.
    virtual void SetTitle(const std::string& title) { title_ = title; }
    const std::string& Title() const { return title_; }
    // Handles what is pending and returns at once: long work calls it often.
    virtual void ProcessMessages() = 0;
    // Waits until input arrives or a moment (kMessageWaitMilliseconds) has
    // passed; what arrives is handled here or by the next ProcessMessages.
    // Loops that poll something else between their passes (the clock, a
    // started program) call it, so that they neither spin nor answer late.
    virtual void WaitMessage() = 0;
    // Posts the quit request; Terminated() is true from then on.
    virtual void Terminate() = 0;
    virtual bool Terminated() const = 0;
    // Shows the dialog centred and dispatches the user's actions to the
    // handlers until the quit request; returns at once when it is already
    // posted (the dialog is then never shown).
    virtual void Run(const DialogHandlers& handlers) = 0;
    // A modal box with one OK button; returns when the user has pressed it.
    virtual void MessageBox(const std::string& text, const std::string& caption,
                            TMsgIcon icon) = 0;
    // The cursor for the whole application; when not crDefault it overrides
    // the dialog's own cursor.
    virtual void SetAppCursor(TCursor cursor) = 0;

    // The dialog. Captions mark their accelerator with "&".
    virtual void SetDialogCursor(TCursor cursor) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetLabel(const std::string& text) = 0;
    virtual void SetButtonCaption(TButton button, const std::string& caption) = 0;
    virtual void SetButtonEnabled(TButton button, bool enabled) = 0;
    // Fills left..right-1 x top..bottom-1 of the client area with the brush
    // and outlines it with the one-pixel black pen.
    virtual void Rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom,
                           TColor brush) = 0;
    virtual TColor ActiveCaptionColour() const = 0;

    // The report of an exception that reached the application: its message
    // and a full stop, under the application's title, with the stop icon.
    void ShowException(const std::string& message) {
        MessageBox(message + ".", title_, TMsgIcon::Stop);
    }

protected:
    // Runs a button's handler as the message loop does. A press that arrives
    // while a handler runs (its message processing lets input through before
    // it disables the buttons) is ignored, so a handler never runs nested in
    // itself. An exception that leaves the handler is shown and the loop goes on.
    // Returns false when the press was ignored.
    bool PressButton(const std::function<void()>& handler);
    // The window's close command; it stays usable while a handler runs.
    void CloseWindow(const std::function<void()>& handler);

private:
    void Call(const std::function<void()>& handler);
    std::string title_;
    bool handlerRunning_ = false;
};

// The real window when a display is available and a window opens there; the
// terminal dialog when stdin is a terminal; otherwise none.
// Defined in platform_gui, the part of the platform that links the window toolkit.
std::unique_ptr<WindowSystem> OpenWindowSystem();
// The dialog in the text terminal: keys from stdin, which must be a terminal
// (none otherwise), the dialog on stdout, in plain lines when that is no
// terminal or one that takes no ANSI sequences (TERM dumb or unset).
std::unique_ptr<WindowSystem> OpenTerminalWindowSystem();

}  // namespace keva
