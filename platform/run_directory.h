#pragma once
// The run's own temporary directory. Other users may write to a shared
// temporary directory, and there they could plant what a run writes or starts
// under its fixed names: a read-only program that the run then starts, a link
// that sends a written file elsewhere, a FIFO that holds the writer for ever.
// So everything of a run happens in a directory made fresh for it, that only
// its user can enter, inside the directory the temporary-directory rules chose.
//
// POSIX: mkdtemp (mode 0700) in the chosen directory, whose path must be one
// that nobody else can rename or replace: every directory on it belongs to
// this user or to root, and one that others may write to has the sticky bit.
// Win32 (TEMP is the user's own there): CreateDirectory with a fresh name in
// the chosen directory, a new name tried while the name exists; removal with
// RemoveDirectory, which leaves a directory that is not empty.
//
// The directory is held open from its creation, and the run's deletions go
// through that hold: a started program that removes, renames or replaces the
// directory (with a link, or with a name in another letter case planted by
// someone else) never redirects a deletion to another folder. POSIX: a
// directory descriptor, names removed with unlinkat. Win32: a handle without
// delete sharing, so the directory cannot be renamed or removed meanwhile.
#include <string>

#include "platform/host_handle.h"
#include "platform/short_string.h"

namespace keva {

// The longest path of the directory: "\" and a name below it still fit in a
// legacy string.
inline constexpr size_t kLongestRunPath = kMaxShortString - 1;

class RunDirectory {
public:
    // Makes the directory inside parent (a DOS path). When it cannot be made
    // (a missing or unsafe parent, no permission, no space, or a path longer
    // than 254 bytes), Path() names a place below which nothing exists or can
    // be made, so every file operation of the run fails there as in a missing
    // directory and nothing is written anywhere else.
    explicit RunDirectory(const std::string& parent);
    // Removes the directory when it is empty: whatever a started program left
    // in it keeps it.
    ~RunDirectory();
    RunDirectory(const RunDirectory&) = delete;
    RunDirectory& operator=(const RunDirectory&) = delete;

    // A DOS path of at most 254 bytes, so that "\" and a name can follow it
    // within a legacy string; the file services take it unchanged.
    const std::string& Path() const { return path_; }
    bool Made() const { return made_; }

    // Deletes the file of that name inside the directory, the name matched
    // in another ASCII letter case as DOS does; only names in the directory
    // itself are matched so. False when there is none, it cannot be deleted,
    // or the directory was not made.
    bool DeleteFile(const std::string& name) const;

private:
    std::string path_;
    bool made_ = false;
    THostHandle held_;
};

}  // namespace keva
