#pragma once
// Where an archive goes as it is written. A named output takes it in a fresh
// file renamed over the name when whole, so that a failed write leaves an
// existing archive as it was; standard output, a device or a FIFO cannot
// seek back to a header, so the archive is spooled to an anonymous
// temporary file and copied there once whole.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/named_output.h"
#include "platform/stream.h"

namespace keva {

class TArchiveFile : public TStream {
public:
    // hostPath: the archive's name; "" for standard output. EStreamError
    // (EFCreateError, EWriteError) when it cannot be opened.
    explicit TArchiveFile(const std::string& hostPath);
    ~TArchiveFile() override;  // unfinished: an existing archive stays as it was
    TArchiveFile(const TArchiveFile&) = delete;
    TArchiveFile& operator=(const TArchiveFile&) = delete;

    int32_t Read(void*, int32_t) override { return 0; }
    // EWriteError when the archive's bytes cannot be written.
    int32_t Write(const void* buffer, int32_t count) override;
    int32_t Seek(int32_t offset, SeekOrigin origin) override;

    // Puts the archive in its place. EWriteError.
    void Finish();

private:
    class Spool;

    TStream& Target();
    void CopySpool();

    std::unique_ptr<TNamedOutput> named_;  // none for standard output
    std::unique_ptr<Spool> spool_;         // for standard output and a direct output
};

}  // namespace keva
