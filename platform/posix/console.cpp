// The standard streams on POSIX.
#include "platform/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>

namespace keva {

namespace {

int Descriptor(StandardStream stream) {
    return stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

bool IsTerminal(StandardStream stream) { return ::isatty(Descriptor(stream)) == 1; }

int TerminalColumns(StandardStream stream) {
    struct winsize size {};
    if (::ioctl(Descriptor(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

void UseBinaryStandardStreams() {}  // POSIX streams never translate

void OpenMissingStandardStreams() {
    // open takes the lowest free descriptor: the closed ones fill in order.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDWR);
}

void ShowUtf8OnConsoles() {}  // a terminal takes the bytes in its own encoding

bool ReachStartingConsole() { return true; }

void ShowTextBox(const std::string& text, const std::string& /*caption*/) {
    std::fputs(text.c_str(), stdout);
}

}  // namespace keva
