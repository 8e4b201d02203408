#pragma once
// FILE on the command line: a bare archive, or a pre-setup program that
// carries one in its payload. Either way the archive is seen as a stream of
// its own, a window on the file.
#include <memory>
#include <optional>
#include <string>

#include "platform/stream.h"
#include "tools/keva/payload_layout.h"
#include "tools/keva/streams.h"

class ArchiveInput {
public:
    // Opens the file (EFOpenError when it cannot) and finds the archive: a
    // file that begins with the archive signature is an archive; one whose
    // last byte is the payload marker is a program; one of 20 bytes or fewer
    // is an empty archive; any other raises Exception.
    explicit ArchiveInput(const std::string& path);

    const std::string& Path() const { return path_; }
    TStream& File() { return *file_; }
    const PayloadLayout* Payload() const { return payload_ ? &*payload_ : nullptr; }

    // The archive's bytes. Raises Exception when a payload does not locate an
    // archive inside the file.
    TStream& Archive();
    int32_t ArchiveOffset() const { return archiveOffset_; }

private:
    std::string path_;
    std::unique_ptr<TFileStream> file_;
    std::optional<PayloadLayout> payload_;
    int32_t archiveOffset_ = 0;
    std::unique_ptr<TWindowStream> archive_;
};
