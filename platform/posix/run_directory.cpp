// The run's own directory on POSIX: mkdtemp below a parent nobody else can swap.
#include "platform/run_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/dos_files.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/host_names.h"
#include "platform/write_failure.h"

namespace keva {

namespace {

// A character device: every path below it fails with "not a directory".
constexpr const char* kNowhere = "/dev/null/kiv";

// True when no other user can rename, remove or replace the directory's
// entries: it belongs to this user or to root, and when others may write to
// it, it has the sticky bit (as /tmp has).
bool OnlyOwnerCanSwapIn(const std::string& directory) {
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (info.st_uid != ::geteuid() && info.st_uid != 0) return false;
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0;
}

// The test above for every directory on an absolute path, the root first.
bool NobodyElseCanSwap(const std::string& canonical) {
    if (!OnlyOwnerCanSwapIn("/")) return false;
    for (size_t slash = canonical.find('/', 1);; slash = canonical.find('/', slash + 1)) {
        if (!OnlyOwnerCanSwapIn(canonical.substr(0, slash))) return false;
        if (slash == std::string::npos) return true;
    }
}

}  // namespace

RunDirectory::RunDirectory(const std::string& parent) : path_(kNowhere) {
    // The parent as an absolute path without links, "." or "..": the run's
    // path must mean the same after it changes its current directory, and the
    // file services take it as it is written.
    char resolved[PATH_MAX];
    if (parent.empty() || ::realpath(dos::HostPath(parent).c_str(), resolved) == nullptr) return;
    const std::string canonical = resolved;
    // A "\" in a host name would be read as a separator in the run's paths.
    if (canonical.find('\\') != std::string::npos || !NobodyElseCanSwap(canonical)) return;
    std::string name = (canonical == "/" ? "" : canonical) + "/kivXXXXXX";
    if (name.size() > kLongestRunPath) return;
    if (::mkdtemp(name.data()) == nullptr) {
        NoteWriteFailure(canonical, errno);  // a full or read-only disk, say
        return;
    }
    // Nobody else can swap the new name in this parent before it is held.
    held_ = THostHandle(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held_.Valid()) {
        ::rmdir(name.c_str());
        return;
    }
    path_ = name;
    made_ = true;
}

RunDirectory::~RunDirectory() {
    if (!made_) return;
    // Only while the name still stands for the held directory; rmdir fails,
    // as meant, when something is left in it.
    struct stat named {};
    struct stat held {};
    if (::lstat(path_.c_str(), &named) == 0 && ::fstat(Fd(held_), &held) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        ::rmdir(path_.c_str());
}

bool RunDirectory::DeleteFile(const std::string& name) const {
    if (!made_) return false;
    const int directory = Fd(held_);
    struct stat info {};
    const std::string found = ::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
                                  ? name
                                  : dos::MatchCaseAt(directory, name);
    dos::TNameChange change(directory, found);
    if (::unlinkat(directory, found.c_str(), 0) != 0) return false;
    change.Done(false);
    return true;
}

}  // namespace keva
