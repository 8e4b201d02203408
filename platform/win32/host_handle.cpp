// Closing a Win32 handle.
#include "platform/host_handle.h"

#include "platform/win32/windows_api.h"

namespace keva {

bool THostHandle::Close() {
    if (!Valid()) return true;
    return ::CloseHandle(reinterpret_cast<HANDLE>(Release())) != 0;
}

}  // namespace keva
