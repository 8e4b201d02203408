// The real dialog on the Win32 window system: a native window with two push
// buttons, a label and a bar drawn with GDI. Texts are code page 1252 and go
// to the wide functions converted from it, so they show as given whatever
// the system's own code page.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/end_signals.h"
#include "platform/win32/windows_api.h"
#include "platform/window_system.h"

namespace keva {

namespace {

// The layout is in pixels at 96 DPI (100%). At another DPI each edge moves
// to its scaled place, cut to a whole pixel, so that what touches at 96 still
// touches: at 150% the 327x108 client area is 490x162.
int Scaled(int pixels, UINT dpi) { return pixels * static_cast<int>(dpi) / 96; }
RECT Scaled(const DialogRect& r, UINT dpi) {
    return {Scaled(r.left, dpi), Scaled(r.top, dpi), Scaled(r.right, dpi), Scaled(r.bottom, dpi)};
}

// The DPI of the monitor the window is on. Windows 10 tells it per window;
// earlier systems have one DPI for every monitor.
UINT DpiOf(HWND window) {
    using DpiForWindow = UINT(WINAPI*)(HWND);
    static const auto dpiForWindow = reinterpret_cast<DpiForWindow>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (dpiForWindow != nullptr)
        if (const UINT dpi = dpiForWindow(window); dpi != 0) return dpi;
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// Button1 carries the identifier of the default command, so Enter presses
// it; Button2's is its own, so Escape (IDCANCEL) presses nothing.
constexpr int kButton1Id = IDOK;
constexpr int kButton2Id = 101;
const wchar_t* const kClassName = L"KevaPresetupDialog";

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int n =
        ::MultiByteToWideChar(1252, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(1252, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

class GdiWindowSystem : public WindowSystem {
public:
    GdiWindowSystem();
    ~GdiWindowSystem() override;
    GdiWindowSystem(const GdiWindowSystem&) = delete;
    GdiWindowSystem& operator=(const GdiWindowSystem&) = delete;

    bool Opened() const { return window_ != nullptr; }

    void ShowMessageBox(const std::string& text, const std::string& caption,
                        TMsgIcon icon) override;
    TColor ActiveCaptionColour() const override {
        const COLORREF colour = ::GetSysColor(COLOR_ACTIVECAPTION);
        return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
    }

protected:
    void Show() override;
    void Hide() override { ::ShowWindow(window_, SW_HIDE); }
    bool Pump(std::chrono::milliseconds wait) override;
    void Changed(const DialogChange& change) override;
    void BusyChanged() override { ApplyCursor(); }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT Handle(UINT message, WPARAM w, LPARAM l);
    // Dispatches every pending message; false when there was none.
    bool PumpPending();
    void Dispatch(MSG& message);
    void Paint();
    // Places the controls and makes the font for dpi_.
    void Layout();
    void ApplyCursor();
    HWND Button(TButton button) const { return button == TButton::Button1 ? button1_ : button2_; }

    DWORD thread_ = ::GetCurrentThreadId();
    UINT dpi_ = 96;
    HFONT font_ = nullptr;
    HWND window_ = nullptr;
    HWND button1_ = nullptr;
    HWND button2_ = nullptr;
};

GdiWindowSystem::GdiWindowSystem() {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &GdiWindowSystem::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    ::RegisterClassW(&windowClass);

    // A fixed dialog frame with a caption and the system menu. Its size
    // waits for the DPI of the monitor it lands on.
    constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_DLGFRAME;
    constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    window_ = ::CreateWindowExW(kExStyle, kClassName, L"", kStyle, 0, 0, kDialog.clientWidth,
                                kDialog.clientHeight, nullptr, nullptr, instance, this);
    if (window_ == nullptr) return;
    // The system menu offers only Close.
    const HMENU menu = ::GetSystemMenu(window_, FALSE);
    for (const UINT command : {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE})
        ::DeleteMenu(menu, command, MF_BYCOMMAND);
    const int separators = ::GetMenuItemCount(menu) - 1;
    for (int i = separators - 1; i >= 0; --i)
        if (::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR)
            ::DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);

    const auto button = [&](int id, DWORD style) {
        return ::CreateWindowExW(
            0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0, 0, 0, window_,
            reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), instance, nullptr);
    };
    button1_ = button(kButton1Id, BS_DEFPUSHBUTTON);
    button2_ = button(kButton2Id, BS_PUSHBUTTON);

    // The client area scaled, centred on the screen; the frame around it is
    // what the window has at its DPI.
    dpi_ = DpiOf(window_);
    RECT outer;
    RECT inner;
    ::GetWindowRect(window_, &outer);
    ::GetClientRect(window_, &inner);
    POINT origin = {0, 0};
    ::ClientToScreen(window_, &origin);
    const int width = Scaled(kDialog.clientWidth, dpi_);
    const int height = Scaled(kDialog.clientHeight, dpi_);
    const int x = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2 - (origin.x - outer.left);
    const int y = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2 - (origin.y - outer.top);
    ::SetWindowPos(window_, nullptr, x, y, outer.right - outer.left - inner.right + width,
                   outer.bottom - outer.top - inner.bottom + height, SWP_NOZORDER | SWP_NOACTIVATE);
    Layout();
}

void GdiWindowSystem::Layout() {
    const HFONT old = font_;
    font_ = ::CreateFontW(-Scaled(kDialog.fontHeight, dpi_), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                          FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
    for (const TButton which : {TButton::Button1, TButton::Button2}) {
        const RECT r = Scaled(which == TButton::Button1 ? kDialog.button1 : kDialog.button2, dpi_);
        ::MoveWindow(Button(which), r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        ::SendMessageW(Button(which), WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    }
    if (old != nullptr) ::DeleteObject(old);
    ::InvalidateRect(window_, nullptr, TRUE);
}

GdiWindowSystem::~GdiWindowSystem() {
    if (window_ != nullptr) ::DestroyWindow(window_);
    if (font_ != nullptr) ::DeleteObject(font_);
}

void GdiWindowSystem::Show() {
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
    ::SetFocus(button1_);  // the control active at start
    ::UpdateWindow(window_);
}

bool GdiWindowSystem::Pump(std::chrono::milliseconds wait) {
    ThrowIfEndRequested();
    if (!PumpPending() && wait.count() > 0) {
        // Input that arrived since the last look into the queue ends the wait.
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(wait.count()),
                                    QS_ALLINPUT);
        PumpPending();
    }
    ThrowIfEndRequested();
    return true;
}

void GdiWindowSystem::Changed(const DialogChange& change) {
    switch (change.part) {
        case DialogPart::Caption:
            ::SetWindowTextW(window_, Wide(Caption()).c_str());
            break;
        case DialogPart::Label: {
            const RECT area = Scaled(kDialog.label, dpi_);
            ::InvalidateRect(window_, &area, TRUE);
            ::UpdateWindow(window_);
            break;
        }
        case DialogPart::ButtonCaption:
            ::SetWindowTextW(Button(change.button), Wide(ButtonCaption(change.button)).c_str());
            break;
        case DialogPart::ButtonEnabled:
            ::EnableWindow(Button(change.button), ButtonEnabled(change.button) ? TRUE : FALSE);
            break;
        case DialogPart::Rectangle: {
            const RECT area = Scaled(Rectangles().back().bounds, dpi_);
            ::InvalidateRect(window_, &area, FALSE);
            ::UpdateWindow(window_);
            break;
        }
        case DialogPart::QuitRequest:
            ::PostThreadMessageW(thread_, WM_NULL, 0, 0);  // wakes a waiting Run
            break;
        default:
            break;
    }
}

void GdiWindowSystem::ShowMessageBox(const std::string& text, const std::string& caption,
                                     TMsgIcon icon) {
    UINT style = MB_OK | MB_SETFOREGROUND;
    if (icon == TMsgIcon::Exclamation) style |= MB_ICONEXCLAMATION;
    if (icon == TMsgIcon::Stop) style |= MB_ICONSTOP;
    // Owned by the dialog while it shows, so that it stays in front of it.
    const HWND owner = ::IsWindowVisible(window_) ? window_ : nullptr;
    ThrowIfEndRequested();
    ::MessageBoxW(owner, Wide(text).c_str(), Wide(caption).c_str(), style);
    ThrowIfEndRequested();
}

bool GdiWindowSystem::PumpPending() {
    bool any = false;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        any = true;
        if (message.message == WM_QUIT) {
            Terminate();
            break;
        }
        Dispatch(message);
    }
    return any;
}

void GdiWindowSystem::Dispatch(MSG& message) {
    // The dialog manager's keys: Enter for the default button, Tab between them.
    if (::IsDialogMessageW(window_, &message)) return;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

void GdiWindowSystem::Paint() {
    PAINTSTRUCT paint;
    const HDC dc = ::BeginPaint(window_, &paint);
    // The label is drawn on the client area as a graphic control, under the
    // bar: "&" marks its accelerator, the text wraps at word ends and is
    // clipped to the label's bounds.
    RECT bounds = Scaled(kDialog.label, dpi_);
    const HGDIOBJ oldFont = ::SelectObject(dc, font_);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
    const std::wstring label = Wide(Label());
    ::DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &bounds,
                DT_LEFT | DT_TOP | DT_WORDBREAK);
    ::SelectObject(dc, oldFont);
    // Each rectangle: filled with its brush, outlined with the one-pixel black pen.
    const HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
    for (const DrawnRectangle& drawn : Rectangles()) {
        const TColor& c = drawn.brush;
        const RECT r = Scaled(drawn.bounds, dpi_);
        const HBRUSH brush = ::CreateSolidBrush(RGB(c.r, c.g, c.b));
        const HGDIOBJ oldBrush = ::SelectObject(dc, brush);
        ::Rectangle(dc, r.left, r.top, r.right, r.bottom);
        ::SelectObject(dc, oldBrush);
        ::DeleteObject(brush);
    }
    ::SelectObject(dc, oldPen);
    ::EndPaint(window_, &paint);
}

void GdiWindowSystem::ApplyCursor() {
    // Only while the pointer rests on our window; WM_SETCURSOR keeps it there.
    POINT pointer;
    if (!::GetCursorPos(&pointer)) return;
    const HWND under = ::WindowFromPoint(pointer);
    if (under != nullptr && (under == window_ || ::IsChild(window_, under)))
        ::SetCursor(::LoadCursorA(nullptr, Busy() ? IDC_WAIT : IDC_ARROW));
}

LRESULT CALLBACK GdiWindowSystem::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<GdiWindowSystem*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->window_ != window) return ::DefWindowProcW(window, message, w, l);
    return self->Handle(message, w, l);
}

LRESULT GdiWindowSystem::Handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_PAINT:
            Paint();
            return 0;
        case WM_SETCURSOR:
            if (Busy()) {
                ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
                return TRUE;
            }
            break;
        case WM_COMMAND:
            if (HIWORD(w) != BN_CLICKED) break;
            // A disabled button takes no presses, Enter's included.
            if (LOWORD(w) == kButton1Id)
                PressButton(TButton::Button1);
            else if (LOWORD(w) == kButton2Id)
                PressButton(TButton::Button2);
            return 0;
        case WM_DPICHANGED: {
            // Moved to a monitor of another DPI: the size Windows suggests
            // for it, and the layout at the new DPI.
            dpi_ = HIWORD(w);
            const RECT* suggested = reinterpret_cast<const RECT*>(l);
            ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                           suggested->right - suggested->left, suggested->bottom - suggested->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            Layout();
            return 0;
        }
        case WM_ENDSESSION:
            if (w) NoteSessionEnding();
            return 0;
        case WM_CLOSE:
            // The system menu's Close (and Alt+F4): the handler decides.
            CloseWindow();
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, w, l);
}

}  // namespace

std::unique_ptr<WindowSystem> OpenWindowSystem() {
    CatchEndSignals();
    auto windows = std::make_unique<GdiWindowSystem>();
    if (!windows->Opened()) return nullptr;
    return windows;
}

}  // namespace keva
