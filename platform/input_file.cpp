// The rule for files and folders found by a walk and read later, over the
// host steps of output_host.h: one is read only when the open one is the one
// seen.
#include "platform/input_file.h"

#include "platform/host_io.h"
#include "platform/output_host.h"

namespace keva {

namespace {

std::string KindText(FileKind kind) {
    switch (kind) {
        case FileKind::kLink:
            return "a symbolic link";
        case FileKind::kDirectory:
            return "a directory";
        case FileKind::kFifo:
            return "a FIFO";
        case FileKind::kSocket:
            return "a socket";
        case FileKind::kDevice:
            return "a device";
        case FileKind::kFile:
            break;
    }
    return "a file";
}

// Throws EFileChanged, which derives from EFOpenError, so a caller catching EFOpenError also
// catches a changed file; the message reads "PATH: changed since it was found: WHAT".
[[noreturn]] void Changed(const std::string& path, const std::string& what) {
    throw EFileChanged(path + ": changed since it was found: " + what);
}

// What stands at path now, when it differs from what was seen.
std::string Difference(const FileStatus& now, const FileStatus& seen) {
    // Kind is compared before identity: a file seen where a symbolic link now stands gives "now a
    // symbolic link" even if the identity also differs. An empty result means nothing changed, and
    // callers test for that.
    if (now.kind != seen.kind) return "now " + KindText(now.kind);
    if (now.identity != seen.identity)
        return now.kind == FileKind::kDirectory ? "now another directory" : "now another file";
    return "";
}

// Why what stands at path could not be opened: what changed there when
// something did (a link met without following it, a directory where a file
// was), else the host's reason.
[[noreturn]] void OpenFailed(const std::string& path, const output_host::Outcome& open,
                             const output_host::Outcome& look, const FileStatus& now,
                             const FileStatus& seen) {
    // A vanished path is checked first. The comparison is made only when the look succeeded, since
    // `now` is filled only then. When nothing differs, the refusal is the host's own reason for
    // the failed open.
    if (look.code == output_host::Outcome::kMissing) Changed(path, "it is gone");
    if (look.Done() && !Difference(now, seen).empty()) Changed(path, Difference(now, seen));
    throw EFOpenError("Cannot open file " + path + ": " + open.reason);
}

}  // namespace

FileStatus LookAtFile(const std::string& hostPath, bool followLinks) {
    FileStatus status;
    // A failed look raises at once; unlike the constructors, there is no earlier status to compare
    // against.
    const output_host::Outcome look = output_host::LookAtPath(hostPath, followLinks, status);
    if (!look.Done()) throw EFOpenError("Cannot open file " + hostPath + ": " + look.reason);
    return status;
}

TInputFile::TInputFile(const std::string& hostPath, const FileStatus& seen, bool followLinks)
    : path_(hostPath) {
    const output_host::Outcome open = output_host::OpenToRead(hostPath, followLinks, handle_);
    if (!open.Done()) {
        FileStatus now;
        OpenFailed(hostPath, open, output_host::LookAtPath(hostPath, followLinks, now), now, seen);
    }
    // The status comes from the open handle rather than the path, so the comparison and the
    // recorded size and date belong to the very file that Read will use.
    if (!output_host::StatusOfFile(handle_, status_))
        throw EFOpenError("Cannot open file " + hostPath + ": its status cannot be read");
    if (!Difference(status_, seen).empty()) Changed(hostPath, Difference(status_, seen));
}

TInputDirectory::TInputDirectory(const std::string& hostPath, const FileStatus& seen,
                                 bool followLinks)
    : directory_(std::make_unique<output_host::Directory>()) {
    // The path is set before opening so that every message below, including those from OpenFailed
    // and Check, can name it.
    directory_->path = hostPath;
    const output_host::Outcome open =
        output_host::OpenDirectory(hostPath, followLinks, *directory_);
    if (!open.Done()) {
        FileStatus now;
        OpenFailed(hostPath, open, output_host::LookAtPath(hostPath, followLinks, now), now, seen);
    }
    Check(seen);
}

TInputDirectory::TInputDirectory(const TInputDirectory& parent, const std::string& name,
                                 const FileStatus& seen, bool followLinks)
    : directory_(std::make_unique<output_host::Directory>()) {
    // The shown path is joined before the open so that a failure names the child.
    directory_->path = output_host::Join(parent.Path(), name);
    const output_host::Outcome open =
        output_host::OpenChild(*parent.directory_, name, *directory_, followLinks);
    if (!open.Done()) {
        FileStatus now;
        OpenFailed(Path(), open,
                   output_host::LookAtChild(*parent.directory_, name, followLinks, now), now, seen);
    }
    Check(seen);
}

TInputDirectory::~TInputDirectory() = default;

// Shared by both constructors. identity_ is set only once the held directory matches what was
// seen, so a failed check leaves no identity behind.
void TInputDirectory::Check(const FileStatus& seen) {
    FileStatus now;
    if (!output_host::StatusOfFile(directory_->handle, now))
        throw EFOpenError("Cannot open file " + Path() + ": its status cannot be read");
    if (!Difference(now, seen).empty()) Changed(Path(), Difference(now, seen));
    identity_ = now.identity;
}

std::vector<std::string> TInputDirectory::Names() const {
    std::vector<std::string> names;
    // Names come from the held directory, not from a fresh lookup of its path.
    const output_host::Outcome listed = output_host::ListNames(*directory_, names);
    if (!listed.Done()) throw EFOpenError("Cannot open file " + Path() + ": " + listed.reason);
    return names;
}

FileStatus TInputDirectory::Look(const std::string& name, bool followLinks) const {
    FileStatus status;
    // The lookup is relative to the held directory, so the status describes the entry in this very
    // directory.
    const output_host::Outcome look =
        output_host::LookAtChild(*directory_, name, followLinks, status);
    if (!look.Done())
        throw EFOpenError("Cannot open file " + output_host::Join(Path(), name) + ": " +
                          look.reason);
    return status;
}

const std::string& TInputDirectory::Path() const { return directory_->path; }

int32_t TInputFile::Read(void* buffer, int32_t count) {
    std::string why;
    // why is set only when the host fails, so a short count at end of file returns normally:
    // asking for 100 bytes with 40 left returns 40 without throwing.
    const int32_t n = ReadAll(handle_, buffer, count, &why);
    if (!why.empty()) throw EReadError("Cannot read file " + path_ + ": " + why);
    return n;
}

int32_t TInputFile::Seek(int32_t offset, SeekOrigin origin) {
    // No check of its own; the cap and the handling of refused moves are SeekHost's.
    return SeekHost(handle_, offset, origin);
}

}  // namespace keva
