// Closing a file descriptor.
#include "platform/host_handle.h"

#include <unistd.h>

namespace keva {

bool THostHandle::Close() {
    if (!Valid()) return true;
    return ::close(static_cast<int>(Release())) == 0;
}

}  // namespace keva
