// Program start and end on POSIX: a handle stands for a spawned child.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <mutex>

#include "platform/dos_files.h"

extern char** environ;

namespace keva {

namespace {

// The children started and not yet seen to end, by handle.
struct Children {
    std::mutex lock;
    std::map<uint16_t, pid_t> byHandle;
    std::map<uint16_t, int> exitCodes;  // of the children seen to end
    uint16_t next = kFirstHandle;
};

Children& TheChildren() {
    static Children children;
    return children;
}

uint16_t CodeOfErrno(int error) {
    switch (error) {
        case ENOENT: return kFileNotFound;
        case ENOTDIR: return kPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY: return kAccessDenied;
        case ENOEXEC:
        case ELIBBAD: return kNotExecutable;
        default: return kOutOfMemory;  // the host ran out of something
    }
}

// A missing file is "path not found" when its directory is missing too.
uint16_t CodeOfMissing(const std::string& host) {
    const size_t slash = host.find_last_of('/');
    if (slash == std::string::npos) return kFileNotFound;
    const std::string directory = slash == 0 ? "/" : host.substr(0, slash);
    struct stat info {};
    const bool found = ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return found ? kFileNotFound : kPathNotFound;
}

// What the start would fail with, found before spawning: a spawned child
// that cannot run its file only ends with status 127, and the caller must
// still learn why. 0 when the file looks runnable.
uint16_t CheckRunnable(const std::string& host) {
    struct stat info {};
    if (host.empty()) return kFileNotFound;
    if (::stat(host.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? CodeOfMissing(host) : CodeOfErrno(errno);
    if (!S_ISREG(info.st_mode) || ::access(host.c_str(), X_OK) != 0) return kAccessDenied;
    const int handle = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) return CodeOfErrno(errno);
    std::array<char, 4> head{};
    const ssize_t n = ::read(handle, head.data(), head.size());
    ::close(handle);
    const bool elf =
        n == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
    const bool script = n >= 2 && head[0] == '#' && head[1] == '!';
    return elf || script ? 0 : kNotExecutable;
}

// A free handle of 32 or more; 0 when all are taken.
uint16_t FreeHandle(Children& children) {
    for (uint32_t tries = 0; tries < 65536 - kFirstHandle; ++tries) {
        const uint16_t handle = children.next;
        children.next = handle == UINT16_MAX ? kFirstHandle : static_cast<uint16_t>(handle + 1);
        if (children.byHandle.count(handle) == 0) return handle;
    }
    return 0;
}

// posix_spawn's attributes, freed on every way out.
struct SpawnAttributes {
    posix_spawnattr_t value;
    SpawnAttributes() { posix_spawnattr_init(&value); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
};

}  // namespace

uint16_t WinExec(const std::string& commandLine, uint16_t /*showCommand*/) {
    // The whole line names the program: it is started without arguments.
    const std::string host = dos::HostPath(commandLine);
    if (const uint16_t code = CheckRunnable(host); code != 0) return code;

    Children& children = TheChildren();
    const std::lock_guard guard(children.lock);
    const uint16_t handle = FreeHandle(children);
    if (handle == 0) return kOutOfMemory;

    // The child starts with no signal blocked, whatever the caller blocks, and
    // in a session of its own: it runs on when this program ends, and the
    // hang-up of a closed terminal does not reach it.
    SpawnAttributes attributes;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes.value, &none);
    posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

    std::string program = host;
    char* const argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, host.c_str(), nullptr, &attributes.value, argv, environ);
    if (error != 0) return error == ENOENT ? CodeOfMissing(host) : CodeOfErrno(error);
    children.byHandle[handle] = pid;
    children.exitCodes.erase(handle);
    return handle;
}

int GetModuleUsage(uint16_t handle) {
    Children& children = TheChildren();
    const std::lock_guard guard(children.lock);
    const auto child = children.byHandle.find(handle);
    if (child == children.byHandle.end()) return 0;
    pid_t result = 0;
    int status = 0;
    do {
        result = ::waitpid(child->second, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == 0) return 1;
    // Ended and reaped (or reaped by someone else, which leaves its status
    // unknown): the handle is free again.
    if (result > 0 && WIFEXITED(status))
        children.exitCodes[handle] = WEXITSTATUS(status);
    else if (result > 0 && WIFSIGNALED(status))
        children.exitCodes[handle] = 128 + WTERMSIG(status);
    else
        children.exitCodes.erase(handle);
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
    // This host is a 32-bit capable system: its kernel has the call.
    return functionName == "GetVersionEx";
}

}  // namespace keva
