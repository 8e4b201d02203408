// The real dialog window, drawn with Xlib on the X display: the client area
// of the template with a word-wrapped label, two push buttons (the default
// one ringed, "&" marking their accelerators) and the rectangles of the bar,
// painted into a pixmap and copied to the window. Text is anti-aliased
// through Xft when that library is there, else drawn with a core font.
// Message boxes are windows of their own, modal to the dialog.
#include "platform/posix/end_signals.h"
#include "platform/window_system.h"
#include "platform/word_wrap.h"
// After the window system: Xlib's macros None, Button1 and Button2 would
// rename its enumerators.
#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include "platform/posix/x_library.h"
#undef None
#undef Button1
#undef Button2

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ansi_text.h"

namespace keva {

namespace {

constexpr unsigned long kNoResource = 0;  // Xlib's None
constexpr unsigned int kLeftButton = 1;   // Xlib's Button1

// The classic desktop's grey face and its bevel colours.
constexpr TColor kFace{192, 192, 192};
constexpr TColor kShadow{128, 128, 128};
constexpr TColor kLight{223, 223, 223};

constexpr char kXftFont[] = "sans-serif:pixelsize=11";
// Core fonts at the same size, the nearest first; "fixed" is on every server.
constexpr const char* kCoreFonts[] = {
    "-*-helvetica-medium-r-normal--11-*-*-*-p-*-iso8859-1",
    "-*-*-medium-r-normal--11-*-*-*-p-*-iso8859-1",
    "-*-*-medium-r-normal--12-*-*-*-*-*-iso8859-1",
    "fixed",
};

// Core fonts take ISO 8859-1, which lacks the Windows-1252 characters of
// 0x80..0x9F.
std::string Latin1FromAnsi(const std::string& text) {
    std::string latin1 = text;
    for (char& c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 && byte < 0xA0) c = '?';
    }
    return latin1;
}

// Where text is drawn: the pixmap, its GC and its Xft surface.
struct Canvas {
    Drawable drawable;
    GC gc;
    XftDraw* xft;
};

// The X connection with what every window on it shares: colours, the font,
// the cursors.
class XDisplay {
public:
    XDisplay(std::unique_ptr<XLibrary> x, std::unique_ptr<XftLibrary> xft, Display* display)
        : x(*x), display(display), library_(std::move(x)), xftLibrary_(std::move(xft)) {
        screen = DefaultScreen(display);
        root = RootWindow(display, screen);
        visual = DefaultVisual(display, screen);
        colormap = DefaultColormap(display, screen);
        depth = DefaultDepth(display, screen);
        if (xftLibrary_ != nullptr)
            xftFont_ = xftLibrary_->XftFontOpenName(display, screen, kXftFont);
        if (xftFont_ != nullptr) {
            ascent = xftFont_->ascent;
            descent = xftFont_->descent;
        } else {
            for (const char* name : kCoreFonts)
                if ((coreFont_ = this->x.XLoadQueryFont(display, name)) != nullptr) break;
            if (coreFont_ != nullptr) {
                ascent = coreFont_->ascent;
                descent = coreFont_->descent;
            }
        }
        arrow = this->x.XCreateFontCursor(display, XC_left_ptr);
        watch = this->x.XCreateFontCursor(display, XC_watch);
        wmProtocols = Intern("WM_PROTOCOLS");
        wmDeleteWindow = Intern("WM_DELETE_WINDOW");
        utf8String = Intern("UTF8_STRING");
    }
    ~XDisplay() {
        for (auto& [key, colour] : xftColours_)
            xftLibrary_->XftColorFree(display, visual, colormap, &colour);
        if (xftFont_ != nullptr) xftLibrary_->XftFontClose(display, xftFont_);
        if (coreFont_ != nullptr) x.XFreeFont(display, coreFont_);
        x.XFreeCursor(display, arrow);
        x.XFreeCursor(display, watch);
        x.XCloseDisplay(display);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    ::Atom Intern(const char* name) { return x.XInternAtom(display, name, False); }

    unsigned long Pixel(TColor colour) {
        const uint32_t key = (colour.r << 16) | (colour.g << 8) | colour.b;
        const auto found = pixels_.find(key);
        if (found != pixels_.end()) return found->second;
        XColor exact{};
        exact.red = static_cast<unsigned short>(colour.r * 257);
        exact.green = static_cast<unsigned short>(colour.g * 257);
        exact.blue = static_cast<unsigned short>(colour.b * 257);
        exact.flags = DoRed | DoGreen | DoBlue;
        const bool allocated = x.XAllocColor(display, colormap, &exact) != 0;
        const unsigned long pixel = allocated ? exact.pixel
                                    : colour.r + colour.g + colour.b >= 384
                                        ? WhitePixel(display, screen)
                                        : BlackPixel(display, screen);
        pixels_[key] = pixel;
        return pixel;
    }

    void Fill(const Canvas& canvas, TColor colour, int left, int top, int width, int height) {
        if (width <= 0 || height <= 0) return;
        x.XSetForeground(display, canvas.gc, Pixel(colour));
        x.XFillRectangle(display, canvas.drawable, canvas.gc, left, top,
                         static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
    // The one-pixel outline of left..left+width-1 x top..top+height-1.
    void Outline(const Canvas& canvas, TColor colour, int left, int top, int width, int height) {
        if (width <= 0 || height <= 0) return;
        x.XSetForeground(display, canvas.gc, Pixel(colour));
        x.XDrawRectangle(display, canvas.drawable, canvas.gc, left, top,
                         static_cast<unsigned>(width - 1), static_cast<unsigned>(height - 1));
    }
    void Line(const Canvas& canvas, TColor colour, int x1, int y1, int x2, int y2) {
        x.XSetForeground(display, canvas.gc, Pixel(colour));
        x.XDrawLine(display, canvas.drawable, canvas.gc, x1, y1, x2, y2);
    }

    // Text in Windows-1252: its width in pixels, and drawn from its baseline.
    int TextWidth(const std::string& text) {
        if (text.empty()) return 0;
        if (xftFont_ != nullptr) {
            const std::string utf8 = Utf8FromAnsi(text);
            XGlyphInfo extents{};
            xftLibrary_->XftTextExtentsUtf8(display, xftFont_,
                                            reinterpret_cast<const FcChar8*>(utf8.data()),
                                            static_cast<int>(utf8.size()), &extents);
            return extents.xOff;
        }
        if (coreFont_ == nullptr) return static_cast<int>(text.size()) * 6;
        const std::string latin1 = Latin1FromAnsi(text);
        return x.XTextWidth(coreFont_, latin1.data(), static_cast<int>(latin1.size()));
    }
    void Text(const Canvas& canvas, TColor colour, int left, int baseline,
              const std::string& text) {
        if (text.empty()) return;
        if (xftFont_ != nullptr && canvas.xft != nullptr) {
            const std::string utf8 = Utf8FromAnsi(text);
            xftLibrary_->XftDrawStringUtf8(canvas.xft, XftColour(colour), xftFont_, left, baseline,
                                           reinterpret_cast<const FcChar8*>(utf8.data()),
                                           static_cast<int>(utf8.size()));
            return;
        }
        if (coreFont_ == nullptr) return;
        const std::string latin1 = Latin1FromAnsi(text);
        x.XSetForeground(display, canvas.gc, Pixel(colour));
        x.XSetFont(display, canvas.gc, coreFont_->fid);
        x.XDrawString(display, canvas.drawable, canvas.gc, left, baseline, latin1.data(),
                      static_cast<int>(latin1.size()));
    }
    // A caption with its accelerator underlined, from its baseline.
    void Caption(const Canvas& canvas, TColor colour, int left, int baseline,
                 const std::string& caption) {
        size_t marked = 0;
        const std::string plain = StripAccelerator(caption, &marked);
        Text(canvas, colour, left, baseline, plain);
        if (marked == std::string::npos) return;
        const int from = left + TextWidth(plain.substr(0, marked));
        const int width = TextWidth(plain.substr(marked, 1));
        if (width > 0) Line(canvas, colour, from, baseline + 1, from + width - 1, baseline + 1);
    }
    int LineHeight() const { return ascent + descent; }

    // Pixmaps drawn with the text library when it is there.
    Canvas NewCanvas(Pixmap pixmap) {
        Canvas canvas{pixmap, x.XCreateGC(display, pixmap, 0, nullptr), nullptr};
        if (xftFont_ != nullptr)
            canvas.xft = xftLibrary_->XftDrawCreate(display, pixmap, visual, colormap);
        return canvas;
    }
    void FreeCanvas(const Canvas& canvas) {
        if (canvas.xft != nullptr) xftLibrary_->XftDrawDestroy(canvas.xft);
        x.XFreeGC(display, canvas.gc);
    }

    // A top-level window of the given client size centred on the screen,
    // with a fixed size, the close command, and a title in UTF-8.
    Window NewWindow(int width, int height) {
        const int left = (DisplayWidth(display, screen) - width) / 2;
        const int top = (DisplayHeight(display, screen) - height) / 2;
        const Window window = x.XCreateSimpleWindow(
            display, root, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
            0, BlackPixel(display, screen), Pixel(kFace));
        XSizeHints size{};
        size.flags = USPosition | PPosition | PSize | PMinSize | PMaxSize;
        size.x = left;
        size.y = top;
        size.width = size.min_width = size.max_width = width;
        size.height = size.min_height = size.max_height = height;
        x.XSetWMNormalHints(display, window, &size);
        XWMHints hints{};
        hints.flags = InputHint | StateHint;
        hints.input = True;
        hints.initial_state = NormalState;
        x.XSetWMHints(display, window, &hints);
        ::Atom protocols[] = {wmDeleteWindow};
        x.XSetWMProtocols(display, window, protocols, 1);
        // A fixed dialog frame: moving and closing only.
        constexpr long kMotifFunctions = 1, kMotifDecorations = 2;
        constexpr long kMove = 4, kClose = 32, kBorder = 2, kTitle = 8, kMenu = 16;
        const long motif[5] = {kMotifFunctions | kMotifDecorations, kMove | kClose,
                               kBorder | kTitle | kMenu, 0, 0};
        const ::Atom motifHints = Intern("_MOTIF_WM_HINTS");
        x.XChangeProperty(display, window, motifHints, motifHints, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(motif), 5);
        x.XSelectInput(display, window,
                       ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                           Button1MotionMask | StructureNotifyMask);
        x.XDefineCursor(display, window, arrow);
        return window;
    }
    // The window manager gets the name both ways: Latin-1 for the old
    // property, UTF-8 for the one desktops read.
    void SetName(Window window, const std::string& ansi, bool icon) {
        const std::string latin1 = Latin1FromAnsi(ansi);
        const std::string utf8 = Utf8FromAnsi(ansi);
        if (icon)
            x.XSetIconName(display, window, latin1.c_str());
        else
            x.XStoreName(display, window, latin1.c_str());
        x.XChangeProperty(display, window, Intern(icon ? "_NET_WM_ICON_NAME" : "_NET_WM_NAME"),
                          utf8String, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(utf8.data()),
                          static_cast<int>(utf8.size()));
    }

    // WM_CLASS: the instance as the program is named, the class as the
    // application's title, so that desktops can group and match it.
    void SetClass(Window window, const std::string& title) {
        const std::string both = std::string("presetup") + '\0' + Latin1FromAnsi(title) + '\0';
        x.XChangeProperty(display, window, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(both.data()),
                          static_cast<int>(both.size()));
    }

    bool IsCloseCommand(const XEvent& event) const {
        return event.type == ClientMessage && event.xclient.message_type == wmProtocols &&
               static_cast<::Atom>(event.xclient.data.l[0]) == wmDeleteWindow;
    }

    // Waits until the server has something for us, at most wait; a signal
    // ends the wait early.
    void WaitForEvent(std::chrono::milliseconds wait) {
        x.XFlush(display);
        if (x.XPending(display) > 0) return;
        struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
        ::poll(&connection, 1, static_cast<int>(wait.count()));
    }

    const XLibrary& x;
    Display* display;
    int screen = 0;
    Window root = 0;
    Visual* visual = nullptr;
    Colormap colormap = 0;
    int depth = 0;
    int ascent = 9;
    int descent = 2;
    Cursor arrow = 0;
    Cursor watch = 0;
    ::Atom wmProtocols = 0;
    ::Atom wmDeleteWindow = 0;
    ::Atom utf8String = 0;

private:
    XftColor* XftColour(TColor colour) {
        const uint32_t key = (colour.r << 16) | (colour.g << 8) | colour.b;
        auto found = xftColours_.find(key);
        if (found == xftColours_.end()) {
            XRenderColor value{static_cast<unsigned short>(colour.r * 257),
                               static_cast<unsigned short>(colour.g * 257),
                               static_cast<unsigned short>(colour.b * 257), 0xFFFF};
            XftColor allocated{};
            xftLibrary_->XftColorAllocValue(display, visual, colormap, &value, &allocated);
            found = xftColours_.emplace(key, allocated).first;
        }
        return &found->second;
    }

    std::unique_ptr<XLibrary> library_;
    std::unique_ptr<XftLibrary> xftLibrary_;
    XftFont* xftFont_ = nullptr;
    XFontStruct* coreFont_ = nullptr;
    std::map<uint32_t, unsigned long> pixels_;
    std::map<uint32_t, XftColor> xftColours_;
};

// A push button: raised with a bevel, sunken while pressed, a black ring
// when it is the default one, a dotted frame when it has the focus, and its
// caption greyed out and embossed when disabled.
void DrawButton(XDisplay& d, const Canvas& canvas, const DialogRect& r, const std::string& caption,
                bool enabled, bool isDefault, bool focused, bool pressed) {
    int left = r.left, top = r.top, width = r.Width(), height = r.Height();
    if (isDefault) {
        d.Outline(canvas, clBlack, left, top, width, height);
        ++left, ++top, width -= 2, height -= 2;
    }
    d.Fill(canvas, kFace, left, top, width, height);
    const int right = left + width - 1, bottom = top + height - 1;
    if (pressed) {
        d.Outline(canvas, kShadow, left, top, width, height);
    } else {
        d.Line(canvas, clWhite, left, top, right - 1, top);
        d.Line(canvas, clWhite, left, top, left, bottom - 1);
        d.Line(canvas, clBlack, left, bottom, right, bottom);
        d.Line(canvas, clBlack, right, top, right, bottom);
        d.Line(canvas, kLight, left + 1, top + 1, right - 2, top + 1);
        d.Line(canvas, kLight, left + 1, top + 1, left + 1, bottom - 2);
        d.Line(canvas, kShadow, left + 1, bottom - 1, right - 1, bottom - 1);
        d.Line(canvas, kShadow, right - 1, top + 1, right - 1, bottom - 1);
    }
    const int shift = pressed ? 1 : 0;
    const int textWidth = d.TextWidth(StripAccelerator(caption));
    const int textLeft = left + (width - textWidth) / 2 + shift;
    const int baseline = top + (height - d.LineHeight()) / 2 + d.ascent + shift;
    if (enabled) {
        d.Caption(canvas, clBlack, textLeft, baseline, caption);
    } else {
        d.Caption(canvas, clWhite, textLeft + 1, baseline + 1, caption);
        d.Caption(canvas, kShadow, textLeft, baseline, caption);
    }
    if (focused) {
        // Every other pixel, four pixels inside the bevel.
        const int l = left + 3, t = top + 3, rr = right - 3, b = bottom - 3;
        d.x.XSetForeground(d.display, canvas.gc, d.Pixel(clBlack));
        for (int px = l; px <= rr; px += 2) {
            d.x.XDrawPoint(d.display, canvas.drawable, canvas.gc, px, t);
            d.x.XDrawPoint(d.display, canvas.drawable, canvas.gc, px, b);
        }
        for (int py = t; py <= b; py += 2) {
            d.x.XDrawPoint(d.display, canvas.drawable, canvas.gc, l, py);
            d.x.XDrawPoint(d.display, canvas.drawable, canvas.gc, rr, py);
        }
    }
}

// Text wrapped into r from its top-left corner, as many lines as fit (the
// first always); "&" marks an accelerator when withAccelerator.
void DrawWrapped(XDisplay& d, const Canvas& canvas, const DialogRect& r, const std::string& text,
                 bool withAccelerator) {
    size_t marked = std::string::npos;
    const std::string plain = withAccelerator ? StripAccelerator(text, &marked) : text;
    const auto lines =
        WrapSpans(plain, r.Width(), [&](const std::string& s) { return d.TextWidth(s); });
    int top = r.top;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0 && top + d.LineHeight() > r.bottom) break;
        const TextSpan& line = lines[i];
        const std::string shown = plain.substr(line.begin, line.end - line.begin);
        const int baseline = top + d.ascent;
        d.Text(canvas, clBlack, r.left, baseline, shown);
        if (marked != std::string::npos && marked >= line.begin && marked < line.end) {
            const int from = r.left + d.TextWidth(shown.substr(0, marked - line.begin));
            const int width = d.TextWidth(shown.substr(marked - line.begin, 1));
            if (width > 0)
                d.Line(canvas, clBlack, from, baseline + 1, from + width - 1, baseline + 1);
        }
        top += d.LineHeight();
    }
}

// The icon of a message box: the exclamation triangle or the stop sign.
void DrawIcon(XDisplay& d, const Canvas& canvas, int left, int top, TMsgIcon icon) {
    constexpr int kSize = 32;
    const char* mark = "X";
    if (icon == TMsgIcon::Exclamation) {
        XPoint corners[] = {{static_cast<short>(left + 16), static_cast<short>(top + 1)},
                            {static_cast<short>(left + 31), static_cast<short>(top + 30)},
                            {static_cast<short>(left + 1), static_cast<short>(top + 30)},
                            {static_cast<short>(left + 16), static_cast<short>(top + 1)}};
        d.x.XSetForeground(d.display, canvas.gc, d.Pixel({255, 255, 0}));
        d.x.XFillPolygon(d.display, canvas.drawable, canvas.gc, corners, 3, Convex,
                         CoordModeOrigin);
        d.x.XSetForeground(d.display, canvas.gc, d.Pixel(clBlack));
        d.x.XDrawLines(d.display, canvas.drawable, canvas.gc, corners, 4, CoordModeOrigin);
        mark = "!";
    } else {
        d.x.XSetForeground(d.display, canvas.gc, d.Pixel({255, 0, 0}));
        d.x.XFillArc(d.display, canvas.drawable, canvas.gc, left, top, kSize, kSize, 0, 360 * 64);
    }
    const int width = d.TextWidth(mark);
    d.Text(canvas, icon == TMsgIcon::Exclamation ? clBlack : clWhite, left + (kSize - width) / 2,
           top + 8 + d.ascent, mark);
}

enum class Control { None, Button1, Button2 };

// A modal message box: the text wrapped at a readable width beside its icon,
// one OK button. Enter, Space, Escape, the button and the close command answer it.
class MessageBoxWindow {
public:
    MessageBoxWindow(XDisplay& d, Window owner, const std::string& text, const std::string& caption,
                     TMsgIcon icon)
        : d_(d), text_(text), icon_(icon) {
        constexpr int kMargin = 12;
        constexpr int kIconSize = 32;
        constexpr int kButtonWidth = 75;
        constexpr int kButtonHeight = 25;
        constexpr int kReadableWidth = 360;
        int textWidth = 1;
        const auto lines =
            WrapSpans(text, kReadableWidth, [&](const std::string& s) { return d.TextWidth(s); });
        for (const TextSpan& line : lines)
            textWidth =
                std::max(textWidth, d.TextWidth(text.substr(line.begin, line.end - line.begin)));
        const int textHeight = std::max(static_cast<int>(lines.size()), 1) * d.LineHeight();
        const int iconSpace = icon == TMsgIcon::None ? 0 : kIconSize + kMargin;
        width_ = std::max(kMargin + iconSpace + textWidth + kMargin, kButtonWidth + 2 * kMargin);
        const int bodyHeight = std::max(textHeight, icon == TMsgIcon::None ? 0 : kIconSize);
        height_ = kMargin + bodyHeight + kMargin + kButtonHeight + kMargin;
        iconAt_ = {kMargin, kMargin};
        textBounds_ = {static_cast<int16_t>(kMargin + iconSpace),
                       static_cast<int16_t>(kMargin + (bodyHeight - textHeight) / 2),
                       static_cast<int16_t>(kMargin + iconSpace + textWidth + 1),
                       static_cast<int16_t>(kMargin + bodyHeight)};
        ok_ = {static_cast<int16_t>((width_ - kButtonWidth) / 2),
               static_cast<int16_t>(height_ - kMargin - kButtonHeight),
               static_cast<int16_t>((width_ + kButtonWidth) / 2),
               static_cast<int16_t>(height_ - kMargin)};
        window = d.NewWindow(width_, height_);
        d.SetName(window, caption, false);
        if (owner != kNoResource) d.x.XSetTransientForHint(d.display, window, owner);
        const ::Atom type = d.Intern("_NET_WM_WINDOW_TYPE");
        const ::Atom dialog = d.Intern("_NET_WM_WINDOW_TYPE_DIALOG");
        d.x.XChangeProperty(d.display, window, type, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&dialog), 1);
        pixmap_ = d.x.XCreatePixmap(d.display, window, static_cast<unsigned>(width_),
                                    static_cast<unsigned>(height_), static_cast<unsigned>(d.depth));
        canvas_ = d.NewCanvas(pixmap_);
        d.x.XMapRaised(d.display, window);
    }
    ~MessageBoxWindow() {
        d_.FreeCanvas(canvas_);
        d_.x.XFreePixmap(d_.display, pixmap_);
        d_.x.XDestroyWindow(d_.display, window);
        d_.x.XFlush(d_.display);
    }
    MessageBoxWindow(const MessageBoxWindow&) = delete;
    MessageBoxWindow& operator=(const MessageBoxWindow&) = delete;

