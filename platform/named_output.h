#pragma once
// A file a user names as an output (an archive, a program, a piece of one).
// A missing name or a regular file is written under a fresh name made
// exclusively beside it, opened relative to its directory without following
// a link, and renamed over the name only when complete: a failed write leaves
// the old file as it was, and nothing planted at any name can redirect the
// bytes. A device or FIFO (also through a link the user or the directory's
// owner made, as /dev/stdout is) is written directly: the user means it. A
// directory, a socket and a link to anything else are refused.
#include <cstdint>
#include <string>

#include "platform/directory_output.h"

namespace keva {

class TNamedOutput : public TDirectoryOutput {
public:
    // mode: the permission bits a new file asks for (POSIX; the umask still
    // applies). EFCreateError "PATH: why" when the output cannot be opened.
    explicit TNamedOutput(const std::string& hostPath, uint32_t mode = 0666);

    // True for a device or FIFO written directly: it cannot seek, and a
    // failure leaves what was written.
    bool Direct() const { return fresh_.empty(); }
    // Puts the file in place. EWriteError "PATH: why".
    void Finish();

private:
    [[noreturn]] void Refuse(const std::string& why) const;
    void OpenDirect(bool followLinks);
    void OpenThroughLink();
};

}  // namespace keva
