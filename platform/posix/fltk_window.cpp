// The real dialog window, drawn with FLTK on the X display.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
// Xlib's names that this file's own enumerators share.
#undef None
#undef Button1
#undef Button2

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/end_signals.h"
#include "platform/posix/fltk_text.h"
#include "platform/window_system.h"

namespace keva {

namespace {

// The dialog's geometry in pixels of the client area.
constexpr int kClientWidth = 327;
constexpr int kClientHeight = 108;
constexpr int kFontSize = 11;  // 8 points at 96 pixels per inch
// The longest wait for an event in the message loops, so that a signal's end
// request is seen soon even when it arrives just before the wait begins.
constexpr double kEventWait = 0.1;

Fl_Color ToFl(TColor colour) { return fl_rgb_color(colour.r, colour.g, colour.b); }

void CentreOnScreen(Fl_Window& window) {
    int x = 0, y = 0, w = 0, h = 0;
    Fl::screen_xywh(x, y, w, h, 0);
    window.position(x + (w - window.w()) / 2, y + (h - window.h()) / 2);
}

// The default button: Enter presses it wherever the focus is, and a heavier
// frame marks it.
class DefaultButton : public Fl_Button {
public:
    DefaultButton(int x, int y, int w, int h) : Fl_Button(x, y, w, h) {}

    int handle(int event) override {
        const bool enter = Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter;
        if (event == FL_SHORTCUT && enter && active_r()) {
            do_callback();
            return 1;
        }
        return Fl_Button::handle(event);
    }

    void draw() override {
        Fl_Button::draw();
        fl_color(FL_BLACK);
        fl_rect(x(), y(), w(), h());
    }
};

// The static text: "&" marks an accelerator as on the buttons ("&&" shows
// one "&"), and the text is clipped to the control's bounds.
class StaticText : public Fl_Box {
public:
    StaticText(int x, int y, int w, int h) : Fl_Box(x, y, w, h) { set_flag(SHORTCUT_LABEL); }
};

struct Drawn {
    int16_t left, top, right, bottom;
    TColor brush;

    bool Covers(const Drawn& other) const {
        return left <= other.left && top <= other.top && right >= other.right &&
               bottom >= other.bottom;
    }
};

// The dialog. Rectangles drawn on its client area are kept and drawn again
// on every repaint, above the controls, so an exposed window shows the bar
// as it last stood.
class DialogWindow : public Fl_Double_Window {
public:
    DialogWindow() : Fl_Double_Window(kClientWidth, kClientHeight) {}

    void AddRectangle(Drawn rectangle) {
        // GDI draws a reversed rectangle with its corners swapped.
        if (rectangle.right < rectangle.left) std::swap(rectangle.left, rectangle.right);
        if (rectangle.bottom < rectangle.top) std::swap(rectangle.top, rectangle.bottom);
        // A rectangle hides every earlier one inside it, which keeps the list
        // as short as the bar's visible pieces.
        std::erase_if(drawn_, [&](const Drawn& earlier) { return rectangle.Covers(earlier); });
        drawn_.push_back(rectangle);
        redraw();
    }

    void draw() override {
        Fl_Double_Window::draw();
        for (const Drawn& r : drawn_) {
            const int w = r.right - r.left;
            const int h = r.bottom - r.top;
            if (w <= 0 || h <= 0) continue;
            fl_color(ToFl(r.brush));
            fl_rectf(r.left, r.top, w, h);
            fl_color(FL_BLACK);
            fl_rect(r.left, r.top, w, h);
        }
    }

private:
    std::vector<Drawn> drawn_;
};

// The icon of a message box: the exclamation triangle or the stop sign.
class IconBox : public Fl_Box {
public:
    IconBox(int x, int y, TMsgIcon icon) : Fl_Box(x, y, 32, 32), icon_(icon) {}