    void Handle(XEvent& event) {
        switch (event.type) {
            case Expose:
                if (event.xexpose.count == 0) Present();
                break;
            case KeyPress: {
                KeySym key = 0;
                char typed[8];
                d_.x.XLookupString(&event.xkey, typed, sizeof typed, &key, nullptr);
                if (key == XK_Return || key == XK_KP_Enter || key == XK_space || key == XK_Escape)
                    answered = true;
                break;
            }
            case ButtonPress:
                if (event.xbutton.button == kLeftButton && Inside(event.xbutton.x, event.xbutton.y))
                    SetPressed(true);
                break;
            case MotionNotify:
                if (held_) SetPressed(Inside(event.xmotion.x, event.xmotion.y));
                break;
            case ButtonRelease:
                if (event.xbutton.button != kLeftButton) break;
                if (pressed_ && Inside(event.xbutton.x, event.xbutton.y)) answered = true;
                held_ = false;
                SetPressed(false);
                break;
            case ClientMessage:
                if (d_.IsCloseCommand(event)) answered = true;
                break;
            default:
                break;
        }
    }

    Window window = 0;
    bool answered = false;

private:
    bool Inside(int x, int y) const {
        return x >= ok_.left && x < ok_.right && y >= ok_.top && y < ok_.bottom;
    }
    void SetPressed(bool pressed) {
        if (pressed) held_ = true;
        if (pressed == pressed_) return;
        pressed_ = pressed;
        Present();
    }
    void Present() {
        d_.Fill(canvas_, kFace, 0, 0, width_, height_);
        if (icon_ != TMsgIcon::None) DrawIcon(d_, canvas_, iconAt_.first, iconAt_.second, icon_);
        DrawWrapped(d_, canvas_, textBounds_, text_, false);
        DrawButton(d_, canvas_, ok_, "OK", true, true, true, pressed_);
        d_.x.XCopyArea(d_.display, pixmap_, window, canvas_.gc, 0, 0, static_cast<unsigned>(width_),
                       static_cast<unsigned>(height_), 0, 0);
    }

