// The standard streams on Windows.
#include "platform/console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"

namespace keva {

bool IsTerminal(StandardStream stream) {
    const HANDLE handle =
        ::GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    return ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != 0;
}

int TerminalColumns(StandardStream stream) {
    const HANDLE handle =
        ::GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(handle, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void UseBinaryStandardStreams() {
    // An archive piped in holds 0x1A, which text mode takes for the end.
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

namespace {

bool GoesSomewhere(DWORD stream) {
    const HANDLE handle = ::GetStdHandle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

std::wstring WideText(const std::string& utf8) {
    const int length = static_cast<int>(utf8.size());
    const int wideLength = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), wideLength);
    return wide;
}

}  // namespace

bool ReachStartingConsole() {
    const bool output = GoesSomewhere(STD_OUTPUT_HANDLE);
    const bool error = GoesSomewhere(STD_ERROR_HANDLE);
    if (output && error) return true;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return output;
    if (!output) std::freopen("CONOUT$", "w", stdout);
    if (!error) std::freopen("CONOUT$", "w", stderr);
    return true;
}

void ShowTextBox(const std::string& text, const std::string& caption) {
    ::MessageBoxW(nullptr, WideText(text).c_str(), WideText(caption).c_str(),
                  MB_OK | MB_ICONINFORMATION);
}

// The dialogs reach the console through its standard handles
// (GetStdHandle), which no file opened later can take over.
void OpenMissingStandardStreams() {}

namespace {

// The console that output (and error) reached before they were turned into
// a pipe, and the thread that carries the pipe's bytes there as UTF-16.
struct ConsoleRelay {
    HANDLE console = nullptr;
    HANDLE pipe = nullptr;  // the reading end
    HANDLE thread = nullptr;
    std::vector<int> descriptors;  // the C library's ends that write into the pipe
};
ConsoleRelay relay;

// The length of text's longest prefix that does not end inside a UTF-8
// character: a character cut by a read waits for its other bytes.
size_t WholeCharacters(const std::string& text) {
    const size_t size = text.size();
    for (size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

void WriteToConsole(HANDLE console, const std::string& utf8) {
    if (utf8.empty()) return;
    const int length = static_cast<int>(utf8.size());
    // Bytes that are not UTF-8 show as U+FFFD.
    const int wideLength = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), wideLength);
    DWORD written = 0;
    ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

DWORD WINAPI CarryToConsole(void*) {
    std::string pending;
    char buffer[4096];
    DWORD count = 0;
    while (::ReadFile(relay.pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) {
        pending.append(buffer, count);
        const size_t whole = WholeCharacters(pending);
        WriteToConsole(relay.console, pending.substr(0, whole));
        pending.erase(0, whole);
    }
    WriteToConsole(relay.console, pending);
    return 0;
}

// At the program's end: what is buffered goes into the pipe, the pipe is
// closed, and the thread shows the rest before the process goes.
void DrainRelay() {
    std::fflush(stdout);
    std::fflush(stderr);
    for (const int descriptor : relay.descriptors) ::_close(descriptor);
    ::WaitForSingleObject(relay.thread, INFINITE);
}

// A handle of our own to the console: the C library closes the one it holds
// when its descriptor is given to the pipe.
HANDLE OwnHandle(DWORD standard) {
    HANDLE own = nullptr;
    const HANDLE process = ::GetCurrentProcess();
    if (!::DuplicateHandle(process, ::GetStdHandle(standard), process, &own, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return nullptr;
    return own;
}

}  // namespace

void ShowUtf8OnConsoles() {
    const bool output = IsTerminal(StandardStream::Output);
    const bool error = IsTerminal(StandardStream::Error);
    if (!output && !error) return;
    // One pipe for both keeps the order in which output and error were written.
    HANDLE reading = nullptr;
    HANDLE writing = nullptr;
    if (!::CreatePipe(&reading, &writing, nullptr, 0)) return;
    const int pipeEnd = ::_open_osfhandle(reinterpret_cast<intptr_t>(writing), _O_BINARY);
    if (pipeEnd < 0) {
        ::CloseHandle(reading);
        ::CloseHandle(writing);
        return;
    }
    const HANDLE outputConsole = output ? OwnHandle(STD_OUTPUT_HANDLE) : nullptr;
    const HANDLE errorConsole = error ? OwnHandle(STD_ERROR_HANDLE) : nullptr;
    relay.console = output ? outputConsole : errorConsole;
    relay.pipe = reading;
    if ((output && outputConsole == nullptr) || (error && errorConsole == nullptr)) {
        ::_close(pipeEnd);
        ::CloseHandle(reading);
        return;  // the bytes go to the console as they are
    }
    relay.thread = ::CreateThread(nullptr, 0, CarryToConsole, nullptr, 0, nullptr);
    if (relay.thread == nullptr) {
        ::_close(pipeEnd);
        ::CloseHandle(reading);
        return;  // the bytes go to the console as they are
    }
    std::fflush(stdout);
    std::fflush(stderr);
    if (output && ::_dup2(pipeEnd, ::_fileno(stdout)) == 0)
        relay.descriptors.push_back(::_fileno(stdout));
    if (error && ::_dup2(pipeEnd, ::_fileno(stderr)) == 0)
        relay.descriptors.push_back(::_fileno(stderr));
    // The C library made the pipe the standard handle too: the console again,
    // so that whoever asks still finds one (its width, a progress bar).
    if (output) ::SetStdHandle(STD_OUTPUT_HANDLE, outputConsole);
    if (error) ::SetStdHandle(STD_ERROR_HANDLE, errorConsole);
    relay.descriptors.push_back(pipeEnd);
    std::atexit(DrainRelay);
}

}  // namespace keva
