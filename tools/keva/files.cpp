#include "tools/keva/files.h"

#include <fstream>
#include <limits>
#include <system_error>

#include "platform/exceptions.h"

namespace fs = std::filesystem;

Bytes ReadWholeFile(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) throw Exception("cannot read " + path.string() + ": " + error.message());
    if (size > static_cast<uintmax_t>(std::numeric_limits<int32_t>::max()))
        throw Exception(path.string() + " is larger than 2147483647 bytes");
    std::ifstream in(path, std::ios::binary);
    Bytes bytes(static_cast<size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        throw Exception("cannot read " + path.string());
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
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw Exception("cannot write " + path.string());
        }
    }
    std::error_code error;
    if (permissions) fs::permissions(temporary, *permissions, error);
    if (!error) fs::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw Exception("cannot write " + path.string() + ": " + error.message());
    }
}
