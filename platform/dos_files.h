#pragma once
// DOS file services on the host. Paths are DOS paths: "\" and "/" both
// separate, a drive prefix "X:" stands for the host root, and names are found
// regardless of ASCII letter case. Results follow the DOS calls: a bool or a
// count where DOS returns a status, EInOutError where it raises.
#include <cstdint>
#include <string>

namespace keva {

namespace dos {

// File attributes.
constexpr uint16_t faReadOnly = 0x01;
constexpr uint16_t faHidden = 0x02;
constexpr uint16_t faSysFile = 0x04;
constexpr uint16_t faVolumeID = 0x08;
constexpr uint16_t faDirectory = 0x10;
constexpr uint16_t faArchive = 0x20;
constexpr uint16_t faAnyFile = 0x3F;

// The host path for a DOS path: separators and drive mapped, each existing
// component matched case-insensitively when it does not exist as written.
std::string HostPath(const std::string& dosPath);

bool FileExists(const std::string& path);  // an existing file (not a directory)
bool DeleteFile(const std::string& path);  // false when missing or refused

struct SearchRec {
    std::string name;  // the entry's own name, without its directory
    uint16_t attributes = 0;
    int32_t size = 0;
    uint32_t dateTime = 0;  // DOS packed: date in the high word
};

// The first entry matching the path (its last component may hold "*" and
// "?"), including directories, hidden or system entries only when asked for
// by attributes. False when nothing matches. Entries come in name order;
// "." and ".." are found only by their explicit name. Names beginning with
// "." count as hidden in a wildcard search only: a last component without
// wildcards finds its entry whatever its name.
bool FindFirst(const std::string& path, uint16_t attributes, SearchRec& found);

void CreateDir(const std::string& path);  // EInOutError on failure
bool ChangeDir(const std::string& path);  // false on failure
bool SetFileAttributes(const std::string& path, uint16_t attributes);
int32_t GetFileAttributes(const std::string& path);  // -1 when missing

// Free bytes on a drive (0 = current, 1 = A, 2 = B, ...), capped at
// 2147483647; -1 for a drive that does not exist.
int32_t DiskFree(uint8_t drive);

// DOS packed date/time (date in the high word) of a host time, local time,
// and back. Years before 1980 clamp to 1980-01-01 00:00:00.
uint32_t DosDateTimeFromUnix(int64_t unixTime);
int64_t UnixFromDosDateTime(uint32_t dosDateTime);

}  // namespace dos

// True when the path names an existing directory, by the DOS rule: drop one
// trailing "\", turn a bare drive "X:" into "X:\*.*", and look at the first
// entry that matches (directories included, hidden and system ones not).
bool IsDirectory(const std::string& path);

}  // namespace keva
