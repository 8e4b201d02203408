// TFileStream over a POSIX file descriptor.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/dos_files.h"
#include "platform/host_io.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/host_names.h"
#include "platform/stream.h"
#include "platform/write_failure.h"

namespace keva {

namespace {

// Opens without blocking (a FIFO must not hang the open), then gives the
// descriptor ordinary blocking reads and writes.
THostHandle OpenHost(const std::string& host, int flags, mode_t permissions = 0) {
    const int handle = ::open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK, permissions);
    if (handle >= 0) ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
    return THostHandle(handle);
}

}  // namespace

TFileStream::TFileStream(const std::string& dosPath, uint16_t mode) : path_(dosPath) {
    const std::string host = dos::HostPath(dosPath);
    if (mode == FileMode::fmCreate) {
        const auto refuse = [&](const std::string& why) {
            handle_.Close();
            throw EFCreateError("Cannot create file " + dosPath + ": " + why);
        };
        // DOS refuses to recreate a read-only file. The check is made here
        // rather than left to open(), which lets root write anyway.
        struct stat existing {};
        const bool exists = ::lstat(host.c_str(), &existing) == 0;
        if (exists && S_ISREG(existing.st_mode) && (existing.st_mode & dos::kWriteBits) == 0)
            refuse("it is read-only");
        // Never through a symbolic link and never into anything but a regular
        // file: a link planted under the name would send the bytes to its
        // target, a FIFO would hold the writer for ever.
        const bool runs = dos::RunsByExtension(host);
        std::optional<dos::TNameChange> change;
        if (!exists) change.emplace(host);
        handle_ = OpenHost(host, O_RDWR | O_CREAT | O_NOFOLLOW, runs ? 0777 : 0666);
        if (!handle_.Valid()) {
            const int error = errno;
            NoteWriteFailure(host, error);
            refuse(error == ELOOP ? "it is a symbolic link" : std::strerror(error));
        }
        if (change) change->Done(true);
        struct stat opened {};
        if (::fstat(Fd(handle_), &opened) != 0 || !S_ISREG(opened.st_mode))
            refuse("it is not a regular file");
        // A file held with exclusive sharing (an archive being expanded, say)
        // must not be cut: the test comes before the truncation.
        if (::flock(Fd(handle_), LOCK_SH | LOCK_NB) != 0) refuse("it is in use by another process");
        ::flock(Fd(handle_), LOCK_UN);
        if (::ftruncate(Fd(handle_), 0) != 0) refuse(std::strerror(errno));
        // A replaced file keeps its old mode: give it the execute bits it now needs.
        const mode_t mode = opened.st_mode & 07777;
        if (runs && exists) ::fchmod(Fd(handle_), mode | ((mode & 0444) >> 2));
        return;
    }
    int flags = O_RDONLY;
    if ((mode & 3) == FileMode::fmOpenWrite) flags = O_WRONLY;
    if ((mode & 3) == FileMode::fmOpenReadWrite) flags = O_RDWR;
    handle_ = OpenHost(host, flags);
    if (!handle_.Valid())
        throw EFOpenError("Cannot open file " + dosPath + ": " + std::strerror(errno));
    struct stat info {};
    if (::fstat(Fd(handle_), &info) == 0 && S_ISDIR(info.st_mode)) {
        throw EFOpenError("Cannot open file " + dosPath + ": it is a directory");
    }
    // Exclusive sharing is an advisory lock: it keeps out every other
    // exclusive opener, here or in another process, and fails at once.
    if ((mode & 0x70) == FileMode::fmShareExclusive &&
        ::flock(Fd(handle_), LOCK_EX | LOCK_NB) != 0) {
        throw EFOpenError("Cannot open file " + dosPath + ": it is in use by another process");
    }
}

TFileStream::~TFileStream() = default;

int32_t TFileStream::Read(void* buffer, int32_t count) {
    return ReadAll(handle_, buffer, count, nullptr);
}

int32_t TFileStream::ReadAt(int32_t position, void* buffer, int32_t count) {
    int32_t total = 0;
    while (count > 0 && position >= 0) {
        const ssize_t n =
            ::pread(Fd(handle_), static_cast<char*>(buffer) + total, count, position + total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<int32_t>(n);
        count -= static_cast<int32_t>(n);
    }
    return total;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
    const int32_t written = WriteAll(handle_, buffer, count, nullptr);
    if (written < count) NoteWriteFailure(dos::HostPath(path_), errno);
    return written;
}

int32_t TFileStream::Seek(int32_t offset, SeekOrigin origin) {
    // Sizes are signed 32-bit here: a larger file reads as 2147483647 long.
    return SeekHost(handle_, offset, origin);
}

bool TFileStream::SetDosDateTime(uint32_t dosDateTime) {
    const int64_t unixTime = dos::UnixFromDosDateTime(dosDateTime);
    if (unixTime == -1) return false;  // mktime could not place it
    const struct timespec when = {static_cast<time_t>(unixTime), 0};
    const struct timespec times[2] = {when, when};
    return ::futimens(Fd(handle_), times) == 0;
}

}  // namespace keva