    void draw() override {
        const int cx = x() + 16;
        if (icon_ == TMsgIcon::Exclamation) {
            fl_color(FL_YELLOW);
            fl_polygon(cx, y() + 1, x() + 31, y() + 30, x() + 1, y() + 30);
            fl_color(FL_BLACK);
            fl_loop(cx, y() + 1, x() + 31, y() + 30, x() + 1, y() + 30);
        } else {
            fl_color(FL_RED);
            fl_pie(x(), y(), 32, 32, 0, 360);
            fl_color(FL_WHITE);
        }
        fl_font(FL_HELVETICA_BOLD, 20);
        fl_draw(icon_ == TMsgIcon::Exclamation ? "!" : "X", x(), y() + 4, 32, 28, FL_ALIGN_CENTER);
    }

private:
    TMsgIcon icon_;
};

class FltkWindowSystem : public WindowSystem {
public:
    FltkWindowSystem() {
        window_.begin();
        button1_ = new DefaultButton(71, 71, 89, 27);
        label_ = new StaticText(16, 10, 289, 47);
        button2_ = new Fl_Button(167, 71, 89, 27);
        window_.end();
        label_->box(FL_NO_BOX);  // transparent
        label_->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP | FL_ALIGN_LEFT | FL_ALIGN_WRAP |
                      FL_ALIGN_CLIP);
        for (Fl_Widget* widget : {static_cast<Fl_Widget*>(button1_),
                                  static_cast<Fl_Widget*>(label_),
                                  static_cast<Fl_Widget*>(button2_)}) {
            widget->labelfont(FL_HELVETICA);
            widget->labelsize(kFontSize);
            widget->labelcolor(FL_BLACK);
        }
        button1_->callback(&FltkWindowSystem::OnButton1, this);
        button2_->callback(&FltkWindowSystem::OnButton2, this);
        window_.callback(&FltkWindowSystem::OnWindowClose, this);
        // A fixed dialog frame: the window cannot be resized.
        window_.size_range(kClientWidth, kClientHeight, kClientWidth, kClientHeight);
    }

    void SetTitle(const std::string& title) override {
        WindowSystem::SetTitle(title);
        iconTitle_ = Utf8FromAnsi(title);
        window_.iconlabel(iconTitle_.c_str());  // shown under the minimised window
    }
    void ProcessMessages() override {
        ThrowIfEndRequested();
        Fl::wait(0.0);  // handles what is pending, redraws, and returns at once
    }
    void WaitMessage() override { Fl::wait(kMessageWaitMilliseconds / 1000.0); }
    void Terminate() override { terminated_ = true; }
    bool Terminated() const override { return terminated_; }

    void Run(const DialogHandlers& handlers) override {
        if (terminated_) return;
        handlers_ = handlers;
        CentreOnScreen(window_);
        window_.show();
        button1_->take_focus();  // the control active at start
        ApplyCursor();
        while (!terminated_ && window_.shown()) {
            ThrowIfEndRequested();
            Fl::wait(kEventWait);
        }
        window_.hide();
        Fl::flush();
        ThrowIfEndRequested();
    }

    void MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) override;

    void SetAppCursor(TCursor cursor) override {
        appCursor_ = cursor;
        ApplyCursor();
    }
    void SetDialogCursor(TCursor cursor) override {
        dialogCursor_ = cursor;
        ApplyCursor();
    }
    void SetCaption(const std::string& caption) override {
        // The window system takes the title as UTF-8.
        window_.copy_label(Utf8FromAnsi(caption).c_str());
    }
    void SetLabel(const std::string& text) override {
        label_->copy_label(WithoutSymbols(text).c_str());
    }
    void SetButtonCaption(TButton button, const std::string& caption) override {
        Button(button)->copy_label(WithoutSymbols(caption).c_str());
    }
    void SetButtonEnabled(TButton button, bool enabled) override {
        if (enabled)
            Button(button)->activate();
        else
            Button(button)->deactivate();
    }
    void Rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom,
                   TColor brush) override {
        window_.AddRectangle({left, top, right, bottom, brush});
    }
    // The classic desktop's navy title bar: FLTK has no system colour scheme to ask.
    TColor ActiveCaptionColour() const override { return clClassicActiveCaption; }

