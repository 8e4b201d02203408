/* Preloaded into a run of keva by its tests, to change a file at the moment
   keva opens it and no earlier: what a walk found is then replaced, removed
   or emptied between the walk and the read, every time. The product has no
   hook for this; the run is the shipped program.

   KEVA_TEST_OPEN_PATH names the path; the first open of exactly that path,
   or of its last name relative to a directory, does KEVA_TEST_OPEN_ACTION
   first: "rename:SOURCE" puts SOURCE in its place,
   "unlink" removes it, "truncate" empties it, "append:TEXT" adds TEXT to it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void BeforeOpen(const char* opened, int relative) {
    static int done = 0;
    const char* path = getenv("KEVA_TEST_OPEN_PATH");
    const char* action = getenv("KEVA_TEST_OPEN_ACTION");
    if (done || path == NULL || action == NULL) return;
    const char* last = strrchr(path, '/');
    const int same =
        strcmp(opened, path) == 0 || (relative && last != NULL && strcmp(opened, last + 1) == 0);
    if (!same) return;
    done = 1;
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
}

static mode_t ModeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(arguments, int) : 0;
}

#define FORWARD(name, ...)                                      \
    static int (*real)() = NULL;                                \
    if (real == NULL) real = (int (*)())dlsym(RTLD_NEXT, name); \
    return real(__VA_ARGS__)

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    BeforeOpen(path, 0);
    FORWARD("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    BeforeOpen(path, 0);
    FORWARD("open64", path, flags, mode);
}

int __open_2(const char* path, int flags) {
    BeforeOpen(path, 0);
    FORWARD("__open_2", path, flags);
}

int __open64_2(const char* path, int flags) {
    BeforeOpen(path, 0);
    FORWARD("__open64_2", path, flags);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    BeforeOpen(path, path[0] != '/');
    FORWARD("openat", directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    BeforeOpen(path, path[0] != '/');
    FORWARD("openat64", directory, path, flags, mode);
}

int __openat_2(int directory, const char* path, int flags) {
    BeforeOpen(path, path[0] != '/');
    FORWARD("__openat_2", directory, path, flags);
}
