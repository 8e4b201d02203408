// Program start and end on Win32: a handle stands for a started process.
#include "platform/process.h"

#include <map>
#include <mutex>

#include "platform/dos_files.h"
#include "platform/win32/windows_api.h"

namespace keva {

namespace {

// The processes started and not yet seen to end, by handle.
struct Children {
    std::mutex lock;
    std::map<uint16_t, HANDLE> byHandle;
    std::map<uint16_t, int> exitCodes;  // of the processes seen to end
    uint16_t next = kFirstHandle;
};

Children& TheChildren() {
    static Children children;
    return children;
}

// CreateProcess's failures as the codes WinExec gives for them.
uint16_t CodeOfError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND: return kFileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_DIRECTORY:
        case ERROR_INVALID_NAME: return kPathNotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return kAccessDenied;
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_BAD_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH:
        case ERROR_EXE_MARKED_INVALID:
        case ERROR_INVALID_EXE_SIGNATURE: return kNotExecutable;
        default: return kOutOfMemory;  // the system ran out of something
    }
}

uint16_t FreeHandle(Children& children) {
    for (uint32_t tries = 0; tries < 65536 - kFirstHandle; ++tries) {
        const uint16_t handle = children.next;
        children.next = handle == UINT16_MAX ? kFirstHandle : static_cast<uint16_t>(handle + 1);
        if (children.byHandle.count(handle) == 0) return handle;
    }
    return 0;
}

}  // namespace

uint16_t WinExec(const std::string& commandLine, uint16_t showCommand) {
    // The whole line names the program: it is started without arguments.
    // CreateProcess rather than WinExec itself, for the process handle that
    // GetModuleUsage waits on.
    const std::string program = dos::HostPath(commandLine);
    if (program.empty()) return kFileNotFound;
    const DWORD attributes = ::GetFileAttributesA(program.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return kAccessDenied;

    Children& children = TheChildren();
    const std::lock_guard guard(children.lock);
    const uint16_t handle = FreeHandle(children);
    if (handle == 0) return kOutOfMemory;

    std::string line = "\"" + program + "\"";  // the program's own name is its only argument
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = showCommand;
    PROCESS_INFORMATION started{};
    // A process group of its own: the console's Ctrl-C for this program does
    // not reach it, and it runs on when this one ends.
    if (!::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                          CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &started))
        return CodeOfError(::GetLastError());
    ::CloseHandle(started.hThread);
    children.byHandle[handle] = started.hProcess;
    children.exitCodes.erase(handle);
    return handle;
}

int GetModuleUsage(uint16_t handle) {
    Children& children = TheChildren();
    const std::lock_guard guard(children.lock);
    const auto child = children.byHandle.find(handle);
    if (child == children.byHandle.end()) return 0;
    if (::WaitForSingleObject(child->second, 0) == WAIT_TIMEOUT) return 1;
    // Ended: the handle is free again.
    DWORD code = 1;
    if (::GetExitCodeProcess(child->second, &code))
        children.exitCodes[handle] = static_cast<int>(code);
    else
        children.exitCodes.erase(handle);
    ::CloseHandle(child->second);
    children.byHandle.erase(child);
    return 0;
}

int GetExitCode(uint16_t handle) {
    Children& children = TheChildren();
    const std::lock_guard guard(children.lock);
    const auto code = children.exitCodes.find(handle);
    return code == children.exitCodes.end() ? 1 : code->second;
}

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
