#pragma once
// The words for a Win32 error code. The common ones read as on the POSIX
// build, so that a refusal says the same on both systems.
#include <string>

#include "platform/win32/windows_api.h"

namespace keva {

inline std::string ErrorText(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return "No such file or directory";
        case ERROR_ACCESS_DENIED:
            return "Permission denied";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return "it is in use by another process";
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return "File exists";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "No space left on device";
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return "Cannot allocate memory";
        case ERROR_DIRECTORY:
            return "Not a directory";
        case ERROR_WRITE_PROTECT:
            return "Read-only file system";
        default:
            return "Windows error " + std::to_string(error);
    }
}

}  // namespace keva
