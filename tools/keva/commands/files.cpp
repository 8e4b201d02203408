/*
 * Holds the whole-file helpers that keva's commands share. ReadWholeFile reads a file into memory,
 * up to 2147483647 bytes. WriteOutputFile writes through TNamedOutput and finishes it.
 * RefuseOutputAsInput stops a command from writing over one of its own inputs.
 */
#include "tools/keva/commands/files.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "platform/named_output.h"
#include "platform/output_directory.h"
#include "platform/text_codec.h"
#include "tools/keva/cli.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

constexpr auto MaxFileSize = uintmax_t{INT32_MAX};

}  // namespace

Bytes ReadWholeFile(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(FsPath(path), error);
    if (error) throw FileError(path, error.message());
    // An oversized file is refused before any buffer is allocated.
    if (size > MaxFileSize) throw FileError(path, TooLargeFile);
    std::ifstream in(FsPath(path), std::ios::binary);
    Bytes bytes(static_cast<size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        throw FileError(path, "cannot be read");
    return bytes;
}

void WriteOutputFile(const std::string& path, const Bytes& bytes, uint32_t mode) {
    try {
        TNamedOutput out(path, mode);
        for (size_t done = 0; done < bytes.size();) {
            // Each piece is at most 1 MiB, so its count fits in int32_t. For example, 3000000
            // bytes are written as 1048576, 1048576 and 902848.
            const auto n = static_cast<int32_t>(std::min<size_t>(bytes.size() - done, 1 << 20));
            out.WriteBuffer(bytes.data() + done, n);
            done += static_cast<size_t>(n);
        }
        // The file is finished only after every piece has been written.
        out.Finish();
    } catch (const EStreamError& error) {
        throw FileError(path, "cannot be written: " + ReasonFor(error, path));
    }
}

void RefuseOutputAsInput(const std::string& input, const std::string& output) {
    const FileIdentity file = IdentityOf(input);
    // Identity catches the same file under another name, such as a link. The path comparison also
    // catches an output that does not exist yet, so "d/../a" and "a" match.
    const bool sameFile = file != FileIdentity{} && file == IdentityOf(output);
    if (sameFile || fs::absolute(FsPath(input)).lexically_normal() ==
                        fs::absolute(FsPath(output)).lexically_normal())
        throw FileError(input, "is also the output; name another file to write");
}

}  // namespace keva
