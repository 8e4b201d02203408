#pragma once
// Files a program makes for a moment: a replacement under a name of its own
// until it takes the name it replaces. Once RemoveTemporariesAtEndSignals
// has run, a signal from outside that ends the program (SIGINT, SIGTERM,
// SIGHUP and the others whose default is to end it) first removes those
// still there, then ends the program as the signal would have. On Win32 the
// console's Ctrl-C, Ctrl-Break and close do the same and end the program
// with STATUS_CONTROL_C_EXIT; the temporaries there are made with delete
// sharing, so that the handler's thread can remove them while open.
#include <functional>
#include <string>
#include <utility>

#include "platform/host_handle.h"

namespace keva {

class TTemporaryNote {
public:
    TTemporaryNote() = default;
    ~TTemporaryNote() { Forget(); }
    TTemporaryNote(TTemporaryNote&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}
    TTemporaryNote& operator=(TTemporaryNote&&) = delete;

    // Runs make, which creates the file at name in the directory held open
    // and says whether it did, with those signals held back, and notes the
    // file when it did: no signal falls between the two.
    bool Make(const THostHandle& directory, const std::string& name,
              const std::function<bool()>& make);
    // The file took its final name or was removed: no longer noted. Before
    // the directory's handle is closed.
    void Forget();

private:
    int slot_ = -1;
};

// From now on those signals remove the noted files; the ones ignored when
// the program started stay ignored.
void RemoveTemporariesAtEndSignals();

// Keeps those signals from the calling thread (a worker's), so that they
// reach the thread that makes the temporaries and holds them back meanwhile.
void KeepEndSignalsFromThisThread();

}  // namespace keva
