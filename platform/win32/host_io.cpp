// Reading, writing and seeking on a Win32 file handle.
#include "platform/host_io.h"

#include <climits>

#include "platform/win32/win32_error.h"
#include "platform/win32/windows_api.h"

namespace keva {

namespace {

// Calls transfer(done, left, moved) until count bytes have moved, the end
// comes (0 moved) or it fails; returns the bytes moved.
template <typename Transfer>
int32_t TransferAll(int32_t count, std::string* why, Transfer transfer) {
    int32_t total = 0;
    while (count > 0) {
        DWORD n = 0;
        // The lambda gets the bytes done so far as its offset into the buffer and the bytes left
        // as its count; on failure why gets the error text, so a short total with why untouched
        // means the end.
        if (!transfer(total, static_cast<DWORD>(count), &n)) {
            if (why != nullptr) *why = ErrorText(::GetLastError());
            break;
        }
        // A successful call that moved nothing (end of file on a read) stops the loop instead of
        // repeating forever.
        if (n == 0) break;
        total += static_cast<int32_t>(n);
        count -= static_cast<int32_t>(n);
    }
    return total;
}

}  // namespace

int32_t ReadAll(const THostHandle& file, void* buffer, int32_t count, std::string* why) {
    const HANDLE handle = reinterpret_cast<HANDLE>(file.Get());
    return TransferAll(count, why, [&](int32_t done, DWORD left, DWORD* moved) {
        return ::ReadFile(handle, static_cast<char*>(buffer) + done, left, moved, nullptr);
    });
}

int32_t WriteAll(const THostHandle& file, const void* buffer, int32_t count, std::string* why) {
    const HANDLE handle = reinterpret_cast<HANDLE>(file.Get());
    return TransferAll(count, why, [&](int32_t done, DWORD left, DWORD* moved) {
        return ::WriteFile(handle, static_cast<const char*>(buffer) + done, left, moved, nullptr);
    });
}

int32_t SeekHost(const THostHandle& file, int32_t offset, SeekOrigin origin) {
    const HANDLE handle = reinterpret_cast<HANDLE>(file.Get());
    const DWORD method = origin == SeekOrigin::Beginning ? FILE_BEGIN
                         : origin == SeekOrigin::Current ? FILE_CURRENT
                                                         : FILE_END;
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER position{};
    // When the move fails, the position stays where it was and is read back with a zero move from
    // the current place; only when that fails too is 0 returned.
    if (!::SetFilePointerEx(handle, distance, &position, method)) {
        distance.QuadPart = 0;
        if (!::SetFilePointerEx(handle, distance, &position, FILE_CURRENT)) return 0;
    }
    // Positions past INT32_MAX are clipped: seeking to the end of a 3 GiB file returns 2147483647.
    return position.QuadPart > INT32_MAX ? INT32_MAX : static_cast<int32_t>(position.QuadPart);
}

}  // namespace keva
