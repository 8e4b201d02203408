// The standard streams on POSIX.
#include "platform/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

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

void ShowUtf8OnConsoles() {}  // a terminal takes the bytes in its own encoding

}  // namespace keva
