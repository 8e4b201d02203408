// The output directory's host steps on Win32. Names are reached by path,
// but every directory on the way is held open without delete sharing while
// the next step is made in it, so it cannot be swapped for a link meanwhile;
// nothing is opened through a reparse point, and files are made with
// CREATE_NEW, which never opens what exists.
#include "platform/output_host.h"

#include "platform/win32/wide_path.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/windows_api.h"

namespace keva {

namespace {

HANDLE AsHandle(const THostHandle& handle) { return reinterpret_cast<HANDLE>(handle.Get()); }

THostHandle Own(HANDLE handle) { return THostHandle(reinterpret_cast<intptr_t>(handle)); }

output_host::Outcome Failure(DWORD error) {
    using output_host::Outcome;
    const Outcome::Code code =
        error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Outcome::kMissing
        : error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS  ? Outcome::kExists
                                                                       : Outcome::kFailed;
    return {code, ErrorText(error)};
}

output_host::Outcome LastFailure() { return Failure(::GetLastError()); }

FileIdentity IdentityFrom(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber,
            static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// What the information of an open handle says stands there.
output_host::Kind KindFrom(const THostHandle& held, const BY_HANDLE_FILE_INFORMATION& info) {
    using output_host::Kind;
    return info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT ? Kind::kLink
           : info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY   ? Kind::kDirectory
           : ::GetFileType(AsHandle(held)) != FILE_TYPE_DISK    ? Kind::kDevice
                                                                : Kind::kFile;
}

bool StatusFrom(const THostHandle& held, FileStatus& status) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(AsHandle(held), &info)) return false;
    // FILETIME counts 100 ns steps from 1601.
    constexpr int64_t kStepsPerSecond = 10000000;
    constexpr int64_t kSecondsTo1970 = 11644473600;
    const uint64_t written = static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                             info.ftLastWriteTime.dwLowDateTime;
    status = {
        KindFrom(held, info), IdentityFrom(info),
        static_cast<int64_t>(static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow),
        static_cast<int64_t>(written / kStepsPerSecond) - kSecondsTo1970,
        (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0};
    return true;
}

// Opens what stands at path itself (a reparse point is not followed), to
// look at it; others may go on reading and writing it, but not delete it.
THostHandle OpenNoFollow(const std::string& path) {
    return Own(::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Opens what a path leads to, links followed, to look at it; not deleted
// meanwhile.
THostHandle OpenFollowing(const std::string& path) {
    return Own(::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::string PathOf(const output_host::Directory& at, const std::string& name) {
    return output_host::Join(at.path, name);
}

}  // namespace

FileIdentity IdentityOf(const std::string& hostPath) {
    const THostHandle file = Own(::CreateFileW(
        WidePath(hostPath).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.Valid()) return {};
    return output_host::IdentityOfFile(file);
}

namespace output_host {

const char kSeparator = '\\';

size_t NameStart(const std::string& hostPath) {
    const size_t separator = hostPath.find_last_of("/\\:");
    return separator == std::string::npos ? 0 : separator + 1;
}

Outcome OpenNamed(const std::string& hostPath, Directory& opened) {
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
    opened.handle = Own(::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return opened.handle.Valid() ? Outcome{} : LastFailure();
}

Outcome Duplicate(const Directory& directory, Directory& copy) {
    HANDLE duplicate = INVALID_HANDLE_VALUE;
    if (!::DuplicateHandle(::GetCurrentProcess(), AsHandle(directory.handle), ::GetCurrentProcess(),
                           &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return LastFailure();
    copy.handle = Own(duplicate);
    return {};
}

Outcome OpenChild(const Directory& at, const std::string& name, Directory& child,
                  bool followLinks) {
    THostHandle held =
        followLinks ? OpenFollowing(PathOf(at, name)) : OpenNoFollow(PathOf(at, name));
    if (!held.Valid()) return LastFailure();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(AsHandle(held), &info)) return LastFailure();
    const DWORD attributes = info.dwFileAttributes;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return Failure(ERROR_DIRECTORY);
    child.handle = std::move(held);
    return {};
}

Outcome MakeDirectory(const Directory& at, const std::string& name) {
    return ::CreateDirectoryW(WidePath(PathOf(at, name)).c_str(), nullptr) ? Outcome{}
                                                                           : LastFailure();
}

Outcome Inspect(const Directory& at, const std::string& name, Entry& entry) {
    const THostHandle held = OpenNoFollow(PathOf(at, name));
    if (!held.Valid()) return LastFailure();
    // A device (NUL, CON) has no file information to give.
    if (::GetFileType(AsHandle(held)) != FILE_TYPE_DISK) {
        entry = {Kind::kDevice, {}};
        return {};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(AsHandle(held), &info)) return LastFailure();
    entry.identity = IdentityFrom(info);
    entry.kind = KindFrom(held, info);
    return {};
}

LinkMaker MakerOfLink(const Directory&, const std::string&) { return LinkMaker::kUnknown; }

std::string StoredName(const Directory& at, const std::string& name) {
    // The search takes wildcards, which are no name.
    if (name.find_first_of("*?") != std::string::npos) return name;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(WidePath(PathOf(at, name)).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return name;
    ::FindClose(search);
    return LegacyPath(found.cFileName);
}

Outcome CreateExclusive(const Directory& at, const std::string& name, const std::string& finalName,
                        THostHandle& file, std::optional<uint32_t>) {
    // Nobody may delete or rename a file made under its own name while it is
    // made; a temporary one shares deletion with the handler that removes it
    // when the program is interrupted.
    const DWORD sharing = FILE_SHARE_READ | (name == finalName ? 0 : FILE_SHARE_DELETE);
    file = Own(::CreateFileW(WidePath(PathOf(at, name)).c_str(), GENERIC_READ | GENERIC_WRITE,
                             sharing, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.Valid() ? Outcome{} : LastFailure();
}

Outcome OpenToWrite(const Directory& at, const std::string& name, bool followLinks,
                    THostHandle& file) {
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    file = Own(::CreateFileW(WidePath(PathOf(at, name)).c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags,
                             nullptr));
    return file.Valid() ? Outcome{} : LastFailure();
}

bool IsDiskFile(const THostHandle& file) { return ::GetFileType(AsHandle(file)) == FILE_TYPE_DISK; }

FileIdentity IdentityOfFile(const THostHandle& file) {
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileInformationByHandle(AsHandle(file), &info) ? IdentityFrom(info)
                                                               : FileIdentity{};
}

bool SetTimes(const THostHandle& file, uint32_t dosDateTime) {
    FILETIME local{};
    FILETIME utc{};
    return ::DosDateTimeToFileTime(static_cast<WORD>(dosDateTime >> 16),
                                   static_cast<WORD>(dosDateTime & 0xFFFF), &local) &&
           ::LocalFileTimeToFileTime(&local, &utc) &&
           ::SetFileTime(AsHandle(file), nullptr, &utc, &utc);
}

void MakeReadOnly(const THostHandle& file) {
    FILE_BASIC_INFO basic{};  // times left at 0 stay as they are
    basic.FileAttributes = FILE_ATTRIBUTE_READONLY;
    ::SetFileInformationByHandle(AsHandle(file), FileBasicInfo, &basic, sizeof basic);
}

bool Removed(const Directory&, const THostHandle& file) {
    // Its directory is held without delete sharing; only a temporary file,
    // made with delete sharing, can be deleted while it is written.
    FILE_STANDARD_INFO standard{};
    return ::GetFileInformationByHandleEx(AsHandle(file), FileStandardInfo, &standard,
                                          sizeof standard) &&
           standard.DeletePending;
}

Outcome CloseFile(THostHandle& file) { return file.Close() ? Outcome{} : LastFailure(); }

Outcome Replace(const Directory& at, const std::string& temporary, const std::string& name) {
    const std::string target = PathOf(at, name);
    // A read-only file in the way gives way as any other does.
    const DWORD old = ::GetFileAttributesW(WidePath(target).c_str());
    if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY))
        ::SetFileAttributesW(WidePath(target).c_str(), old & ~FILE_ATTRIBUTE_READONLY);
    return ::MoveFileExW(WidePath(PathOf(at, temporary)).c_str(), WidePath(target).c_str(),
                         MOVEFILE_REPLACE_EXISTING)
               ? Outcome{}
               : LastFailure();
}

void Remove(const Directory& at, const std::string& name) {
    ::DeleteFileW(WidePath(PathOf(at, name)).c_str());
}

Outcome LookAtPath(const std::string& path, bool followLinks, FileStatus& status) {
    const THostHandle held = followLinks ? OpenFollowing(path) : OpenNoFollow(path);
    if (!held.Valid()) return LastFailure();
    return StatusFrom(held, status) ? Outcome{} : LastFailure();
}

Outcome OpenDirectory(const std::string& path, bool followLinks, Directory& opened) {
    const Directory none;  // the path is whole
    return OpenChild(none, path, opened, followLinks);
}

Outcome ListNames(const Directory& at, std::vector<std::string>& names) {
    // By path: the directory, held without delete sharing, stays where it is.
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(WidePath(PathOf(at, "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return LastFailure();
    do {
        const std::string name = LegacyPath(found.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (::FindNextFileW(search, &found));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    return error == ERROR_NO_MORE_FILES ? Outcome{} : Failure(error);
}

Outcome LookAtChild(const Directory& at, const std::string& name, bool followLinks,
                    FileStatus& status) {
    return LookAtPath(PathOf(at, name), followLinks, status);
}

Outcome OpenToRead(const std::string& path, bool followLinks, THostHandle& file) {
    // Others may go on using the file; a reparse point is opened as itself
    // unless followed, and then fails the check of what was opened.
    const DWORD flags =
        FILE_FLAG_SEQUENTIAL_SCAN | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    file = Own(::CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, flags, nullptr));
    return file.Valid() ? Outcome{} : LastFailure();
}

bool StatusOfFile(const THostHandle& file, FileStatus& status) { return StatusFrom(file, status); }

}  // namespace output_host

}  // namespace keva
