// The output directory on Win32. Every directory on the way is opened
// without following a reparse point and held open without delete sharing
// while the next step is made in it, so it cannot be swapped for a link
// meanwhile; files are made with CREATE_NEW, which never opens what exists,
// and only disk files are kept (a device name such as NUL is refused).
#include "platform/output_directory.h"

#include <string>

#include "platform/dos_files.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/windows_api.h"

namespace keva {

namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::string Join(const std::string& directory, const std::string& name) {
    if (directory.empty() || directory == ".") return name;
    const char last = directory.back();
    return last == '/' || last == '\\' ? directory + name : directory + "\\" + name;
}

FileIdentity IdentityFrom(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber,
            static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// Opens what stands at path itself (a reparse point is not followed), to
// look at it; others may go on reading and writing it, but not delete it.
HANDLE OpenNoFollow(const std::string& path) {
    return ::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Why the entry cannot be a directory on the way, or be written.
std::string KindProblem(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info, bool last) {
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return "is a symbolic link: nothing is written through one";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return last ? "is a directory" : "";
    if (::GetFileType(handle) != FILE_TYPE_DISK)
        return "is a device: only regular files are written";
    return last ? "" : "is a file, not a directory";
}

// The name as found in the directory (its letter case on disk), or as
// written when nothing stands there.
std::string MatchName(const std::string& directory, const std::string& name) {
    if (name == "." || name == ".." || name.find_first_of("*?") != std::string::npos)
        return name;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(WidePath(Join(directory, name)).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return name;
    ::FindClose(search);
    return LegacyPath(found.cFileName);
}

// The directory at path, held; EPathRefused when something else stands there.
HANDLE HoldDirectory(const std::string& path, bool make) {
    HANDLE held = OpenNoFollow(path);
    if (held == INVALID_HANDLE_VALUE && make && IsMissing(::GetLastError()) &&
        (::CreateDirectoryW(WidePath(path).c_str(), nullptr) ||
         ::GetLastError() == ERROR_ALREADY_EXISTS))
        held = OpenNoFollow(path);
    if (held == INVALID_HANDLE_VALUE) return held;
    BY_HANDLE_FILE_INFORMATION info{};
    std::string problem;
    if (!::GetFileInformationByHandle(held, &info))
        problem = ErrorText(::GetLastError());
    else
        problem = KindProblem(held, info, false);
    if (!problem.empty()) {
        ::CloseHandle(held);
        throw EPathRefused(path + ": " + problem);
    }
    return held;
}

}  // namespace

FileIdentity IdentityOf(const std::string& hostPath) {
    const HANDLE file = ::CreateFileW(WidePath(hostPath).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    return known ? IdentityFrom(info) : FileIdentity{};
}

// ---- TOutputDirectory

struct TOutputDirectory::Step {
    HANDLE directory = INVALID_HANDLE_VALUE;  // owned by the caller; invalid: a directory is missing
    std::string name;                         // the last name, as found
    std::string path;                         // shown, and the host path
};

TOutputDirectory::TOutputDirectory(const std::string& hostPath) : path_(hostPath) {
    // The path the caller named is taken as it is, links and all; only its
    // missing directories are made.
    const std::string path = hostPath.empty() ? "." : hostPath;
    if (!::CreateDirectoryW(WidePath(path).c_str(), nullptr) &&
        ::GetLastError() == ERROR_PATH_NOT_FOUND) {
        for (size_t at = path.find_first_of("/\\", 1); at != std::string::npos;
             at = path.find_first_of("/\\", at + 1))
            ::CreateDirectoryW(WidePath(path.substr(0, at)).c_str(), nullptr);
        ::CreateDirectoryW(WidePath(path).c_str(), nullptr);
    }
    const HANDLE held = ::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        throw EInOutError(hostPath + ": cannot be made: " + ErrorText(::GetLastError()));
    handle_ = FromHandle(held);
}

TOutputDirectory::~TOutputDirectory() { ::CloseHandle(AsHandle(handle_)); }

TOutputDirectory::Step TOutputDirectory::Walk(const std::vector<std::string>& names,
                                              bool make) const {
    if (names.empty()) throw EPathRefused(path_ + ": no file name");
    Step step;
    step.path = path_;
    if (!::DuplicateHandle(::GetCurrentProcess(), AsHandle(handle_), ::GetCurrentProcess(),
                           &step.directory, 0, FALSE, DUPLICATE_SAME_ACCESS))
        throw EInOutError(path_ + ": " + ErrorText(::GetLastError()));
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        const std::string shown = Join(step.path, MatchName(step.path, names[i]));
        HANDLE next = INVALID_HANDLE_VALUE;
        try {
            next = HoldDirectory(shown, make);
        } catch (...) {
            ::CloseHandle(step.directory);
            throw;
        }
        const DWORD error = ::GetLastError();
        ::CloseHandle(step.directory);
        step.directory = next;
        if (next == INVALID_HANDLE_VALUE) {
            if (make || !IsMissing(error)) throw EPathRefused(shown + ": " + ErrorText(error));
            // Nothing further exists: the rest is shown as written.
            step.path = shown;
            for (size_t k = i + 1; k < names.size(); ++k) step.path = Join(step.path, names[k]);
            return step;
        }
        step.path = shown;
    }
    step.name = MatchName(step.path, names.back());
    step.path = Join(step.path, step.name);
    return step;
}

TOutputDirectory::Found TOutputDirectory::Look(const std::vector<std::string>& names) const {
    Step step = Walk(names, false);
    Found found;
    found.path = step.path;
    if (step.directory == INVALID_HANDLE_VALUE) return found;
    const HANDLE file = OpenNoFollow(step.path);
    const DWORD error = ::GetLastError();
    ::CloseHandle(step.directory);
    if (file == INVALID_HANDLE_VALUE) {
        if (IsMissing(error)) return found;
        throw EPathRefused(found.path + ": " + ErrorText(error));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    std::string problem = ::GetFileInformationByHandle(file, &info)
                              ? KindProblem(file, info, true)
                              : ErrorText(::GetLastError());
    ::CloseHandle(file);
    if (!problem.empty()) throw EPathRefused(found.path + ": " + problem);
    found.exists = true;
    found.identity = IdentityFrom(info);
    return found;
}

std::unique_ptr<TOutputFile> TOutputDirectory::Create(const std::vector<std::string>& names,
                                                      bool replace) {
    Step step = Walk(names, true);
    const std::string directory = step.path.substr(0, step.path.size() - step.name.size());
    // Nobody may delete or rename the file while it is made.
    const auto createNew = [](const std::string& path) {
        return ::CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    std::string temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    if (!replace) {
        file = createNew(step.path);
        error = ::GetLastError();
    } else {
        // A fresh name beside the file; the move puts it in place.
        for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
            temporary = "." + step.name.substr(0, 200) + ".keva-" +
                        std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(attempt);
            file = createNew(directory + temporary);
            error = ::GetLastError();
            if (file == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS) break;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        ::CloseHandle(step.directory);
        if (!replace && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS))
            throw EPathRefused(step.path + ": appeared while it was being created");
        throw EFCreateError(step.path + ": " + ErrorText(error));
    }
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        ::CloseHandle(step.directory);
        throw EPathRefused(step.path + ": is a device: only regular files are written");
    }
    return std::unique_ptr<TOutputFile>(new TOutputFile(
        FromHandle(step.directory), FromHandle(file), step.name, temporary, step.path));
}

// ---- TOutputFile

namespace {

// The host path of a name beside the file's own.
std::string Beside(const std::string& path, const std::string& name, const std::string& other) {
    return path.substr(0, path.size() - name.size()) + other;
}

}  // namespace

TOutputFile::TOutputFile(intptr_t directory, intptr_t handle, std::string name,
                         std::string temporary, std::string path)
    : directory_(directory),
      handle_(handle),
      name_(std::move(name)),
      temporary_(std::move(temporary)),
      path_(std::move(path)) {}

TOutputFile::~TOutputFile() {
    Close();
    if (!finished_ && Replaces()) ::DeleteFileW(WidePath(Beside(path_, name_, temporary_)).c_str());
    ::CloseHandle(AsHandle(directory_));
}

void TOutputFile::Close() {
    if (handle_ != -1) ::CloseHandle(AsHandle(handle_));
    handle_ = -1;
}

int32_t TOutputFile::Write(const void* buffer, int32_t count) {
    int32_t total = 0;
    while (count > 0) {
        DWORD n = 0;
        if (!::WriteFile(AsHandle(handle_), static_cast<const char*>(buffer) + total,
                         static_cast<DWORD>(count), &n, nullptr))
            throw EWriteError(path_ + ": " + ErrorText(::GetLastError()));
        if (n == 0) break;
        total += static_cast<int32_t>(n);
        count -= static_cast<int32_t>(n);
    }
    return total;
}

int32_t TOutputFile::Seek(int32_t offset, SeekOrigin origin) {
    const DWORD method = origin == SeekOrigin::Beginning ? FILE_BEGIN
                         : origin == SeekOrigin::Current ? FILE_CURRENT
                                                         : FILE_END;
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(AsHandle(handle_), distance, &position, method)) return 0;
    return position.QuadPart > INT32_MAX ? INT32_MAX : static_cast<int32_t>(position.QuadPart);
}

FileIdentity TOutputFile::Identity() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle_ != -1) {
        return ::GetFileInformationByHandle(AsHandle(handle_), &info) ? IdentityFrom(info)
                                                                       : FileIdentity{};
    }
    const HANDLE file = OpenNoFollow(path_);
    if (file == INVALID_HANDLE_VALUE) return {};
    const bool known = ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    return known ? IdentityFrom(info) : FileIdentity{};
}

