// A named output on POSIX: the name is looked at and the fresh file made
// from the directory held open (openat, O_EXCL | O_NOFOLLOW), then renamed
// over the name (renameat) from the same directory.
#include "platform/named_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/host_io.h"
#include "platform/posix/descriptor.h"

namespace keva {

namespace {

std::string Reason(int error) { return std::strerror(error); }

bool IsDeviceOrFifo(mode_t mode) { return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode); }

// Why what stands at the name is neither replaced nor written, "" when it may be.
std::string Refusal(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return "is a directory";
    if (S_ISSOCK(info.st_mode)) return "is a socket: nothing is written to one";
    return "";
}

// A name no one can foresee, beside the output's own.
std::string FreshName(const std::string& name) {
    static std::random_device random;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".keva-%08x", static_cast<unsigned>(random()));
    return "." + name.substr(0, 200) + suffix;
}

}  // namespace

TNamedOutput::TNamedOutput(const std::string& hostPath, uint32_t mode) : path_(hostPath) {
    const auto refuse = [&](const std::string& why) {
        Close();
        throw EFCreateError(path_ + ": " + why);
    };
    const size_t slash = hostPath.rfind('/');
    name_ = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : hostPath.substr(0, slash);
    // The directory as named (links in it are the user's); held from here on.
    directory_ = THostHandle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory_.Valid()) refuse(Reason(errno));
    const int dir = Fd(directory_);
    if (name_.empty() || name_ == "." || name_ == "..") refuse("is a directory");

    struct stat at {};
    if (::fstatat(dir, name_.c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) refuse(Reason(errno));
    } else if (S_ISLNK(at.st_mode)) {
        // Followed only to a device or FIFO, and only when the link is the
        // user's or the directory owner's: another user's link in a shared
        // directory leads nowhere.
        struct stat target {};
        struct stat held {};
        if (::fstatat(dir, name_.c_str(), &target, 0) != 0 || !IsDeviceOrFifo(target.st_mode))
            refuse("is a symbolic link: only one to a device or FIFO is written through");
        if (::fstat(dir, &held) != 0 || (at.st_uid != ::geteuid() && at.st_uid != held.st_uid))
            refuse("is another user's symbolic link: nothing is written through it");
        handle_ = THostHandle(::openat(dir, name_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    } else if (const std::string why = Refusal(at); !why.empty()) {
        refuse(why);
    } else if (IsDeviceOrFifo(at.st_mode)) {
        handle_ =
            THostHandle(::openat(dir, name_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    }
    if (handle_.Valid()) {
        // Whatever was opened must still be a device or FIFO.
        struct stat opened {};
        if (::fstat(Fd(handle_), &opened) != 0 || !IsDeviceOrFifo(opened.st_mode))
            refuse("changed while it was opened");
        return;
    }
    if (IsDeviceOrFifo(at.st_mode) || S_ISLNK(at.st_mode)) refuse(Reason(errno));

    // A missing name or a regular file: a fresh file beside it.
    constexpr int Flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < 100 && !handle_.Valid(); ++attempt) {
        fresh_ = FreshName(name_);
        const mode_t bits = static_cast<mode_t>(mode & 07777);
        note_.Make(directory_, fresh_, [&] {
            handle_ = THostHandle(::openat(dir, fresh_.c_str(), Flags, bits));
            return handle_.Valid();
        });
        if (!handle_.Valid() && errno != EEXIST) break;
    }
    if (!handle_.Valid()) {
        fresh_.clear();
        refuse(Reason(errno));
    }
}

TNamedOutput::~TNamedOutput() {
    if (!finished_ && !fresh_.empty()) ::unlinkat(Fd(directory_), fresh_.c_str(), 0);
    Close();
}

void TNamedOutput::Close() {
    note_.Forget();
    handle_.Close();
    directory_.Close();
}

int32_t TNamedOutput::Write(const void* buffer, int32_t count) {
    std::string why;
    const int32_t written = WriteAll(handle_, buffer, count, &why);
    if (!why.empty()) throw EWriteError(path_ + ": " + why);
    return written;
}

int32_t TNamedOutput::Seek(int32_t offset, SeekOrigin origin) {
    const int whence = origin == SeekOrigin::Beginning ? SEEK_SET
                       : origin == SeekOrigin::Current ? SEEK_CUR
                                                       : SEEK_END;
    const off_t position = ::lseek(Fd(handle_), offset, whence);
    if (position < 0) throw EWriteError(path_ + ": " + Reason(errno));
    return position > INT32_MAX ? INT32_MAX : static_cast<int32_t>(position);
}

void TNamedOutput::Finish() {
    // A full disk may show only when the last blocks are written out.
    if (!handle_.Close()) throw EWriteError(path_ + ": " + Reason(errno));
    if (!fresh_.empty()) {
        // Only a missing name or a regular file gives way.
        struct stat at {};
        const int dir = Fd(directory_);
        if (::fstatat(dir, name_.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(at.st_mode))
            throw EWriteError(path_ + ": something other than a file took its name meanwhile");
        if (::renameat(dir, fresh_.c_str(), dir, name_.c_str()) != 0)
            throw EWriteError(path_ + ": " + Reason(errno));
    }
    finished_ = true;
    Close();
}

}  // namespace keva
