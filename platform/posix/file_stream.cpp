// TFileStream over a POSIX file descriptor.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_files.h"
#include "platform/stream.h"

namespace {

bool RunsByExtension(const std::string& path) {
    // DOS runs programs by their extension: such files get execute bits.
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".exe" || ext == ".com" || ext == ".bat";
}

}  // namespace

TFileStream::TFileStream(const std::string& dosPath, uint16_t mode) : path_(dosPath) {
    const std::string host = dos::HostPath(dosPath);
    if (mode == FileMode::fmCreate) {
        const mode_t permissions = RunsByExtension(host) ? 0777 : 0666;
        handle_ = ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, permissions);
        if (handle_ < 0)
            throw EFCreateError("Cannot create file " + dosPath + ": " + std::strerror(errno));
        return;
    }
    int flags = O_RDONLY;
    if ((mode & 3) == FileMode::fmOpenWrite) flags = O_WRONLY;
    if ((mode & 3) == FileMode::fmOpenReadWrite) flags = O_RDWR;
    handle_ = ::open(host.c_str(), flags | O_CLOEXEC);
    if (handle_ < 0)
        throw EFOpenError("Cannot open file " + dosPath + ": " + std::strerror(errno));
    struct stat info {};
    if (::fstat(handle_, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(handle_);
        throw EFOpenError("Cannot open file " + dosPath + ": it is a directory");
    }
    if ((mode & 0x70) == FileMode::fmShareExclusive && ::flock(handle_, LOCK_EX | LOCK_NB) != 0) {
        ::close(handle_);
        throw EFOpenError("Cannot open file " + dosPath + ": it is in use by another process");
    }
}

TFileStream::~TFileStream() {
    if (handle_ >= 0) ::close(handle_);
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
    int32_t total = 0;
    while (count > 0) {
        const ssize_t n = ::read(handle_, static_cast<char*>(buffer) + total, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<int32_t>(n);
        count -= static_cast<int32_t>(n);
    }
    return total;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
    int32_t total = 0;
    while (count > 0) {
        const ssize_t n = ::write(handle_, static_cast<const char*>(buffer) + total, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<int32_t>(n);
        count -= static_cast<int32_t>(n);
    }
    return total;
}

int32_t TFileStream::Seek(int32_t offset, SeekOrigin origin) {
    const int whence = origin == SeekOrigin::Beginning ? SEEK_SET
                       : origin == SeekOrigin::Current ? SEEK_CUR
                                                       : SEEK_END;
    const off_t position = ::lseek(handle_, offset, whence);
    if (position < 0) return static_cast<int32_t>(::lseek(handle_, 0, SEEK_CUR));
    return position > INT32_MAX ? INT32_MAX : static_cast<int32_t>(position);
}

bool TFileStream::SetDosDateTime(uint32_t dosDateTime) {
    const struct timespec when = {static_cast<time_t>(dos::UnixFromDosDateTime(dosDateTime)), 0};
    const struct timespec times[2] = {when, when};
    return ::futimens(handle_, times) == 0;
}
