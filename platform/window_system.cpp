// What every window system does alike: the dialog's state, its message loop
// and the dispatch of its handlers.
#include "platform/window_system.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "platform/ascii_case.h"

namespace keva {

namespace {

// Marks a handler as running for its whole call, also when it throws.
class RunningHandler {
public:
    // The destructor clears the flag even when the handler throws, so PressButton's guard against
    // nesting lifts again.
    explicit RunningHandler(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningHandler() { flag_ = false; }
    RunningHandler(const RunningHandler&) = delete;
    RunningHandler& operator=(const RunningHandler&) = delete;

private:
    bool& flag_;
};

}  // namespace

void WindowSystem::SetTitle(const std::string& title) {
    // Each setter stores the state before calling Changed, so the window reads the new value
    // through the accessors.
    title_ = title;
    Changed({DialogPart::Title});
}

void WindowSystem::Terminate() {
    // Only raises the flag: Run's loop sees it after its next Pump, and hides the dialog.
    terminated_ = true;
    Changed({DialogPart::QuitRequest});
}

void WindowSystem::Run(const DialogHandlers& handlers) {
    if (terminated_) return;
    // Handlers and shown_ are set before Show, because PressButton refuses while shown_ is false.
    // The unattended press right after Show relies on this.
    handlers_ = handlers;
    shown_ = true;
    Show();
    if (unattended_) PressButton(TButton::Button1);
    // Ends on the quit request, or when Pump reports that no input can come. An EEndSession from
    // Pump leaves Run without calling Hide.
    while (!terminated_ && Pump(kEndRequestWait)) {
    }
    Hide();
}

void WindowSystem::MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) {
    if (!unattended_) {
        ShowMessageBox(text, caption, icon);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    throw EUnattendedStop{};
}

void WindowSystem::ProgramStarting() {
    programRunning_ = true;
    LendTerminal();
}

void WindowSystem::ProgramEnded(bool started) {
    programRunning_ = false;
    TakeTerminalBack(started);
}

void WindowSystem::DisplayLost() {
    if (onDisplayLost_) onDisplayLost_();
    // Reached only when no handler is set, or the handler returns. std::_Exit ends the process
    // with status 1 without running exit clean-up or destructors, so the streams are flushed
    // first.
    std::fflush(nullptr);
    std::_Exit(1);
}

void WindowSystem::SetAppCursor(TCursor cursor) {
    appCursor_ = cursor;
    Changed({DialogPart::AppCursor});
    UpdateBusy();
}

void WindowSystem::SetDialogCursor(TCursor cursor) {
    dialogCursor_ = cursor;
    Changed({DialogPart::DialogCursor});
    UpdateBusy();
}

bool WindowSystem::Busy() const {
    // The application cursor wins unless it is crDefault. With the application at crDefault and
    // the dialog at crHourGlass, the result is true.
    return (appCursor_ != TCursor::crDefault ? appCursor_ : dialogCursor_) == TCursor::crHourGlass;
}

void WindowSystem::UpdateBusy() {
    // BusyChanged fires only on a real change of Busy(), while Changed fires on every set.
    if (Busy() == busy_) return;
    busy_ = Busy();
    BusyChanged();
}

void WindowSystem::SetCaption(const std::string& caption) {
    caption_ = caption;
    Changed({DialogPart::Caption});
}

void WindowSystem::SetLabel(const std::string& text) {
    label_ = text;
    Changed({DialogPart::Label});
}

void WindowSystem::SetButtonCaption(TButton button, const std::string& caption) {
    buttons_[Index(button)] = caption;
    Changed({DialogPart::ButtonCaption, button});
}

void WindowSystem::SetButtonEnabled(TButton button, bool enabled) {
    enabled_[Index(button)] = enabled;
    Changed({DialogPart::ButtonEnabled, button});
}

void WindowSystem::Rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom,
                             TColor brush) {
    DrawnRectangle drawn{{left, top, right, bottom}, brush};
    if (drawn.bounds.right < drawn.bounds.left) std::swap(drawn.bounds.left, drawn.bounds.right);
    if (drawn.bounds.bottom < drawn.bounds.top) std::swap(drawn.bounds.top, drawn.bounds.bottom);
    // Covers compares inclusively, so a rectangle equal to an earlier one replaces it. Drawing
    // (0,0,10,5) and then (0,0,20,5) keeps only the second. Changed gets the corners as called,
    // before the swap.
    std::erase_if(drawn_, [&](const DrawnRectangle& earlier) { return drawn.Covers(earlier); });
    drawn_.push_back(drawn);
    Changed({DialogPart::Rectangle, TButton::Button1, {left, top, right, bottom}});
}

bool WindowSystem::PressButton(TButton button) {
    // Button1 runs OnOk and Button2 runs OnCancel. The press is ignored, returning false, when the
    // dialog is not shown, the button is disabled, a handler runs, or none is set.
    const auto& handler = button == TButton::Button1 ? handlers_.OnOk : handlers_.OnCancel;
    if (!shown_ || !ButtonEnabled(button) || handlerRunning_ || !handler) return false;
    const RunningHandler running(handlerRunning_);
    Call(handler);
    return true;
}

bool WindowSystem::PressAccelerator(char key) {
    // Button1's caption is checked first, so when both mark the same letter, Button1 wins. The
    // result is true even when PressButton ignores the press, so the key is taken either way.
    for (const TButton button : {TButton::Button1, TButton::Button2}) {
        size_t marked = 0;
        const std::string plain = StripAccelerator(ButtonCaption(button), &marked);
        if (marked != std::string::npos && UpperAscii(plain[marked]) == UpperAscii(key)) {
            PressButton(button);
            return true;
        }
    }
    return false;
}

void WindowSystem::CloseWindow() {
    // No handlerRunning_ check here, so OnCloseWindow can run while another handler is running.
    if (shown_ && handlers_.OnCloseWindow) Call(handlers_.OnCloseWindow);
}

void WindowSystem::Call(const std::function<void()>& handler) {
    // A std::exception from the handler becomes the stop box. EEndSession from the handler, or
    // from that box, ends here. EUnattendedStop passes on to the caller.
    try {
        try {
            handler();
        } catch (const std::exception& error) {
            ShowException(error.what());
        }
    } catch (const EEndSession&) {
        // The handler (or the report of its failure) stops here; the loop that
        // called it raises the request again, so it never travels through the
        // window system's own code.
    }
}

std::string StripAccelerator(const std::string& caption, size_t* marked) {
    std::string plain;
    if (marked != nullptr) *marked = std::string::npos;
    for (size_t i = 0; i < caption.size(); ++i) {
        // A "&" before another character marks it, "&&" yields one "&" and marks nothing, and a
        // lone "&" at the end stays. Only the first mark counts: "&Save && &Quit" gives "Save &
        // Quit" with marked 0.
        if (caption[i] == '&' && i + 1 < caption.size()) {
            ++i;
            if (caption[i] != '&' && marked != nullptr && *marked == std::string::npos)
                *marked = plain.size();
        }
        plain += caption[i];
    }
    return plain;
}

}  // namespace keva
