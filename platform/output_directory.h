#pragma once
// A directory that receives files named by data from elsewhere (an archive's
// entries), for a tool that must not be led out of it by what others plant
// there. The directory is held open and every step below it goes from one
// open directory to the next, following no symbolic link; only directories
// and regular files are used, so a link, FIFO or device in the way is refused
// and never opened. An existing file is replaced by renaming a new one over
// its name, never written into: its other names (hard links, an input being
// read) keep their bytes. Paths here are host paths, shown as given.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/directory_output.h"
#include "platform/exceptions.h"
#include "platform/file_status.h"

namespace keva {

namespace output_host {
struct Directory;
}

// A path below the directory that cannot be used; the message names the path
// and says why.
KEVA_DECLARE_EXCEPTION(EPathRefused, Exception)

// A file being written below an output directory: a new one under its own
// name, or a replacement under a fresh one.
class TOutputFile : public TDirectoryOutput {
public:
    // Gives the file its DOS date and time (high word date) and read-only
    // state and puts it in place (a replacement over the old file). Raises
    // EWriteError when that fails or when the file or its directory was
    // removed while it was written.
    void Finish(uint32_t dosDateTime, bool readOnly);
    // Gives up an unfinished file: a new one is deleted, a replacement
    // dropped. Destroyed unfinished, a new file is kept as written.
    void Abandon();

    bool Replaces() const { return !fresh_.empty(); }
    FileIdentity Identity() const;

private:
    friend class TOutputDirectory;
    using TDirectoryOutput::TDirectoryOutput;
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
