// The dialog state every window shares: the one busy rule and the list of
// rectangles a repaint draws again.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace keva {

// Gives gtest a readable form for a DrawnRectangle, so a failed comparison of rectangle lists
// shows the four corners and the brush; each brush channel is widened with int{} so it prints as a
// number.
void PrintTo(const DrawnRectangle& r, std::ostream* out) {
    *out << r.bounds.left << "," << r.bounds.top << "," << r.bounds.right << "," << r.bounds.bottom
         << " rgb(" << int{r.brush.r} << "," << int{r.brush.g} << "," << int{r.brush.b} << ")";
}

namespace {

// A window that shows nothing and counts what it is told.
class StateOnlyWindow : public WindowSystem {
public:
    // Every output override does nothing, so only the base class's state can be observed.
    void ShowMessageBox(const std::string&, const std::string&, TMsgIcon) override {}
    TColor ActiveCaptionColour() const override { return clClassicActiveCaption; }
    int busyChanges = 0;

protected:
    void Show() override {}
    void Hide() override {}
    // Returning false reports that no more input will come, which lets a Run end at once.
    bool Pump(std::chrono::milliseconds) override { return false; }
    void Changed(const DialogChange&) override {}
    // Counts each busy notification so the tests can check that it comes only on a real change.
    void BusyChanged() override { ++busyChanges; }
};

constexpr TCursor kNormal = TCursor::crDefault;
constexpr TCursor kHourGlass = TCursor::crHourGlass;

TEST(WindowSystemBusy, TheApplicationsCursorWhenSetElseTheDialogs) {
    struct Case {
        TCursor app;
        TCursor dialog;
        bool busy;
    };
    // Busy is true whenever either cursor is the hourglass, and false only when both are normal.
    const Case cases[] = {
        {kNormal, kNormal, false},
        {kNormal, kHourGlass, true},
        {kHourGlass, kNormal, true},
        {kHourGlass, kHourGlass, true},
    };
    // Each case is built twice, in opposite orders of setting, on fresh windows that start not
    // busy.
    for (const Case& c : cases) {
        // Both orders of setting give the same answer.
        StateOnlyWindow appFirst;
        appFirst.SetAppCursor(c.app);
        appFirst.SetDialogCursor(c.dialog);
        StateOnlyWindow dialogFirst;
        dialogFirst.SetDialogCursor(c.dialog);
        dialogFirst.SetAppCursor(c.app);
        EXPECT_EQ(appFirst.Busy(), c.busy) << static_cast<int>(c.app) << static_cast<int>(c.dialog);
        EXPECT_EQ(dialogFirst.Busy(), c.busy);
        // The window hears of a change only when the hourglass comes or goes.
        EXPECT_EQ(appFirst.busyChanges, c.busy ? 1 : 0);
        EXPECT_EQ(dialogFirst.busyChanges, c.busy ? 1 : 0);
    }
}

TEST(WindowSystemBusy, TheRunsOrderShowsTheHourglassUntilTheApplicationReturnsToNormal) {
    // The run's failure path returns only the dialog's cursor: the
    // application's hourglass stays until the application's cursor returns.
    StateOnlyWindow window;
    window.SetAppCursor(kHourGlass);
    window.SetDialogCursor(kNormal);
    EXPECT_TRUE(window.Busy());
    window.SetAppCursor(kNormal);
    EXPECT_FALSE(window.Busy());
    // The first SetAppCursor turns busy on, SetDialogCursor(kNormal) leaves it on, and the last
    // SetAppCursor turns it off: two changes.
    EXPECT_EQ(window.busyChanges, 2);
}

// A window whose one input is a typed key; then no input can come any more.
class KeyWindow : public StateOnlyWindow {
public:
    explicit KeyWindow(char key) : key_(key) {}
    bool taken = false;

protected:
    // Presses the accelerator once, records whether a button took the key, and returns false so
    // the Run ends after this one pump.
    bool Pump(std::chrono::milliseconds) override {
        taken = PressAccelerator(key_);
        return false;
    }

private:
    char key_;
};

// Button1 answers with OnOk and Button2 with OnCancel; the last case shows that a disabled button
// still takes its key, but nothing is pressed.
TEST(WindowSystemAccelerator, ATypedKeyPressesTheButtonWhoseCaptionMarksIt) {
    const struct {
        const char* button1;
        const char* button2;
        bool enabled2;
        char key;
        bool taken;
        std::string pressed;
    } cases[] = {
        {"&OK", "&Cancel", true, 'c', true, "Cancel"},  // case aside
        {"&OK", "&Cancel", true, 'O', true, "OK"},     {"&OK", "&Cancel", true, 'x', false, ""},
        {"OK", "&&Cancel", true, 'c', false, ""},  // "&&" is a plain "&"
        {"&Yes", "&Yes", true, 'y', true, "OK"},   // the first caption that marks it
        {"&OK", "&Cancel", false, 'c', true, ""},  // the key is the button's, which is off
    };
    for (const auto& c : cases) {
        KeyWindow window(c.key);
        window.SetButtonCaption(TButton::Button1, c.button1);
        window.SetButtonCaption(TButton::Button2, c.button2);
        window.SetButtonEnabled(TButton::Button2, c.enabled2);
        std::string pressed;
        // Each handler appends its name, so a double press or a wrong press shows in the string;
        // OnCloseWindow is null because no close is expected.
        window.Run({.OnOk = [&] { pressed += "OK"; },
                    .OnCancel = [&] { pressed += "Cancel"; },
                    .OnCloseWindow = nullptr});
        EXPECT_EQ(window.taken, c.taken) << c.button1 << " " << c.button2 << " " << c.key;
        EXPECT_EQ(pressed, c.pressed) << c.button1 << " " << c.button2 << " " << c.key;
    }
}

// Builds a rectangle from its four corners in the order given, without any swapping, so the cases
// can state reversed corners.
DrawnRectangle R(int16_t left, int16_t top, int16_t right, int16_t bottom, TColor brush) {
    return {{left, top, right, bottom}, brush};
}

// Rectangles() keeps the drawing order and drops an earlier rectangle only when a later one
// contains it entirely; overlap alone removes nothing.
TEST(WindowSystemRectangles, KeptInOrderWithoutThoseALaterOneCovers) {
    constexpr TColor kNavy = clClassicActiveCaption;
    struct Case {
        const char* what;
        std::vector<DrawnRectangle> drawn;  // as called, corners maybe reversed
        std::vector<DrawnRectangle> kept;
    };
    // In the fourth case the 24..288 fill lies inside the later 23..303 fill and is dropped, but
    // the frame reaches 304, past 303, so it stays.
    const Case cases[] = {
        {"reversed corners are swapped, as GDI draws them",
         {R(24, 60, 23, 45, kNavy)},
         {R(23, 45, 24, 60, kNavy)}},
        {"a fill inside the frame leaves the frame",
         {R(23, 45, 304, 60, clWhite), R(24, 45, 116, 60, kNavy)},
         {R(23, 45, 304, 60, clWhite), R(24, 45, 116, 60, kNavy)}},
        {"each longer fill hides the shorter ones before it",
         {R(23, 45, 304, 60, clWhite), R(24, 45, 40, 60, kNavy), R(24, 45, 80, 60, kNavy),
          R(24, 45, 132, 60, kNavy)},
         {R(23, 45, 304, 60, clWhite), R(24, 45, 132, 60, kNavy)}},
        {"the final fill stops short of the frame's right edge, which stays",
         {R(23, 45, 304, 60, clWhite), R(24, 45, 288, 60, kNavy), R(23, 45, 303, 60, kNavy)},
         {R(23, 45, 304, 60, clWhite), R(23, 45, 303, 60, kNavy)}},
        {"the same rectangle again replaces the earlier one, brush and all",
         {R(10, 10, 20, 20, clWhite), R(10, 10, 20, 20, kNavy)},
         {R(10, 10, 20, 20, kNavy)}},
        {"overlapping rectangles both stay",
         {R(10, 10, 30, 30, clWhite), R(20, 20, 40, 40, kNavy)},
         {R(10, 10, 30, 30, clWhite), R(20, 20, 40, 40, kNavy)}},
        {"a later, larger frame hides everything inside it",
         {R(24, 45, 116, 60, kNavy), R(50, 50, 60, 55, clBlack), R(0, 0, 327, 108, clWhite)},
         {R(0, 0, 327, 108, clWhite)}},
    };
    for (const Case& c : cases) {
        StateOnlyWindow window;
        // Draws through the same Rectangle call a repaint would use, in the listed order.
        for (const DrawnRectangle& r : c.drawn)
            window.Rectangle(r.bounds.left, r.bounds.top, r.bounds.right, r.bounds.bottom, r.brush);
        EXPECT_EQ(window.Rectangles(), c.kept) << c.what;
    }
}

}  // namespace

}  // namespace keva
