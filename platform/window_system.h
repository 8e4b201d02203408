#pragma once
// The window system as the dialog and the run see it: the application (title,
// message loop, quit request, cursor, modal message boxes) and its one dialog
// (caption, a word-wrapped label, two push buttons, a client area to draw
// rectangles on). The windows: a real one (X on Linux, GDI on Windows), the
// same dialog in a text terminal, and a recording one for tests.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog_template.h"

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

// An unattended run reached a message box, where it would wait for somebody
// to press OK. Like EEndSession it is no Exception, so that no handler takes
// it for a failure of its work: the run stops where it stands and ends
// through its clean-up. It is raised only by the handlers' own work, never
// inside a window's event dispatch.
struct EUnattendedStop {};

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
inline constexpr std::chrono::milliseconds kMessageWait{10};
// The longest wait for an event in the dialog's message loop, so that an end
// request that arrives just before the wait begins is seen this late at most.
inline constexpr std::chrono::milliseconds kEndRequestWait{100};

// A rectangle drawn on the client area, corners in order.
struct DrawnRectangle {
    DialogRect bounds;
    TColor brush;

    bool Covers(const DrawnRectangle& other) const {
        return bounds.left <= other.bounds.left && bounds.top <= other.bounds.top &&
               bounds.right >= other.bounds.right && bounds.bottom >= other.bounds.bottom;
    }
    bool operator==(const DrawnRectangle&) const = default;
};

// What a window is told after each change of the dialog's state.
enum class DialogPart {
    Title,
    Caption,
    Label,
    ButtonCaption,
    ButtonEnabled,
    AppCursor,
    DialogCursor,
    Rectangle,
    QuitRequest
};
struct DialogChange {
    DialogPart part;
    TButton button = TButton::Button1;  // ButtonCaption, ButtonEnabled
    DialogRect asCalled{};              // Rectangle: the corners as given, maybe reversed
};

// The application and its dialog. This base keeps the dialog's state and runs
// its message loop; each window only shows it, through the hooks below.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // The application.
    void SetTitle(const std::string& title);
    const std::string& Title() const { return title_; }
    // Handles what is pending and returns at once: long work calls it often.
    void ProcessMessages() { Pump(std::chrono::milliseconds(0)); }
    // Waits until input arrives or a moment (kMessageWait) has passed, and
    // handles it. Loops that poll something else between their passes (the
    // clock, a started program) call it, so that they neither spin nor answer late.
    void WaitMessage() { Pump(kMessageWait); }
    // Posts the quit request; Terminated() is true from then on.
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Shows the dialog centred and dispatches the user's actions to the
    // handlers until the quit request; returns at once when it is already
    // posted (the dialog is then never shown). Unattended, OK is pressed as
    // soon as the dialog shows.
    void Run(const DialogHandlers& handlers);
    // A modal box with one OK button; returns when the user has pressed it.
    // Unattended, nobody would: the text goes to stderr as one line, and
    // EUnattendedStop ends the run there.
    void MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon);
    // A run that nobody answers: nothing waits for a key or a click.
    void SetUnattended() { unattended_ = true; }
    bool Unattended() const { return unattended_; }
    // The cursor for the whole application; when not crDefault it overrides
    // the dialog's own cursor.
    void SetAppCursor(TCursor cursor);

    // The dialog. Captions mark their accelerator with "&".
    void SetDialogCursor(TCursor cursor);
    void SetCaption(const std::string& caption);
    void SetLabel(const std::string& text);
    void SetButtonCaption(TButton button, const std::string& caption);
    void SetButtonEnabled(TButton button, bool enabled);
    // Fills left..right-1 x top..bottom-1 of the client area with the brush
    // and outlines it with the one-pixel black pen. Reversed corners are
    // swapped, as GDI does.
    void Rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom, TColor brush);
    virtual TColor ActiveCaptionColour() const = 0;

    // The started program's time, from just before its start (ProgramStarting)
    // to the end of its wait (ProgramEnded; started false when the start
    // failed). Meanwhile the terminal dialog lends it the terminal: normal
    // mode, the program's process group in the foreground, no key read. Once
    // a program has run, the terminal dialog draws nothing more over what it
    // printed, and the terminal is left as it was before the dialog.
    void ProgramStarting();
    void ProgramEnded(bool started);
    bool ProgramRunning() const { return programRunning_; }

    // A line for the user below the dialog, such as what a failure's cause
    // was: the terminal dialog prints it under whatever it shows; the X
    // window, which has no place for it, writes it on standard error.
    virtual void NoteBelow(const std::string& /*line*/) {}

    // What ends the program when the display is lost for good (its server
    // ended or the connection broke): nothing can be drawn or answered any
    // more and the window system cannot go on, so the handler must end the
    // process itself. Without one the program ends with status 1.
    void SetOnDisplayLost(std::function<void()> handler) { onDisplayLost_ = std::move(handler); }

    // The report of an exception that reached the application: its message
    // and a full stop, under the application's title, with the stop icon.
    void ShowException(const std::string& message) {
        MessageBox(message + ".", title_, TMsgIcon::Stop);
    }

    // The dialog's state, as the windows draw it.
    const std::string& Caption() const { return caption_; }
    const std::string& Label() const { return label_; }
    const std::string& ButtonCaption(TButton button) const { return buttons_[Index(button)]; }
    bool ButtonEnabled(TButton button) const { return enabled_[Index(button)]; }
    TCursor AppCursor() const { return appCursor_; }
    TCursor DialogCursor() const { return dialogCursor_; }
    // The hourglass shows: the application's cursor when set, else the dialog's.
    bool Busy() const;
    // What the rectangles left visible, oldest first: one that covers earlier
    // ones hides them, which keeps the list as short as the bar's pieces.
    const std::vector<DrawnRectangle>& Rectangles() const { return drawn_; }
    // Run has shown the dialog.
    bool Shown() const { return shown_; }

