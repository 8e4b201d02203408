// TFileStream over a Win32 file handle, with the system's own sharing modes.
#include "platform/dos_files.h"
#include "platform/host_io.h"
#include "platform/stream.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/windows_api.h"
#include "platform/write_failure.h"

namespace keva {

namespace {

DWORD AccessOf(uint16_t mode) {
    switch (mode & 3) {
        case FileMode::fmOpenWrite:
            return GENERIC_WRITE;
        case FileMode::fmOpenReadWrite:
            return GENERIC_READ | GENERIC_WRITE;
        default:
            return GENERIC_READ;
    }
}

// The DOS sharing modes are the Win32 share flags, inverted: exclusive is
// share mode 0. Compatibility mode (0) shares like deny-none.
DWORD ShareOf(uint16_t mode) {
    switch (mode & 0x70) {
        case FileMode::fmShareExclusive:
            return 0;
        case FileMode::fmShareDenyWrite:
            return FILE_SHARE_READ;
        case 0x30:
            return FILE_SHARE_WRITE;  // deny read
        default:
            return FILE_SHARE_READ | FILE_SHARE_WRITE;
    }
}

HANDLE AsHandle(const THostHandle& handle) { return reinterpret_cast<HANDLE>(handle.Get()); }

}  // namespace

TFileStream::TFileStream(const std::string& dosPath, uint16_t mode) : path_(dosPath) {
    const std::wstring path = WidePath(dos::HostPath(dosPath));
    HANDLE file = INVALID_HANDLE_VALUE;
    if (mode == FileMode::fmCreate) {
        // A read-only file is not replaced. Windows refuses it itself; the
        // test is made here too because Wine run by root lets it through.
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
            !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            throw EFCreateError("Cannot create file " + dosPath + ": it is read-only");
        // A file another holder keeps with exclusive sharing is refused
        // before it is cut.
        file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            NoteWriteFailure(dos::HostPath(dosPath), static_cast<int>(error));
            throw EFCreateError("Cannot create file " + dosPath + ": " + ErrorText(error));
        }
    } else {
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            throw EFOpenError("Cannot open file " + dosPath + ": it is a directory");
        file = ::CreateFileW(path.c_str(), AccessOf(mode), ShareOf(mode), nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            throw EFOpenError("Cannot open file " + dosPath + ": " + ErrorText(::GetLastError()));
    }
    handle_ = THostHandle(reinterpret_cast<intptr_t>(file));
}

TFileStream::~TFileStream() = default;

int32_t TFileStream::Read(void* buffer, int32_t count) {
    return ReadAll(handle_, buffer, count, nullptr);
}

int32_t TFileStream::ReadAt(int32_t position, void* buffer, int32_t count) {
    int32_t total = 0;
    while (count > 0 && position >= 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(position + total);
        DWORD n = 0;
        if (!::ReadFile(AsHandle(handle_), static_cast<char*>(buffer) + total,
                        static_cast<DWORD>(count), &n, &at) ||
            n == 0)
            break;
        total += static_cast<int32_t>(n);
        count -= static_cast<int32_t>(n);
    }
    return total;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
    const int32_t written = WriteAll(handle_, buffer, count, nullptr);
    if (written < count) NoteWriteFailure(dos::HostPath(path_), static_cast<int>(::GetLastError()));
    return written;
}

int32_t TFileStream::Seek(int32_t offset, SeekOrigin origin) {
    // Sizes are signed 32-bit here: a larger file reads as 2147483647 long.
    return SeekHost(handle_, offset, origin);
}

bool TFileStream::SetDosDateTime(uint32_t dosDateTime) {
    FILETIME local{};
    FILETIME utc{};
    return ::DosDateTimeToFileTime(static_cast<WORD>(dosDateTime >> 16),
                                   static_cast<WORD>(dosDateTime & 0xFFFF), &local) &&
           ::LocalFileTimeToFileTime(&local, &utc) &&
           ::SetFileTime(AsHandle(handle_), nullptr, nullptr, &utc);
}

}  // namespace keva
