// The output directory on POSIX: every step is an openat from an open
// directory with O_NOFOLLOW, files are opened with O_NONBLOCK and checked to
// be regular before anything is written.
#include "platform/output_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos_files.h"
#include "platform/posix/host_names.h"

namespace keva {

namespace {

// Write permission for owner, group and others, cleared together when a finished file is made
// read-only; read and execute bits stay as they were.
constexpr mode_t WriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

std::string Reason(int error) { return std::strerror(error); }

// Builds the path shown in messages, never one that is opened: an empty or "." directory gives the
// bare name, and a trailing slash is not doubled, so Join("out/", "a") and Join("out", "a") both
// give "out/a".
std::string Join(const std::string& directory, const std::string& name) {
    if (directory.empty() || directory == ".") return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Device and inode together identify a file whatever its name; Abandon compares them to tell
// whether the name still holds the file this object made.
FileIdentity IdentityFrom(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// The name as found in the directory: as written when it exists so (or when
// nothing matches), else the first in byte order that differs from it only
// in ASCII letter case.
std::string MatchName(int directory, const std::string& name) {
    // An entry at exactly the written name, even a dangling link, wins without a listing, and "."
    // and ".." are never looked up. Example: asking for "README.TXT" where only "Readme.txt" and
    // "readme.txt" exist gives "Readme.txt", since 'R' sorts before 'r'.
    struct stat info {};
    if (name == "." || name == ".." ||
        ::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return name;
    // The listing opens "." afresh rather than duplicating the descriptor, so it starts from the
    // first entry and closedir below leaves the caller's descriptor open.
    const int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return name;
    DIR* dir = ::fdopendir(listing);
    // fdopendir takes over the descriptor only when it succeeds, so on failure it is closed here.
    if (dir == nullptr) {
        ::close(listing);
        return name;
    }
    std::string best;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string found = entry->d_name;
        // Names compare with std::string's operator<, byte by byte, so the pick does not depend on
        // the order readdir returns.
        if (dos::SameIgnoringAsciiCase(found, name) && (best.empty() || found < best))
            best = found;
    }
    ::closedir(dir);
    return best.empty() ? name : best;
}

// Why the entry at name cannot be a directory on the way, or be written.
std::string KindProblem(const struct stat& info, bool last) {
    // An empty result means acceptable; last is true for the final name, which must be a regular
    // file, and false for a step on the way, which must be a directory. A link is refused in both
    // roles; for example, a regular file met as a step gives "is a file, not a directory".
    if (S_ISLNK(info.st_mode)) return "is a symbolic link: nothing is written through one";
    if (S_ISDIR(info.st_mode)) return last ? "is a directory" : "";
    if (S_ISREG(info.st_mode)) return last ? "" : "is a file, not a directory";
    if (S_ISFIFO(info.st_mode)) return "is a FIFO: only regular files are written";
    if (S_ISSOCK(info.st_mode)) return "is a socket: only regular files are written";
    return "is a device: only regular files are written";
}

// Opens a directory below another (or the start of a path when at is
// AT_FDCWD), following a link only when asked to.
int OpenDirectoryAt(int at, const std::string& name, bool followLinks) {
    // O_DIRECTORY makes the open fail on anything but a directory; without followLinks, O_NOFOLLOW
    // makes it fail on a final symbolic link, and Walk then explains the failure through
    // KindProblem.
    return ::openat(at, name.c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
}

}  // namespace

// stat follows links here; a failed stat gives a default FileIdentity.
FileIdentity IdentityOf(const std::string& hostPath) {
    struct stat info {};
    if (::stat(hostPath.c_str(), &info) != 0) return {};
    return IdentityFrom(info);
}

// ---- TOutputDirectory

struct TOutputDirectory::Step {
    // The caller must close this descriptor once Walk has returned it.
    int directory = -1;  // owned by the caller once returned; -1: a directory is missing
    std::string name;    // the last name, as found
    std::string path;    // shown
};

// Links in the configured path are followed, since that path is the user's own; only names walked
// below it are opened without following. Missing components are made with mode 0777, less the
// umask, so "out/a" opens ".", then "out", then "a", making each when it is missing.
TOutputDirectory::TOutputDirectory(const std::string& hostPath) : path_(hostPath) {
    // Name by name, so that no length of the whole path is a limit.
    int at = AT_FDCWD;
    std::string start = hostPath.starts_with('/') ? "/" : ".";
    handle_ = OpenDirectoryAt(at, start, true);
    size_t begin = 0;
    while (handle_ >= 0 && begin < hostPath.size()) {
        size_t end = hostPath.find('/', begin);
        if (end == std::string::npos) end = hostPath.size();
        const std::string name = hostPath.substr(begin, end - begin);
        begin = end + 1;
        // Doubled and trailing slashes give empty names, which are skipped: "a//b/" walks a, then
        // b.
        if (name.empty()) continue;
        int next = OpenDirectoryAt(handle_, name, true);
        // When mkdirat fails, next stays negative and errno holds mkdirat's error; when it
        // succeeds, the reopen still refuses anything that is not a directory.
        if (next < 0 && errno == ENOENT && ::mkdirat(handle_, name.c_str(), 0777) == 0)
            next = OpenDirectoryAt(handle_, name, true);
        // close may change errno, so the step's error is kept and put back, and the message below
        // gives why the step failed.
        const int error = errno;
        ::close(handle_);
        handle_ = next;
        errno = error;
    }
    // A negative handle means some step failed, and the loop stops at that step.
    if (handle_ < 0) throw EInOutError(hostPath + ": cannot be made: " + Reason(errno));
}

TOutputDirectory::~TOutputDirectory() { ::close(handle_); }

// Each call works on its own dup of the held directory, so the object's descriptor and the result
// of one walk do not affect another. Every name but the last is matched to its stored case and
// opened without following links.
TOutputDirectory::Step TOutputDirectory::Walk(const std::vector<std::string>& names,
                                              bool make) const {
    // An empty list has no final name to return.
    if (names.empty()) throw EPathRefused(path_ + ": no file name");
    Step step;
    step.directory = ::dup(handle_);
    step.path = path_;
    if (step.directory < 0) throw EInOutError(path_ + ": " + Reason(errno));
    // Every name but the last must be a directory.
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        const std::string name = MatchName(step.directory, names[i]);
        const std::string shown = Join(step.path, name);
        int next = OpenDirectoryAt(step.directory, name, false);
        if (next < 0 && errno == ENOENT) {
            // Example: for names {"a", "b", "c"} with "a" missing, the result has no directory and
            // its path is the base joined with a/b/c; Look reports that as absent.
            if (!make) {
                // Nothing further exists: the rest is shown as written.
                ::close(step.directory);
                step.directory = -1;
                step.path = shown;
                for (size_t k = i + 1; k < names.size(); ++k) step.path = Join(step.path, names[k]);
                return step;
            }
            // EEXIST is accepted because another process may make the directory between the open
            // and mkdirat; the reopen still refuses a link or a non-directory.
            if (::mkdirat(step.directory, name.c_str(), 0777) == 0 || errno == EEXIST)
                next = OpenDirectoryAt(step.directory, name, false);
        }
        // The error is kept before fstatat; when the entry exists, its kind gives a clearer
        // message than the errno text, which is used otherwise.
        if (next < 0) {
            const int error = errno;
            struct stat info {};
            std::string problem;
            if (::fstatat(step.directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
                problem = KindProblem(info, false);
            ::close(step.directory);
            throw EPathRefused(shown + ": " + (problem.empty() ? Reason(error) : problem));
        }
        ::close(step.directory);
        step.directory = next;
        step.path = shown;
    }
    // The last name is only matched here; what stands there is checked by the caller.
    step.name = MatchName(step.directory, names.back());
    step.path = Join(step.path, step.name);
    return step;
}

// Reports whether the final name exists, without making anything. A missing directory or entry
// gives exists false; any other stat error, or an entry that is not a regular file, throws.
TOutputDirectory::Found TOutputDirectory::Look(const std::vector<std::string>& names) const {
    Step step = Walk(names, false);
    Found found;
    found.path = step.path;
    if (step.directory < 0) return found;
    struct stat info {};
    const bool present =
        ::fstatat(step.directory, step.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    // errno is kept before close can change it.
    const int error = errno;
    ::close(step.directory);
    if (!present) {
        if (error == ENOENT) return found;
        throw EPathRefused(found.path + ": " + Reason(error));
    }
    // Passing true lets only a regular file through: a directory, link, FIFO, socket or device
    // throws.
    const std::string problem = KindProblem(info, true);
    if (!problem.empty()) throw EPathRefused(found.path + ": " + problem);
    found.exists = true;
    found.identity = IdentityFrom(info);
    return found;
}

// Makes missing directories on the way. Without replace the file is made at the name itself, so
// any entry already there makes it fail; with replace a fresh file is made beside it and put in
// place by Finish.
std::unique_ptr<TOutputFile> TOutputDirectory::Create(const std::vector<std::string>& names,
                                                      bool replace) {
    Step step = Walk(names, true);
    // The umask still applies to this mode.
    const mode_t mode = dos::RunsByExtension(step.name) ? 0777 : 0666;
    // O_EXCL with O_CREAT never follows a link and never opens what exists;
    // O_NONBLOCK keeps any open from waiting.
    constexpr int Flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    std::string temporary;
    int handle = -1;
    int error = 0;
    if (!replace) {
        handle = ::openat(step.directory, step.name.c_str(), Flags, mode);
        error = errno;
    } else {
        // A fresh name beside the file; the rename puts it in place.
        for (int attempt = 0; attempt < 100 && handle < 0; ++attempt) {
            // The dot hides the file in ordinary listings; the name is cut to 200 bytes to leave
            // room for the suffix; the process id and the attempt number keep names apart.
            // Example: "data.bin" in process 42 first tries ".data.bin.keva-42-0", and after
            // EEXIST tries "-1", up to 100 times.
            temporary = "." + step.name.substr(0, 200) + ".keva-" + std::to_string(::getpid()) +
                        "-" + std::to_string(attempt);
            handle = ::openat(step.directory, temporary.c_str(), Flags, mode);
            error = errno;
            // Any error but EEXIST would recur under every name, so the attempts stop.
            if (handle < 0 && error != EEXIST) break;
        }
    }
    // On failure the directory is closed here; on success the new TOutputFile takes it over.
    if (handle < 0) {
        ::close(step.directory);
        // Without replace, EEXIST means the entry was already at the name when the exclusive
        // create ran.
        if (!replace && error == EEXIST)
            throw EPathRefused(step.path + ": appeared while it was being created");
        throw EFCreateError(step.path + ": " + Reason(error));
    }
    ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
    return std::unique_ptr<TOutputFile>(
        new TOutputFile(step.directory, handle, step.name, temporary, step.path));
}

// ---- TOutputFile

TOutputFile::TOutputFile(intptr_t directory, intptr_t handle, std::string name,
                         std::string temporary, std::string path)
    : directory_(directory),
      handle_(handle),
      name_(std::move(name)),
      temporary_(std::move(temporary)),
      path_(std::move(path)) {}

// An unfinished replacement leaves no temporary behind; this object also owns the directory
// descriptor.
TOutputFile::~TOutputFile() {
    if (!finished_ && Replaces()) ::unlinkat(directory_, temporary_.c_str(), 0);
    Close();
    ::close(directory_);
}

// Setting -1 after closing makes a second Close do nothing.
void TOutputFile::Close() {
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
}

// Loops over partial writes and retries on EINTR; a write returning 0 ends the loop, so the result
// can be less than count. Example: count 10 written as 6, then 4, returns 10.
int32_t TOutputFile::Write(const void* buffer, int32_t count) {
    int32_t total = 0;
    while (count > 0) {
        const ssize_t n = ::write(handle_, static_cast<const char*>(buffer) + total, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EWriteError(path_ + ": " + Reason(errno));
        if (n == 0) break;
        total += static_cast<int32_t>(n);
        count -= static_cast<int32_t>(n);
    }
    return total;
}

// Positions past INT32_MAX are given as INT32_MAX.
int32_t TOutputFile::Seek(int32_t offset, SeekOrigin origin) {
    const int whence = origin == SeekOrigin::Beginning ? SEEK_SET
                       : origin == SeekOrigin::Current ? SEEK_CUR
                                                       : SEEK_END;
    const off_t position = ::lseek(handle_, offset, whence);
    if (position < 0) return 0;
    return position > INT32_MAX ? INT32_MAX : static_cast<int32_t>(position);
}

// While the file is open, fstat reads the open file itself; after Close, the entry at name_ is
// looked at without following links.
FileIdentity TOutputFile::Identity() const {
    struct stat info {};
    if (handle_ >= 0 ? ::fstat(handle_, &info) != 0
                     : ::fstatat(directory_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return IdentityFrom(info);
}

// The order matters: times and the read-only mode are set through the open descriptor, removal is
// checked, close reports errors held back until then, and only then does the rename put a
// replacement in place.
void TOutputFile::Finish(uint32_t dosDateTime, bool readOnly) {
    const int64_t unixTime = dos::UnixFromDosDateTime(dosDateTime);
    // -1 means the DOS stamp could not be converted, and the file keeps its current times.
    if (unixTime != -1) {
        const struct timespec when = {static_cast<time_t>(unixTime), 0};
        const struct timespec times[2] = {when, when};
        ::futimens(handle_, times);
    }
    struct stat info {};
    if (::fstat(handle_, &info) != 0) throw EWriteError(path_ + ": " + Reason(errno));
    // fchmod on the open descriptor does not stop further writes through it, so this may come
    // after the data.
    if (readOnly) ::fchmod(handle_, info.st_mode & 07777 & ~WriteBits);
    struct stat directory {};
    // A name that was removed meanwhile leaves the bytes nowhere to be found.
    if (info.st_nlink == 0 || (::fstat(directory_, &directory) == 0 && directory.st_nlink == 0))
        throw EWriteError(path_ + ": removed while it was being written");
    // handle_ becomes -1 on both paths, so the destructor's Close does not close it again.
    if (::close(handle_) != 0) {
        handle_ = -1;
        throw EWriteError(path_ + ": " + Reason(errno));
    }
    handle_ = -1;
    // renameat replaces whatever is at the name in one step within the same directory.
    if (Replaces() &&
        ::renameat(directory_, temporary_.c_str(), directory_, name_.c_str()) != 0)
        throw EWriteError(path_ + ": " + Reason(errno));
    finished_ = true;
}

// The identity is taken before Close, while fstat still reaches the open file.
void TOutputFile::Abandon() {
    if (finished_) return;
    const FileIdentity mine = Identity();
    Close();
    if (Replaces()) {
        ::unlinkat(directory_, temporary_.c_str(), 0);
        // finished_ keeps the destructor from unlinking the temporary a second time.
        finished_ = true;  // nothing is left to drop
        return;
    }
    // Only the file this object made: another may stand at the name by now.
    struct stat info {};
    // The name is removed only when its device and inode still match the file this object made.
    if (::fstatat(directory_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        IdentityFrom(info) == mine)
        ::unlinkat(directory_, name_.c_str(), 0);
}

}  // namespace keva
