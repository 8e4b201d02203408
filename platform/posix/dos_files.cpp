// DOS file services on POSIX.
#include "platform/dos_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <vector>

namespace dos {
namespace {

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool Exists(const std::string& hostPath) {
    struct stat info {};
    return ::lstat(hostPath.c_str(), &info) == 0;
}

// The name in directory that differs from component only in ASCII case, or
// component itself when there is none.
std::string MatchCase(const std::string& directory, const std::string& component) {
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return component;
    std::string found = component;
    while (const dirent* entry = ::readdir(dir)) {
        if (SameIgnoringAsciiCase(entry->d_name, component)) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

std::string HostPath(const std::string& dosPath) {
    std::string path = dosPath;
    for (char& c : path)
        if (c == '\\') c = '/';
    // "X:" stands for the host root.
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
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
            const std::string directory = host;
            std::string candidate = directory + component;
            if (component != "." && component != ".." && !Exists(candidate))
                candidate = directory + MatchCase(directory, component);
            host = candidate;
            if (end < path.size()) host += '/';
        } else if (end < path.size() && !host.empty() && host.back() != '/') {
            host += '/';
        }
        start = end + 1;
    }
    return host;
}

uint32_t DosDateTimeFromUnix(int64_t unixTime) {
    const time_t t = static_cast<time_t>(unixTime);
    struct tm local {};
    ::localtime_r(&t, &local);
    if (local.tm_year < 80) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
    const uint32_t date = static_cast<uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 |
                                                local.tm_mday);
    const uint32_t time =
        static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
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
    return static_cast<int64_t>(::mktime(&local));
}

}  // namespace dos
