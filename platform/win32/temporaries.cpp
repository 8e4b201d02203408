// The temporaries on Win32: a table of full paths behind a lock. The
// console's handler runs on a thread of its own, so it may wait for the lock
// that Make holds while a file is made and noted; the files are made with
// delete sharing, so that the handler can remove them while another thread
// still writes them.
#include "platform/temporaries.h"

#include "platform/win32/noted_temporaries.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_api.h"

namespace keva {

namespace {

// Enough for every file a program makes at once (keva: one).
constexpr int kSlots = 16;

SRWLOCK g_lock = SRWLOCK_INIT;
std::wstring g_paths[kSlots];  // "" for a free slot

class TLocked {
public:
    TLocked() { ::AcquireSRWLockExclusive(&g_lock); }
    ~TLocked() { ::ReleaseSRWLockExclusive(&g_lock); }
    TLocked(const TLocked&) = delete;
    TLocked& operator=(const TLocked&) = delete;
};

// The path of name in the directory held open, "" when the system cannot
// tell the directory's.
std::wstring PathIn(const THostHandle& directory, const std::string& name) {
    const HANDLE held = reinterpret_cast<HANDLE>(directory.Get());
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(held, &path[0], MAX_PATH, VOLUME_NAME_DOS);
    if (length >= MAX_PATH) {
        path.assign(length, L'\0');
        length = ::GetFinalPathNameByHandleW(held, &path[0], length, VOLUME_NAME_DOS);
    }
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    if (path.back() != L'\\') path += L'\\';
    return path + WidePath(name);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            RemoveNotedTemporaries();
            // As the system's own handler ends an interrupted program. Not
            // ExitProcess: the clean-up at exit would run on this thread
            // while the program's own threads stand wherever they were.
            ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void RemoveNotedTemporaries() {
    TLocked locked;
    for (const std::wstring& path : g_paths) {
        if (path.empty()) continue;
        // Delete sharing lets the name go even while the file is open; it
        // is gone once its last handle closes, at the latest as the
        // program ends.
        ::DeleteFileW(path.c_str());
    }
}

bool TTemporaryNote::Make(const THostHandle& directory, const std::string& name,
                          const std::function<bool()>& make) {
    Forget();
    const std::wstring path = PathIn(directory, name);
    TLocked locked;  // the handler waits until the file is noted
    const bool made = make();
    const DWORD error = ::GetLastError();  // make's, for the caller
    for (int i = 0; made && !path.empty() && i < kSlots && slot_ < 0; ++i) {
        if (!g_paths[i].empty()) continue;
        g_paths[i] = path;
        slot_ = i;
    }
    ::SetLastError(error);
    return made;
}

void TTemporaryNote::Forget() {
    if (slot_ < 0) return;
    TLocked locked;
    g_paths[slot_].clear();
    slot_ = -1;
}

void RemoveTemporariesAtEndSignals() { ::SetConsoleCtrlHandler(&OnConsoleEvent, TRUE); }

// Win32 delivers the console's events on a thread of their own.
void KeepEndSignalsFromThisThread() {}

}  // namespace keva
