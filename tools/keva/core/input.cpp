/*
 * Opens the FILE argument and settles once, in the constructor, whether it is a bare archive, a
 * program carrying a payload, or a short file taken as an empty archive; any other file raises
 * FileError. Archive() builds the window stream lazily and only once: at offset 0 over the whole
 * file, or at the payload's embedded start with its archive size. Walk() goes through Archive()
 * and rethrows any failure as a FileError naming the shown path. Standard input is read into
 * memory so it can be searched and windowed like a file.
 */
#include "tools/keva/core/input.h"

#include <algorithm>
#include <array>
#include <vector>

#include "archive/errors.h"
#include "archive/format.h"
#include "archive/payload_format.h"
#include "presetup/stub_mark.h"
#include "tools/keva/core/errors.h"

namespace keva {

namespace {

bool StartsWithSignature(TStream& file) {
    std::array<uint8_t, ArchiveSignature.size()> head{};
    file.SetPosition(0);
    const int32_t n = file.Read(head.data(), static_cast<int32_t>(head.size()));
    // A file shorter than the signature reads fewer bytes and so never matches.
    return n == static_cast<int32_t>(head.size()) && head == ArchiveSignature;
}

// The program in front of a payload is a presetup, which carries the mark
// within the bytes a trailer can reach.
bool CarriesStubMark(TStream& file) {
    // Only the first kMaxConfigOffset bytes are searched, or the whole file when it is smaller.
    // The buffer is then cut to what Read actually returned.
    std::vector<uint8_t> head(static_cast<size_t>(std::min(file.Size(), kMaxConfigOffset)));
    file.SetPosition(0);
    head.resize(static_cast<size_t>(file.Read(head.data(), static_cast<int32_t>(head.size()))));
    const std::string mark = StubMark();
    return std::search(head.begin(), head.end(), mark.begin(), mark.end()) != head.end();
}

std::unique_ptr<TStream> Open(const std::string& path) {
    if (path == StandardStreamName) return std::make_unique<TMemoryStream>(ReadStandardInput());
    try {
        return std::make_unique<TFileStream>(path, FileMode::fmOpenRead);
    } catch (const EFOpenError& error) {
        // The path is stripped from the platform's message so that FileError's own "PATH: " prefix
        // is not doubled.
        throw FileError(path, ReasonFor(error, path));
    }
}

}  // namespace

ArchiveInput::ArchiveInput(const std::string& path, const std::string& shownPath)
    : path_(shownPath), file_(Open(path)) {
    // The checks run in order: signature, then payload marker, then stub mark. A file that passes
    // an earlier check is never tested by a later one.
    if (StartsWithSignature(*file_)) return;
    if (HasPayloadMarker(*file_)) {
        payload_ = ReadPayloadLayout(*file_);
        return;
    }
    if (CarriesStubMark(*file_))
        throw FileError(path_,
                        "truncated or damaged: a pre-setup program without its payload's "
                        "trailer (its last byte is not " +
                            std::to_string(kPayloadMarker) +
                            "), or a presetup that keva build has not given a payload yet");
    // Twenty bytes or fewer read as an empty archive; anything longer needs a signature.
    if (file_->Size() >= ArchiveHeaderSize)
        throw FileError(path_, std::string("neither an archive (") + messages::InvalidHeader +
                                   ") nor a program carrying a payload (its last byte is not " +
                                   std::to_string(kPayloadMarker) + ")");
}

ArchiveWalk ArchiveInput::Walk() {
    TStream& archive = Archive();
    try {
        return WalkArchive(archive);
    } catch (const Exception& error) {
        throw FileError(path_, error.Message());
    }
}

TStream& ArchiveInput::Archive() {
    // ArchiveOffset() reads 0 until this has run for a payload, since archiveOffset_ is set only
    // here.
    if (archive_) return *archive_;
    int32_t size = file_->Size();
    if (payload_) {
        const std::string problem = payload_->ArchiveProblem();
        if (!problem.empty())
            throw FileError(path_, "the payload does not hold an archive: " + problem);
        archiveOffset_ = payload_->embeddedStart;
        // For a payload the window is bounded by its declared archive size rather than by the
        // file's end.
        size = *payload_->archiveSize;
    }
    // Nothing is not an empty archive: an archive of 1 to 20 bytes is one.
    if (size == 0)
        throw FileError(path_, payload_ ? "the payload holds no archive (its archive size is 0)"
                                        : "empty: there is no archive in it");
    // The window keeps a reference to file_, which this object owns for as long as the window
    // lives.
    archive_ = std::make_unique<TWindowStream>(*file_, archiveOffset_, size);
    return *archive_;
}

}  // namespace keva
