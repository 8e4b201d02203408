#pragma once
// The host calls that start a program for WinExec, held where the tests of
// the Win32 mapping can replace them (the elevated start cannot be tried
// under a test runner: it would ask the user).
#include "platform/win32/windows_api.h"

namespace keva {

// ERROR_ELEVATION_REQUIRED, which mingw-w64's headers leave out: the program's
// manifest asks for an administrator.
constexpr DWORD kErrorElevationRequired = 740;

struct StartCalls {
    decltype(&::CreateProcessW) createProcess = ::CreateProcessW;
    decltype(&::ShellExecuteExW) shellExecute = ::ShellExecuteExW;
};

StartCalls& TheStartCalls();

}  // namespace keva
