/*
 * Works out from its content how an opened file holds its archive, and shows that archive as a
 * window stream. The constructor checks for the archive signature first, then for the payload
 * marker. An unmarked file of header size or more is refused. Archive builds the window the first
 * time it is called, over the whole file or over the payload's embedded span.
 */
#include "tools/keva/input.h"

#include <algorithm>
#include <array>

#include "archive/errors.h"
#include "archive/format.h"

namespace {

// Reads from offset 0 whatever the stream's position. A file shorter than the signature gives a
// short read, and so false.
bool StartsWithSignature(TStream& file) {
    std::array<uint8_t, ArchiveSignature.size()> head{};
    file.SetPosition(0);
    const int32_t n = file.Read(head.data(), static_cast<int32_t>(head.size()));
    return n == static_cast<int32_t>(head.size()) && head == ArchiveSignature;
}

}  // namespace

ArchiveInput::ArchiveInput(const std::string& path)
    : path_(path), file_(std::make_unique<TFileStream>(path, FileMode::fmOpenRead)) {
    if (StartsWithSignature(*file_)) return;
    if (HasPayloadMarker(*file_)) {
        payload_ = ReadPayloadLayout(*file_);
        return;
    }
    // Twenty bytes or fewer read as an empty archive; anything longer needs a signature.
    if (file_->Size() >= ArchiveHeaderSize)
        throw Exception(path + ": neither an archive (" + messages::InvalidHeader +
                        ") nor a program carrying a payload (its last byte is not 222)");
}

TStream& ArchiveInput::Archive() {
    // The window is built once and then reused. For a payload, archiveOffset_ stays 0 until this
    // first call sets it.
    if (archive_) return *archive_;
    int32_t size = file_->Size();
    if (payload_) {
        const std::string problem = payload_->ArchiveProblem();
        if (!problem.empty())
            throw Exception(path_ + ": the payload does not hold an archive: " + problem);
        archiveOffset_ = payload_->embeddedStart;
        size = *payload_->archiveSize;
    }
    archive_ = std::make_unique<TWindowStream>(*file_, archiveOffset_, size);
    return *archive_;
}
