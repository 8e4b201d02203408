// Reading, writing and seeking on a file descriptor.
#include "platform/host_io.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/posix/descriptor.h"

namespace keva {

namespace {

// Calls transfer(done, left) until count bytes have moved, the end comes
// (0) or an error other than an interruption does; returns the bytes moved.
template <typename Transfer>
int32_t TransferAll(int32_t count, std::string* why, Transfer transfer) {
    int32_t total = 0;
    while (count > 0) {
        const ssize_t n = transfer(total, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && why != nullptr) *why = std::strerror(errno);
        if (n <= 0) break;
        total += static_cast<int32_t>(n);
        count -= static_cast<int32_t>(n);
    }
    return total;
}

}  // namespace

int32_t ReadAll(const THostHandle& file, void* buffer, int32_t count, std::string* why) {
    return TransferAll(count, why, [&](int32_t done, int32_t left) {
        return ::read(Fd(file), static_cast<char*>(buffer) + done, left);
    });
}

int32_t WriteAll(const THostHandle& file, const void* buffer, int32_t count, std::string* why) {
    return TransferAll(count, why, [&](int32_t done, int32_t left) {
        return ::write(Fd(file), static_cast<const char*>(buffer) + done, left);
    });
}

int32_t SeekHost(const THostHandle& file, int32_t offset, SeekOrigin origin) {
    const int handle = Fd(file);
    const int whence = origin == SeekOrigin::Beginning ? SEEK_SET
                       : origin == SeekOrigin::Current ? SEEK_CUR
                                                       : SEEK_END;
    off_t position = ::lseek(handle, offset, whence);
    if (position < 0) position = ::lseek(handle, 0, SEEK_CUR);
    if (position < 0) return 0;
    return position > INT32_MAX ? INT32_MAX : static_cast<int32_t>(position);
}

}  // namespace keva