private:
    Fl_Button* Button(TButton button) { return button == TButton::Button1 ? button1_ : button2_; }

    void ApplyCursor() {
        // The application's cursor, when set, overrides the dialog's own.
        const TCursor cursor = appCursor_ != TCursor::crDefault ? appCursor_ : dialogCursor_;
        if (window_.shown())
            window_.cursor(cursor == TCursor::crHourGlass ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT);
    }

    static void OnButton1(Fl_Widget*, void* self) {
        auto* system = static_cast<FltkWindowSystem*>(self);
        system->PressButton(system->handlers_.OnOk);
    }
    static void OnButton2(Fl_Widget*, void* self) {
        auto* system = static_cast<FltkWindowSystem*>(self);
        system->PressButton(system->handlers_.OnCancel);
    }
    static void OnWindowClose(Fl_Widget*, void* self) {
        // FLTK closes a window on Escape too; this dialog has no cancel key.
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
        auto* system = static_cast<FltkWindowSystem*>(self);
        system->CloseWindow(system->handlers_.OnCloseWindow);
    }

    DialogWindow window_;
    DefaultButton* button1_ = nullptr;  // owned by window_
    StaticText* label_ = nullptr;
    std::string iconTitle_;  // iconlabel keeps the pointer
    Fl_Button* button2_ = nullptr;
    DialogHandlers handlers_;
    TCursor appCursor_ = TCursor::crDefault;
    TCursor dialogCursor_ = TCursor::crDefault;
    bool terminated_ = false;
};

void FltkWindowSystem::MessageBox(const std::string& text, const std::string& caption,
                                  TMsgIcon icon) {
    constexpr int kMargin = 12;
    constexpr int kIconSize = 32;
    constexpr int kButtonWidth = 75;
    constexpr int kButtonHeight = 25;
    // A message box shows its text as it is: no accelerator, no symbol.
    const std::string shown = WithoutSymbols(text);
    // Size the box to the text, wrapped at a readable width.
    fl_font(FL_HELVETICA, kFontSize);
    int textWidth = 360;
    int textHeight = 0;
    fl_measure(shown.c_str(), textWidth, textHeight);
    textWidth = std::max(textWidth, 1) + 8;  // the label's own inner margin
    textHeight = std::max(textHeight, kFontSize + 4);
    const int iconSpace = icon == TMsgIcon::None ? 0 : kIconSize + kMargin;
    const int width =
        std::max(kMargin + iconSpace + textWidth + kMargin, kButtonWidth + 2 * kMargin);
    const int bodyHeight = std::max(textHeight, icon == TMsgIcon::None ? 0 : kIconSize);
    const int height = kMargin + bodyHeight + kMargin + kButtonHeight + kMargin;

    Fl_Window box(width, height);
    box.copy_label(Utf8FromAnsi(caption).c_str());
    if (icon != TMsgIcon::None) new IconBox(kMargin, kMargin, icon);
    auto* message = new Fl_Box(kMargin + iconSpace, kMargin, textWidth, bodyHeight);
    message->copy_label(shown.c_str());
    message->labelsize(kFontSize);
    message->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_WRAP);
    auto* ok = new DefaultButton((width - kButtonWidth) / 2, height - kMargin - kButtonHeight,
                                 kButtonWidth, kButtonHeight);
    ok->label("OK");
    ok->labelsize(kFontSize);
    box.end();
    const auto close = [](Fl_Widget* widget, void*) {
        Fl_Window* window = widget->window() != nullptr ? widget->window() : widget->as_window();
        window->hide();
    };
    ok->callback(close);
    box.callback(close);  // the close box and Escape end it as OK does
    box.set_modal();
    CentreOnScreen(box);
    box.show();
    while (box.shown()) {
        ThrowIfEndRequested();
        Fl::wait(kEventWait);
    }
}

std::unique_ptr<WindowSystem> OpenFltkWindowSystem() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return nullptr;
    // Opened here rather than by FLTK, which ends the program when it cannot.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    fl_open_display(display);
    CatchEndSignals();
    return std::make_unique<FltkWindowSystem>();
}

}  // namespace

std::unique_ptr<WindowSystem> OpenWindowSystem() {
    if (auto windows = OpenFltkWindowSystem()) return windows;
    return OpenTerminalWindowSystem();
}

}  // namespace keva
