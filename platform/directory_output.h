#pragma once
// A file being written in a directory held open, under its own name or under
// a fresh one beside it that takes the name only when the file is whole:
// ".NAME.keva-XXXXXXXX", a name no one can foresee, made exclusively (never
// opening what stands there) and noted as a temporary. What the output
// directory's files and named outputs share.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/host_handle.h"
#include "platform/stream.h"
#include "platform/temporaries.h"

namespace keva {

namespace output_host {
struct Directory;
struct Outcome;
}  // namespace output_host

class TDirectoryOutput : public TStream {
public:
    ~TDirectoryOutput() override;  // unfinished: a fresh file is removed
    TDirectoryOutput(const TDirectoryOutput&) = delete;
    TDirectoryOutput& operator=(const TDirectoryOutput&) = delete;

    int32_t Read(void*, int32_t) override { return 0; }
    // EWriteError "PATH: why" (a full disk, say).
    int32_t Write(const void* buffer, int32_t count) override;
    int32_t Seek(int32_t offset, SeekOrigin origin) override;

    const std::string& Path() const { return path_; }

protected:
    // name: in the directory; path: shown in messages.
    TDirectoryOutput(std::unique_ptr<output_host::Directory> directory, std::string name,
                     std::string path);

    // Makes the fresh file beside the name. mode: as CreateExclusive takes it.
    output_host::Outcome CreateFresh(std::optional<uint32_t> mode);
    // Closes the file: a full disk may show only when the last blocks are
    // written out. EWriteError "PATH: why".
    void CloseFile();
    // Gives a closed fresh file the name. EWriteError "PATH: why".
    void PutInPlace();

    std::unique_ptr<output_host::Directory> directory_;  // held while the file is made in it
    THostHandle file_;                                   // closed once finished or given up
    std::string name_;                                   // in the directory
    std::string fresh_;  // the fresh file's name until it is in place, "" for none
    std::string path_;
    bool finished_ = false;
    TTemporaryNote note_;  // the fresh file's, until it is in place; after directory_
};

}  // namespace keva
