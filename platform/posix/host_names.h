#pragma once
// How DOS names and attributes map to the host's, for the POSIX files that
// create or find them.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "platform/ascii_case.h"
#include "platform/host_handle.h"

namespace keva {

namespace dos {

// A DOS read-only file is one that no one may write.
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

using keva::SameIgnoringAsciiCase;  // DOS names compare by ASCII case alone

// DOS runs programs by their extension: such files get execute bits.
inline bool RunsByExtension(const std::string& path) {
    if (path.size() < 4) return false;
    const std::string ext = path.substr(path.size() - 4);
    return SameIgnoringAsciiCase(ext, ".EXE") || SameIgnoringAsciiCase(ext, ".COM") ||
           SameIgnoringAsciiCase(ext, ".BAT");
}

// The name in the open directory that differs from name only in ASCII case
// (the first in byte order when there are several), or name itself. For a
// name that does not exist as written; a constant time on average, through
// an index of the directory's names (match_case.cpp).
std::string MatchCaseAt(int directory, const std::string& name);

// What a change to a directory's names changes: its times, size and links.
using DirectoryStamp = std::tuple<int64_t, int64_t, int64_t, int64_t, int64_t, int64_t>;

// A change this process makes to one name of a directory (a file or
// directory made, renamed into place or removed), kept in the directory's
// index so that it need not be read again: made before the change, Done
// after it.
class TNameChange {
public:
    // gone: another name the same change removes (a rename's old name).
    TNameChange(int directory, std::string name, std::string gone = "");
    // The last name of a host path, in the directory before it.
    explicit TNameChange(const std::string& hostPath);
    // present: the name now stands in the directory; false: it is gone.
    void Done(bool present);

private:
    THostHandle held_;  // the directory, when opened here
    int directory_ = -1;
    std::string name_;
    std::string gone_;
    bool known_ = false;
    DirectoryStamp before_{};
};

}  // namespace dos

}  // namespace keva
