#pragma once
// What the rules for outputs and inputs (output_directory.cpp,
// named_output.cpp, input_file.cpp) need from the host: a few steps on a
// directory held open, each written once per system. None follows a link
// unless asked; none decides what is allowed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_status.h"
#include "platform/host_handle.h"

namespace keva::output_host {

// How a step ended. reason is the host's words for anything but kDone.
struct Outcome {
    enum Code { kDone, kMissing, kExists, kFailed } code = kDone;
    std::string reason;
    bool Done() const { return code == kDone; }
};

// A directory held open, and the path it was reached by: shown in messages
// and, where the host names files by path, the way to the names in it.
struct Directory {
    THostHandle handle;
    std::string path;
};

using Kind = FileKind;

struct Entry {
    Kind kind = Kind::kFile;
    FileIdentity identity;
};

// The host's path separator.
extern const char kSeparator;
// Where the last name of a host path begins: after its last separator (on
// Win32 also after a drive's colon); 0 when it has none.
size_t NameStart(const std::string& hostPath);
// The path of name inside the directory at path ("" and "." add nothing).
std::string Join(const std::string& path, const std::string& name);

// The directory the caller named, made with its missing parents, links in
// it followed.
Outcome OpenNamed(const std::string& hostPath, Directory& opened);
// Another hold on the same directory.
Outcome Duplicate(const Directory& directory, Directory& copy);
// The directory at name, opened without following a link unless asked;
// held on Win32 without delete sharing. Anything else there fails (kFailed).
Outcome OpenChild(const Directory& at, const std::string& name, Directory& child,
                  bool followLinks = false);
Outcome MakeDirectory(const Directory& at, const std::string& name);
// What stands at name itself (kMissing when nothing).
Outcome Inspect(const Directory& at, const std::string& name, Entry& entry);
// Who made the link at name: the user or the directory's owner (through
// whose link an output may reach a device, as through /dev/stdout), someone
// else, or nobody can say (Win32, where no output is written through a link).
enum class LinkMaker { kUnknown, kOther, kUserOrOwner };
LinkMaker MakerOfLink(const Directory& at, const std::string& name);
// The name as the directory holds it when it differs from the given one
// only in ASCII letter case (the first in byte order where several do);
// the name as given when it exists so or when nothing matches.
std::string StoredName(const Directory& at, const std::string& name);

// A new file at name, opened for writing; kExists when anything stands there.
// finalName is the name it will have once in place (another one on Win32
// lets the end signals' handler delete it). mode: the permission bits it
// asks for (POSIX; the umask still applies); by default a program's when
// finalName is one.
Outcome CreateExclusive(const Directory& at, const std::string& name, const std::string& finalName,
                        THostHandle& file, std::optional<uint32_t> mode = std::nullopt);
// What stands at name opened for writing as it is (a device or FIFO, written
// directly; an open waits for a FIFO's reader), a link followed only when asked.
Outcome OpenToWrite(const Directory& at, const std::string& name, bool followLinks,
                    THostHandle& file);
bool IsDiskFile(const THostHandle& file);
FileIdentity IdentityOfFile(const THostHandle& file);
// Sets the file's times from a DOS date and time; false when refused.
bool SetTimes(const THostHandle& file, uint32_t dosDateTime);
void MakeReadOnly(const THostHandle& file);
// Whether the file or its directory lost its last name while it was open.
bool Removed(const Directory& at, const THostHandle& file);
Outcome CloseFile(THostHandle& file);
// Puts the file made at temporary in place of the one at name.
Outcome Replace(const Directory& at, const std::string& temporary, const std::string& name);
void Remove(const Directory& at, const std::string& name);
// For files found by a walk and read later (input_file.cpp): what stands at
// a path, a link followed only when asked; the file there opened for
// reading the same way, without waiting on a FIFO; the status of an open file.
Outcome LookAtPath(const std::string& path, bool followLinks, FileStatus& status);
// The directory at path, opened the same way.
Outcome OpenDirectory(const std::string& path, bool followLinks, Directory& opened);
// The same below a directory held open: the names in it ("." and ".."
// aside), and what stands at one of them.
Outcome ListNames(const Directory& at, std::vector<std::string>& names);
Outcome LookAtChild(const Directory& at, const std::string& name, bool followLinks,
                    FileStatus& status);
Outcome OpenToRead(const std::string& path, bool followLinks, THostHandle& file);
bool StatusOfFile(const THostHandle& file, FileStatus& status);

}  // namespace keva::output_host
