// The copy of the embedded files out of the program file, the bar drawn as
// it goes.
#include "presetup/embedded_copy.h"

#include <algorithm>
#include <memory>

#include "platform/stream.h"
#include "presetup/dialog.h"
#include "presetup/progress_bar.h"

namespace keva {

namespace {

// A destination that cannot be created takes nothing; the expansion finds
// the missing file later.
std::unique_ptr<TFileStream> CreateDestination(const std::string& path) {
    try {
        return std::make_unique<TFileStream>(path, FileMode::fmCreate);
    } catch (const EFCreateError&) {
        return nullptr;
    }
}

}  // namespace

void TForm1::CopyEmbeddedFiles() {
    Rectangle(BarFrame.left, BarFrame.top, BarFrame.right, BarFrame.bottom);
    BrushColour = ws.ActiveCaptionColour();

    {  // both copies, then both files closed, before the last message pass
        // The program file must open: without it nothing can be copied.
        TFileStream program(services.ModuleFileName(), FileMode::fmOpenRead);
        program.SetPosition(Config.EmbeddedStart);
        std::vector<uint8_t> buffer(CopyBlockSize);  // one buffer serves both copies
        {
            const auto archive = CreateDestination(ShortString(TempDir + "\\kiv.dat"));
            ArchiveBytesCopied = 0;
            CopyBlocks(program, archive.get(), Config.ArchiveSize, ArchiveBytesCopied, 0, buffer);
        }
        {
            const auto data = CreateDestination(ShortString(TempDir + "\\" + DataFileName));
            const int64_t dataStart = int64_t{Config.EmbeddedStart} + Config.ArchiveSize;
            program.SetPosition(static_cast<int32_t>(std::clamp<int64_t>(dataStart, 0, INT32_MAX)));
            DataBytesCopied = 0;
            CopyBlocks(program, data.get(), Config.DataFileSize, DataBytesCopied,
                       ArchiveBytesCopied, buffer);
        }
    }
    ws.ProcessMessages();
}

void TForm1::CopyBlocks(TFileStream& program, TStream* destination, int32_t size, int64_t& copied,
                        int64_t copiedBefore, std::vector<uint8_t>& buffer) {
    const int64_t totalSize = int64_t{Config.ArchiveSize} + Config.DataFileSize;
    for (;;) {
        const int32_t read = program.Read(buffer.data(), CopyBlockSize);
        copied += read;
        // Strictly greater: a size that is a multiple of the block takes one
        // more read, of which nothing is written.
        const bool last = copied > size;
        if (!last && read == 0)
            throw EReadError("The program file " + program.Path() +
                             " ends before its embedded files do");
        // Never more than was read, whatever a declared size says.
        const int64_t excess = last ? copied - size : 0;
        const auto count = static_cast<int32_t>(std::clamp<int64_t>(read - excess, 0, read));
        if (destination != nullptr) destination->Write(buffer.data(), count);  // not looked at
        if (const auto right = CopyFillRight(copiedBefore + copied, totalSize))
            Rectangle(BarFillLeft, BarFrame.top, *right, BarFrame.bottom);
        ws.ProcessMessages();
        if (last) return;
    }
}

}  // namespace keva
