/*
 * Reads where a payload's pieces lie in a program file and names the first thing wrong with them.
 * ReadPayloadLayout takes the payload's end (the file's size, or the start of a certificate
 * table), reads the trailer there and from it the configuration offset, keeps a digest block only
 * if it lies at or behind that offset, then walks the length-prefixed texts inside a buffer cut to
 * what the file holds. The Fits checks build on each other (block, then archive, then data file),
 * and ArchiveProblem and Problem test in the same order, so each message can rely on the checks
 * before it having passed.
 */
#include "tools/keva/core/payload_layout.h"

#include <vector>

#include "archive/payload_format.h"
#include "presetup/payload.h"
#include "tools/keva/core/codepage.h"

namespace keva {

namespace {

// The text as a number, or nullopt with the conversion's message left in error when StrToInt
// raises EConvertError.
std::optional<int32_t> SizeFromText(const std::string& text, std::string& error) {
    try {
        return StrToInt(text);
    } catch (const EConvertError& conversion) {
        // The message quotes the text in the code page: shown in UTF-8.
        error = conversion.Message();
        // Only the first place the text appears in the message is replaced, and only for a
        // non-empty text.
        if (const size_t at = error.find(text); !text.empty() && at != std::string::npos)
            error.replace(at, text.size(), AnsiToUtf8(text));
        return std::nullopt;
    }
}

}  // namespace

std::string PayloadLayout::EndName() const {
    return digestBlock ? "the digest block" : "the trailer";
}

std::string PayloadLayout::EndAt() const {
    return " (" + EndName() + " is at " + std::to_string(ContentEnd()) + ")";
}

// embeddedStart is set only once every text was read, so the count is checked first.
bool PayloadLayout::BlockFits() const {
    return textsRead == kConfigTextCount && embeddedStart <= ContentEnd();
}

// Sums go through int64_t, so a large declared size cannot wrap below the end. Example: start
// 1000, archive 400, content end 1400 fits exactly; an archive of 401 bytes does not.
bool PayloadLayout::ArchiveFits() const {
    return BlockFits() && archiveSize && *archiveSize >= 0 &&
           int64_t{embeddedStart} + *archiveSize <= ContentEnd();
}

bool PayloadLayout::DataFileFits() const {
    // The data file lies right behind the archive, and ArchiveFits first makes sure archiveSize
    // holds a value.
    return ArchiveFits() && dataFileSize && *dataFileSize >= 0 &&
           int64_t{embeddedStart} + *archiveSize + *dataFileSize <= ContentEnd();
}

int64_t PayloadLayout::UnusedBytes() const {
    // 0 whenever the data file does not fit, so the result is never negative. Example: end 1500,
    // start 1000, archive 400, data file 50 gives 50.
    if (!DataFileFits()) return 0;
    return ContentEnd() - (int64_t{embeddedStart} + *archiveSize + *dataFileSize);
}

std::string PayloadLayout::ArchiveProblem() const {
    const std::string trailerAt = EndAt();
    if (configOffset >= TrailerOffset())
        return "the configuration offset " + std::to_string(configOffset) +
               " lies outside the program in front of the trailer (the trailer is at " +
               std::to_string(TrailerOffset()) + ")";
    // textsRead + 1 is the 1-based number of the text that was cut or never begun.
    if (textsRead < kConfigTextCount)
        return "truncated: the configuration block runs past the end of the payload in text " +
               std::to_string(textsRead + 1);
    if (!BlockFits())
        return "the configuration block ends at " + std::to_string(embeddedStart) + ", past " +
               EndName() + trailerAt;
    if (!archiveSize) return "the archive size (text 9) is not a number: " + archiveSizeError;
    if (*archiveSize < 0) return "the archive size (text 9) is negative";
    if (!ArchiveFits())
        return "truncated: the archive (" + std::to_string(*archiveSize) + " bytes from " +
               std::to_string(embeddedStart) + ") runs past " + EndName() + trailerAt;
    return "";
}

// A file shorter than a trailer has no payload; the check also keeps end - 1 from falling in front
// of the file.
bool HasPayloadMarker(TStream& file) {
    const int32_t end = PayloadEnd(file);
    if (end < kTrailerSize) return false;
    uint8_t marker = 0;
    file.SetPosition(end - 1);
    return file.Read(&marker, 1) == 1 && marker == kPayloadMarker;
}

PayloadLayout ReadPayloadLayout(TStream& file) {
    PayloadLayout layout;
    layout.fileSize = file.Size();
    layout.signature = FindCertificateTable(file);
    layout.payloadEnd = layout.signature ? layout.signature->start : layout.fileSize;
    file.SetPosition(layout.TrailerOffset());
    file.ReadBuffer(layout.trailer.data(), kTrailerSize);
    layout.configOffset = ConfigOffset(layout.trailer[0], layout.trailer[1], layout.trailer[2]);
    // A block in front of the configuration is no digest of it.
    layout.digestBlock = FindDigestBlock(file, layout.TrailerOffset());
    if (layout.digestBlock && layout.digestBlock->offset < layout.configOffset)
        layout.digestBlock.reset();

    // The block as far as the file holds it; every index below stays inside.
    std::vector<uint8_t> block;
    if (layout.configOffset < layout.payloadEnd) {
        // The buffer is capped by kMaxConfigBlockSize and by the bytes up to the payload's end,
        // then shrunk to what Read actually returned.
        block.resize(static_cast<size_t>(std::min<int64_t>(
            kMaxConfigBlockSize, int64_t{layout.payloadEnd} - layout.configOffset)));
        file.SetPosition(layout.configOffset);
        block.resize(
            static_cast<size_t>(file.Read(block.data(), static_cast<int32_t>(block.size()))));
    }
    // An empty block leaves skippedByte unset and textsRead at 0.
    if (block.empty()) return layout;
    layout.skippedByte = block[0];
    size_t cursor = 1;
    // Each text is a length byte followed by that many bytes. Example: at cursor 1, a length of 3
    // and "abc" give text "abc" and move cursor to 5.
    for (int i = 0; i < kConfigTextCount && cursor < block.size(); ++i) {
        layout.textOffsets[i] = layout.configOffset + static_cast<int32_t>(cursor);
        const size_t length = block[cursor];
        // The loop keeps cursor below block.size(), so this subtraction cannot go below zero.
        const size_t available = std::min(length, block.size() - cursor - 1);
        layout.texts[i].assign(block.begin() + static_cast<ptrdiff_t>(cursor + 1),
                               block.begin() + static_cast<ptrdiff_t>(cursor + 1 + available));
        // textsRead stays at i while textOffsets[i] is already set, which is how the report tells
        // a cut text from a missing one.
        if (available < length) break;  // cut by the end of the file
        cursor += 1 + length;
        layout.textsRead = i + 1;
    }
    if (layout.textsRead < kConfigTextCount) return layout;
    // cursor now points just behind the last text's bytes.
    layout.embeddedStart = layout.configOffset + static_cast<int32_t>(cursor);
    layout.archiveSize = SizeFromText(layout.texts[kArchiveSizeText - 1], layout.archiveSizeError);
    layout.dataFileSize =
        SizeFromText(layout.texts[kDataFileSizeText - 1], layout.dataFileSizeError);
    return layout;
}

std::string PayloadLayout::Problem() const {
    std::string problem = ArchiveProblem();
    // An empty ArchiveProblem with the data file not fitting means the archive fits, so
    // archiveSize holds a value below.
    if (!problem.empty() || DataFileFits()) return problem;
    if (!dataFileSize) return "the data file size (text 10) is not a number: " + dataFileSizeError;
    if (*dataFileSize < 0) return "the data file size (text 10) is negative";
    return "truncated: the data file (" + std::to_string(*dataFileSize) + " bytes from " +
           std::to_string(int64_t{embeddedStart} + *archiveSize) + ") runs past " + EndName() +
           EndAt();
}

}  // namespace keva
