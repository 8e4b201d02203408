// The causes of a write failure on POSIX.
#include <cerrno>
#include <cstring>
#include <string>

namespace keva {

std::string WriteFailureCause(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EROFS:
        case EIO:
        case EFBIG:
        case EACCES:
        case EPERM:
            return std::strerror(error);
        default:
            return {};
    }
}

}  // namespace keva
