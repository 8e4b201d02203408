// The first write failure of the process.
#include "platform/write_failure.h"

namespace keva {

namespace {

std::string& First() {
    static std::string first;
    return first;
}

}  // namespace

const std::string& FirstWriteFailure() { return First(); }

void ForgetWriteFailures() { First().clear(); }

// Defined per system: the cause's words, or "" when the code is no such cause.
std::string WriteFailureCause(int error);

void NoteWriteFailure(const std::string& hostPath, int error) {
    if (!First().empty()) return;
    const std::string why = WriteFailureCause(error);
    if (!why.empty()) First() = hostPath + ": " + why;
}

}  // namespace keva