void TOutputFile::Finish(uint32_t dosDateTime, bool readOnly) {
    FILETIME local{};
    FILETIME utc{};
    if (::DosDateTimeToFileTime(static_cast<WORD>(dosDateTime >> 16),
                                static_cast<WORD>(dosDateTime & 0xFFFF), &local) &&
        ::LocalFileTimeToFileTime(&local, &utc))
        ::SetFileTime(AsHandle(handle_), nullptr, &utc, &utc);
    // The file was opened without delete sharing and its directory is held
    // the same way: neither can have been removed while it was written.
    if (!::CloseHandle(AsHandle(handle_))) {
        handle_ = -1;
        throw EWriteError(path_ + ": " + ErrorText(::GetLastError()));
    }
    handle_ = -1;
    const std::string made = Replaces() ? Beside(path_, name_, temporary_) : path_;
    if (readOnly) ::SetFileAttributesW(WidePath(made).c_str(), FILE_ATTRIBUTE_READONLY);
    if (Replaces()) {
        // A read-only file in the way gives way as any other does.
        const DWORD old = ::GetFileAttributesW(WidePath(path_).c_str());
        if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY))
            ::SetFileAttributesW(WidePath(path_).c_str(), old & ~FILE_ATTRIBUTE_READONLY);
        if (!::MoveFileExW(WidePath(made).c_str(), WidePath(path_).c_str(),
                           MOVEFILE_REPLACE_EXISTING))
            throw EWriteError(path_ + ": " + ErrorText(::GetLastError()));
    }
    finished_ = true;
}

void TOutputFile::Abandon() {
    if (finished_) return;
    const FileIdentity mine = Identity();
    Close();
    if (Replaces()) {
        ::DeleteFileW(WidePath(Beside(path_, name_, temporary_)).c_str());
        finished_ = true;  // nothing is left to drop
        return;
    }
    // Only the file this object made: another may stand at the name by now.
    if (Identity() == mine) ::DeleteFileW(WidePath(path_).c_str());
}

}  // namespace keva
