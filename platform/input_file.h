#pragma once
// Files that a tool finds by walking a tree and reads later (keva pack).
// What stands at a path is looked at once, and the file is opened later only
// when it is still what the look saw: the same file, a regular one, reached
// the same way (a link followed only when asked). A link, FIFO, device or
// other file swapped in meanwhile is refused without being read, and no open
// waits on a FIFO. What the entry records (size, date, read-only state) comes
// from the open file itself.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_status.h"
#include "platform/host_handle.h"
#include "platform/stream.h"

namespace keva {

namespace output_host {
struct Directory;
}

// A file that is no longer what was seen at its path; the message names the
// path and says what stands there now.
KEVA_DECLARE_EXCEPTION(EFileChanged, EFOpenError)

// What stands at hostPath; a link is followed only when followLinks is set.
// Raises EFOpenError "Cannot open file PATH: why" when nothing can be seen
// there.
FileStatus LookAtFile(const std::string& hostPath, bool followLinks);

// A directory of the tree being walked, held open, so that its names and
// what stands at them are read from it, whatever its path leads to
// meanwhile. Raises as TInputFile does, and EFOpenError naming the path
// when it cannot be read.
class TInputDirectory {
public:
    // The directory at hostPath when it is still the one seen.
    TInputDirectory(const std::string& hostPath, const FileStatus& seen, bool followLinks);
    // The one at name in parent when it is still the one seen.
    TInputDirectory(const TInputDirectory& parent, const std::string& name, const FileStatus& seen,
                    bool followLinks);
    ~TInputDirectory();
    TInputDirectory(const TInputDirectory&) = delete;
    TInputDirectory& operator=(const TInputDirectory&) = delete;

    std::vector<std::string> Names() const;  // "." and ".." aside, in no order
    FileStatus Look(const std::string& name, bool followLinks) const;
    const std::string& Path() const;
    FileIdentity Identity() const { return identity_; }

private:
    void Check(const FileStatus& seen);
    std::unique_ptr<output_host::Directory> directory_;
    FileIdentity identity_;
};

// The file a look saw, open for reading.
class TInputFile : public TStream {
public:
    // Opens the file at hostPath when it is still the regular file seen.
    // Raises EFileChanged when something else stands there now or nothing,
    // and EFOpenError when the host refuses (no permission, say).
    TInputFile(const std::string& hostPath, const FileStatus& seen, bool followLinks);

    // EReadError naming the file when the host fails to read.
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void*, int32_t) override { return 0; }  // read-only
    int32_t Seek(int32_t offset, SeekOrigin origin) override;

    const FileStatus& Status() const { return status_; }  // of the open file

private:
    std::string path_;
    THostHandle handle_;
    FileStatus status_;
};

}  // namespace keva
