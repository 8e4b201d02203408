/*
 * Reads and writes whole host files for keva and recovers the reason from a platform message.
 * Reads stop at INT32_MAX bytes, the most an archive field holds. WriteFileReplacing writes into a
 * sibling file ending in ".keva-partial", sets its permissions, and renames it over the target. On
 * any failure it removes the partial file, leaving the target as it was.
 */
#include "tools/keva/files.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "tools/keva/cli.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

constexpr auto MaxFileSize = uintmax_t{INT32_MAX};
constexpr const char* TooLarge = "larger than 2147483647 bytes, the most an archive field holds";

}  // namespace

// The first occurrence of "PATH: " is cut away along with everything before it: "Cannot open file
// a.bin: not found" with path "a.bin" gives "not found".
std::string ReasonFor(const Exception& error, const std::string& path) {
    const std::string& message = error.Message();
    const std::string marker = path + ": ";
    const size_t at = message.find(marker);
    return at == std::string::npos ? message : message.substr(at + marker.size());
}

Bytes ReadWholeFile(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) throw FileError(path.string(), error.message());
    // Checked before any memory is allocated for the contents.
    if (size > MaxFileSize) throw FileError(path.string(), TooLarge);
    std::ifstream in(path, std::ios::binary);
    Bytes bytes(static_cast<size_t>(size));
    // A short read counts as failure, so a file that shrank after file_size was taken is refused.
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        throw FileError(path.string(), "cannot be read");
    return bytes;
}

Bytes ReadStandardInput() {
    Bytes bytes;
    constexpr size_t Chunk = 1 << 16;
    for (;;) {
        const size_t used = bytes.size();
        bytes.resize(used + Chunk);
        const size_t n = std::fread(bytes.data() + used, 1, Chunk, stdin);
        bytes.resize(used + n);
        // As in the stream version, the check after each 64 KiB chunk can hold up to one chunk
        // beyond the limit before raising.
        if (bytes.size() > MaxFileSize) throw FileError(StandardStreamName, TooLarge);
        if (n < Chunk) break;
    }
    if (std::ferror(stdin)) throw FileError(StandardStreamName, "standard input cannot be read");
    return bytes;
}

void WriteFileReplacing(const fs::path& path, const Bytes& bytes,
                        std::optional<fs::perms> permissions) {
    fs::path temporary = path;
    temporary += ".keva-partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Closed before the check so a failure while flushing buffered bytes also counts.
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw FileError(path.string(), "cannot be written");
        }
    }
    std::error_code error;
    if (permissions) fs::permissions(temporary, *permissions, error);
    // Rename runs only when the permissions were set without error, so either failure reaches the
    // one cleanup below.
    if (!error) fs::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw FileError(path.string(), "cannot be written: " + error.message());
    }
}

}  // namespace keva
