#pragma once
// Why the file system would not take what this process wrote, kept for the
// user where the message shown names no cause (the installer's "could not be
// unpacked" box): a full or read-only disk, a quota, a failing device, no
// permission. A missing folder or name is no such cause and is not kept.
#include <string>

namespace keva {

// The first such failure since the start or the last ForgetWriteFailures,
// as "PATH: why" with the host's form of the path; empty when there was none.
const std::string& FirstWriteFailure();
// A new piece of work begins: what failed before is not its cause.
void ForgetWriteFailures();

// Keeps the failure, when it is the first and of the kinds above. error: the
// host's code (errno on POSIX, GetLastError on Win32).
void NoteWriteFailure(const std::string& hostPath, int error);

}  // namespace keva
