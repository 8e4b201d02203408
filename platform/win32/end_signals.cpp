// The session's end requests on Win32: an event is noted, and the window
// system raises EEndSession at its next message pass.
#include "platform/win32/end_signals.h"

#include "platform/win32/windows_api.h"

namespace keva {

namespace {

volatile LONG g_endRequested = 0;

BOOL WINAPI OnConsoleEvent(DWORD) {
    ::InterlockedExchange(&g_endRequested, 1);
    return TRUE;  // handled: the program ends through its clean-up
}

}  // namespace

void CatchEndSignals() { ::SetConsoleCtrlHandler(&OnConsoleEvent, TRUE); }

void NoteSessionEnding() { ::InterlockedExchange(&g_endRequested, 1); }

void ThrowIfEndRequested() {
    if (g_endRequested != 0) throw EEndSession{};
}

void EndSession(const EEndSession&) { ::ExitProcess(1); }

}  // namespace keva
