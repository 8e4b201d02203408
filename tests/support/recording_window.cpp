#include "recording_window.h"

#include <algorithm>
#include <cstdio>

namespace keva {

namespace {

const char* CursorName(TCursor cursor) {
    return cursor == TCursor::crHourGlass ? "busy" : "normal";
}

const char* IconName(TMsgIcon icon) {
    switch (icon) {
        case TMsgIcon::Exclamation: return "exclamation";
        case TMsgIcon::Stop: return "stop";
        case TMsgIcon::None: break;
    }
    return "none";
}

const char* ButtonName(TButton button) {
    return button == TButton::Button1 ? "Button1" : "Button2";
}

bool StartsWith(const std::string& line, const std::string& prefix) {
    return line.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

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
    scripted_.push_back({.atCall = n, .afterLine = "", .armed = false, .action = action});
}

void RecordingWindow::WhenLogged(const std::string& prefix, UserAction action) {
    scripted_.push_back({.atCall = 0, .afterLine = prefix, .armed = false, .action = action});
}

void RecordingWindow::Record(const std::string& line) {
    log_.push_back(line);
    for (Scripted& s : scripted_)
        if (s.atCall == 0 && StartsWith(line, s.afterLine)) s.armed = true;
}

void RecordingWindow::InMessageLoop(UserAction action) { loopActions_.push_back(action); }

void RecordingWindow::SetTitle(const std::string& title) {
    WindowSystem::SetTitle(title);
    Record("Title " + title);
}

void RecordingWindow::ThrowIfSessionEnded() const {
    if (sessionEnded_) throw EEndSession{15};  // as SIGTERM
}

void RecordingWindow::ProcessMessages() {
    ThrowIfSessionEnded();
    ++processMessagesCalls_;
    Record("ProcessMessages");
    if (onProcessMessages) onProcessMessages();
    // Take the due actions out first: an action may call back in here.
    std::vector<UserAction> due;
    for (auto it = scripted_.begin(); it != scripted_.end();) {
        if (it->atCall == processMessagesCalls_ || (it->atCall == 0 && it->armed)) {
            due.push_back(it->action);
            it = scripted_.erase(it);
        } else {
            ++it;
        }
    }
    for (const UserAction action : due) Perform(action);
    ThrowIfSessionEnded();
}

void RecordingWindow::WaitMessage() { Record("WaitMessage"); }

void RecordingWindow::Terminate() {
    terminated_ = true;
    Record("Terminate");
}

void RecordingWindow::Run(const DialogHandlers& handlers) {
    if (terminated_) return;
    handlers_ = handlers;
    shown_ = true;
    Record("Run");
    size_t next = 0;
    while (!terminated_ && next < loopActions_.size()) {
        ThrowIfSessionEnded();
        Perform(loopActions_[next++]);
    }
    ThrowIfSessionEnded();
    if (!terminated_) Record("Run: no user action left");
}

void RecordingWindow::MessageBox(const std::string& text, const std::string& caption,
                                 TMsgIcon icon) {
    ThrowIfSessionEnded();
    Record("MessageBox caption=" + caption + " icon=" + IconName(icon) + " text=" + text);
}

void RecordingWindow::SetAppCursor(TCursor cursor) {
    Record(std::string("AppCursor ") + CursorName(cursor));
}

void RecordingWindow::SetDialogCursor(TCursor cursor) {
    Record(std::string("DialogCursor ") + CursorName(cursor));
}

void RecordingWindow::SetCaption(const std::string& caption) {
    Record("Caption " + caption);
}

void RecordingWindow::SetLabel(const std::string& text) { Record("Label " + text); }

void RecordingWindow::SetButtonCaption(TButton button, const std::string& caption) {
    Record(std::string(ButtonName(button)) + " caption " + caption);
}

void RecordingWindow::SetButtonEnabled(TButton button, bool enabled) {
    enabled_[Index(button)] = enabled;
    Record(std::string(ButtonName(button)) + (enabled ? " enabled" : " disabled"));
}

void RecordingWindow::Rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom,
                                TColor brush) {
    Record("Rectangle " + std::to_string(left) + "," + std::to_string(top) + "," +
                   std::to_string(right) + "," + std::to_string(bottom) + " " +
                   ColourName(brush));
}

std::string RecordingWindow::ColourName(TColor colour) const {
    if (colour == activeCaption) return "activecaption";
    if (colour == clWhite) return "white";
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", colour.r, colour.g, colour.b);
    return hex;
}

void RecordingWindow::Perform(UserAction action) {
    switch (action) {
        case UserAction::Ok:
        case UserAction::Cancel: {
            const bool ok = action == UserAction::Ok;
            const std::string name = ok ? "User OK" : "User Cancel";
            if (!enabled_[ok ? 0 : 1]) {
                Record(name + " ignored: the button is disabled");
            } else {
                Record(name);
                if (!PressButton(ok ? handlers_.OnOk : handlers_.OnCancel))
                    Record(name + " ignored: no handler takes it now");
            }
            break;
        }
        case UserAction::CloseWindow:
            Record("User closes the window");
            CloseWindow(handlers_.OnCloseWindow);
            break;
        case UserAction::EndSession:
            Record("Session ends");
            sessionEnded_ = true;
            break;
    }
}

}  // namespace keva
