// The session's end requests on POSIX: a signal is noted, and the window
// systems raise EEndSession at their next message pass.
#include "platform/posix/end_signals.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace keva {

namespace {

constexpr std::array kEndSignals = {SIGTERM, SIGHUP, SIGINT};
volatile sig_atomic_t g_endSignal = 0;

void OnEndSignal(int signal) {
    if (g_endSignal == 0) g_endSignal = signal;
}

}  // namespace

void CatchEndSignals() {
    for (const int signal : kEndSignals) {
        struct sigaction previous {};
        ::sigaction(signal, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a wait for input or events returns at once.
        ::sigaction(signal, &action, nullptr);
    }
}

void ThrowIfEndRequested() {
    if (g_endSignal != 0) throw EEndSession{g_endSignal};
}

void EndSession(const EEndSession& request) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(request.signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, request.signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(request.signal);
    std::_Exit(128 + request.signal);  // a signal whose default is not to end
}

}  // namespace keva
