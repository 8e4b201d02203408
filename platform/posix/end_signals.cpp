// The session's end requests on POSIX: a signal is noted, and the window
// systems raise EEndSession at their next message pass.
#include "platform/posix/end_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace keva {

// Every signal from outside whose default action ends the process. The
// program's own faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
// SIGSYS) are left to end it at once: nothing could go on safely after one.
std::vector<int> EndSignals() {
    std::vector<int> signals = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL};
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
    return signals;
}

namespace {

volatile sig_atomic_t g_endSignal = 0;

void OnEndSignal(int signal) {
    if (g_endSignal == 0) g_endSignal = signal;
}

}  // namespace

void HandleEndSignals(void (*handler)(int), const sigset_t& mask, int flags) {
    for (const int signal : EndSignals()) {
        struct sigaction previous {};
        ::sigaction(signal, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = handler;
        action.sa_mask = mask;
        action.sa_flags = flags;
        ::sigaction(signal, &action, nullptr);
    }
}

void CatchEndSignals() {
    sigset_t none;
    sigemptyset(&none);
    // No SA_RESTART: a wait for input or events returns at once.
    HandleEndSignals(OnEndSignal, none, 0);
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
