// The output directory's host steps on POSIX: every step is an *at call
// from an open directory with O_NOFOLLOW; files are opened with O_NONBLOCK,
// so that nothing waits on a FIFO. Files found by a walk are opened the same
// way for reading.
#include "platform/output_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_files.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/host_names.h"

namespace keva {

namespace {

// ENOENT maps to kMissing, EEXIST to kExists, and every other error to kFailed; the message is
// strerror's text.
output_host::Outcome Failure(int error) {
    using output_host::Outcome;
    const Outcome::Code code = error == ENOENT   ? Outcome::kMissing
                               : error == EEXIST ? Outcome::kExists
                                                 : Outcome::kFailed;
    return {code, std::strerror(error)};
}

FileIdentity IdentityFrom(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// kLink comes out only when info was read without following links; character and block devices
// both give kDevice.
output_host::Kind KindFrom(const struct stat& info) {
    using output_host::Kind;
    return S_ISLNK(info.st_mode)    ? Kind::kLink
           : S_ISDIR(info.st_mode)  ? Kind::kDirectory
           : S_ISREG(info.st_mode)  ? Kind::kFile
           : S_ISFIFO(info.st_mode) ? Kind::kFifo
           : S_ISSOCK(info.st_mode) ? Kind::kSocket
                                    : Kind::kDevice;
}

// Read-only is true when none of dos::kWriteBits is set in the mode; the time is st_mtime, in
// whole seconds.
FileStatus StatusFrom(const struct stat& info) {
    return {KindFrom(info), IdentityFrom(info), static_cast<int64_t>(info.st_size),
            static_cast<int64_t>(info.st_mtime), (info.st_mode & dos::kWriteBits) == 0};
}

// O_NOFOLLOW is added only when followLinks is false, so a final symbolic link then fails instead
// of being opened.
int OpenDirectoryAt(int at, const std::string& name, bool followLinks) {
    return ::openat(at, name.c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
}

}  // namespace

// stat follows links; a failure gives a default FileIdentity.
FileIdentity IdentityOf(const std::string& hostPath) {
    struct stat info {};
    if (::stat(hostPath.c_str(), &info) != 0) return {};
    return IdentityFrom(info);
}

namespace output_host {

const char kSeparator = '/';

// Index where the last name begins: "a/b/c" gives 4, "c" gives 0, and "a/" gives 2, the string's
// size, so that name is empty.
size_t NameStart(const std::string& hostPath) {
    const size_t slash = hostPath.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// Opens each name in turn from the one before, following links in this configured path and making
// missing directories with mode 0777, less the umask.
Outcome OpenNamed(const std::string& hostPath, Directory& opened) {
    // Name by name, so that no length of the whole path is a limit.
    THostHandle held(OpenDirectoryAt(AT_FDCWD, hostPath.starts_with('/') ? "/" : ".", true));
    size_t begin = 0;
    while (held.Valid() && begin < hostPath.size()) {
        size_t end = hostPath.find('/', begin);
        if (end == std::string::npos) end = hostPath.size();
        const std::string name = hostPath.substr(begin, end - begin);
        begin = end + 1;
        // Empty names from doubled or trailing slashes are skipped.
        if (name.empty()) continue;
        int next = OpenDirectoryAt(Fd(held), name, true);
        if (next < 0 && errno == ENOENT && ::mkdirat(Fd(held), name.c_str(), 0777) == 0)
            next = OpenDirectoryAt(Fd(held), name, true);
        // errno is kept around the replacement of held, so the failure below reports the failing
        // step's error.
        const int error = errno;
        held = THostHandle(next);
        errno = error;
    }
    // On failure, opened is left unchanged.
    if (!held.Valid()) return Failure(errno);
    opened.handle = std::move(held);
    return {};
}

// F_DUPFD_CLOEXEC sets close-on-exec on the copy as it is made; the copy shares its file offset
// with the original.
Outcome Duplicate(const Directory& directory, Directory& copy) {
    copy.handle = THostHandle(::fcntl(Fd(directory.handle), F_DUPFD_CLOEXEC, 0));
    return copy.handle.Valid() ? Outcome{} : Failure(errno);
}

Outcome OpenChild(const Directory& at, const std::string& name, Directory& child,
                  bool followLinks) {
    child.handle = THostHandle(OpenDirectoryAt(Fd(at.handle), name, followLinks));
    return child.handle.Valid() ? Outcome{} : Failure(errno);
}

// Done is called only after mkdirat succeeds; on failure, change is left without it.
Outcome MakeDirectory(const Directory& at, const std::string& name) {
    dos::TNameChange change(Fd(at.handle), name);
    if (::mkdirat(Fd(at.handle), name.c_str(), 0777) != 0) return Failure(errno);
    change.Done(true);
    return {};
}

// Links are not followed; entry is filled only on success.
Outcome Inspect(const Directory& at, const std::string& name, Entry& entry) {
    struct stat info {};
    if (::fstatat(Fd(at.handle), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Failure(errno);
    entry.identity = IdentityFrom(info);
    entry.kind = KindFrom(info);
    return {};
}

// kUserOrOwner when the link belongs to the effective user or to the directory's owner; a failure
// of either stat gives kOther.
LinkMaker MakerOfLink(const Directory& at, const std::string& name) {
    struct stat link {};
    struct stat directory {};
    if (::fstatat(Fd(at.handle), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstat(Fd(at.handle), &directory) != 0)
        return LinkMaker::kOther;
    return link.st_uid == ::geteuid() || link.st_uid == directory.st_uid ? LinkMaker::kUserOrOwner
                                                                         : LinkMaker::kOther;
}

// The exact name, when an entry stands there, is used without a search of the directory.
std::string StoredName(const Directory& at, const std::string& name) {
    struct stat info {};
    if (::fstatat(Fd(at.handle), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return name;
    return dos::MatchCaseAt(Fd(at.handle), name);
}

// The mode comes from finalName rather than name, so a temporary gets the bits its final name
// calls for; an explicit mode wins, masked to 07777 and reduced by the umask.
Outcome CreateExclusive(const Directory& at, const std::string& name, const std::string& finalName,
                        THostHandle& file, std::optional<uint32_t> mode) {
    // O_EXCL with O_CREAT never follows a link and never opens what exists;
    // O_NONBLOCK keeps any open from waiting.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const auto bits =
        static_cast<mode_t>(mode.value_or(dos::RunsByExtension(finalName) ? 0777 : 0666) & 07777);
    dos::TNameChange change(Fd(at.handle), name);
    file = THostHandle(::openat(Fd(at.handle), name.c_str(), kFlags, bits));
    if (!file.Valid()) return Failure(errno);
    change.Done(true);
    ::fcntl(Fd(file), F_SETFL, ::fcntl(Fd(file), F_GETFL) & ~O_NONBLOCK);
    return {};
}

// Without O_CREAT, only an entry already there is opened; without O_NONBLOCK, opening a FIFO waits
// for a reader.
Outcome OpenToWrite(const Directory& at, const std::string& name, bool followLinks,
                    THostHandle& file) {
    // O_NOCTTY: a terminal written to must not become this process's own.
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW);
    file = THostHandle(::openat(Fd(at.handle), name.c_str(), flags));
    return file.Valid() ? Outcome{} : Failure(errno);
}

// fstat failure gives false, as does anything but a regular file.
bool IsDiskFile(const THostHandle& file) {
    struct stat info {};
    return ::fstat(Fd(file), &info) == 0 && S_ISREG(info.st_mode);
}

// A failed fstat gives a default FileIdentity.
FileIdentity IdentityOfFile(const THostHandle& file) {
    struct stat info {};
    return ::fstat(Fd(file), &info) == 0 ? IdentityFrom(info) : FileIdentity{};
}

// Access and modification times both become the converted second, with 0 nanoseconds.
bool SetTimes(const THostHandle& file, uint32_t dosDateTime) {
    const int64_t unixTime = dos::UnixFromDosDateTime(dosDateTime);
    if (unixTime == -1) return false;  // mktime could not place it
    const struct timespec when = {static_cast<time_t>(unixTime), 0};
    const struct timespec times[2] = {when, when};
    return ::futimens(Fd(file), times) == 0;
}

// Only the write bits are cleared; when fstat fails, the mode is left as it is.
void MakeReadOnly(const THostHandle& file) {
    struct stat info {};
    if (::fstat(Fd(file), &info) == 0) ::fchmod(Fd(file), info.st_mode & 07777 & ~dos::kWriteBits);
}

// True when the file cannot be stat'ed, has no links left, or its directory has none; a failed
// fstat of the directory alone does not count.
bool Removed(const Directory& at, const THostHandle& file) {
    struct stat info {};
    struct stat directory {};
    return ::fstat(Fd(file), &info) != 0 || info.st_nlink == 0 ||
           (::fstat(Fd(at.handle), &directory) == 0 && directory.st_nlink == 0);
}

// An error held back until close is reported here.
Outcome CloseFile(THostHandle& file) { return file.Close() ? Outcome{} : Failure(errno); }

// The rename stays within one directory; Done is called only when it succeeds.
Outcome Replace(const Directory& at, const std::string& temporary, const std::string& name) {
    const int directory = Fd(at.handle);
    dos::TNameChange change(directory, name, temporary);
    if (::renameat(directory, temporary.c_str(), directory, name.c_str()) != 0)
        return Failure(errno);
    change.Done(true);
    return {};
}

// Failure is ignored; Done is called only after the entry is actually removed.
void Remove(const Directory& at, const std::string& name) {
    dos::TNameChange change(Fd(at.handle), name);
    if (::unlinkat(Fd(at.handle), name.c_str(), 0) == 0) change.Done(false);
}

// The path is used as given, not relative to any held directory.
Outcome LookAtPath(const std::string& path, bool followLinks, FileStatus& status) {
    struct stat info {};
    if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0)
        return Failure(errno);
    status = StatusFrom(info);
    return {};
}

Outcome OpenDirectory(const std::string& path, bool followLinks, Directory& opened) {
    opened.handle = THostHandle(OpenDirectoryAt(AT_FDCWD, path, followLinks));
    return opened.handle.Valid() ? Outcome{} : Failure(errno);
}

// Names are appended without clearing the vector, leaving out "." and "..". errno is reset before
// each readdir, since readdir returns null both at the end and on error, and only errno tells them
// apart.
Outcome ListNames(const Directory& at, std::vector<std::string>& names) {
    // A copy of the descriptor shares its position: the listing starts over.
    const int copy = ::fcntl(Fd(at.handle), F_DUPFD_CLOEXEC, 0);
    DIR* const listing = copy < 0 ? nullptr : ::fdopendir(copy);
    if (listing == nullptr) {
        const int error = errno;
        if (copy >= 0) ::close(copy);
        return Failure(error);
    }
    ::rewinddir(listing);
    errno = 0;
    while (const struct dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(listing);
    return error == 0 ? Outcome{} : Failure(error);
}

// followLinks decides whether a link is described or what it leads to.
Outcome LookAtChild(const Directory& at, const std::string& name, bool followLinks,
                    FileStatus& status) {
    struct stat info {};
    if (::fstatat(Fd(at.handle), name.c_str(), &info, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return Failure(errno);
    status = StatusFrom(info);
    return {};
}

// Opens by the path as given; O_NONBLOCK is cleared afterwards, so later reads block as usual.
Outcome OpenToRead(const std::string& path, bool followLinks, THostHandle& file) {
    // O_NONBLOCK: a FIFO put in the file's place must not hold the open;
    // O_NOCTTY: nor may a terminal become this process's own.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    file = THostHandle(::open(path.c_str(), flags));
    if (!file.Valid()) return Failure(errno);
    ::fcntl(Fd(file), F_SETFL, ::fcntl(Fd(file), F_GETFL) & ~O_NONBLOCK);
    return {};
}

// status is changed only when fstat succeeds.
bool StatusOfFile(const THostHandle& file, FileStatus& status) {
    struct stat info {};
    if (::fstat(Fd(file), &info) != 0) return false;
    status = StatusFrom(info);
    return true;
}

}  // namespace output_host

}  // namespace keva
