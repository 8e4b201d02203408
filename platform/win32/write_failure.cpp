// The causes of a write failure on Win32.
#include <string>

#include "platform/win32/win32_error.h"

namespace keva {

std::string WriteFailureCause(int error) {
    switch (static_cast<DWORD>(error)) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_WRITE_PROTECT:
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_FAULT:
            return ErrorText(static_cast<DWORD>(error));
        default:
            return {};
    }
}

}  // namespace keva
