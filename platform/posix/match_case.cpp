// DOS letter-case matching of a name inside an open directory.
#include <dirent.h>
#include <fcntl.h>

#include <memory>

#include "platform/host_handle.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/host_names.h"

namespace keva::dos {

namespace {

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::string MatchCaseAt(int directory, const std::string& name) {
    THostHandle listing(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.Valid()) return name;
    const std::unique_ptr<DIR, CloseDir> dir(::fdopendir(Fd(listing)));
    if (!dir) return name;
    listing.Release();  // the listing closes it
    std::string best;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string found = entry->d_name;
        if (SameIgnoringAsciiCase(found, name) && (best.empty() || found < best)) best = found;
    }
    return best.empty() ? name : best;
}

}  // namespace keva::dos
