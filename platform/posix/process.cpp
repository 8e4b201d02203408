// Program start and end on POSIX: a handle stands for a spawned child.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "platform/children.h"
#include "platform/dos_files.h"
#include "platform/host_handle.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/job_control.h"

extern char** environ;

namespace keva {

namespace {

TChildren<pid_t>& TheChildren() {
    static TChildren<pid_t> children;
    return children;
}

uint16_t CodeOfErrno(int error) {
    switch (error) {
        case ENOENT:
            return kFileNotFound;
        case ENOTDIR:
            return kPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
            return kAccessDenied;
        case ENOEXEC:
        case ELIBBAD:
            return kNotExecutable;
        default:
            return kOutOfMemory;  // the host ran out of something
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
    const THostHandle file(::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.Valid()) return CodeOfErrno(errno);
    std::array<char, 4> head{};
    const ssize_t n = ::read(Fd(file), head.data(), head.size());
    const bool elf =
        n == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
    const bool script = n >= 2 && head[0] == '#' && head[1] == '!';
    return elf || script ? 0 : kNotExecutable;
}

// posix_spawn's attributes, freed on every way out.
struct SpawnAttributes {
    posix_spawnattr_t value;
    SpawnAttributes() { posix_spawnattr_init(&value); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
};

// The arguments of the programs started (SetArgumentsForPrograms).
std::vector<std::string>& ProgramArgumentsToPass() {
    static std::vector<std::string> arguments;
    return arguments;
}

// The terminal lent to the programs started (LendTerminalToPrograms), or -1.
int g_lentTerminal = -1;

// Sets the terminal's foreground group. A process outside that group gets
// SIGTTOU for it unless it blocks that signal, so it is blocked meanwhile.
void SetForeground(int terminal, pid_t group) {
    sigset_t ttou;
    sigset_t previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &previous);
    ::tcsetpgrp(terminal, group);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// The foreground job stopped (Ctrl-Z): as a shell run inside a shell does,
// this program takes the terminal back and stops too, so that the shell that
// started it sees its job stopped; continued, it gives the terminal to the
// job again and continues it. A process group no shell watches (orphaned)
// does not stop, and the job goes on at once.
void StopWithJob(pid_t pid) {
    if (g_lentTerminal < 0) return;
    SetForeground(g_lentTerminal, ::getpgrp());
    ::raise(SIGTSTP);
    SetForeground(g_lentTerminal, pid);
    ::kill(-pid, SIGCONT);
}

}  // namespace

void LendTerminalToPrograms(int fd) { g_lentTerminal = ::tcgetpgrp(fd) == ::getpgrp() ? fd : -1; }

void TakeTerminalFromPrograms() {
    if (g_lentTerminal < 0) return;
    if (::tcgetpgrp(g_lentTerminal) != ::getpgrp()) SetForeground(g_lentTerminal, ::getpgrp());
    g_lentTerminal = -1;
}

void SetArgumentsForPrograms(const std::vector<std::string>& arguments) {
    ProgramArgumentsToPass() = arguments;
}

uint16_t WinExec(const std::string& commandLine, uint16_t /*showCommand*/) {
    // The whole line names the program; its arguments were set apart.
    const std::string host = dos::HostPath(commandLine);
    if (const uint16_t code = CheckRunnable(host); code != 0) return code;

    // The child starts with no signal blocked, whatever the caller blocks.
    // Given the terminal, it is a foreground job in a process group of its
    // own, as a shell starts one. Otherwise it gets a session of its own: it
    // runs on when this program ends, and the hang-up of a closed terminal
    // does not reach it.
    const int terminal = g_lentTerminal;
    SpawnAttributes attributes;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes.value, &none);
    posix_spawnattr_setpgroup(&attributes.value, 0);
    posix_spawnattr_setflags(
        &attributes.value,
        POSIX_SPAWN_SETSIGMASK | (terminal >= 0 ? POSIX_SPAWN_SETPGROUP : POSIX_SPAWN_SETSID));

    std::string program = host;
    std::vector<char*> argv = {program.data()};
    for (std::string& argument : ProgramArgumentsToPass()) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return TheChildren().Add([&](pid_t& pid) -> uint16_t {
        const int error =
            ::posix_spawn(&pid, host.c_str(), nullptr, &attributes.value, argv.data(), environ);
        if (error != 0) return error == ENOENT ? CodeOfMissing(host) : CodeOfErrno(error);
        if (terminal >= 0) {
            SetForeground(terminal, pid);
            // A read of the terminal before it was the foreground stopped the
            // child (SIGTTIN); it goes on now, and its read succeeds.
            ::kill(-pid, SIGCONT);
        }
        return 0;
    });
}

int GetModuleUsage(uint16_t handle) {
    // Ended and reaped (or reaped by someone else, which leaves its status
    // unknown): the handle is free again.
    return TheChildren().Usage(handle, [](pid_t pid, int& exitCode) {
        pid_t result = 0;
        int status = 0;
        do {
            result = ::waitpid(pid, &status, WNOHANG | WUNTRACED);
        } while (result < 0 && errno == EINTR);
        if (result > 0 && WIFSTOPPED(status)) {
            StopWithJob(pid);
            return true;
        }
        if (result > 0 && WIFEXITED(status)) exitCode = WEXITSTATUS(status);
        if (result > 0 && WIFSIGNALED(status)) exitCode = 128 + WTERMSIG(status);
        return result == 0;
    });
}

int GetExitCode(uint16_t handle) { return TheChildren().ExitCode(handle); }

bool KernelExports(const std::string& functionName) {
    // This host is a 32-bit capable system: its kernel has the call.
    return functionName == "GetVersionEx";
}

}  // namespace keva
