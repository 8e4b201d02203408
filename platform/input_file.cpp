// The rule for files found by a walk and read later, over the host steps of
// output_host.h: a file is read only when the open one is the one seen.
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
    return "another file";
}

[[noreturn]] void Changed(const std::string& path, const std::string& what) {
    throw EFileChanged(path + ": changed since it was found: " + what);
}

}  // namespace

FileStatus LookAtFile(const std::string& hostPath, bool followLinks) {
    FileStatus status;
    const output_host::Outcome look = output_host::LookAtPath(hostPath, followLinks, status);
    if (!look.Done()) throw EFOpenError("Cannot open file " + hostPath + ": " + look.reason);
    return status;
}

TInputFile::TInputFile(const std::string& hostPath, const FileStatus& seen, bool followLinks)
    : path_(hostPath) {
    const output_host::Outcome open = output_host::OpenToRead(hostPath, followLinks, handle_);
    if (!open.Done()) {
        // Say what stands there now when it is not what was seen: a link met
        // without following it fails the open, and so does a directory.
        FileStatus now;
        const output_host::Outcome look = output_host::LookAtPath(hostPath, followLinks, now);
        if (look.code == output_host::Outcome::kMissing) Changed(hostPath, "it is gone");
        if (look.Done() && (now.kind != FileKind::kFile || now.identity != seen.identity))
            Changed(hostPath, "now " + KindText(now.kind));
        throw EFOpenError("Cannot open file " + hostPath + ": " + open.reason);
    }
    if (!output_host::StatusOfFile(handle_, status_))
        throw EFOpenError("Cannot open file " + hostPath + ": its status cannot be read");
    if (status_.kind != FileKind::kFile || status_.identity != seen.identity)
        Changed(hostPath, "now " + KindText(status_.kind));
}

int32_t TInputFile::Read(void* buffer, int32_t count) {
    std::string why;
    const int32_t n = ReadAll(handle_, buffer, count, &why);
    if (!why.empty()) throw EReadError("Cannot read file " + path_ + ": " + why);
    return n;
}

int32_t TInputFile::Seek(int32_t offset, SeekOrigin origin) {
    return SeekHost(handle_, offset, origin);
}

}  // namespace keva
