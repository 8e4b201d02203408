/*
 * Wraps a coded stream in a one-entry archive, writes it into a temporary directory, expands it
 * there with TSqueezer and returns the bytes of the file it wrote.
 */
#include "archive_entry.h"

#include <filesystem>
#include <string>

#include "archive/component.h"
#include "packer/archive_writer.h"
#include "testdata.h"

namespace keva {

std::vector<uint8_t> ExpandAsArchiveEntry(uint8_t method, std::span<const uint8_t> stored,
                                          int32_t originalSize, std::span<const uint8_t> expected) {
    RawEntry entry;
    entry.name = "member.bin";
    entry.stored.assign(stored.begin(), stored.end());
    // NameLength has to match the name written with the entry.
    entry.header.NameLength = static_cast<int16_t>(entry.name.size());
    entry.header.Attributes = 0x20;
    entry.header.OriginalSize = originalSize;
    entry.header.StoredSize = static_cast<int32_t>(stored.size());
    entry.header.Method = method;
    // The checksum is taken from expected, not from stored, so it describes the expanded output.
    entry.header.Checksum = static_cast<int32_t>(ByteSum(expected));
    PackOptions options;
    options.methodID = MethodID(method);

    const TempDir dir;
    const auto archivePath = dir.Path() / "test.kva";
    WriteFileBytes(archivePath, WriteRawArchive({entry}, options));
    const auto outDir = dir.Path() / "out";
    // The output directory is created before it becomes the target path.
    std::filesystem::create_directory(outDir);
    TSqueezer c;
    c.SetTargetPath(outDir.string());
    c.ExpandArchiveFile(archivePath.string(), nullptr);
    return ReadFileBytes(outDir / entry.name);
}

}  // namespace keva
