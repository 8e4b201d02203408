/*
 * Prints the info report for a plain archive or for a program carrying a payload, and chooses the
 * one problem reported for it. ViewInfo and ViewDigest gather the archive walk and the digest
 * check, PrintInfoPlain prints the layout, digest and archive header from them, and InfoProblem
 * picks the payload layout's problem, then a differing digest, then the walk's own problem or the
 * error raised while walking. PrintEntryTable prints one row per entry, with a heading and a
 * totals line unless quiet.
 */
#include "tools/keva/core/reports.h"

#include <algorithm>
#include <cstdio>

#include "tools/keva/core/codepage.h"
#include "tools/keva/core/describe.h"
#include "tools/keva/core/errors.h"

namespace keva {

namespace {

std::string FitText(bool fits) { return fits ? "fits" : "DOES NOT FIT"; }

void PrintArchivePlain(const ArchiveView& view) {
    // No walk means Walk raised; view.error holds the reason.
    if (!view.walk) {
        std::printf("Archive:          unreadable: %s\n", view.error.c_str());
        return;
    }
    const ArchiveWalk& walk = *view.walk;
    const ArchiveHeader& h = walk.header;
    // An archive shorter than a header is reported as empty, and none of the header's fields are
    // printed.
    if (!walk.headerPresent) {
        std::printf("Archive:          %d bytes, too short for a header: an empty archive\n",
                    walk.archiveSize);
        return;
    }
    std::printf("Archive:          %d bytes\n", walk.archiveSize);
    std::printf("  signature       %s\n", HexBytes(h.Signature.data(), h.Signature.size()).c_str());
    std::printf("  method ID       %s\n", Printable(walk.methodID).c_str());
    std::printf("  total size      %d\n", h.TotalSize);
    std::printf("  archive type    %u\n", unsigned{h.ArchiveType});
    std::printf("  reserved        %s\n", Hex32(h.Reserved).c_str());
    std::printf("  archive lock    %d\n", h.ArchiveLock);
    std::printf("  entries         %zu, stored data ends at %d", walk.entries.size(),
                walk.endOffset);
    // Bytes behind the last entry's stored data are counted but never read.
    if (walk.endOffset < walk.archiveSize)
        std::printf(" (%d bytes follow, never read)", walk.archiveSize - walk.endOffset);
    std::printf("\n");
    if (!walk.problem.empty()) std::printf("  DAMAGED         %s\n", walk.problem.c_str());
}

void PrintDigestPlain(const DigestCheck& check) {
    if (check.state == DigestState::Absent) {
        std::printf("Digest:           none (built with --no-digest or by an earlier keva)\n");
        return;
    }
    std::printf("Digest:           SHA-256 %s at offset %d, ",
                DigestHex(check.block.digest).c_str(), check.block.offset);
    // With the configuration at or in front of the digest block, the computed digest is shown
    // beside the stored one; with it behind the block, only the mismatch is reported.
    if (check.state == DigestState::Matches)
        std::printf("matches the payload\n");
    else if (check.configOffset <= check.block.offset)
        std::printf("DOES NOT MATCH the payload's %s\n", DigestHex(check.computed).c_str());
    else
        std::printf("DOES NOT MATCH: the configuration lies behind it\n");
}

void PrintProgramPlain(const ArchiveInput& input, const PayloadLayout& p, const DigestCheck& digest,
                       const ArchiveView& view) {
    std::printf("File:             %s (%d bytes), a program carrying a payload\n",
                input.Path().c_str(), p.fileSize);
    if (p.signature)
        std::printf("Signature:        certificate table at %d to %d; the payload ends at %d\n",
                    p.signature->tableOffset, p.fileSize, p.payloadEnd);
    std::printf("Trailer:          %s at offset %d\n",
                HexBytes(p.trailer.data(), p.trailer.size()).c_str(), p.TrailerOffset());
    PrintDigestPlain(digest);
    // The quotient combines trailer bytes 0 and 1 as byte 0 + 256 × byte 1, the remainder is byte
    // 2. Example: bytes 16, 2, 7 show quotient 528, remainder 7.
    std::printf("Configuration:    offset %d (quotient %u, remainder %u)", p.configOffset,
                unsigned{p.trailer[0]} + 256u * p.trailer[1], unsigned{p.trailer[2]});
    if (p.skippedByte) std::printf(", skipped byte %02X", unsigned{*p.skippedByte});
    std::printf("\nTexts:\n");
    for (int i = 0; i < kConfigTextCount; ++i) {
        // Cut is the text at index textsRead whose offset the reader already set. Example:
        // textsRead 4 with textOffsets[4] set prints text 5 as cut and texts 6 to 10 as missing.
        const bool cut = i == p.textsRead && p.textOffsets[i] != 0;
        if (i >= p.textsRead && !cut) {
            std::printf("  %2d %-12s  (missing)\n", i + 1, kConfigTextRoles[i].name);
            continue;
        }
        std::printf("  %2d %-12s %3zu \"%s\"%s\n", i + 1, kConfigTextRoles[i].name,
                    p.texts[i].size(), Printable(p.texts[i]).c_str(),
                    cut ? " (cut by the file's end)" : "");
    }
    // The embedded files are printed only when every text was read, since only then are
    // embeddedStart and the sizes set.
    if (p.textsRead == kConfigTextCount) {
        std::printf("Embedded files:   start at %d, configuration block %s\n", p.embeddedStart,
                    FitText(p.BlockFits()).c_str());
        if (p.archiveSize)
            std::printf("  archive         %d bytes at %d to %lld, %s\n", *p.archiveSize,
                        p.embeddedStart, static_cast<long long>(p.embeddedStart) + *p.archiveSize,
                        FitText(p.ArchiveFits()).c_str());
        else
            std::printf("  archive         size unknown: %s\n", p.archiveSizeError.c_str());
        // With the archive size unknown but the data file size known, no data file line is
        // printed, as its start is unknown.
        if (p.archiveSize && p.dataFileSize) {
            const long long start = static_cast<long long>(p.embeddedStart) + *p.archiveSize;
            std::printf("  data file       %d bytes at %lld to %lld, %s\n", *p.dataFileSize, start,
                        start + *p.dataFileSize, FitText(p.DataFileFits()).c_str());
        } else if (!p.dataFileSize) {
            std::printf("  data file       size unknown: %s\n", p.dataFileSizeError.c_str());
        }
        if (p.DataFileFits() && p.UnusedBytes() > 0)
            std::printf("  unused          %lld bytes in front of the trailer\n",
                        static_cast<long long>(p.UnusedBytes()));
    }
    // Archive details only when the archive lies whole in front of the content's end; otherwise
    // ViewInfo returned an empty view.
    if (p.ArchiveFits()) PrintArchivePlain(view);
}

}  // namespace

EntryTotals SumEntries(const std::vector<const WalkedEntry*>& entries) {
    EntryTotals totals;
    // A damaged header may declare a negative size: it adds nothing.
    for (const WalkedEntry* entry : entries) {
        // Example: sizes 100 and -5 sum to 100.
        totals.size += std::max(0, entry->header.OriginalSize);
        totals.stored += std::max(0, entry->header.StoredSize);
    }
    return totals;
}

void PrintEntryTable(const std::vector<const WalkedEntry*>& entries, bool quiet) {
    // Quiet keeps only the entry rows: no heading and no totals line.
    if (!quiet)
        std::printf("%10s %10s %6s %-6s %-10s %-8s %-4s %-9s %-8s  %s\n", "Size", "Stored", "Ratio",
                    "Method", "Date", "Time", "Attr", "Lock", "Checksum", "Name");
    for (const WalkedEntry* entry : entries) {
        const EntryHeader& h = entry->header;
        std::printf("%10d %10d %6s %-6s %-10s %-8s %-4s %-9s %-8s  %s\n", h.OriginalSize,
                    h.StoredSize, RatioText(h.OriginalSize, h.StoredSize).c_str(),
                    MethodName(h.Method).c_str(), DosDateText(h.DateTime).c_str(),
                    DosTimeText(h.DateTime).c_str(), AttributeLetters(h.Attributes).c_str(),
                    LockName(h.Lock).c_str(), Hex32(static_cast<uint32_t>(h.Checksum)).c_str(),
                    ShownName(entry->name).c_str());
    }
    if (quiet) return;
    const EntryTotals totals = SumEntries(entries);
    const size_t count = entries.size();
    // The %52s blanks plus the space before them match the 53 columns from Method through Checksum
    // and the two blanks after it, so the count starts in the Name column.
    std::printf("%10lld %10lld %6s %52s%zu %s\n", static_cast<long long>(totals.size),
                static_cast<long long>(totals.stored),
                RatioText(totals.size, totals.stored).c_str(), "", count,
                count == 1 ? "entry" : "entries");
}

ArchiveView ViewArchive(ArchiveInput& input) {
    ArchiveView view;
    try {
        view.walk = input.Walk();
    } catch (const Exception& error) {
        // The error is kept as text rather than raised, so the report can still print the rest of
        // the file.
        view.error = ReasonFor(error, input.Path());  // the path is told with it
    }
    return view;
}

std::string Problem(const ArchiveView& view) { return view.walk ? view.walk->problem : view.error; }

ArchiveView ViewInfo(ArchiveInput& input) {
    const PayloadLayout* payload = input.Payload();
    // A payload whose archive does not fit is not walked; the empty view then has no problem of
    // its own, and the layout's problem is reported.
    return !payload || payload->ArchiveFits() ? ViewArchive(input) : ArchiveView{};
}

DigestCheck ViewDigest(ArchiveInput& input) {
    return input.Payload() ? CheckPayloadDigest(input.File()) : DigestCheck{};
}

void PrintInfoPlain(const ArchiveInput& input, const ArchiveView& view, const DigestCheck& digest) {
    if (const PayloadLayout* payload = input.Payload()) {
        PrintProgramPlain(input, *payload, digest, view);
        return;
    }
    std::printf("File:             %s, an archive\n", input.Path().c_str());
    PrintArchivePlain(view);
}

std::string InfoProblem(const ArchiveInput& input, const ArchiveView& view,
                        const DigestCheck& digest) {
    const PayloadLayout* payload = input.Payload();
    std::string problem = payload ? payload->Problem() : "";
    // A differing digest is reported only when the layout has no problem of its own.
    if (problem.empty() && digest.state == DigestState::Differs) problem = kDigestDiffersText;
    // With neither a layout problem nor a differing digest, the archive walk's problem, or the
    // error raised while walking, is what remains.
    return problem.empty() ? Problem(view) : problem;
}

}  // namespace keva
