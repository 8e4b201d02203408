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
#include <string>

namespace keva {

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

private:
    std::string path_;
    bool made_ = false;
};

}  // namespace keva
