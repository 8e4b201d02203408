/* Preloaded into a run of keva by its tests, to change a file at the moment
   keva opens it and no earlier: what a walk found is then replaced, removed
   or emptied between the walk and the read, every time. The product has no
   hook for this; the run is the shipped program.

   KEVA_TEST_OPEN_PATH names the path; the first open of exactly that path,
   or of its last name relative to a directory, does KEVA_TEST_OPEN_ACTION
   first: "rename:SOURCE" puts SOURCE in its place,
   "unlink" removes it, "truncate" empties it, "append:TEXT" adds TEXT to it;
   "eio" opens it, and every read of it then fails with EIO. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int failing = -1; /* the descriptor whose reads fail ("eio") */

/* Whether reads of what is opened now are to fail. */
static int BeforeOpen(const char* opened, int relative) {
    static int done = 0;
    const char* path = getenv("KEVA_TEST_OPEN_PATH");
    const char* action = getenv("KEVA_TEST_OPEN_ACTION");
    if (done || path == NULL || action == NULL) return 0;
    const char* last = strrchr(path, '/');
    const int same =
        strcmp(opened, path) == 0 || (relative && last != NULL && strcmp(opened, last + 1) == 0);
    if (!same) return 0;
    done = 1;
    if (strcmp(action, "eio") == 0) return 1;
    int failed = 0;
    if (strncmp(action, "rename:", 7) == 0) {
        /* The old one moves aside first: a directory cannot replace a file,
           nor anything a directory that holds files. */
        char aside[4096];
        snprintf(aside, sizeof aside, "%s.before_open", path);
        failed = rename(path, aside) != 0 || rename(action + 7, path) != 0;
    } else if (strcmp(action, "unlink") == 0)
        failed = unlink(path);
    else if (strcmp(action, "truncate") == 0)
        failed = truncate(path, 0);
    else if (strncmp(action, "append:", 7) == 0) {
        FILE* file = fopen(path, "a");
        failed = file == NULL || fputs(action + 7, file) < 0 || fclose(file) != 0;
    } else
        failed = -1;
    if (failed != 0) {
        fprintf(stderr, "before_open: %s on %s failed\n", action, path);
        _exit(99);
    }
    return 0;
}

static mode_t ModeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(arguments, int) : 0;
}

#define FORWARD(fail, name, ...)                                \
    static int (*real)() = NULL;                                \
    if (real == NULL) real = (int (*)())dlsym(RTLD_NEXT, name); \
    const int fd = real(__VA_ARGS__);                           \
    if ((fail) && fd >= 0) failing = fd;                        \
    return fd

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    const int fail = BeforeOpen(path, 0);
    FORWARD(fail, "open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    const int fail = BeforeOpen(path, 0);
    FORWARD(fail, "open64", path, flags, mode);
}

int __open_2(const char* path, int flags) {
    const int fail = BeforeOpen(path, 0);
    FORWARD(fail, "__open_2", path, flags);
}

int __open64_2(const char* path, int flags) {
    const int fail = BeforeOpen(path, 0);
    FORWARD(fail, "__open64_2", path, flags);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    const int fail = BeforeOpen(path, path[0] != '/');
    FORWARD(fail, "openat", directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    const int fail = BeforeOpen(path, path[0] != '/');
    FORWARD(fail, "openat64", directory, path, flags, mode);
}

int __openat_2(int directory, const char* path, int flags) {
    const int fail = BeforeOpen(path, path[0] != '/');
    FORWARD(fail, "__openat_2", directory, path, flags);
}

ssize_t read(int fd, void* buffer, size_t count) {
    static ssize_t (*real)(int, void*, size_t) = NULL;
    if (fd == failing) {
        errno = EIO;
        return -1;
    }
    if (real == NULL) real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    return real(fd, buffer, count);
}
