/*
 * Routes an archive's bytes either straight to a named output or through an anonymous temporary
 * spool that is copied out at Finish. The constructor picks the targets: a non-empty path opens a
 * TNamedOutput, and a spool is added when there is no path or the named output reports Direct.
 * Write and Seek go to Target, which prefers the spool, so the writer can seek back to patch
 * headers in every case. Finish copies the spool into the named output or to standard output, then
 * finishes the named output.
 */
#include "packer/archive_file.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace keva {

// An anonymous temporary file, removed when closed.
class TArchiveFile::Spool : public TStream {
public:
    Spool() : file_(std::tmpfile()) {
        // A failed tmpfile throws at once with the errno text, so the object never holds a null
        // file.
        if (!file_) throw EWriteError("a temporary file: " + std::string(std::strerror(errno)));
    }
    ~Spool() override { std::fclose(file_); }
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    int32_t Read(void* buffer, int32_t count) override {
        // A short or zero count means end of file or an error; zero ends CopySpool's loop.
        return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), file_));
    }
    int32_t Write(const void* buffer, int32_t count) override {
        if (std::fwrite(buffer, 1, static_cast<size_t>(count), file_) != static_cast<size_t>(count))
            throw EWriteError("a temporary file: " + std::string(std::strerror(errno)));
        return count;
    }
    int32_t Seek(int32_t offset, SeekOrigin origin) override {
        const int whence = origin == SeekOrigin::Beginning ? SEEK_SET
                           : origin == SeekOrigin::Current ? SEEK_CUR
                                                           : SEEK_END;
        if (std::fseek(file_, offset, whence) != 0)
            throw EWriteError("a temporary file: " + std::string(std::strerror(errno)));
        return static_cast<int32_t>(std::ftell(file_));
    }

private:
    std::FILE* file_;
};

TArchiveFile::TArchiveFile(const std::string& hostPath) {
    if (!hostPath.empty()) named_ = std::make_unique<TNamedOutput>(hostPath);
    // A direct named output keeps both objects: the spool takes the bytes and the named output
    // gets them only in CopySpool.
    if (!named_ || named_->Direct()) spool_ = std::make_unique<Spool>();
}

TArchiveFile::~TArchiveFile() = default;

int32_t TArchiveFile::Write(const void* buffer, int32_t count) {
    return Target().Write(buffer, count);
}

int32_t TArchiveFile::Seek(int32_t offset, SeekOrigin origin) {
    return Target().Seek(offset, origin);
}

void TArchiveFile::Finish() {
    if (spool_) CopySpool();
    if (named_) named_->Finish();
}

// The spool wins whenever it exists, so named_ is written directly only when it is not direct.
TStream& TArchiveFile::Target() { return spool_ ? static_cast<TStream&>(*spool_) : *named_; }

void TArchiveFile::CopySpool() {
    // The size is read before the rewind, and the rewind makes the copy start at the spool's first
    // byte.
    const int32_t size = spool_->Size();
    spool_->SetPosition(0);
    if (named_) {
        named_->CopyFrom(*spool_, size);
        return;
    }
    // Standard output is filled in 64 KiB chunks; any short fwrite throws, and the final fflush
    // surfaces buffered write failures.
    std::array<uint8_t, 64 * 1024> buffer;
    for (int32_t n; (n = spool_->Read(buffer.data(), buffer.size())) > 0;)
        if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n))
            throw EWriteError(std::strerror(errno));
    if (std::fflush(stdout) != 0) throw EWriteError(std::strerror(errno));
}

}  // namespace keva
