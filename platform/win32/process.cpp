// Program start and end on Win32: a handle stands for a started process.
#include "platform/process.h"

#include <vector>

#include "platform/children.h"
#include "platform/command_line.h"
#include "platform/dos_files.h"
#include "platform/host_handle.h"
#include "platform/win32/program_start.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_api.h"

namespace keva {

namespace {

// A started process's handle, closed once it is seen to end.
TChildren<THostHandle>& TheChildren() {
    static TChildren<THostHandle> children;
    return children;
}

HANDLE AsHandle(const THostHandle& handle) { return reinterpret_cast<HANDLE>(handle.Get()); }

// CreateProcess's failures as the codes WinExec gives for them.
uint16_t CodeOfError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            return kFileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_DIRECTORY:
        case ERROR_INVALID_NAME:
            return kPathNotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_CANCELLED:
            return kAccessDenied;  // the user refused the elevation
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_BAD_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH:
        case ERROR_EXE_MARKED_INVALID:
        case ERROR_INVALID_EXE_SIGNATURE:
            return kNotExecutable;
        default:
            return kOutOfMemory;  // the system ran out of something
    }
}

// What follows the program's name on its command line (SetArgumentsForPrograms).
std::wstring& ArgumentsToPass() {
    static std::wstring line;
    return line;
}

// A program whose manifest asks for an administrator is started through the
// shell, which asks the user for consent; the handle it returns is waited on
// as any other. Without a handle: the system's error.
HANDLE StartElevated(const std::wstring& program, const std::wstring& arguments,
                     uint16_t showCommand) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // The process handle, and no box of the shell's own on failure: the
    // caller reports it.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = arguments.c_str();
    info.nShow = showCommand;
    if (!TheStartCalls().shellExecute(&info)) return nullptr;
    if (info.hProcess == nullptr) ::SetLastError(ERROR_INVALID_HANDLE);
    return info.hProcess;
}

}  // namespace

StartCalls& TheStartCalls() {
    static StartCalls calls;
    return calls;
}

void SetArgumentsForPrograms(const std::vector<std::string>& arguments) {
    std::wstring line;
    for (const std::string& argument : arguments) line += L" " + QuotedArgument(WidePath(argument));
    ArgumentsToPass() = line;
}

uint16_t WinExec(const std::string& commandLine, uint16_t showCommand) {
    // The whole line names the program; its arguments were set apart.
    // CreateProcess rather than WinExec itself, for the process handle that
    // GetModuleUsage waits on.
    const std::wstring program = WidePath(dos::HostPath(commandLine));
    if (program.empty()) return kFileNotFound;
    const DWORD attributes = ::GetFileAttributesW(program.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return kAccessDenied;

    // The program's own name first, quoted whole (a name holds no quote).
    std::wstring line = L"\"" + program + L"\"" + ArgumentsToPass();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = showCommand;
    return TheChildren().Add([&](THostHandle& process) -> uint16_t {
        PROCESS_INFORMATION started{};
        // A process group of its own: the console's Ctrl-C for this program
        // does not reach it, and it runs on when this one ends.
        if (TheStartCalls().createProcess(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                                          CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                                          &started)) {
            THostHandle(reinterpret_cast<intptr_t>(started.hThread)).Close();
            process = THostHandle(reinterpret_cast<intptr_t>(started.hProcess));
            return 0;
        }
        if (::GetLastError() != kErrorElevationRequired) return CodeOfError(::GetLastError());
        const HANDLE elevated = StartElevated(program, ArgumentsToPass(), showCommand);
        if (elevated == nullptr) return CodeOfError(::GetLastError());
        process = THostHandle(reinterpret_cast<intptr_t>(elevated));
        return 0;
    });
}

int GetModuleUsage(uint16_t handle) {
    // Ended: the handle is free again, and the process's own closed.
    return TheChildren().Usage(handle, [](const THostHandle& process, int& exitCode) {
        if (::WaitForSingleObject(AsHandle(process), 0) == WAIT_TIMEOUT) return true;
        DWORD code = 1;
        if (::GetExitCodeProcess(AsHandle(process), &code)) exitCode = static_cast<int>(code);
        return false;
    });
}

int GetExitCode(uint16_t handle) { return TheChildren().ExitCode(handle); }

bool KernelExports(const std::string& functionName) {
    // The legacy KERNEL is kernel32 here. A function that takes texts is
    // exported in its "A" and "W" forms; a program asking for the plain name
    // gets the "A" one.
    const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return false;
    return ::GetProcAddress(kernel, functionName.c_str()) != nullptr ||
           ::GetProcAddress(kernel, (functionName + "A").c_str()) != nullptr;
}

}  // namespace keva
