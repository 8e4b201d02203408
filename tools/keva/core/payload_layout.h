#pragma once
// Where the pieces of a payload lie in a program file, read without trusting
// any of it: the trailer, the configuration block with its ten texts, the
// two embedded files, and whether each lies inside the file in front of the
// trailer. The pre-setup itself needs less; this view is for inspection.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "archive/payload_digest.h"
#include "archive/payload_end.h"
#include "archive/payload_format.h"
#include "platform/stream.h"

namespace keva {

struct PayloadLayout {
    int32_t fileSize = 0;
    int32_t payloadEnd = 0;  // the file's size, or where a certificate table begins
    std::optional<CertificateTable> signature;
    std::array<uint8_t, kTrailerSize> trailer{};
    std::optional<DigestBlock> digestBlock;  // in front of the trailer, when built with one
    int32_t configOffset = 0;                // P, from the trailer
    std::optional<uint8_t> skippedByte;      // the byte at P, when the file has it
    ConfigTexts texts;                       // ConfigText 1..10 at 0..9
    std::array<int32_t, kConfigTextCount> textOffsets{};  // each text's length byte
    int textsRead = 0;                                    // texts read whole from the file
    int32_t embeddedStart = 0;                            // behind text 10, when all ten were read
    std::optional<int32_t> archiveSize;                   // text 9 as a number
    std::optional<int32_t> dataFileSize;                  // text 10 as a number
    std::string archiveSizeError;                         // why text 9 is not a number
    std::string dataFileSizeError;

    int32_t TrailerOffset() const { return payloadEnd - kTrailerSize; }
    // Where the configuration block and the embedded files must end: the
    // digest block, else the trailer.
    int32_t ContentEnd() const { return digestBlock ? digestBlock->offset : TrailerOffset(); }
    // The ten texts end at or before the content's end.
    bool BlockFits() const;
    // The archive (and behind it the data file) lies whole in front of that end.
    bool ArchiveFits() const;
    bool DataFileFits() const;
    // Bytes between the data file's end and the digest block or the trailer
    // (0 when built by keva).
    int64_t UnusedBytes() const;
    // The first thing that keeps the archive from being found, or "" when none.
    std::string ArchiveProblem() const;
    // The same, or what is wrong with the data file; "" when all is well.
    std::string Problem() const;

private:
    // The content's end as messages name it.
    std::string EndName() const;
    std::string EndAt() const;
};

// The payload's last byte (the file's, or the one in front of a certificate
// table) is the payload marker.
bool HasPayloadMarker(TStream& file);

// Reads the layout of a file that has the marker; reads nothing outside the file.
PayloadLayout ReadPayloadLayout(TStream& file);

}  // namespace keva
