#pragma once
// A directory that receives files named by data from elsewhere (an archive's
// entries), for a tool that must not be led out of it by what others plant
// there. The directory is held open and every step below it goes from one
// open directory to the next, following no symbolic link; only directories
// and regular files are used, so a link, FIFO or device in the way is refused
// and never opened. An existing file is replaced by renaming a new one over
// its name, never written into: its other names (hard links, an input being
// read) keep their bytes. Paths here are host paths, shown as given.
#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_handle.h"
#include "platform/stream.h"
#include "platform/temporaries.h"

namespace keva {

namespace output_host {
struct Directory;
}

// A path below the directory that cannot be used; the message names the path
// and says why.
KEVA_DECLARE_EXCEPTION(EPathRefused, Exception)

// Which file a name stands for, whatever the name.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// What stands at a name.
enum class FileKind { kDirectory, kFile, kLink, kFifo, kSocket, kDevice };

// The file a host path names (links followed); nullopt-like {0, 0} when
// there is none.
FileIdentity IdentityOf(const std::string& hostPath);

// A file being written below an output directory.
class TOutputFile : public TStream {
public:
    ~TOutputFile() override;  // unfinished: a replacement is dropped, a new file kept as written
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    int32_t Read(void*, int32_t) override { return 0; }
    // EWriteError naming the file and the host's reason (a full disk, say).
    int32_t Write(const void* buffer, int32_t count) override;
    int32_t Seek(int32_t offset, SeekOrigin origin) override;

    // Gives the file its DOS date and time (high word date) and read-only
    // state and puts it in place (a replacement over the old file). Raises
    // EWriteError when that fails or when the file or its directory was
    // removed while it was written.
    void Finish(uint32_t dosDateTime, bool readOnly);
    // Gives up an unfinished file: a new one is deleted, a replacement dropped.
    void Abandon();

    bool Replaces() const { return !temporary_.empty(); }
    const std::string& Path() const { return path_; }
    FileIdentity Identity() const;

private:
    friend class TOutputDirectory;
    TOutputFile(std::unique_ptr<output_host::Directory> directory, THostHandle file,
                std::string name, std::string temporary, TTemporaryNote note, std::string path);

    std::unique_ptr<output_host::Directory> directory_;  // held while the file is made in it
    THostHandle file_;                                   // closed once finished or given up
    std::string name_;                                   // in the directory
    std::string temporary_;  // the replacement's own name until Finish, "" for a new file
    std::string path_;       // shown
    bool finished_ = false;
    TTemporaryNote note_;  // the replacement's, until it is in place; after directory_
};

class TOutputDirectory {
public:
    // Opens the directory, making it and its missing parents. Links in the
    // path itself are followed: the caller named it. EInOutError naming it.
    explicit TOutputDirectory(const std::string& hostPath);
    ~TOutputDirectory();
    TOutputDirectory(const TOutputDirectory&) = delete;
    TOutputDirectory& operator=(const TOutputDirectory&) = delete;

    // What stands at the path below the directory given as its names
    // (directories, then the file). A name that is missing as written but
    // exists in another ASCII letter case is taken for that one, as DOS
    // does. Raises EPathRefused for a link, a special file or a directory
    // at the end, or anything but a directory on the way.
    struct Found {
        bool exists = false;    // a regular file stands there
        FileIdentity identity;  // of that file
        std::string path;       // the path shown, with the names as found
    };
    Found Look(const std::vector<std::string>& names) const;

    // Creates the file at the path, making missing directories on the way.
    // replace: a regular file standing there is replaced when the new one is
    // finished; otherwise one that appeared since Look is refused.
    std::unique_ptr<TOutputFile> Create(const std::vector<std::string>& names, bool replace);

private:
    struct Step;
    Step Walk(const std::vector<std::string>& names, bool make) const;

    std::unique_ptr<output_host::Directory> directory_;
    std::string path_;
};

}  // namespace keva
