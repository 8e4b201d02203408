#pragma once
// FILE on the command line: a bare archive, or a pre-setup program that
// carries one in its payload, from a file or ("-") standard input. Either way
// the archive is seen as a stream of its own, a window on the file.
#include <memory>
#include <optional>
#include <string>

#include "platform/stream.h"
#include "tools/keva/core/payload_layout.h"
#include "tools/keva/core/streams.h"
#include "tools/keva/core/walk.h"

namespace keva {

class ArchiveInput {
public:
    // Opens the file (FileError when it cannot) and finds the archive: a
    // file that begins with the archive signature is an archive; one whose
    // last byte is the payload marker is a program; one of 20 bytes or fewer
    // is an empty archive; any other raises FileError. Standard input is
    // read whole into memory.
    explicit ArchiveInput(const std::string& path) : ArchiveInput(path, path) {}
    // The same, the file named in what is shown as shownPath (the installer
    // reads itself through a name nobody typed).
    ArchiveInput(const std::string& path, const std::string& shownPath);

    const std::string& Path() const { return path_; }
    TStream& File() { return *file_; }
    const PayloadLayout* Payload() const { return payload_ ? &*payload_ : nullptr; }

    // The archive's bytes. Raises FileError when the file is empty or a
    // payload does not locate an archive inside the file.
    TStream& Archive();
    int32_t ArchiveOffset() const { return archiveOffset_; }
    // The archive's entries from their headers; FileError when its header is bad.
    ArchiveWalk Walk();

private:
    std::string path_;
    std::unique_ptr<TStream> file_;
    std::optional<PayloadLayout> payload_;
    int32_t archiveOffset_ = 0;
    std::unique_ptr<TWindowStream> archive_;
};

}  // namespace keva
