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

#include "platform/host_handle.h"
#include "platform/stream.h"
#include "platform/temporaries.h"

namespace keva {

class TNamedOutput : public TStream {
public:
    // mode: the permission bits a new file asks for (POSIX; the umask still
    // applies). EFCreateError "PATH: why" when the output cannot be opened.
    explicit TNamedOutput(const std::string& hostPath, uint32_t mode = 0666);
    ~TNamedOutput() override;  // unfinished: the fresh file is removed
    TNamedOutput(const TNamedOutput&) = delete;
    TNamedOutput& operator=(const TNamedOutput&) = delete;

    int32_t Read(void*, int32_t) override { return 0; }
    // EWriteError "PATH: why" (a full disk, say).
    int32_t Write(const void* buffer, int32_t count) override;
    int32_t Seek(int32_t offset, SeekOrigin origin) override;

    // True for a device or FIFO written directly: it cannot seek, and a
    // failure leaves what was written.
    bool Direct() const { return fresh_.empty(); }
    // Puts the file in place. EWriteError "PATH: why".
    void Finish();

private:
    void Close();

    std::string path_;       // as named, for messages
    std::string name_;       // in the directory
    std::string fresh_;      // the fresh name until Finish, "" for a direct output
    THostHandle directory_;  // held open from the look until the rename
    THostHandle handle_;
    TTemporaryNote note_;  // the fresh file's, forgotten before directory_ closes
    bool finished_ = false;
};

}  // namespace keva
