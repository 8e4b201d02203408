#pragma once
// The session's end requests on POSIX, for the window systems: SIGTERM,
// SIGHUP and SIGINT are noted instead of ending the program at once.
#include "platform/window_system.h"

namespace keva {

// Catches the three signals from now on. One that was ignored when the program
// started (nohup, a background job) stays ignored.
void CatchEndSignals();
// Raises EEndSession once one of them has arrived.
void ThrowIfEndRequested();

}  // namespace keva
