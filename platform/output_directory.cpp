// The output directory's rules, the same on every host: the walk that
// follows no link, what may stand at a name, exclusive creation, replacement
// by a temporary name and giving up. The host steps are in output_host.h.
#include "platform/output_directory.h"

#include "platform/output_host.h"
#include "platform/refusals.h"

namespace keva {

using output_host::Directory;
using output_host::Entry;
using output_host::Kind;
using output_host::Outcome;

namespace {

// Why the entry cannot be a directory on the way, or be written.
std::string KindProblem(Kind kind, bool last) {
    return refusal::ForKind(kind, last ? refusal::Use::kExtracted : refusal::Use::kOnTheWay);
}

// The name as found in the directory (another ASCII letter case, as DOS
// takes it), or as written.
std::string MatchName(const Directory& directory, const std::string& name) {
    if (name == "." || name == "..") return name;
    return output_host::StoredName(directory, name);
}

}  // namespace

std::string output_host::Join(const std::string& path, const std::string& name) {
    if (path.empty() || path == ".") return name;
    return NameStart(path) == path.size() ? path + name : path + kSeparator + name;
}

// ---- TOutputDirectory

struct TOutputDirectory::Step {
    Directory directory;  // not held when a directory on the way is missing
    std::string name;     // the last name, as found
    std::string path;     // shown
};

TOutputDirectory::TOutputDirectory(const std::string& hostPath)
    : directory_(std::make_unique<Directory>()), path_(hostPath) {
    const Outcome opened = output_host::OpenNamed(hostPath, *directory_);
    if (!opened.Done()) throw EInOutError(hostPath + ": cannot be made: " + opened.reason);
    directory_->path = hostPath;
}

TOutputDirectory::~TOutputDirectory() = default;

TOutputDirectory::Step TOutputDirectory::Walk(const std::vector<std::string>& names,
                                              bool make) const {
    if (names.empty()) throw EPathRefused(path_ + ": no file name");
    Step step;
    const Outcome held = output_host::Duplicate(*directory_, step.directory);
    if (!held.Done()) throw EInOutError(path_ + ": " + held.reason);
    step.directory.path = path_;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        const std::string name = MatchName(step.directory, names[i]);
        const std::string shown = output_host::Join(step.directory.path, name);
        Directory next;
        Outcome opened = output_host::OpenChild(step.directory, name, next);
        if (opened.code == Outcome::kMissing) {
            if (!make) {
                // Nothing further exists: the rest is shown as written.
                step.directory.handle.Close();
                step.path = shown;
                for (size_t k = i + 1; k < names.size(); ++k)
                    step.path = output_host::Join(step.path, names[k]);
                return step;
            }
            const Outcome made = output_host::MakeDirectory(step.directory, name);
            opened = made.Done() || made.code == Outcome::kExists
                         ? output_host::OpenChild(step.directory, name, next)
                         : made;
        }
        if (!opened.Done()) {
            Entry entry;
            std::string problem;
            if (output_host::Inspect(step.directory, name, entry).Done())
                problem = KindProblem(entry.kind, false);
            throw EPathRefused(shown + ": " + (problem.empty() ? opened.reason : problem));
        }
        next.path = shown;
        step.directory = std::move(next);
    }
    step.name = MatchName(step.directory, names.back());
    step.path = output_host::Join(step.directory.path, step.name);
    return step;
}

TOutputDirectory::Found TOutputDirectory::Look(const std::vector<std::string>& names) const {
    const Step step = Walk(names, false);
    Found found;
    found.path = step.path;
    if (!step.directory.handle.Valid()) return found;
    Entry entry;
    const Outcome seen = output_host::Inspect(step.directory, step.name, entry);
    if (seen.code == Outcome::kMissing) return found;
    if (!seen.Done()) throw EPathRefused(found.path + ": " + seen.reason);
    const std::string problem = KindProblem(entry.kind, true);
    if (!problem.empty()) throw EPathRefused(found.path + ": " + problem);
    found.exists = true;
    found.identity = entry.identity;
    return found;
}

std::unique_ptr<TOutputFile> TOutputDirectory::Create(const std::vector<std::string>& names,
                                                      bool replace) {
    Step step = Walk(names, true);
    std::unique_ptr<TOutputFile> file(new TOutputFile(
        std::make_unique<Directory>(std::move(step.directory)), step.name, step.path));
    // A replacement takes the name when it is finished.
    const Outcome created = replace ? file->CreateFresh(std::nullopt)
                                    : output_host::CreateExclusive(*file->directory_, step.name,
                                                                   step.name, file->file_);
    if (!created.Done()) {
        if (!replace && created.code == Outcome::kExists)
            throw EPathRefused(step.path + ": appeared while it was being created");
        throw EFCreateError(step.path + ": " + created.reason);
    }
    // A device name (NUL on Win32) opens the device even for a new file.
    if (!output_host::IsDiskFile(file->file_))
        throw EPathRefused(step.path + ": " + KindProblem(Kind::kDevice, true));
    return file;
}

// ---- TOutputFile

FileIdentity TOutputFile::Identity() const {
    if (file_.Valid()) return output_host::IdentityOfFile(file_);
    Entry entry;
    return output_host::Inspect(*directory_, name_, entry).Done() ? entry.identity : FileIdentity{};
}

void TOutputFile::Finish(uint32_t dosDateTime, bool readOnly) {
    output_host::SetTimes(file_, dosDateTime);
    if (readOnly) output_host::MakeReadOnly(file_);
    // A name that was removed meanwhile leaves the bytes nowhere to be found.
    if (output_host::Removed(*directory_, file_))
        throw EWriteError(path_ + ": removed while it was being written");
    CloseFile();
    if (Replaces()) PutInPlace();
    finished_ = true;
}

void TOutputFile::Abandon() {
    if (finished_) return;
    const FileIdentity mine = Identity();
    file_.Close();
    if (Replaces()) {
        output_host::Remove(*directory_, fresh_);
        note_.Forget();
        finished_ = true;  // nothing is left to drop
        return;
    }
    // Only the file this object made: another may stand at the name by now.
    Entry entry;
    if (output_host::Inspect(*directory_, name_, entry).Done() && entry.identity == mine)
        output_host::Remove(*directory_, name_);
}

}  // namespace keva
