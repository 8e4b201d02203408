#pragma once
// Starting a program and seeing it end, as the legacy kernel offers it.
#include <cstdint>
#include <string>
#include <vector>

namespace keva {

constexpr uint16_t SW_SHOW = 5;

// WinExec's error codes, and its first handle: every result below it is an error.
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kOutOfMemory = 8;
constexpr uint16_t kNotExecutable = 11;
constexpr uint16_t kFirstHandle = 32;

// The arguments that the programs WinExec starts from now on get behind
// their name (none until this is called). Win32: each quoted so that the
// program's CommandLineToArgvW gives it back unchanged.
void SetArgumentsForPrograms(const std::vector<std::string>& arguments);

// Starts the named file (a DOS path) with the arguments set for programs. Returns a handle of
// 32 or more, or the legacy error code below 32: 2 file not found, 3 path not
// found, 5 access denied, 8 out of memory, 11 not an executable. The program
// runs on when this one ends or its terminal closes: POSIX, in a session of
// its own; Win32, in a new process group (CREATE_NEW_PROCESS_GROUP).
uint16_t WinExec(const std::string& commandLine, uint16_t showCommand);

// 1 while the program started under this handle runs, 0 once it has ended
// (the child is reaped then).
int GetModuleUsage(uint16_t handle);

// The exit status of the program started under this handle, once
// GetModuleUsage has seen it end: its exit code; on POSIX 128 plus the
// signal's number when a signal ended it. 1 when it is not known (a handle
// never seen to end).
int GetExitCode(uint16_t handle);

// Whether the system module "KERNEL" exports the named function; on this host
// "GetVersionEx" is exported (a 32-bit capable system).
bool KernelExports(const std::string& functionName);

}  // namespace keva
