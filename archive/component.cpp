#include "archive/component.h"

#include <algorithm>
#include <optional>

#include "archive/entry.h"
#include "archive/errors.h"
#include "archive/walk.h"
#include "platform/ascii_case.h"
#include "platform/dos_files.h"
#include "platform/short_string.h"
#include "platform/stored_name.h"

namespace keva {

namespace {

// Everything up to and including the last separator or drive colon; empty
// when there is none. "/" separates too, as it does for the host's paths.
// Only the colon after a drive letter counts: one further on belongs to a
// name, and taking it for a divider would make a directory its own parent.
std::string DirectoryPart(const std::string& path) {
    const size_t last = path.find_last_of("\\/");
    if (last != std::string::npos) return path.substr(0, last + 1);
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
}

}  // namespace

void TSqueezer::SetTargetPath(const std::string& value) {
    targetPath_ = ShortString(value);
    if (!targetPath_.empty() && targetPath_.back() != '\\' && targetPath_.size() < kMaxShortString)
        targetPath_ += '\\';
}

void TSqueezer::ExpandArchiveFile(const std::string& fileName, TStrings* fileList) {
    TFileStream stream(fileName, FileMode::fmOpenRead | FileMode::fmShareExclusive);
    ExpandArchiveStream(stream, fileList);
}

void TSqueezer::ExpandArchiveStream(TStream& stream, TStrings* fileList) {
    TStrings expandedNames;
    ArchiveWalker walk(stream, OnRecognize, Key);
    WalkEntry entry;
    while (walk.Next(entry)) {
        const std::string& name = entry.name;
        const EntryHeader& header = entry.header;
        if (fileList != nullptr && !NameInList(*fileList, name)) continue;
        // The stored name in the host's form: what keva extract writes, the
        // setup program finds under the same name.
        const std::string hostName = HostNameOfStored(name);
        std::string path = ShortString(name.starts_with('\\') ? hostName : targetPath_ + hostName);
        if (OnCheckFile) {
            OnCheckFile(path, TCProcessMode::cpmExpand);
            path = ShortString(path);
            if (path.empty()) continue;
            if (path == "*") break;
        }
        if (SpaceAvailableFor(path) < header.OriginalSize)
            throw EInsufficientDiskSpace(messages::InsufficientDiskSpace + path);
        if (MakeDirectories) MakeDirectoryPath(DirectoryPart(path));

        std::optional<TFileStream> output;
        try {
            output.emplace(path, FileMode::fmCreate);
        } catch (const EFCreateError&) {
            if (ExceptionOnFileError) throw;
            continue;
        }
        // The key as it stands now: a handler may have set it for this entry.
        const EntrySettings settings{Key, &OnExpand, &OnShowProgress};
        try {
            ExpandEntry(*output, stream, header.StoredSize, header.OriginalSize, header.Checksum,
                        header.Method, walk.MethodID(), header.Lock, settings);
        } catch (const EInvalidKey&) {
            // A file written with the wrong key is not to be left behind.
            output.reset();
            dos::DeleteFile(path);
            throw;
        } catch (...) {
            output.reset();
            dos::SetFileAttributes(path, header.Attributes);
            throw;
        }
        // The date goes on through the open file, after its last write.
        output->SetDosDateTime(header.DateTime);
        output.reset();
        dos::SetFileAttributes(path, header.Attributes);
        expandedNames.push_back(path);
    }
    if (walk.EndedOnBadEntry()) throw EInvalidHeader(messages::InvalidHeader);
    if (fileList != nullptr) *fileList = std::move(expandedNames);
}

bool TSqueezer::NameInList(const TStrings& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& item) { return SameIgnoringAsciiCase(item, name); });
}

int32_t TSqueezer::SpaceAvailableFor(const std::string& path) const {
    if (!CheckSpaceBeforeExpand) return INT32_MAX;
    // "A:" is drive 1, "B:" drive 2 and so on; no drive means the current one.
    uint8_t drive = 0;
    if (path.size() >= 2 && path[1] == ':') drive = static_cast<uint8_t>(UpperAscii(path[0]) - '@');
    const int32_t free = dos::DiskFree(drive);
    if (free < 0) return INT32_MAX;  // a drive that does not exist
    if (free == INT32_MAX || !dos::FileExists(path)) return free;
    // The file the entry replaces gives its space back.
    int64_t replaced = 0;
    try {
        TFileStream existing(path, FileMode::fmOpenRead);
        replaced = existing.Size();
    } catch (const EStreamError& error) {
        throw EInOutError("Cannot read the size of " + path + ": " + error.Message());
    }
    return static_cast<int32_t>(std::min<int64_t>(free + replaced, INT32_MAX));
}

void TSqueezer::MakeDirectoryPath(const std::string& directory) {
    std::string path = directory;
    if (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    // Nothing to make for the current directory, the root ("\\" is now empty)
    // or a drive's root ("C:"); any other path, however short, may be new.
    const bool driveRoot = path.size() == 2 && path[1] == ':';
    if (path.empty() || driveRoot || IsDirectory(path)) return;
    MakeDirectoryPath(DirectoryPart(path));
    dos::CreateDir(path);
}

}  // namespace keva
