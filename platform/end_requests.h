#pragma once
// The session's end requests as every window system takes them: which
// signals or events they are is each system's own (posix/end_signals.h,
// win32/end_signals.h).

namespace keva {

// Notes the requests from now on instead of ending the program at once.
void CatchEndSignals();
// Raises EEndSession (window_system.h) once one has arrived.
void ThrowIfEndRequested();

}  // namespace keva
