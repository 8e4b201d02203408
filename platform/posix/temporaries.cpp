// The temporaries on POSIX: a fixed table that the signal handler reads
// without taking a lock or allocating, each entry a directory held open and
// a name in it, so that the handler only calls unlinkat.
#include "platform/temporaries.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/posix/descriptor.h"
#include "platform/posix/end_signals.h"

namespace keva {

namespace {

// Enough for every file a program makes at once (keva: one).
constexpr int kSlots = 16;

// A slot's state goes free -> filling -> noted -> free, or noted ->
// removing in the handler, which claims a slot before it reads it.
enum : int { kFree, kFilling, kNoted, kRemoving };

struct Slot {
    std::atomic<int> state = kFree;
    int directory = -1;
    char name[NAME_MAX + 1] = {};
};

Slot g_slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the states");

sigset_t EndSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : EndSignals()) sigaddset(&set, signal);
    return set;
}

void OnEndSignal(int signal) {
    const int saved = errno;
    for (Slot& slot : g_slots) {
        int noted = kNoted;
        if (slot.state.compare_exchange_strong(noted, kRemoving))
            ::unlinkat(slot.directory, slot.name, 0);
    }
    // SA_RESETHAND gave the signal its default action back, and it stays
    // blocked until the handler returns: then it ends the program.
    ::raise(signal);
    errno = saved;
}

}  // namespace

bool TTemporaryNote::Make(const THostHandle& directory, const std::string& name,
                          const std::function<bool()>& make) {
    Forget();
    const sigset_t ends = EndSignalSet();
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &ends, &previous);
    const bool made = make();
    if (made && name.size() <= NAME_MAX && name.find('\0') == std::string::npos) {
        for (int i = 0; i < kSlots && slot_ < 0; ++i) {
            int free = kFree;
            if (!g_slots[i].state.compare_exchange_strong(free, kFilling)) continue;
            g_slots[i].directory = Fd(directory);
            std::memcpy(g_slots[i].name, name.c_str(), name.size() + 1);
            g_slots[i].state.store(kNoted);
            slot_ = i;
        }
    }
    const int error = errno;  // make's, for the caller
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return made;
}

void TTemporaryNote::Forget() {
    if (slot_ < 0) return;
    int noted = kNoted;
    // Failing only when the handler has claimed it: the program is ending.
    g_slots[slot_].state.compare_exchange_strong(noted, kFree);
    slot_ = -1;
}

void RemoveTemporariesAtEndSignals() {
    // One handler at a time; SA_RESETHAND lets the re-raised signal end the program.
    HandleEndSignals(OnEndSignal, EndSignalSet(), SA_RESETHAND | SA_RESTART);
}

void KeepEndSignalsFromThisThread() {
    const sigset_t ends = EndSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &ends, nullptr);
}

}  // namespace keva