    XDisplay& d_;
    std::string text_;
    TMsgIcon icon_;
    int width_ = 0;
    int height_ = 0;
    std::pair<int, int> iconAt_;
    DialogRect textBounds_{};
    DialogRect ok_{};
    Pixmap pixmap_ = 0;
    Canvas canvas_{};
    bool pressed_ = false;
    bool held_ = false;
};

class XWindowSystem : public WindowSystem {
public:
    explicit XWindowSystem(std::unique_ptr<XDisplay> display) : d_(std::move(display)) {
        g_lostWith = this;
        window_ = d_->NewWindow(kDialog.clientWidth, kDialog.clientHeight);
        pixmap_ = d_->x.XCreatePixmap(d_->display, window_, kDialog.clientWidth,
                                      kDialog.clientHeight, static_cast<unsigned>(d_->depth));
        canvas_ = d_->NewCanvas(pixmap_);
    }
    ~XWindowSystem() override {
        g_lostWith = nullptr;
        d_->FreeCanvas(canvas_);
        d_->x.XFreePixmap(d_->display, pixmap_);
        if (!destroyed_) d_->x.XDestroyWindow(d_->display, window_);
    }
    XWindowSystem(const XWindowSystem&) = delete;
    XWindowSystem& operator=(const XWindowSystem&) = delete;

