// DOS letter-case matching of a name inside an open directory, through an
// index of each directory's names by their folded form: read once, kept up
// to date by this process's own changes (TNameChange), read again when the
// directory shows a change that was not this process's. So a name costs a
// constant time on average, not a reading of its whole directory.
//
// The index only says which names to try: every name it gives is looked at
// (fstatat, no link followed) before it is returned, and a name it gave that
// is gone has it read again. What is done at a name (refused when it is a
// link, written only under O_EXCL or by rename) is decided by the callers on
// the entry itself, never on the index.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/host_handle.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/host_names.h"

namespace keva::dos {

namespace {

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

using Stamp = DirectoryStamp;
using Key = std::pair<uint64_t, uint64_t>;  // device, inode

bool StampOf(int directory, Key& key, Stamp& stamp) {
    struct stat info {};
    if (::fstat(directory, &info) != 0) return false;
    key = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    stamp = {info.st_mtim.tv_sec,
             info.st_mtim.tv_nsec,
             info.st_ctim.tv_sec,
             info.st_ctim.tv_nsec,
             static_cast<int64_t>(info.st_size),
             static_cast<int64_t>(info.st_nlink)};
    return true;
}

struct Index {
    Stamp stamp;  // the directory's when the index last agreed with it
    std::unordered_map<std::string, std::vector<std::string>> names;  // by folded name

    void Add(const std::string& name) {
        std::vector<std::string>& same = names[UpperAscii(name)];
        if (std::find(same.begin(), same.end(), name) == same.end()) same.push_back(name);
    }
    void Drop(const std::string& name) {
        const auto found = names.find(UpperAscii(name));
        if (found == names.end()) return;
        std::erase(found->second, name);
        if (found->second.empty()) names.erase(found);
    }
};

std::mutex g_mutex;
std::map<Key, Index> g_indexes;  // directories this process looked into

// Reads the directory into the index; false when it cannot be read.
bool Read(int directory, const Stamp& stamp, Index& index) {
    THostHandle listing(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.Valid()) return false;
    const std::unique_ptr<DIR, CloseDir> dir(::fdopendir(Fd(listing)));
    if (!dir) return false;
    listing.Release();  // the listing closes it
    index.names.clear();
    // Taken before the reading: a change meanwhile makes the next look read again.
    index.stamp = stamp;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string found = entry->d_name;
        if (found != "." && found != "..") index.Add(found);
    }
    return true;
}

// The first name in byte order among the index's for name that still
// exists; "" when none does. stale: one it gave is gone.
std::string FirstExisting(int directory, const Index& index, const std::string& name, bool& stale) {
    const auto found = index.names.find(UpperAscii(name));
    if (found == index.names.end()) return "";
    std::vector<std::string> candidates = found->second;
    std::sort(candidates.begin(), candidates.end());
    for (const std::string& candidate : candidates) {
        struct stat info {};
        if (::fstatat(directory, candidate.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            return candidate;
        stale = true;
    }
    return "";
}

}  // namespace

std::string MatchCaseAt(int directory, const std::string& name) {
    Key key;
    Stamp stamp;
    if (!StampOf(directory, key, stamp)) return name;
    const std::lock_guard lock(g_mutex);
    const auto known = g_indexes.find(key);
    const bool current = known != g_indexes.end() && known->second.stamp == stamp;
    Index& index = g_indexes[key];
    if (!current && !Read(directory, stamp, index)) {
        g_indexes.erase(key);
        return name;
    }
    bool stale = false;
    std::string found = FirstExisting(directory, index, name, stale);
    if (found.empty() && stale && current && Read(directory, stamp, index))
        found = FirstExisting(directory, index, name, stale);
    return found.empty() ? name : found;
}

TNameChange::TNameChange(int directory, std::string name, std::string gone)
    : directory_(directory), name_(std::move(name)), gone_(std::move(gone)) {
    Key key;
    known_ = StampOf(directory_, key, before_);
}

TNameChange::TNameChange(const std::string& hostPath) {
    std::string path = hostPath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();  // "dir/" names dir
    const size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    held_ = THostHandle(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held_.Valid()) return;
    directory_ = Fd(held_);
    name_ = path.substr(slash + 1);
    Key key;
    known_ = StampOf(directory_, key, before_);
}

void TNameChange::Done(bool present) {
    Key key;
    Stamp after;
    if (!known_ || !StampOf(directory_, key, after)) return;
    const std::lock_guard lock(g_mutex);
    const auto known = g_indexes.find(key);
    // An index that did not agree with the directory before is read again
    // when next needed: the change it missed may not be this one.
    if (known == g_indexes.end() || known->second.stamp != before_) return;
    if (present)
        known->second.Add(name_);
    else
        known->second.Drop(name_);
    if (!gone_.empty()) known->second.Drop(gone_);
    known->second.stamp = after;
}

}  // namespace keva::dos
