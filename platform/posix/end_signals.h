#pragma once
// The session's end requests on POSIX, for the window systems: SIGTERM,
// SIGHUP, SIGINT and every other signal from outside whose default action
// ends the program (SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE ...) are noted instead
// of ending it at once.
#include <signal.h>

#include <vector>

#include "platform/end_requests.h"
#include "platform/window_system.h"

namespace keva {

// Those signals: every one from outside whose default action ends the program.
std::vector<int> EndSignals();

// Gives each of those signals the handler, with mask and flags, from now on.
// One that was ignored when the program started (nohup, a background job)
// stays ignored.
void HandleEndSignals(void (*handler)(int), const sigset_t& mask, int flags);

}  // namespace keva
