// DOS file services on Win32, where they are native: paths, letter case,
// attributes, wildcards and packed dates are the system's own.
#include "platform/dos_files.h"

#include <algorithm>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/windows_api.h"

namespace keva {

namespace dos {
namespace {

// Only the five attribute bits DOS knows; the system's other bits are masked off everything
// reported.
constexpr DWORD kDosAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                 FILE_ATTRIBUTE_ARCHIVE;
// 100-nanosecond steps between 1601-01-01 (FILETIME) and 1970-01-01 (Unix).
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000;

// DOS passes paths zero-terminated: nothing after a NUL belongs to the name.
std::string Clean(const std::string& path) { return path.substr(0, path.find('\0')); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// DOS search rule: hidden, system and directory entries only when asked for.
bool WantedBy(uint16_t attributes, uint16_t entry) {
    // Read-only and archive entries always pass. With attributes faHidden, an entry that is hidden
    // and a directory is refused, because its directory bit was not asked for.
    constexpr uint16_t kSpecial = faHidden | faSysFile | faDirectory;
    return (entry & kSpecial & ~attributes) == 0;
}

// The size is capped at INT32_MAX and left at its default for directories; the packed date keeps
// its default when the local-time conversion fails, with the date in the high word and the time in
// the low word.
SearchRec RecordOf(const WIN32_FIND_DATAW& data) {
    SearchRec rec;
    rec.name = LegacyPath(data.cFileName);
    rec.attributes = static_cast<uint16_t>(data.dwFileAttributes & kDosAttributes);
    const uint64_t size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    if (!(rec.attributes & faDirectory))
        rec.size = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
    FILETIME local{};
    WORD date = 0;
    WORD time = 0;
    if (::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) &&
        ::FileTimeToDosDateTime(&local, &date, &time))
        rec.dateTime = static_cast<uint32_t>(date) << 16 | time;
    return rec;
}

FILETIME FileTimeOfTicks(int64_t ticks) {
    const auto value = static_cast<uint64_t>(ticks);
    return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

int64_t TicksOf(const FILETIME& time) {
    return static_cast<int64_t>(static_cast<uint64_t>(time.dwHighDateTime) << 32 |
                                time.dwLowDateTime);
}

}  // namespace

// Cut at the first NUL, with forward slashes turned into backslashes: "a/b" followed by NUL and
// "x" gives "a\b".
std::string HostPath(const std::string& dosPath) {
    std::string path = Clean(dosPath);
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// A directory by that name does not count as an existing file.
bool FileExists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A read-only file refuses deletion, as the system itself decides.
bool DeleteFile(const std::string& path) { return ::DeleteFileW(WidePath(path).c_str()) != 0; }

bool FindFirst(const std::string& path, uint16_t attributes, SearchRec& found) {
    const std::string clean = Clean(path);
    size_t cut = clean.size();
    while (cut > 0 && !IsSeparator(clean[cut - 1]) && clean[cut - 1] != ':') --cut;
    const std::string pattern = clean.substr(cut);
    if (pattern.empty()) return false;  // "dir\" names no entry
    const bool wildcard = HasWildcard(pattern);
    WIN32_FIND_DATAW data{};
    // The whole path goes to the system, which matches the pattern itself.
    const HANDLE search = ::FindFirstFileW(WidePath(clean).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return false;
    // The first wanted entry in name order, whatever order the file system keeps.
    bool any = false;
    do {
        const std::wstring name = data.cFileName;
        // "." and ".." are skipped only for wildcard searches; an exact name runs the loop once.
        if (wildcard && (name == L"." || name == L"..")) continue;
        const SearchRec rec = RecordOf(data);
        if (!WantedBy(attributes, rec.attributes)) continue;
        // The smallest name wins, by plain byte comparison of the legacy names.
        if (!any || rec.name < found.name) found = rec;
        any = true;
    } while (wildcard && ::FindNextFileW(search, &data));
    ::FindClose(search);
    return any;
}

void CreateDir(const std::string& path) {
    // Failure throws with the system's message instead of returning false.
    if (!::CreateDirectoryW(WidePath(path).c_str(), nullptr))
        throw EInOutError("Cannot create directory " + path + ": " + ErrorText(::GetLastError()));
}

bool ChangeDir(const std::string& path) {
    return ::SetCurrentDirectoryW(WidePath(path).c_str()) != 0;
}

bool SetFileAttributes(const std::string& path, uint16_t attributes) {
    const std::wstring wide = WidePath(path);
    const DWORD current = ::GetFileAttributesW(wide.c_str());
    if (current == INVALID_FILE_ATTRIBUTES) return false;
    // A directory's attributes stay: read-only means nothing for one to DOS programs.
    if (current & FILE_ATTRIBUTE_DIRECTORY) return true;
    // The fa bits go to the system as they are, and the directory bit is dropped; when none are
    // left, FILE_ATTRIBUTE_NORMAL is what clears them all.
    DWORD wanted = attributes & (faReadOnly | faHidden | faSysFile | faArchive);
    if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileAttributesW(wide.c_str(), wanted) != 0;
}

int32_t GetFileAttributes(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
    // -1 stands for a path that cannot be read.
    if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
    return static_cast<int32_t>(attributes & kDosAttributes);
}

// Drive 0 is the current drive (a null root), 1 is A:, and 3 is C:\. The bytes free to the caller
// are capped at INT32_MAX.
int32_t DiskFree(uint8_t drive) {
    if (drive > 26) return -1;
    const std::wstring root =
        drive == 0 ? std::wstring()
                   : std::wstring(1, static_cast<wchar_t>(L'A' + drive - 1)) + L":\\";
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(drive == 0 ? nullptr : root.c_str(), &available, nullptr, nullptr))
        return -1;
    return available.QuadPart > INT32_MAX ? INT32_MAX : static_cast<int32_t>(available.QuadPart);
}

uint32_t DosDateTimeFromUnix(int64_t unixTime) {
    constexpr uint32_t kFirst = (0u << 9 | 1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
    // Seconds are stored halved, so 29 means 58: this is 2107-12-31 23:59:58.
    constexpr uint32_t kLast = (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
    // Far outside the packed range: no need to ask the system.
    if (unixTime < 0) return kFirst;
    if (unixTime > INT64_C(4354819200)) return kLast;  // 2108-01-01
    const FILETIME utc = FileTimeOfTicks(kUnixEpochTicks + unixTime * kTicksPerSecond);
    FILETIME local{};
    SYSTEMTIME fields{};
    if (!::FileTimeToLocalFileTime(&utc, &local) || !::FileTimeToSystemTime(&local, &fields))
        return kFirst;
    // Local time can cross into a neighbouring year, so the range is checked again after
    // conversion.
    if (fields.wYear < 1980) return kFirst;
    if (fields.wYear > 1980 + 127) return kLast;
    WORD date = 0;
    WORD time = 0;
    if (!::FileTimeToDosDateTime(&local, &date, &time)) return kFirst;
    return static_cast<uint32_t>(date) << 16 | time;
}

// Reads the packed value as local time and gives seconds since 1970 in UTC.
int64_t UnixFromDosDateTime(uint32_t dosDateTime) {
    FILETIME local{};
    FILETIME utc{};
    // The system refuses fields out of their range; -1 as mktime gives for a time it cannot place.
    if (!::DosDateTimeToFileTime(static_cast<WORD>(dosDateTime >> 16),
                                 static_cast<WORD>(dosDateTime & 0xFFFF), &local) ||
        !::LocalFileTimeToFileTime(&local, &utc))
        return -1;
    // Ticks of kUnixEpochTicks plus 10000000 give 1, and the division truncates toward zero.
    return (TicksOf(utc) - kUnixEpochTicks) / kTicksPerSecond;
}

}  // namespace dos

}  // namespace keva
