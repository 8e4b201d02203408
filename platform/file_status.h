#pragma once
// What the host says stands at a name: which file, of which kind, and the
// little the tools record of it. Facts only; the rules that use them are in
// output_directory.h, named_output.h and input_file.h.
#include <compare>
#include <cstdint>
#include <string>

namespace keva {

// Which file a name stands for, whatever the name.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// What stands at a name.
enum class FileKind { kDirectory, kFile, kLink, kFifo, kSocket, kDevice };

struct FileStatus {
    FileKind kind = FileKind::kFile;
    FileIdentity identity;
    int64_t size = 0;
    int64_t modified = 0;   // seconds since 1970, UTC
    bool readOnly = false;  // no one may write it
};

// The file a host path names (links followed); nullopt-like {0, 0} when
// there is none.
FileIdentity IdentityOf(const std::string& hostPath);

}  // namespace keva
