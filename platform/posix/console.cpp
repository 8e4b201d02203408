// The standard streams on POSIX.
#include "platform/console.h"

#include <unistd.h>

bool IsTerminal(StandardStream stream) {
    return ::isatty(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}
