// The window system of an unattended run that nobody sees: no window, only
// plain lines on stderr.
#include <cstdio>
#include <thread>

#include "platform/end_requests.h"
#include "platform/window_system.h"

namespace keva {

namespace {

// The stderr progress lines go up in steps of this many percent.
constexpr int kPercentStep = 10;

class PlainWindowSystem : public WindowSystem {
public:
    explicit PlainWindowSystem(bool quiet) : quiet_(quiet) {}

    TColor ActiveCaptionColour() const override { return clClassicActiveCaption; }
    void NoteBelow(const std::string& line) override { Line(line); }

protected:
    void ShowMessageBox(const std::string& text, const std::string&, TMsgIcon) override {
        Line(text);  // nobody could press its OK
    }
    void Show() override { ShowLabel(); }
    void Hide() override {}
    // The end request is checked both before and after the sleep, so a signal that arrives during
    // the wait surfaces as an exception at once; otherwise the pass always succeeds.
    bool Pump(std::chrono::milliseconds wait) override {
        ThrowIfEndRequested();
        if (wait.count() > 0) std::this_thread::sleep_for(wait);
        ThrowIfEndRequested();
        return true;
    }
    void Changed(const DialogChange& change) override {
        // Nothing is written before Show or when quiet.
        if (!Shown() || quiet_) return;
        if (change.part == DialogPart::Label) ShowLabel();
        if (change.part == DialogPart::Rectangle) ShowProgress(change.asCalled);
    }
    void BusyChanged() override {}

private:
    static void Line(const std::string& text) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }

    void ShowLabel() {
        // An empty label or a repeat of the last one printed gives no line.
        if (quiet_ || Label().empty() || Label() == shownLabel_) return;
        shownLabel_ = Label();
        Line(shownLabel_);
    }

    // A fill of the bar: from its frame's left edge to its last column inside.
    void ShowProgress(const DialogRect& fill) {
        const DialogRect& frame = kDialog.barFrame;
        // For example, frame left 10 and right 111 gives width 100; a fill ending at right 60
        // gives 50 percent.
        const int width = frame.right - 1 - frame.left;
        if (fill.top != frame.top || fill.right >= frame.right || width <= 0) return;
        const int percent = (fill.right - frame.left) * 100 / width;
        const int step = percent / kPercentStep * kPercentStep;
        // Only rising steps are printed, each once; 0% never prints, because shownPercent_ starts
        // at 0.
        if (step <= shownPercent_) return;
        shownPercent_ = step;
        Line(std::to_string(step) + "%");
    }

    bool quiet_;
    std::string shownLabel_;
    int shownPercent_ = 0;
};

}  // namespace

std::unique_ptr<WindowSystem> OpenPlainWindowSystem(bool quiet) {
    // The end signals are caught before the window system exists, so Pump's checks can see them.
    CatchEndSignals();
    return std::make_unique<PlainWindowSystem>(quiet);
}

}  // namespace keva