    void ShowMessageBox(const std::string& text, const std::string& caption,
                        TMsgIcon icon) override;
    // The classic desktop's navy title bar: X has no system colour scheme to ask.
    TColor ActiveCaptionColour() const override { return clClassicActiveCaption; }
    // The window has no place for it: whoever started the program from a
    // terminal reads it on standard error.
    void NoteBelow(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }

    // The window system whose display Xlib reports lost; one at a time.
    static inline XWindowSystem* g_lostWith = nullptr;
    [[noreturn]] void Lost() { DisplayLost(); }

protected:
    void Show() override {
        focused_ = Control::Button1;  // the control active at start
        dirty_ = true;
        d_->x.XMapRaised(d_->display, window_);
        BusyChanged();
    }
    void Hide() override {
        if (!destroyed_) d_->x.XUnmapWindow(d_->display, window_);
        d_->x.XFlush(d_->display);
    }
    bool Pump(std::chrono::milliseconds wait) override {
        ThrowIfEndRequested();
        if (!HandlePending() && wait.count() > 0) {
            d_->WaitForEvent(wait);
            HandlePending();
        }
        if (dirty_ && Shown()) Present();
        d_->x.XFlush(d_->display);
        ThrowIfEndRequested();
        return true;
    }
    void Changed(const DialogChange& change) override {
        if (destroyed_) return;
        switch (change.part) {
            case DialogPart::Title:
                d_->SetClass(window_, Title());
                break;
            case DialogPart::Caption:
                // The icon (a minimised window, a task bar) is named as the title bar.
                d_->SetName(window_, Caption(), false);
                d_->SetName(window_, Caption(), true);
                break;
            case DialogPart::ButtonEnabled:
                if (!ButtonEnabled(change.button) && pressed_ == ControlOf(change.button))
                    pressed_ = Control::None;
                dirty_ = true;
                break;
            case DialogPart::Label:
            case DialogPart::ButtonCaption:
            case DialogPart::Rectangle:
                dirty_ = true;
                break;
            default:
                break;
        }
    }
    void BusyChanged() override {
        if (destroyed_) return;
        d_->x.XDefineCursor(d_->display, window_, Busy() ? d_->watch : d_->arrow);
        d_->x.XFlush(d_->display);
    }

private:
    static Control ControlOf(TButton button) {
        return button == TButton::Button1 ? Control::Button1 : Control::Button2;
    }
    static TButton ButtonOf(Control control) {
        return control == Control::Button1 ? TButton::Button1 : TButton::Button2;
    }
    static const DialogRect& Bounds(Control control) {
        return control == Control::Button1 ? kDialog.button1 : kDialog.button2;
    }
    Control ButtonAt(int x, int y) const {
        for (const Control control : {Control::Button1, Control::Button2}) {
            const DialogRect& r = Bounds(control);
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return control;
        }
        return Control::None;
    }

