// The file written in a directory held open, and the fresh names of
// replacements.
#include "platform/directory_output.h"

#include <cstdio>
#include <random>

#include "platform/host_io.h"
#include "platform/output_host.h"

namespace keva {

using output_host::Outcome;

namespace {

// A leading "." and the name cut to 200 bytes, then ".keva-" and eight hex digits from
// random_device: "a.txt" becomes ".a.txt.keva-" plus eight digits.
std::string FreshName(const std::string& name) {
    static std::random_device random;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".keva-%08x", static_cast<unsigned>(random()));
    return "." + name.substr(0, 200) + suffix;
}

}  // namespace

TDirectoryOutput::TDirectoryOutput(std::unique_ptr<output_host::Directory> directory,
                                   std::string name, std::string path)
    : directory_(std::move(directory)), name_(std::move(name)), path_(std::move(path)) {}

TDirectoryOutput::~TDirectoryOutput() {
    file_.Close();  // before the removal, which an open handle defers on Win32
    if (!finished_ && !fresh_.empty()) output_host::Remove(*directory_, fresh_);
    note_.Forget();
}

// Each attempt draws a new name. The loop stops at the first outcome other than kExists, so only a
// taken name is retried, up to 100 times.
Outcome TDirectoryOutput::CreateFresh(std::optional<uint32_t> mode) {
    Outcome created;
    // A name taken (planted or by chance) only costs an attempt.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fresh_ = FreshName(name_);
        note_.Make(directory_->handle, fresh_, [&] {
            created = output_host::CreateExclusive(*directory_, fresh_, name_, file_, mode);
            return created.Done();
        });
        if (created.code != Outcome::kExists) break;
    }
    // fresh_ is cleared on failure so that the destructor removes nothing it did not create.
    if (!created.Done()) fresh_.clear();
    return created;
}

int32_t TDirectoryOutput::Write(const void* buffer, int32_t count) {
    std::string why;
    // WriteAll reports a failure through why, not through its count, so a non-empty why is what
    // raises the error.
    const int32_t written = WriteAll(file_, buffer, count, &why);
    if (!why.empty()) throw EWriteError(path_ + ": " + why);
    return written;
}

int32_t TDirectoryOutput::Seek(int32_t offset, SeekOrigin origin) {
    return SeekHost(file_, offset, origin);
}

void TDirectoryOutput::CloseFile() {
    const Outcome closed = output_host::CloseFile(file_);
    if (!closed.Done()) throw EWriteError(path_ + ": " + closed.reason);
}

void TDirectoryOutput::PutInPlace() {
    // note_ is forgotten only once the rename succeeds. A failed rename keeps the note and fresh_,
    // so the destructor can still remove the fresh file.
    const Outcome placed = output_host::Replace(*directory_, fresh_, name_);
    if (!placed.Done()) throw EWriteError(path_ + ": " + placed.reason);
    note_.Forget();
}

}  // namespace keva
