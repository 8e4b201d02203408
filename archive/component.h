#pragma once
// TSqueezer: the archive component. It holds the expansion settings and walks
// an archive, writing each selected entry below TargetPath with the entry's
// date, time and attributes.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/events.h"
#include "archive/format.h"
#include "platform/stream.h"

namespace keva {

// A string list: unsorted, duplicates allowed.
using TStrings = std::vector<std::string>;

class TSqueezer {
public:
    // Published properties and events, in their published order.
    TCompressEvent OnCompress;  // compression is not part of this system: never invoked
    TExpandEvent OnExpand;
    TFilenameCheckEvent OnCheckFile;
    TRecognizeEvent OnRecognize;
    TShowProgressEvent OnShowProgress;

    const std::string& TargetPath() const { return targetPath_; }
    void SetTargetPath(const std::string& value);
    bool MakeDirectories = false;
    bool ExceptionOnFileError = false;
    int32_t Key = 0;
    bool CheckSpaceBeforeExpand = false;

    // Opens the file with exclusive sharing and expands it; fileList selects
    // entries by name and receives the expanded paths (nullptr: every entry).
    void ExpandArchiveFile(const std::string& fileName, TStrings* fileList);
    void ExpandArchiveStream(TStream& stream, TStrings* fileList);

    static bool NameInList(const TStrings& list, const std::string& name);
    int32_t SpaceAvailableFor(const std::string& path) const;
    static void MakeDirectoryPath(const std::string& directory);

private:
    std::string targetPath_;
};

}  // namespace keva