protected:
    // The box itself, shown until the user presses OK.
    virtual void ShowMessageBox(const std::string& text, const std::string& caption,
                                TMsgIcon icon) = 0;
    // Shows the dialog centred, Button1 the control active at start.
    virtual void Show() = 0;
    // Hides it as Run ends.
    virtual void Hide() = 0;
    // Handles what is pending, after waiting up to `wait` for the first event.
    // Raises EEndSession once the session's end was requested, before or after
    // handling. Returns false when no input can come any more.
    virtual bool Pump(std::chrono::milliseconds wait) = 0;
    // The state changed as told (also when set to the value it had).
    virtual void Changed(const DialogChange& change) = 0;
    // Busy() changed.
    virtual void BusyChanged() = 0;
    // The terminal goes to a program about to start, and comes back when its
    // wait ends (ran: whether it started).
    virtual void LendTerminal() {}
    virtual void TakeTerminalBack(bool /*ran*/) {}
    // The display is gone: runs the handler set for it; never returns.
    [[noreturn]] void DisplayLost();

    // A press of a button, as the message loop runs it: not while the dialog
    // is hidden or the button disabled, nor while a handler runs (its message
    // processing lets input through before it disables the buttons), so a
    // handler never runs nested in itself. An exception that leaves the
    // handler is shown and the loop goes on. Returns false when ignored.
    bool PressButton(TButton button);
    // A typed key (Alt held or not): presses the button whose caption marks
    // it as its accelerator, case aside. Returns false when no caption marks
    // it (the key is then the window's to use).
    bool PressAccelerator(char key);
    // The window's close command; it stays usable while a handler runs.
    void CloseWindow();

private:
    static size_t Index(TButton button) { return button == TButton::Button1 ? 0 : 1; }
    void Call(const std::function<void()>& handler);
    void UpdateBusy();

    std::string title_;
    std::string caption_;
    std::string label_;
    std::array<std::string, 2> buttons_;
    std::array<bool, 2> enabled_ = {true, true};
    TCursor appCursor_ = TCursor::crDefault;
    TCursor dialogCursor_ = TCursor::crDefault;
    bool busy_ = false;
    std::vector<DrawnRectangle> drawn_;
    DialogHandlers handlers_;
    bool terminated_ = false;
    bool shown_ = false;
    bool handlerRunning_ = false;
    bool programRunning_ = false;
    std::function<void()> onDisplayLost_;
    bool unattended_ = false;
};

// A caption without its accelerator mark ("&&" stands for "&"), and the
// position of the marked character, or npos.
std::string StripAccelerator(const std::string& caption, size_t* marked = nullptr);

// The real window when a display is available and a window opens there; the
// terminal dialog when stdin is a terminal; otherwise none.
// Defined in platform_gui, the part of the platform that holds the real window.
std::unique_ptr<WindowSystem> OpenWindowSystem();
// The dialog in the text terminal: keys from stdin, which must be a terminal
// (none otherwise), the dialog on stdout, in plain lines when that is no
// terminal or one that takes no ANSI sequences (TERM dumb or unset).
std::unique_ptr<WindowSystem> OpenTerminalWindowSystem();
// No window at all, for an unattended run that nobody sees: the status line
// and the bar's progress (in steps of 10 %) as plain lines on stderr, or
// nothing when quiet. Notes below the dialog go to stderr either way.
std::unique_ptr<WindowSystem> OpenPlainWindowSystem(bool quiet);

}  // namespace keva
