// A named output on Win32: the directory is held without delete sharing (it
// cannot be renamed or swapped meanwhile), the fresh file is made with
// CREATE_NEW, which never opens what exists, and MoveFileEx puts it in place.
// Devices (NUL, CON, pipes) are written directly.
#include "platform/named_output.h"

#include <cstdio>
#include <random>

#include "platform/host_io.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/windows_api.h"

namespace keva {

namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
THostHandle Owned(HANDLE handle) { return THostHandle(reinterpret_cast<intptr_t>(handle)); }

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Why what stands at path is neither replaced nor written ("" when it may
// be); device set when it is a device to write directly.
std::string Look(const std::string& path, bool& device) {
    const HANDLE at = ::CreateFileW(
        WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (at == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return IsMissing(error) ? "" : ErrorText(error);
    }
    device = ::GetFileType(at) != FILE_TYPE_DISK;
    BY_HANDLE_FILE_INFORMATION info{};
    std::string why;
    if (!device && ::GetFileInformationByHandle(at, &info)) {
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            why = "is a symbolic link: nothing is written through one";
        else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            why = "is a directory";
    }
    ::CloseHandle(at);
    return why;
}

std::string FreshName(const std::string& name) {
    static std::random_device random;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".keva-%08x", static_cast<unsigned>(random()));
    return "." + name.substr(0, 200) + suffix;
}

}  // namespace

TNamedOutput::TNamedOutput(const std::string& hostPath, uint32_t) : path_(hostPath) {
    const auto refuse = [&](const std::string& why) {
        Close();
        throw EFCreateError(path_ + ": " + why);
    };
    const size_t slash = hostPath.find_last_of("/\\:");
    name_ = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    const std::string directory = slash == std::string::npos ? "" : hostPath.substr(0, slash + 1);
    const HANDLE held = ::CreateFileW(WidePath(directory.empty() ? "." : directory).c_str(),
                                      FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held == INVALID_HANDLE_VALUE) refuse(ErrorText(::GetLastError()));
    directory_ = Owned(held);
    if (name_.empty() || name_ == "." || name_ == "..") refuse("is a directory");

    bool device = false;
    if (const std::string why = Look(hostPath, device); !why.empty()) refuse(why);
    if (device) {
        const HANDLE file = ::CreateFileW(WidePath(hostPath).c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) refuse(ErrorText(::GetLastError()));
        handle_ = Owned(file);
        return;
    }
    // A missing name or a disk file: a fresh file beside it, noted so that
    // an interrupted program removes it (which delete sharing allows).
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        fresh_ = FreshName(name_);
        note_.Make(directory_, fresh_, [&] {
            const HANDLE file = ::CreateFileW(WidePath(directory + fresh_).c_str(), GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            error = file == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
            if (file != INVALID_HANDLE_VALUE) handle_ = Owned(file);
            return file != INVALID_HANDLE_VALUE;
        });
    }
    if (!handle_.Valid()) {
        fresh_.clear();
        refuse(ErrorText(error));
    }
    fresh_ = directory + fresh_;  // from here on the fresh file's host path
}

TNamedOutput::~TNamedOutput() {
    Close();  // before the delete, which an open handle would only defer
    if (!finished_ && !fresh_.empty()) ::DeleteFileW(WidePath(fresh_).c_str());
    note_.Forget();
}

void TNamedOutput::Close() {
    handle_.Close();
    directory_.Close();
}

int32_t TNamedOutput::Write(const void* buffer, int32_t count) {
    std::string why;
    const int32_t written = WriteAll(handle_, buffer, count, &why);
    if (!why.empty()) throw EWriteError(path_ + ": " + why);
    return written;
}

int32_t TNamedOutput::Seek(int32_t offset, SeekOrigin origin) {
    const DWORD method = origin == SeekOrigin::Beginning ? FILE_BEGIN
                         : origin == SeekOrigin::Current ? FILE_CURRENT
                                                         : FILE_END;
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(AsHandle(handle_.Get()), distance, &position, method))
        throw EWriteError(path_ + ": " + ErrorText(::GetLastError()));
    return position.QuadPart > INT32_MAX ? INT32_MAX : static_cast<int32_t>(position.QuadPart);
}

void TNamedOutput::Finish() {
    if (!handle_.Close()) throw EWriteError(path_ + ": " + ErrorText(::GetLastError()));
    if (!fresh_.empty()) {
        // Only a missing name or a disk file gives way.
        bool device = false;
        if (const std::string why = Look(path_, device); !why.empty() || device)
            throw EWriteError(path_ + ": something other than a file took its name meanwhile");
        if (!::MoveFileExW(WidePath(fresh_).c_str(), WidePath(path_).c_str(),
                           MOVEFILE_REPLACE_EXISTING))
            throw EWriteError(path_ + ": " + ErrorText(::GetLastError()));
        note_.Forget();
    }
    finished_ = true;
    Close();
}

}  // namespace keva
