#include "archive/component.h"

#include <algorithm>
#include <optional>

#include "archive/errors.h"
#include "platform/dos_files.h"

namespace keva {

namespace {

constexpr size_t MaxString = 255;  // the legacy string's capacity
constexpr int32_t Unlimited = 2147483647;

std::string Cut(std::string text) {
    if (text.size() > MaxString) text.resize(MaxString);
    return text;
}

// Everything up to and including the last separator or drive colon; empty
// when there is none. "/" separates too, as it does for the host's paths.
// Only the colon after a drive letter counts: one further on belongs to a
// name, and taking it for a divider would make a directory its own parent.
std::string DirectoryPart(const std::string& path) {
    const size_t last = path.find_last_of("\\/");
    if (last != std::string::npos) return path.substr(0, last + 1);
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

// Moves past an entry's stored data without reading it.
void PassOver(TStream& stream, int32_t storedSize) { stream.Seek(storedSize, SeekOrigin::Current); }

}  // namespace

void TSqueezer::SetTargetPath(const std::string& value) {
    targetPath_ = Cut(value);
    if (!targetPath_.empty() && targetPath_.back() != '\\' && targetPath_.size() < MaxString)
        targetPath_ += '\\';
}

void TSqueezer::ExpandArchiveFile(const std::string& fileName, TStrings* fileList) {
    TFileStream stream(fileName, FileMode::fmOpenRead | FileMode::fmShareExclusive);
    ExpandArchiveStream(stream, fileList);
}

void TSqueezer::ExpandArchiveStream(TStream& stream, TStrings* fileList) {
    TStrings expandedNames;
    std::string methodID;
    const ArchiveHeader archive = ReadArchiveHeader(stream, OnRecognize, Key, methodID);

    int32_t runningTotal = 0;
    EntryHeader entry;
    std::string name;
    // The total is tested before the next header is read, so bytes that
    // follow the archive in the same stream are never taken for a header.
    while (runningTotal < archive.TotalSize && ReadEntryHeader(stream, entry, name)) {
        // A negative size would move the walk backwards, possibly for ever.
        if (entry.StoredSize < 0) throw EInvalidHeader(messages::InvalidHeader);
        const int32_t dataStart = stream.Position();
        // Wraps as the legacy longint sum did; every pass reads a header, so it ends.
        runningTotal = static_cast<int32_t>(static_cast<uint32_t>(runningTotal) +
                                            static_cast<uint32_t>(entry.OriginalSize));

        if (fileList != nullptr && !NameInList(*fileList, name)) {
            PassOver(stream, entry.StoredSize);
            continue;
        }
        std::string path = name.starts_with('\\') ? name : Cut(targetPath_ + name);
        if (OnCheckFile) {
            OnCheckFile(path, TCProcessMode::cpmExpand);
            path = Cut(path);
            if (path.empty()) {
                PassOver(stream, entry.StoredSize);
                continue;
            }
            if (path == "*") break;
        }
        if (SpaceAvailableFor(path) < entry.OriginalSize)
            throw EInsufficientDiskSpace(messages::InsufficientDiskSpace + path);
        if (MakeDirectories) MakeDirectoryPath(DirectoryPart(path));

        std::optional<TFileStream> output;
        try {
            output.emplace(path, FileMode::fmCreate);
        } catch (const EFCreateError&) {
            if (ExceptionOnFileError) throw;
            PassOver(stream, entry.StoredSize);
            continue;
        }
        // The key as it stands now: a handler may have set it for this entry.
        const EntrySettings settings{Key, &OnExpand, &OnShowProgress};
        try {
            ExpandEntry(*output, stream, entry.StoredSize, entry.OriginalSize, entry.Checksum,
                        entry.Method, methodID, entry.Lock, settings);
        } catch (const EInvalidKey&) {
            // A file written with the wrong key is not to be left behind.
            output.reset();
            dos::DeleteFile(path);
            throw;
        } catch (...) {
            output.reset();
            dos::SetFileAttributes(path, entry.Attributes);
            throw;
        }
        // The date goes on through the open file, after its last write.
        output->SetDosDateTime(entry.DateTime);
        output.reset();
        dos::SetFileAttributes(path, entry.Attributes);
        expandedNames.push_back(path);
        // Whatever the expander consumed, the next header follows the stored data.
        stream.SetPosition(static_cast<int32_t>(
            std::min<int64_t>(int64_t{dataStart} + entry.StoredSize, Unlimited)));
    }
    if (fileList != nullptr) *fileList = std::move(expandedNames);
}

bool TSqueezer::NameInList(const TStrings& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& item) { return SameIgnoringAsciiCase(item, name); });
}

int32_t TSqueezer::SpaceAvailableFor(const std::string& path) const {
    if (!CheckSpaceBeforeExpand) return Unlimited;
    // "A:" is drive 1, "B:" drive 2 and so on; no drive means the current one.
    uint8_t drive = 0;
    if (path.size() >= 2 && path[1] == ':') drive = static_cast<uint8_t>(UpperAscii(path[0]) - '@');
    const int32_t free = dos::DiskFree(drive);
    if (free < 0) return Unlimited;  // a drive that does not exist
    if (free == Unlimited || !dos::FileExists(path)) return free;
    // The file the entry replaces gives its space back.
    int64_t replaced = 0;
    try {
        TFileStream existing(path, FileMode::fmOpenRead);
        replaced = existing.Size();
    } catch (const EStreamError& error) {
        throw EInOutError("Cannot read the size of " + path + ": " + error.Message());
    }
    return static_cast<int32_t>(std::min<int64_t>(free + replaced, Unlimited));
}

void TSqueezer::MakeDirectoryPath(const std::string& directory) {
    if (directory.empty()) return;
    std::string path = directory;
    if (path.back() == '\\' || path.back() == '/') path.pop_back();
    if (path.size() < 3 || IsDirectory(path)) return;
    MakeDirectoryPath(DirectoryPart(path));
    dos::CreateDir(path);
}

}  // namespace keva
