// DOS file services on POSIX.
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/exceptions.h"
#include "platform/host_handle.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/host_names.h"

namespace keva {

namespace dos {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrivePrefix(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

bool Exists(const std::string& hostPath) {
    struct stat info {};
    return ::lstat(hostPath.c_str(), &info) == 0;
}

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, CloseDir>;

DirHandle OpenDir(const std::string& directory) {
    return DirHandle(::opendir(directory.empty() ? "." : directory.c_str()));
}

// The names in a host directory, "." and ".." left out, in byte order so
// that every search sees the same sequence whatever the file system's order.
std::vector<std::string> SortedNames(const std::string& directory) {
    std::vector<std::string> names;
    const DirHandle dir = OpenDir(directory);
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The name in directory that differs from component only in ASCII case (the
// first in byte order when there are several), or component itself.
std::string MatchCase(const std::string& directory, const std::string& component) {
    const THostHandle held(
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held.Valid()) return component;
    return MatchCaseAt(Fd(held), component);
}

// DOS wildcard match of one name, ignoring ASCII case: "*" takes any run of
// characters, "?" one character or none at the end of the name or before a
// ".", and a pattern ending in ".*" also matches the name without that
// extension, so "*.*" matches every name. A table over pattern and name
// positions keeps the cost bounded for any pattern.
bool WildcardMatch(const std::string& pattern, const std::string& name) {
    if (pattern.size() >= 2 && pattern.ends_with(".*") &&
        WildcardMatch(pattern.substr(0, pattern.size() - 2), name))
        return true;
    const size_t columns = name.size() + 1;
    // reach[i * columns + j]: the first i pattern characters match the first j name characters.
    std::vector<uint8_t> reach((pattern.size() + 1) * columns, 0);
    reach[0] = 1;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char p = pattern[i];
        for (size_t j = 0; j <= name.size(); ++j) {
            if (!reach[i * columns + j]) continue;
            uint8_t* next = &reach[(i + 1) * columns];
            if (p == '*') {
                for (size_t k = j; k <= name.size(); ++k) next[k] = 1;
                break;  // every later j is already covered
            }
            if (p == '?') {
                if (j == name.size() || name[j] == '.') next[j] = 1;
                if (j < name.size()) next[j + 1] = 1;
            } else if (j < name.size() && UpperAscii(p) == UpperAscii(name[j])) {
                next[j + 1] = 1;
            }
        }
    }
    return reach[pattern.size() * columns + name.size()] != 0;
}

// Attributes of a host entry: links are followed (DOS has none; the host's
// link stands for what it points to), a dangling one is an ordinary file.
bool HostAttributes(const std::string& hostPath, const std::string& name, SearchRec& rec) {
    struct stat info {};
    if (::stat(hostPath.c_str(), &info) != 0 && ::lstat(hostPath.c_str(), &info) != 0) return false;
    rec = SearchRec{};
    rec.name = name;
    if (S_ISDIR(info.st_mode)) rec.attributes |= faDirectory;
    if ((info.st_mode & kWriteBits) == 0 && !S_ISDIR(info.st_mode)) rec.attributes |= faReadOnly;
    // Dot names are the host's hidden files; "." and ".." are plain directories.
    if (name.starts_with('.') && name != "." && name != "..") rec.attributes |= faHidden;
    if (!S_ISDIR(info.st_mode))
        rec.size = info.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(info.st_size);
    rec.dateTime = DosDateTimeFromUnix(static_cast<int64_t>(info.st_mtime));
    return true;
}

// DOS search rule: hidden, system and directory entries only when asked for.
bool WantedBy(uint16_t attributes, const SearchRec& rec) {
    constexpr uint16_t kSpecial = faHidden | faSysFile | faDirectory;
    return (rec.attributes & kSpecial & ~attributes) == 0;
}

std::string JoinHost(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

[[noreturn]] void RaiseInOut(const std::string& what, const std::string& path) {
    throw EInOutError(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

std::string HostPath(const std::string& dosPath) {
    // DOS passes paths zero-terminated: nothing after a NUL belongs to the name.
    std::string path = dosPath.substr(0, dosPath.find('\0'));
    for (char& c : path)
        if (c == '\\') c = '/';
    // "X:" stands for the host root, also in the drive-relative form "X:name".
    if (HasDrivePrefix(path)) {
        path = path.substr(2);
        if (path.empty() || path[0] != '/') path = "/" + path;
    }
    std::string host = path.starts_with('/') ? "/" : "";
    size_t start = host.size();
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(start, end - start);
        if (!component.empty()) {
            std::string candidate = host + component;
            if (component != "." && component != ".." && !Exists(candidate))
                candidate = host + MatchCase(host, component);
            host = candidate;
            if (end < path.size()) host += '/';
        }
        start = end + 1;
    }
    return host;
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(HostPath(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DeleteFile(const std::string& path) {
    const std::string host = HostPath(path);
    TNameChange change(host);
    if (::unlink(host.c_str()) != 0) return false;
    change.Done(false);
    return true;
}

bool FindFirst(const std::string& path, uint16_t attributes, SearchRec& found) {
    const std::string clean = path.substr(0, path.find('\0'));
    size_t cut = clean.size();
    while (cut > 0 && !IsSeparator(clean[cut - 1])) --cut;
    if (cut == 0 && HasDrivePrefix(clean)) cut = 2;
    const std::string pattern = clean.substr(cut);
    if (pattern.empty()) return false;  // "dir\" names no entry
    const std::string directory = HostPath(clean.substr(0, cut));
    SearchRec rec;
    if (pattern.find_first_of("*?") == std::string::npos) {
        const std::string host = HostPath(clean);
        const std::string name = host.substr(host.find_last_of('/') + 1);
        // The host hides dot names from listings only: a path that names one
        // in full reaches it (TEMP=~/.tmp is a directory like any other).
        if (!HostAttributes(host, name, rec) || !WantedBy(attributes | faHidden, rec)) return false;
        found = rec;
        return true;
    }
    for (const std::string& name : SortedNames(directory)) {
        if (!WildcardMatch(pattern, name)) continue;
        if (HostAttributes(JoinHost(directory, name), name, rec) && WantedBy(attributes, rec)) {
            found = rec;
            return true;
        }
    }
    return false;
}

void CreateDir(const std::string& path) {
    const std::string host = HostPath(path);
    TNameChange change(host);
    if (::mkdir(host.c_str(), 0777) != 0) RaiseInOut("Cannot create directory", path);
    change.Done(true);
}

bool ChangeDir(const std::string& path) { return ::chdir(HostPath(path).c_str()) == 0; }

bool SetFileAttributes(const std::string& path, uint16_t attributes) {
    const std::string host = HostPath(path);
    struct stat info {};
    if (::stat(host.c_str(), &info) != 0) return false;
    // A read-only directory means nothing to DOS programs; on the host it
    // would forbid new files in it, so directories keep their bits.
    if (S_ISDIR(info.st_mode)) return true;
    mode_t mode = info.st_mode & 07777;
    if (attributes & faReadOnly)
        mode &= ~kWriteBits;
    else if ((mode & kWriteBits) == 0)
        mode |= S_IWUSR;
    return mode == (info.st_mode & 07777) || ::chmod(host.c_str(), mode) == 0;
}

int32_t GetFileAttributes(const std::string& path) {
    const std::string host = HostPath(path);
    SearchRec rec;
    if (!HostAttributes(host, host.substr(host.find_last_of('/') + 1), rec)) return -1;
    return rec.attributes;
}

int32_t DiskFree(uint8_t drive) {
    // Every drive letter stands for the host root; drive 0 is the current one.
    if (drive > 26) return -1;
    struct statvfs info {};
    if (::statvfs(drive == 0 ? "." : "/", &info) != 0) return -1;
    const uint64_t bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

uint32_t DosDateTimeFromUnix(int64_t unixTime) {
    constexpr uint32_t kFirst = (0u << 9 | 1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
    constexpr uint32_t kLast = (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
    const time_t t = static_cast<time_t>(unixTime);
    struct tm local {};
    if (::localtime_r(&t, &local) == nullptr) return unixTime < 0 ? kFirst : kLast;
    // The packed year holds 1980 to 2107; later times keep the last one.
    if (local.tm_year < 80) return kFirst;
    if (local.tm_year > 80 + 127) return kLast;
    const uint32_t date = static_cast<uint32_t>(local.tm_year - 80) << 9 |
                          static_cast<uint32_t>(local.tm_mon + 1) << 5 |
                          static_cast<uint32_t>(local.tm_mday);
    const uint32_t time = static_cast<uint32_t>(local.tm_hour) << 11 |
                          static_cast<uint32_t>(local.tm_min) << 5 |
                          static_cast<uint32_t>(local.tm_sec / 2);
    return date << 16 | time;
}

int64_t UnixFromDosDateTime(uint32_t dosDateTime) {
    const uint32_t date = dosDateTime >> 16;
    const uint32_t time = dosDateTime & 0xFFFF;
    struct tm local {};
    local.tm_year = static_cast<int>(date >> 9) + 80;
    local.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
    local.tm_mday = static_cast<int>(date & 31);
    local.tm_hour = static_cast<int>(time >> 11);
    local.tm_min = static_cast<int>((time >> 5) & 63);
    local.tm_sec = static_cast<int>((time & 31) * 2);
    local.tm_isdst = -1;
    // Fields out of their range (month 0, day 0, hour 31) roll over as mktime does.
    return static_cast<int64_t>(::mktime(&local));
}

}  // namespace dos

}  // namespace keva
