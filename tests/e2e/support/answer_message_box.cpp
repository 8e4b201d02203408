// A test tool for the Windows whole-program tests, run under Wine beside the
// program under test: waits for a message box with the given caption, writes
// the texts it shows to stdout (code page 1252, one line each, exactly as
// shown) and presses its button, as a user reading it would.
//
//   answer_message_box CAPTION [SECONDS]   exit 0, or 1 if no such box came
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring Wide(const char* text) {
    const int size = ::MultiByteToWideChar(1252, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(1252, 0, text, -1, wide.data(), size);
    wide.resize(wide.size() - 1);
    return wide;
}

std::string Narrow(const std::wstring& text) {
    const int size = ::WideCharToMultiByte(1252, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(1252, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                          nullptr, nullptr);
    return narrow;
}

// The text of a control of another process: WM_GETTEXT, which the system
// carries across processes.
std::wstring TextOf(HWND control) {
    const LRESULT length = ::SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT got =
        ::SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(got));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

struct Box {
    std::string texts;
    HWND button = nullptr;
};

BOOL CALLBACK Visit(HWND child, LPARAM data) {
    Box& box = *reinterpret_cast<Box*>(data);
    const std::wstring kind = ClassOf(child);
    if (_wcsicmp(kind.c_str(), L"Static") == 0) {
        const std::wstring text = TextOf(child);
        if (!text.empty() && ::IsWindowVisible(child)) box.texts += Narrow(text) + "\n";
    } else if (_wcsicmp(kind.c_str(), L"Button") == 0 && box.button == nullptr) {
        box.button = child;
    }
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: answer_message_box CAPTION [SECONDS]\n", stderr);
        return 2;
    }
    const std::wstring caption = Wide(argv[1]);
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    HWND box = nullptr;
    for (int waited = 0; waited < seconds * 20; ++waited) {
        // #32770: the class of dialog boxes, which message boxes are.
        box = ::FindWindowW(L"#32770", caption.c_str());
        if (box != nullptr && ::IsWindowVisible(box)) break;
        box = nullptr;
        ::Sleep(50);
    }
    if (box == nullptr) return 1;
    Box found;
    ::EnumChildWindows(box, Visit, reinterpret_cast<LPARAM>(&found));
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), found.texts.data(),
                static_cast<DWORD>(found.texts.size()), &written, nullptr);
    if (found.button == nullptr) return 1;
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(found.button), BN_CLICKED),
                   reinterpret_cast<LPARAM>(found.button));
    return 0;
}
