// The stub's bond to the C library: it must start on any glibc from 2.17 on
// (2012), although it is built against a newer one. The linker binds every
// call to the newest version of a symbol; the few whose newest version is
// later than 2.17 are renamed by the link (--wrap=NAME makes every reference
// to NAME one to __wrap_NAME) and defined here on the oldest version that
// glibc still exports: the same function under its first version, or the
// older call that did the same work. tests/e2e/presetup_libc_only.sh fails
// when the stub needs a later version, naming the symbol to add here.
// libstdc++ and libgcc are linked statically, so their references go through
// here too.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

// The first symbol version of each architecture's port.
#if defined(__x86_64__)
#define KEVA_GLIBC_BASE "GLIBC_2.2.5"
#define KEVA_GLIBC_FXSTATAT "GLIBC_2.4"  // added after the port's first version
// The stat structure's layout that the old stat calls are asked for.
constexpr int kStatVersion = 1;
#elif defined(__aarch64__)
#define KEVA_GLIBC_BASE "GLIBC_2.17"
#define KEVA_GLIBC_FXSTATAT "GLIBC_2.17"
constexpr int kStatVersion = 0;
#else
#error "the glibc 2.17 baseline knows x86-64 and arm64 only"
#endif

// Declares `local` as a reference to NAME at the base version.
#define KEVA_OLD_VERSION(local, name) __asm__(".symver " #local ", " #name "@" KEVA_GLIBC_BASE)

using MainFunction = int (*)(int, char**, char**);
using InitFunction = void (*)(int, char**, char**);

extern "C" {

// The start-up (Scrt1.o) calls __libc_start_main. Since glibc 2.34 that
// runs the program's constructors itself when given no initializer; the old
// one runs only the initializer it is given, so the stub passes its own,
// which does what the old start-up's __libc_csu_init did. A glibc of
// 2.34 or later calls a given initializer as the old one did.
int OldLibcStartMain(MainFunction main, int argc, char** argv, InitFunction init, void (*fini)(),
                     void (*rtldFini)(), void* stackEnd);
KEVA_OLD_VERSION(OldLibcStartMain, __libc_start_main);

void _init();                              // crti.o: the DT_INIT function
extern InitFunction __init_array_start[];  // the linker's bounds of .init_array
extern InitFunction __init_array_end[];

static void RunConstructors(int argc, char** argv, char** envp) {
    _init();
    for (InitFunction* entry = __init_array_start; entry != __init_array_end; ++entry) {
        (*entry)(argc, argv, envp);
    }
}

int __wrap___libc_start_main(MainFunction main, int argc, char** argv, InitFunction, void (*)(),
                             void (*rtldFini)(), void* stackEnd) {
    // The destructors: .fini_array is run by the dynamic loader in every version.
    return OldLibcStartMain(main, argc, argv, RunConstructors, nullptr, rtldFini, stackEnd);
}

// stat, fstat, lstat and fstatat became functions of their own in 2.33;
// before, the headers turned them into calls of __xstat, __fxstat, __lxstat
// and __fxstatat.
int OldXstat(int version, const char* path, struct stat* info);
int OldFxstat(int version, int fd, struct stat* info);
int OldLxstat(int version, const char* path, struct stat* info);
KEVA_OLD_VERSION(OldXstat, __xstat);
KEVA_OLD_VERSION(OldFxstat, __fxstat);
KEVA_OLD_VERSION(OldLxstat, __lxstat);

int OldFxstatat(int version, int directory, const char* path, struct stat* info, int flags);
__asm__(".symver OldFxstatat, __fxstatat@" KEVA_GLIBC_FXSTATAT);

int __wrap_stat(const char* path, struct stat* info) { return OldXstat(kStatVersion, path, info); }
int __wrap_fstatat(int directory, const char* path, struct stat* info, int flags) {
    return OldFxstatat(kStatVersion, directory, path, info, flags);
}
int __wrap_fstat(int fd, struct stat* info) { return OldFxstat(kStatVersion, fd, info); }
int __wrap_lstat(const char* path, struct stat* info) {
    return OldLxstat(kStatVersion, path, info);
}

// Until 2.34 the threads' functions lived in libpthread.so.0 (which the stub
// names as needed for this), and dlopen and its kin in libdl.so.2; later
// glibcs export them from libc under both versions.
int OldPthreadOnce(pthread_once_t* once, void (*routine)());
int OldPthreadKeyCreate(pthread_key_t* key, void (*destructor)(void*));
KEVA_OLD_VERSION(OldPthreadOnce, pthread_once);
KEVA_OLD_VERSION(OldPthreadKeyCreate, __pthread_key_create);
// keva's extraction, which the stub's --extract runs, can expand on threads
// and blocks signals while it renames a file into place.
int OldPthreadCreate(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                     void* argument);
int OldPthreadJoin(pthread_t thread, void** result);
int OldPthreadSigmask(int how, const sigset_t* set, sigset_t* old);
KEVA_OLD_VERSION(OldPthreadCreate, pthread_create);
KEVA_OLD_VERSION(OldPthreadJoin, pthread_join);
KEVA_OLD_VERSION(OldPthreadSigmask, pthread_sigmask);

void* OldDlopen(const char* file, int mode);
void* OldDlsym(void* handle, const char* name);
int OldDlclose(void* handle);
KEVA_OLD_VERSION(OldDlopen, dlopen);
KEVA_OLD_VERSION(OldDlsym, dlsym);
KEVA_OLD_VERSION(OldDlclose, dlclose);

void* __wrap_dlopen(const char* file, int mode) { return OldDlopen(file, mode); }
void* __wrap_dlsym(void* handle, const char* name) { return OldDlsym(handle, name); }
int __wrap_dlclose(void* handle) { return OldDlclose(handle); }

int __wrap_pthread_once(pthread_once_t* once, void (*routine)()) {
    return OldPthreadOnce(once, routine);
}
int __wrap___pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    return OldPthreadKeyCreate(key, destructor);
}
int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                          void* (*start)(void*), void* argument) {
    return OldPthreadCreate(thread, attributes, start, argument);
}
int __wrap_pthread_join(pthread_t thread, void** result) { return OldPthreadJoin(thread, result); }
int __wrap_pthread_sigmask(int how, const sigset_t* set, sigset_t* old) {
    return OldPthreadSigmask(how, set, old);
}

