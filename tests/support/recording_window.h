#pragma once
// A window system for tests: records every call as a readable line and plays
// the user's actions (OK, Cancel, closing the window) at scripted moments, and
// the session's end (a signal): from then on ProcessMessages, Run and
// MessageBox raise EEndSession.
#include <functional>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace keva {

enum class UserAction { Ok, Cancel, CloseWindow, EndSession, LoseDisplay };

class RecordingWindow : public WindowSystem {
public:
    // Every call in order, e.g. "Label Preparing", "Rectangle 24,45,132,60 activecaption",
    // "MessageBox caption=Setup icon=exclamation text=...".
    const std::vector<std::string>& Log() const { return log_; }
    // The log without the lines that start with any of the prefixes.
    std::vector<std::string> LogWithout(const std::vector<std::string>& prefixes) const;
    // The lines that start with the prefix.
    std::vector<std::string> LinesStartingWith(const std::string& prefix) const;
    // Adds a line of the test's own (scripted kernel calls), so that one log
    // holds the whole order of events.
    void Note(const std::string& line) { Record(line); }
    void ClearLog() { log_.clear(); }

    // The action happens during the n-th ProcessMessages call (1-based).
    void AtProcessMessages(int n, UserAction action);
    // The action happens during the first ProcessMessages call after a line
    // starting with prefix has been logged ("Label Preparing", "WinExec").
    void WhenLogged(const std::string& prefix, UserAction action);
    // Called at the start of every ProcessMessages call; a test may change
    // files from here, or throw to stand for a failure inside the call.
    std::function<void()> onProcessMessages;
    // The message loop's next action once the dialog is shown. The loop ends
    // when the quit request is posted or when no scripted action is left.
    void InMessageLoop(UserAction action);

    int ProcessMessagesCalls() const { return processMessagesCalls_; }
    TColor activeCaption = clClassicActiveCaption;

    void ShowMessageBox(const std::string& text, const std::string& caption,
                        TMsgIcon icon) override;
    TColor ActiveCaptionColour() const override { return activeCaption; }
    void NoteBelow(const std::string& line) override { Record("NoteBelow " + line); }

protected:
    void Show() override;
    void Hide() override;
    // ProcessMessages, WaitMessage (only noted: a test's time does not pass)
    // and the message loop's wait, which plays the next InMessageLoop action.
    bool Pump(std::chrono::milliseconds wait) override;
    void Changed(const DialogChange& change) override;
    void BusyChanged() override {}

private:
    struct Scripted {
        int atCall = 0;         // > 0: at this ProcessMessages call
        std::string afterLine;  // otherwise: after a line with this prefix
        bool armed = false;     // that line has been logged
        UserAction action;
    };
    std::string ColourName(TColor colour) const;
    void Record(const std::string& line);
    void ProcessMessagesCall();
    void Perform(UserAction action);
    void ThrowIfSessionEnded() const;

    std::vector<std::string> log_;
    std::vector<Scripted> scripted_;
    std::vector<UserAction> loopActions_;
    size_t nextLoopAction_ = 0;
    int processMessagesCalls_ = 0;
    bool sessionEnded_ = false;
};

}  // namespace keva