    // Dispatches every pending event; false when there was none.
    bool HandlePending() {
        bool any = false;
        while (d_->x.XPending(d_->display) > 0) {
            XEvent event;
            d_->x.XNextEvent(d_->display, &event);
            any = true;
            if (event.xany.window == window_) Dispatch(event);
        }
        return any;
    }
    void Dispatch(XEvent& event);
    void Press(Control control) {
        if (control != Control::None) PressButton(ButtonOf(control));
    }
    void Render();
    void Present() {
        if (destroyed_) return;
        if (dirty_) Render();
        d_->x.XCopyArea(d_->display, pixmap_, window_, canvas_.gc, 0, 0, kDialog.clientWidth,
                        kDialog.clientHeight, 0, 0);
    }

    std::unique_ptr<XDisplay> d_;
    Window window_ = 0;
    Pixmap pixmap_ = 0;
    Canvas canvas_{};
    Control focused_ = Control::Button1;
    Control pressed_ = Control::None;  // held down by the mouse and shown sunken
    Control held_ = Control::None;     // the mouse went down on it
    MessageBoxWindow* box_ = nullptr;  // while a message box is up, the dialog takes no input
    bool dirty_ = true;
    bool destroyed_ = false;  // another client destroyed the window
};

void XWindowSystem::Dispatch(XEvent& event) {
    if (event.type == Expose) {
        if (event.xexpose.count == 0 && Shown()) Present();
        return;
    }
    if (event.type == DestroyNotify && event.xdestroywindow.window == window_) {
        // The window is gone for good, so nobody can answer it any more: that
        // is its close, and nothing is drawn from now on.
        destroyed_ = true;
        CloseWindow();
        return;
    }
    if (box_ != nullptr) return;
    switch (event.type) {
        case KeyPress: {
            KeySym key = 0;
            char typed[8] = {};
            const int n = d_->x.XLookupString(&event.xkey, typed, sizeof typed, &key, nullptr);
            if (key == XK_Return || key == XK_KP_Enter) {
                PressButton(TButton::Button1);  // the default button, wherever the focus is
            } else if (key == XK_space) {
                Press(focused_);
            } else if (key == XK_Tab || key == XK_ISO_Left_Tab || key == XK_Left ||
                       key == XK_Right || key == XK_Up || key == XK_Down) {
                focused_ = focused_ == Control::Button1 ? Control::Button2 : Control::Button1;
                dirty_ = true;
            } else if (n == 1) {
                PressAccelerator(typed[0]);  // with Alt or without
            }
            break;
        }
        case ButtonPress:
            if (event.xbutton.button != kLeftButton) break;
            held_ = ButtonAt(event.xbutton.x, event.xbutton.y);
            if (held_ != Control::None && !ButtonEnabled(ButtonOf(held_))) held_ = Control::None;
            if (held_ != Control::None) focused_ = held_;
            pressed_ = held_;
            dirty_ = true;
            break;
        case MotionNotify:
            if (held_ != Control::None) {
                const Control over =
                    ButtonAt(event.xmotion.x, event.xmotion.y) == held_ ? held_ : Control::None;
                if (over != pressed_) dirty_ = true;
                pressed_ = over;
            }
            break;
        case ButtonRelease: {
            if (event.xbutton.button != kLeftButton) break;
            const Control released = pressed_;
            held_ = pressed_ = Control::None;
            dirty_ = true;
            if (Shown()) Present();
            Press(released);
            break;
        }
        case ClientMessage:
            if (d_->IsCloseCommand(event)) CloseWindow();
            break;
        default:
            break;
    }
}

void XWindowSystem::Render() {
    dirty_ = false;
    XDisplay& d = *d_;
    d.Fill(canvas_, kFace, 0, 0, kDialog.clientWidth, kDialog.clientHeight);
    DrawButton(d, canvas_, kDialog.button1, ButtonCaption(TButton::Button1),
               ButtonEnabled(TButton::Button1), true, focused_ == Control::Button1,
               pressed_ == Control::Button1);
    DrawButton(d, canvas_, kDialog.button2, ButtonCaption(TButton::Button2),
               ButtonEnabled(TButton::Button2), false, focused_ == Control::Button2,
               pressed_ == Control::Button2);
    // The label is transparent, under the bar.
    DrawWrapped(d, canvas_, kDialog.label, Label(), true);
    for (const DrawnRectangle& drawn : Rectangles()) {
        const DialogRect& r = drawn.bounds;
        d.Fill(canvas_, drawn.brush, r.left, r.top, r.Width(), r.Height());
        d.Outline(canvas_, clBlack, r.left, r.top, r.Width(), r.Height());
    }
}

void XWindowSystem::ShowMessageBox(const std::string& text, const std::string& caption,
                                   TMsgIcon icon) {
    ThrowIfEndRequested();
    MessageBoxWindow box(*d_, Shown() ? window_ : kNoResource, text, caption, icon);
    MessageBoxWindow* const outer = box_;
    box_ = &box;
    struct Restore {
        MessageBoxWindow*& slot;
        MessageBoxWindow* previous;
        ~Restore() { slot = previous; }
    } restore{box_, outer};
    while (!box.answered) {
        ThrowIfEndRequested();
        d_->WaitForEvent(kEndRequestWait);
        while (!box.answered && d_->x.XPending(d_->display) > 0) {
            XEvent event;
            d_->x.XNextEvent(d_->display, &event);
            if (event.xany.window == box.window)
                box.Handle(event);
            else if (event.xany.window == window_)
                Dispatch(event);  // the dialog repaints, and takes no input
        }
        if (dirty_ && Shown()) Present();
    }
}

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Xlib calls this when the connection breaks (the server ended, the socket
// closed) and ends the process as soon as it returns, from inside whatever
// call noticed it. So it must not return, and nothing may unwind through
// Xlib's C frames either (an exception or a longjmp would leave Xlib's state
// half done). What stays possible is to finish here: the program's handler
// for a lost display cleans up without another Xlib call and ends the process.
int OnConnectionLost(Display*) {
    if (XWindowSystem* windows = XWindowSystem::g_lostWith) windows->Lost();
    std::fflush(nullptr);
    std::_Exit(1);  // lost while opening: nothing was made yet
}

std::unique_ptr<WindowSystem> OpenXWindowSystem() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return nullptr;
    auto x = LoadXLibrary();
    if (x == nullptr) return nullptr;
    Display* display = x->XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    // A request the server refuses (a font or an atom it lacks) costs that
    // drawing only; Xlib's own handler would end the program.
    x->XSetErrorHandler(&IgnoreXError);
    x->XSetIOErrorHandler(&OnConnectionLost);
    CatchEndSignals();
    return std::make_unique<XWindowSystem>(
        std::make_unique<XDisplay>(std::move(x), LoadXftLibrary(), display));
}

}  // namespace

std::unique_ptr<WindowSystem> OpenWindowSystem() {
    if (auto windows = OpenXWindowSystem()) return windows;
    return OpenTerminalWindowSystem();
}

}  // namespace keva
