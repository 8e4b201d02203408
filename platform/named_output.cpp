// A named output's rules, the same on every host, over the steps of
// output_host.h: the directory is held from the look until the rename, what
// stands at the name decides how it is written, and the fresh file takes
// the name only when whole and only from a regular file or nothing.
#include "platform/named_output.h"

#include "platform/output_host.h"
#include "platform/refusals.h"

namespace keva {

using output_host::Outcome;

namespace {

bool IsDeviceOrFifo(FileKind kind) { return kind == FileKind::kDevice || kind == FileKind::kFifo; }

}  // namespace

TNamedOutput::TNamedOutput(const std::string& hostPath, uint32_t mode)
    : TDirectoryOutput(std::make_unique<output_host::Directory>(),
                       hostPath.substr(output_host::NameStart(hostPath)), hostPath) {
    // The directory as named (links in it are the user's); held from here on.
    directory_->path = path_.substr(0, path_.size() - name_.size());
    const Outcome held = output_host::OpenDirectory(
        directory_->path.empty() ? "." : directory_->path, true, *directory_);
    if (!held.Done()) Refuse(held.reason);
    if (name_.empty() || name_ == "." || name_ == "..")
        Refuse(refusal::ForKind(FileKind::kDirectory, refusal::Use::kNamed));

    output_host::Entry entry;
    const Outcome seen = output_host::Inspect(*directory_, name_, entry);
    if (seen.code != Outcome::kMissing && !seen.Done()) Refuse(seen.reason);
    if (seen.Done() && entry.kind == FileKind::kLink) {
        OpenThroughLink();
    } else if (seen.Done() && entry.kind != FileKind::kFile) {
        const std::string why = refusal::ForKind(entry.kind, refusal::Use::kNamed);
        if (!why.empty()) Refuse(why);
        OpenDirect(false);  // a device or FIFO
    } else {
        // A missing name or a regular file: a fresh file beside it.
        const Outcome created = CreateFresh(mode);
        if (!created.Done()) Refuse(created.reason);
    }
}

void TNamedOutput::OpenThroughLink() {
    // Followed only to a device or FIFO, and only when the link is the
    // user's or the directory owner's: another user's link in a shared
    // directory leads nowhere.
    const output_host::LinkMaker maker = output_host::MakerOfLink(*directory_, name_);
    if (maker == output_host::LinkMaker::kUnknown)
        Refuse(refusal::ForKind(FileKind::kLink, refusal::Use::kNamed));
    FileStatus target;
    if (!output_host::LookAtChild(*directory_, name_, true, target).Done() ||
        !IsDeviceOrFifo(target.kind))
        Refuse(refusal::kLinkNotToDevice);
    if (maker != output_host::LinkMaker::kUserOrOwner) Refuse(refusal::kOthersLink);
    OpenDirect(true);
}

void TNamedOutput::OpenDirect(bool followLinks) {
    const Outcome opened = output_host::OpenToWrite(*directory_, name_, followLinks, file_);
    if (!opened.Done()) Refuse(opened.reason);
    // Whatever was opened must still be a device or FIFO.
    if (output_host::IsDiskFile(file_)) Refuse("changed while it was opened");
}

void TNamedOutput::Refuse(const std::string& why) const { throw EFCreateError(path_ + ": " + why); }

void TNamedOutput::Finish() {
    CloseFile();
    if (!Direct()) {
        // Only a missing name or a regular file gives way.
        output_host::Entry entry;
        const Outcome seen = output_host::Inspect(*directory_, name_, entry);
        if (seen.code != Outcome::kMissing && (!seen.Done() || entry.kind != FileKind::kFile))
            throw EWriteError(path_ + ": something other than a file took its name meanwhile");
        PutInPlace();
    }
    finished_ = true;
}

}  // namespace keva
