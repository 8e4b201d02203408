/*
 * Turns every window call and dialog change into one readable line in log_, and plays the test's
 * scripted user actions at chosen moments. Actions from AtProcessMessages and WhenLogged wait in
 * scripted_ and fire inside ProcessMessagesCall. Record arms the WhenLogged entries as matching
 * lines arrive, so each fires at the first ProcessMessages call after its line. InMessageLoop
 * actions are played one per message-loop wait in Pump. An EndSession action only sets
 * sessionEnded_; the next ProcessMessages call, message box or loop wait then throws EEndSession.
 */
#include "recording_window.h"

#include <algorithm>
#include <cstdio>

namespace keva {

namespace {

const char* CursorName(TCursor cursor) {
    // Only the hourglass cursor logs as "busy"; every other cursor value logs as "normal".
    return cursor == TCursor::crHourGlass ? "busy" : "normal";
}

const char* IconName(TMsgIcon icon) {
    switch (icon) {
        case TMsgIcon::Exclamation:
            return "exclamation";
        case TMsgIcon::Stop:
            return "stop";
        case TMsgIcon::None:
            break;
    }
    // None, and any value outside the named enumerators, reach this return.
    return "none";
}

const char* ButtonName(TButton button) {
    // Any button other than Button1 is logged as Button2.
    return button == TButton::Button1 ? "Button1" : "Button2";
}

bool StartsWith(const std::string& line, const std::string& prefix) {
    // compare clamps the count to the line's length, so a line shorter than the prefix compares
    // unequal instead of reading past its end.
    return line.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Keeps the log's order. A line is dropped if any single prefix matches it, so an empty prefix
// list returns the whole log.
std::vector<std::string> RecordingWindow::LogWithout(
    const std::vector<std::string>& prefixes) const {
    std::vector<std::string> kept;
    for (const std::string& line : log_) {
        const bool dropped = std::any_of(prefixes.begin(), prefixes.end(),
                                         [&](const std::string& p) { return StartsWith(line, p); });
        if (!dropped) kept.push_back(line);
    }
    return kept;
}

std::vector<std::string> RecordingWindow::LinesStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : log_)
        if (StartsWith(line, prefix)) found.push_back(line);
    return found;
}

void RecordingWindow::AtProcessMessages(int n, UserAction action) {
    // A count-based entry is never armed, because Record arms only entries whose atCall is 0.
    scripted_.push_back({.atCall = n, .afterLine = "", .armed = false, .action = action});
}

void RecordingWindow::WhenLogged(const std::string& prefix, UserAction action) {
    // atCall 0 selects the prefix rule. A matching line logged before this call does not arm the
    // entry; only lines recorded afterwards do.
    scripted_.push_back({.atCall = 0, .afterLine = prefix, .armed = false, .action = action});
}

void RecordingWindow::Record(const std::string& line) {
    log_.push_back(line);
    // Arming happens on every recorded line, including ProcessMessagesCall's own, so a
    // WhenLogged("ProcessMessages") entry fires in that same call. A line logged while due actions
    // run arms its entries for the next call, because the due list has already been taken.
    for (Scripted& s : scripted_)
        if (s.atCall == 0 && StartsWith(line, s.afterLine)) s.armed = true;
}

void RecordingWindow::InMessageLoop(UserAction action) { loopActions_.push_back(action); }

void RecordingWindow::ThrowIfSessionEnded() const {
    if (sessionEnded_) throw EEndSession{15};  // as SIGTERM
}

bool RecordingWindow::Pump(std::chrono::milliseconds wait) {
    // The wait length picks the role: the plain message wait, the loop's end-request wait, or any
    // other value, which counts as one ProcessMessages call.
    if (wait == kMessageWait) {
        Record("WaitMessage");
    } else if (wait == kEndRequestWait) {
        // Checked both before and after the action. A session already ended throws without taking
        // another action, and an EndSession played here throws before the loop goes on.
        ThrowIfSessionEnded();
        // Returning false once every queued action has been played is what lets the loop end
        // without a quit request.
        if (nextLoopAction_ >= loopActions_.size()) return false;
        Perform(loopActions_[nextLoopAction_++]);
        ThrowIfSessionEnded();
    } else {
        ProcessMessagesCall();
    }
    return true;
}

void RecordingWindow::ProcessMessagesCall() {
    ThrowIfSessionEnded();
    ++processMessagesCalls_;
    Record("ProcessMessages");
    // The hook runs after the counter and the log line. A hook that throws leaves this call
    // counted and logged, and none of this call's scripted actions run.
    if (onProcessMessages) onProcessMessages();
    // Take the due actions out first: an action may call back in here.
    std::vector<UserAction> due;
    for (auto it = scripted_.begin(); it != scripted_.end();) {
        // Count entries match the exact call number; prefix entries fire at the first call after
        // they are armed. For example, AtProcessMessages(2, Ok) stays put on call 1 and is erased
        // and played on call 2.
        if (it->atCall == processMessagesCalls_ || (it->atCall == 0 && it->armed)) {
            due.push_back(it->action);
            it = scripted_.erase(it);
        } else {
            ++it;
        }
    }
    // Due actions run in the order they were scripted.
    for (const UserAction action : due) Perform(action);
    // An EndSession played just above throws here, so it ends this very ProcessMessages call.
    ThrowIfSessionEnded();
}

void RecordingWindow::Show() { Record("Run"); }

void RecordingWindow::Hide() {
    // This line appears only when the dialog is hidden while Terminated() is false.
    if (!Terminated()) Record("Run: no user action left");
}

void RecordingWindow::ShowMessageBox(const std::string& text, const std::string& caption,
                                     TMsgIcon icon) {
    // Because the throw comes before Record, a message box after the session has ended leaves no
    // line in the log.
    ThrowIfSessionEnded();
    Record("MessageBox caption=" + caption + " icon=" + IconName(icon) + " text=" + text);
}

void RecordingWindow::Changed(const DialogChange& change) {
    // Each value is read back through the getters, not carried in change. The exception is the
    // rectangle, whose coordinates come from change.asCalled.
    switch (change.part) {
        case DialogPart::Title:
            Record("Title " + Title());
            break;
        case DialogPart::Caption:
            Record("Caption " + Caption());
            break;
        case DialogPart::Label:
            Record("Label " + Label());
            break;
        case DialogPart::ButtonCaption:
            Record(std::string(ButtonName(change.button)) + " caption " +
                   ButtonCaption(change.button));
            break;
        case DialogPart::ButtonEnabled:
            Record(std::string(ButtonName(change.button)) +
                   (ButtonEnabled(change.button) ? " enabled" : " disabled"));
            break;
        case DialogPart::AppCursor:
            Record(std::string("AppCursor ") + CursorName(AppCursor()));
            break;
        case DialogPart::DialogCursor:
            Record(std::string("DialogCursor ") + CursorName(DialogCursor()));
            break;
        case DialogPart::Rectangle: {
            const DialogRect& r = change.asCalled;
            Record("Rectangle " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                   std::to_string(r.right) + "," + std::to_string(r.bottom) + " " +
                   ColourName(Rectangles().back().brush));
            break;
        }
        case DialogPart::QuitRequest:
            Record("Terminate");
            break;
    }
}

std::string RecordingWindow::ColourName(TColor colour) const {
    // The comparison is against the member, so a test that changes activeCaption changes which
    // colour is logged by name. This check comes before the white check, so a colour equal to both
    // logs as activecaption.
    if (colour == activeCaption) return "activecaption";
    if (colour == clWhite) return "white";
    char hex[8];
    // Eight bytes hold "#rrggbb" plus the terminator. For example, r 0x10, g 0x20, b 0xff gives
    // "#1020ff".
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", colour.r, colour.g, colour.b);
    return hex;
}

void RecordingWindow::Perform(UserAction action) {
    switch (action) {
        case UserAction::Ok:
        case UserAction::Cancel: {
            const bool ok = action == UserAction::Ok;
            const std::string name = ok ? "User OK" : "User Cancel";
            const TButton button = ok ? TButton::Button1 : TButton::Button2;
            // A disabled button is logged and never pressed. An enabled one is logged before
            // PressButton, and a false result from PressButton adds a second line.
            if (!ButtonEnabled(button)) {
                Record(name + " ignored: the button is disabled");
            } else {
                Record(name);
                if (!PressButton(button)) Record(name + " ignored: no handler takes it now");
            }
            break;
        }
        case UserAction::CloseWindow:
            Record("User closes the window");
            // Logged before CloseWindow, so this line precedes anything the close itself logs.
            CloseWindow();
            break;
        case UserAction::EndSession:
            Record("Session ends");
            // Only sets the flag. The throw comes at the next ThrowIfSessionEnded check, for
            // example right after the due actions in ProcessMessagesCall.
            sessionEnded_ = true;
            break;
        case UserAction::LoseDisplay:
            DisplayLost();  // never returns
    }
}

}  // namespace keva