// getentropy (2.25 on) seeds libstdc++'s random_device, which names the
// fresh file a replacement is written to. The same bytes come from the
// kernel's getrandom call, or from /dev/urandom on a kernel older than it.
static int ReadUrandom(unsigned char* bytes, size_t length) {
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t done = 0;
    while (done < length) {
        const ssize_t n = read(fd, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            close(fd);
            errno = EIO;
            return -1;
        }
    }
    close(fd);
    return 0;
}

int __wrap_getentropy(void* buffer, size_t length) {
    if (length > 256) {  // getentropy's own limit
        errno = EIO;
        return -1;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < length) {
        const long n = syscall(SYS_getrandom, bytes + done, length - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == ENOSYS) {
            return ReadUrandom(bytes + done, length - done);
        } else {
            return -1;
        }
    }
    return 0;
}

// arc4random (2.36 on) is random_device's other source.
uint32_t __wrap_arc4random() {
    uint32_t value = 0;
    if (__wrap_getentropy(&value, sizeof value) != 0) {
        // It cannot fail; only a fresh name depends on it, and a name already
        // taken costs one more attempt.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        value = static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(getpid()) * 2654435761u;
    }
    return value;
}

// libstdc++ skips atomic reference counting while this says the process has a
// single thread (glibc 2.32 on). 0 is "not known": the counts stay atomic.
char __wrap___libc_single_threaded = 0;

// The unwinder (libgcc) finds a code address's unwind table with
// _dl_find_object (2.35 on) and has no other way once built against it: the
// same answer from dl_iterate_phdr, which it used before.
struct FindObject {
    uintptr_t address;
    dl_find_object* result;
};

static int FindInObject(dl_phdr_info* info, size_t, void* data) {
    auto& find = *static_cast<FindObject*>(data);
    uintptr_t start = UINTPTR_MAX, end = 0;
    bool inside = false;
    void* unwindTable = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        const uintptr_t from = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_GNU_EH_FRAME) unwindTable = reinterpret_cast<void*>(from);
        if (segment.p_type != PT_LOAD) continue;
        if (from < start) start = from;
        if (from + segment.p_memsz > end) end = from + segment.p_memsz;
        if (find.address >= from && find.address < from + segment.p_memsz) inside = true;
    }
    if (!inside) return 0;
    *find.result = dl_find_object{};
    find.result->dlfo_map_start = reinterpret_cast<void*>(start);
    find.result->dlfo_map_end = reinterpret_cast<void*>(end);
    find.result->dlfo_eh_frame = unwindTable;
    return 1;
}

int __wrap__dl_find_object(void* address, dl_find_object* result) {
    FindObject find{reinterpret_cast<uintptr_t>(address), result};
    return dl_iterate_phdr(FindInObject, &find) != 0 ? 0 : -1;
}

}  // extern "C"
