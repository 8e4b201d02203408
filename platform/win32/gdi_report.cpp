// The report of a window program: it has no console of its own.
#include <string>

#include "platform/report.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_api.h"

namespace keva {

namespace {

// Converts in two passes: the first call with no buffer returns the byte count, the second fills a
// string of that size. Empty text returns at once, since a zero length makes the call fail.
std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int length = static_cast<int>(wide.size());
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

// Success only when the whole text went out in one call; a short write counts as failure, so the
// caller falls through to the next place.
bool WriteBytes(HANDLE handle, const std::string& bytes) {
    DWORD written = 0;
    return ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

bool ToConsole(HANDLE console, const std::wstring& wide) {
    DWORD mode = 0;
    // GetConsoleMode fails on a character device that is not a console (such as NUL), so such a
    // handle gets UTF-8 bytes instead.
    if (!::GetConsoleMode(console, &mode)) return false;
    DWORD written = 0;
    return ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written,
                           nullptr) != 0;
}

}  // namespace

void ShowReport(const std::string& text, bool failed) {
    const std::wstring wide = WidePath(text);
    // Output redirected by whoever started the program: UTF-8 bytes there.
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    // The order is: a redirected standard output, then the parent's console, then a message box,
    // each tried only when the one before did not take the text.
    if (output != nullptr && output != INVALID_HANDLE_VALUE) {
        const DWORD type = ::GetFileType(output);
        if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) {
            if (WriteBytes(output, Utf8(wide))) return;
        } else if (type == FILE_TYPE_CHAR) {
            if (ToConsole(output, wide) || WriteBytes(output, Utf8(wide))) return;
        }
    }
    // Started from a console window: the report goes there, under its prompt.
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
        const HANDLE console =
            ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        // The leading line break puts the report on its own line below whatever the prompt already
        // shows.
        const bool shown = console != INVALID_HANDLE_VALUE && ToConsole(console, L"\r\n" + wide);
        if (console != INVALID_HANDLE_VALUE) ::CloseHandle(console);
        ::FreeConsole();
        if (shown) return;
    }
    ::MessageBoxW(nullptr, wide.c_str(), L"Installer check",
                  MB_OK | (failed ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace keva
