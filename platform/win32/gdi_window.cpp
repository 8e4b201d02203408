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
#include "platform/window_system.h"
#include "platform/win32/windows_api.h"

namespace keva {

namespace {

RECT ToRect(const DialogRect& r) { return {r.left, r.top, r.right, r.bottom}; }
constexpr RECT kLabelBounds = {kDialog.label.left, kDialog.label.top, kDialog.label.right,
                               kDialog.label.bottom};
// Button1 carries the identifier of the default command, so Enter presses
// it; Button2's is its own, so Escape (IDCANCEL) presses nothing.
constexpr int kButton1Id = IDOK;
constexpr int kButton2Id = 101;
const wchar_t* const kClassName = L"KevaPresetupDialog";

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = ::MultiByteToWideChar(1252, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0);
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

    void MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) override;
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
    void ApplyCursor();
    HWND Button(TButton button) const { return button == TButton::Button1 ? button1_ : button2_; }

    DWORD thread_ = ::GetCurrentThreadId();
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

    font_ = ::CreateFontW(-kDialog.fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
    // A fixed dialog frame with a caption and the system menu, centred.
    constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_DLGFRAME;
    constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    RECT frame = {0, 0, kDialog.clientWidth, kDialog.clientHeight};
    ::AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int x = (::GetSystemMetrics(SM_CXSCREEN) - kDialog.clientWidth) / 2 + frame.left;
    const int y = (::GetSystemMetrics(SM_CYSCREEN) - kDialog.clientHeight) / 2 + frame.top;
    window_ = ::CreateWindowExW(kExStyle, kClassName, L"", kStyle, x, y, width, height, nullptr,
                                nullptr, instance, this);
    if (window_ == nullptr) return;
    // The system menu offers only Close.
    const HMENU menu = ::GetSystemMenu(window_, FALSE);
    for (const UINT command : {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE})
        ::DeleteMenu(menu, command, MF_BYCOMMAND);
    const int separators = ::GetMenuItemCount(menu) - 1;
    for (int i = separators - 1; i >= 0; --i)
        if (::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR)
            ::DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);

    const auto button = [&](int id, DWORD style, const DialogRect& r) {
        const HWND control = ::CreateWindowExW(
            0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, r.left, r.top,
            r.Width(), r.Height(), window_, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
            instance, nullptr);
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        return control;
    };
    button1_ = button(kButton1Id, BS_DEFPUSHBUTTON, kDialog.button1);
    button2_ = button(kButton2Id, BS_PUSHBUTTON, kDialog.button2);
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
        case DialogPart::Label:
            ::InvalidateRect(window_, &kLabelBounds, TRUE);
            ::UpdateWindow(window_);
            break;
        case DialogPart::ButtonCaption:
            ::SetWindowTextW(Button(change.button), Wide(ButtonCaption(change.button)).c_str());
            break;
        case DialogPart::ButtonEnabled:
            ::EnableWindow(Button(change.button), ButtonEnabled(change.button) ? TRUE : FALSE);
            break;
        case DialogPart::Rectangle: {
            const RECT area = ToRect(Rectangles().back().bounds);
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

void GdiWindowSystem::MessageBox(const std::string& text, const std::string& caption,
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
    RECT bounds = kLabelBounds;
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
        const DialogRect& r = drawn.bounds;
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
    if (self == nullptr || self->window_ != window)
        return ::DefWindowProcW(window, message, w, l);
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
