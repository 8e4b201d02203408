#pragma once
// The session's end requests on Win32, for the window systems: the console's
// close, Ctrl-C, log-off and shut-down events and WM_ENDSESSION are noted
// instead of ending the program at once.
#include "platform/window_system.h"

namespace keva {

// Catches the console's events from now on (on the handler's own thread).
void CatchEndSignals();
// Notes the end of the session that WM_ENDSESSION announced.
void NoteSessionEnding();
// Raises EEndSession once one of them has arrived.
void ThrowIfEndRequested();

}  // namespace keva
