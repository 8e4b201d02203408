// The real dialog on the Win32 window system: a native window with two push
// buttons, a label and a bar drawn with GDI. Texts are code page 1252 and go
// to the wide functions converted from it, so they show as given whatever
// the system's own code page.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/window_system.h"
#include "platform/win32/windows_api.h"

namespace keva {

namespace {

// The dialog's geometry in pixels of the client area.
constexpr int kClientWidth = 327;
constexpr int kClientHeight = 108;
constexpr RECT kLabelBounds = {16, 10, 16 + 289, 10 + 47};
constexpr int kFontHeight = 11;  // 8 points at 96 pixels per inch
// Button1 carries the identifier of the default command, so Enter presses
// it; Button2's is its own, so Escape (IDCANCEL) presses nothing.
constexpr int kButton1Id = IDOK;
constexpr int kButton2Id = 101;
const wchar_t* const kClassName = L"KevaPresetupDialog";
// The longest wait for a message in the message loops, in milliseconds, so
// that an end request from the console handler's thread is seen soon.
constexpr DWORD kEventWait = 100;

// The session's end request: the console's close, Ctrl-C, log-off and
// shut-down events (on the handler's own thread), or WM_ENDSESSION.
volatile LONG g_endRequested = 0;

BOOL WINAPI OnConsoleEvent(DWORD) {
    ::InterlockedExchange(&g_endRequested, 1);
    return TRUE;  // handled: the program ends through its clean-up
}

void ThrowIfEndRequested() {
    if (g_endRequested != 0) throw EEndSession{};
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = ::MultiByteToWideChar(1252, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(1252, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

struct Drawn {
    int16_t left, top, right, bottom;
    TColor brush;

    bool Covers(const Drawn& other) const {
        return left <= other.left && top <= other.top && right >= other.right &&
               bottom >= other.bottom;
    }
};

class GdiWindowSystem : public WindowSystem {
public:
    GdiWindowSystem();
    ~GdiWindowSystem() override;
    GdiWindowSystem(const GdiWindowSystem&) = delete;
    GdiWindowSystem& operator=(const GdiWindowSystem&) = delete;

    bool Opened() const { return window_ != nullptr; }

    void ProcessMessages() override {
        ThrowIfEndRequested();
        PumpPending();
    }
    void WaitMessage() override {
        // Input that arrived since the last look into the queue ends the wait.
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, kMessageWaitMilliseconds, QS_ALLINPUT);
    }
    void Terminate() override {
        terminated_ = true;
        ::PostThreadMessageW(thread_, WM_NULL, 0, 0);  // wakes a waiting Run
    }
    bool Terminated() const override { return terminated_; }
    void Run(const DialogHandlers& handlers) override;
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
        ::SetWindowTextW(window_, Wide(caption).c_str());
    }
    void SetLabel(const std::string& text) override {
        label_ = Wide(text);
        ::InvalidateRect(window_, &kLabelBounds, TRUE);
        ::UpdateWindow(window_);
    }
    void SetButtonCaption(TButton button, const std::string& caption) override {
        ::SetWindowTextW(Button(button), Wide(caption).c_str());
    }
    void SetButtonEnabled(TButton button, bool enabled) override {
        ::EnableWindow(Button(button), enabled ? TRUE : FALSE);
    }
    void Rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom,
                   TColor brush) override;
    TColor ActiveCaptionColour() const override {
        const COLORREF colour = ::GetSysColor(COLOR_ACTIVECAPTION);
        return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
    }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT Handle(UINT message, WPARAM w, LPARAM l);
    // Dispatches every pending message; false when there was none.
    bool PumpPending();
    void Dispatch(MSG& message);
    void Paint();
    void ApplyCursor();
    HWND Button(TButton button) const { return button == TButton::Button1 ? button1_ : button2_; }
    bool Busy() const {
        return appCursor_ == TCursor::crHourGlass ||
               (appCursor_ == TCursor::crDefault && dialogCursor_ == TCursor::crHourGlass);
    }

    DWORD thread_ = ::GetCurrentThreadId();
    HFONT font_ = nullptr;
    HWND window_ = nullptr;
    HWND button1_ = nullptr;
    HWND button2_ = nullptr;
    std::wstring label_;
    std::vector<Drawn> drawn_;
    DialogHandlers handlers_;
    TCursor appCursor_ = TCursor::crDefault;
    TCursor dialogCursor_ = TCursor::crDefault;
    bool terminated_ = false;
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

    font_ = ::CreateFontW(-kFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
    // A fixed dialog frame with a caption and the system menu, centred.
    constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_DLGFRAME;
    constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    RECT frame = {0, 0, kClientWidth, kClientHeight};
    ::AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int x = (::GetSystemMetrics(SM_CXSCREEN) - kClientWidth) / 2 + frame.left;
    const int y = (::GetSystemMetrics(SM_CYSCREEN) - kClientHeight) / 2 + frame.top;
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

    const auto button = [&](int id, DWORD style, int left) {
        const HWND control = ::CreateWindowExW(
            0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, left, 71, 89, 27,
            window_, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), instance, nullptr);
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        return control;
    };
    button1_ = button(kButton1Id, BS_DEFPUSHBUTTON, 71);
    button2_ = button(kButton2Id, BS_PUSHBUTTON, 167);
}

GdiWindowSystem::~GdiWindowSystem() {
    if (window_ != nullptr) ::DestroyWindow(window_);
    if (font_ != nullptr) ::DeleteObject(font_);
}

void GdiWindowSystem::Run(const DialogHandlers& handlers) {
    if (terminated_) return;
    handlers_ = handlers;
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
    ::SetFocus(button1_);  // the control active at start
    ::UpdateWindow(window_);
    while (!terminated_) {
        ThrowIfEndRequested();
        if (!PumpPending())
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, kEventWait, QS_ALLINPUT);
    }
    ::ShowWindow(window_, SW_HIDE);
    ThrowIfEndRequested();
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

void GdiWindowSystem::Rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom,
                                TColor brush) {
    Drawn rectangle{left, top, right, bottom, brush};
    // GDI draws a reversed rectangle with its corners swapped.
    if (rectangle.right < rectangle.left) std::swap(rectangle.left, rectangle.right);
    if (rectangle.bottom < rectangle.top) std::swap(rectangle.top, rectangle.bottom);
    // A rectangle hides every earlier one inside it, which keeps the list
    // as short as the bar's visible pieces; they are drawn again on every repaint.
    std::erase_if(drawn_, [&](const Drawn& earlier) { return rectangle.Covers(earlier); });
    drawn_.push_back(rectangle);
    const RECT area = {rectangle.left, rectangle.top, rectangle.right, rectangle.bottom};
    ::InvalidateRect(window_, &area, FALSE);
    ::UpdateWindow(window_);
}

bool GdiWindowSystem::PumpPending() {
    bool any = false;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        any = true;
        if (message.message == WM_QUIT) {
            terminated_ = true;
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
    ::DrawTextW(dc, label_.c_str(), static_cast<int>(label_.size()), &bounds,
                DT_LEFT | DT_TOP | DT_WORDBREAK);
    ::SelectObject(dc, oldFont);
    // Each rectangle: filled with its brush, outlined with the one-pixel black pen.
    const HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
    for (const Drawn& r : drawn_) {
        const HBRUSH brush = ::CreateSolidBrush(RGB(r.brush.r, r.brush.g, r.brush.b));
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
            if (LOWORD(w) == kButton1Id && ::IsWindowEnabled(button1_))
                PressButton(handlers_.OnOk);
            else if (LOWORD(w) == kButton2Id && ::IsWindowEnabled(button2_))
                PressButton(handlers_.OnCancel);
            return 0;
        case WM_ENDSESSION:
            if (w) ::InterlockedExchange(&g_endRequested, 1);
            return 0;
        case WM_CLOSE:
            // The system menu's Close (and Alt+F4): the handler decides.
            CloseWindow(handlers_.OnCloseWindow);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, w, l);
}

}  // namespace

void EndSession(const EEndSession&) { ::ExitProcess(1); }

std::unique_ptr<WindowSystem> OpenWindowSystem() {
    ::SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
    auto windows = std::make_unique<GdiWindowSystem>();
    if (!windows->Opened()) return nullptr;
    return windows;
}

// Windows always has its window system: the text dialog is the POSIX build's
// answer to a session without a display.
std::unique_ptr<WindowSystem> OpenTerminalWindowSystem() { return nullptr; }

}  // namespace keva
