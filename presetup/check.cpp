/*
 * Verifies the installer's payload without writing anything. It reads the payload configuration
 * from the trailer, opens the program file and checks its SHA-256 digest. It then takes the
 * content's end as the digest block's offset, or as the payload end minus the trailer when there
 * is no digest, and makes sure the archive and the data file lie whole in front of it. Only then
 * is the archive loaded into memory and each entry expanded into a null stream. Problems pile up
 * in a CheckReport in the order found, and CheckInstaller turns them into one line each, followed
 * by an OK or FAILED line.
 */
#include "presetup/check.h"

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "archive/entry.h"
#include "archive/payload_digest.h"
#include "archive/payload_end.h"
#include "archive/walk.h"
#include "platform/console.h"
#include "platform/stream.h"
#include "presetup/payload.h"

namespace keva {

namespace {

// Why the payload's pieces do not lie whole in front of its end (the digest
// block, else the trailer); "" when they do.
std::string LayoutProblem(const PayloadConfiguration& config, int32_t contentEnd) {
    // The negative sizes are ruled out first, so the sums below only grow from EmbeddedStart.
    if (config.ArchiveSize < 0) return "the archive size (text 9) is negative";
    if (config.DataFileSize < 0) return "the data file size (text 10) is negative";
    // The sum is done in 64 bits: a start of 2,000,000,000 plus a size of 500,000,000 gives
    // 2,500,000,000, which is above INT32_MAX yet is still compared correctly against contentEnd.
    const int64_t archiveEnd = int64_t{config.EmbeddedStart} + config.ArchiveSize;
    if (archiveEnd > contentEnd)
        return "truncated: the archive runs past the end of the payload (" +
               std::to_string(archiveEnd) + " > " + std::to_string(contentEnd) + ")";
    // The data file follows the archive directly: with archiveEnd 1000, DataFileSize 300 and
    // contentEnd 1200, 1300 > 1200 reports a truncated data file.
    if (archiveEnd + config.DataFileSize > contentEnd)
        return "truncated: the data file runs past the end of the payload (" +
               std::to_string(archiveEnd + config.DataFileSize) + " > " +
               std::to_string(contentEnd) + ")";
    return "";
}

// Maps the walker's end reason to a message. None and ReachedTotal are normal ends and give "".
std::string WalkProblem(const ArchiveWalker& walker) {
    switch (walker.Ended()) {
        case WalkEnd::ArchiveEnded:
            return "the archive ends before its entries reach its total size";
        case WalkEnd::BadNameLength:
            return "the archive is damaged: an entry's name length is out of range";
        case WalkEnd::NegativeStoredSize:
            return "the archive is damaged: an entry's stored size is negative";
        case WalkEnd::PastTotal:
            return "the archive is damaged: its entries' sizes pass its total size";
        case WalkEnd::None:
        case WalkEnd::ReachedTotal:
            break;
    }
    return "";
}

// Every entry expanded into nothing, as the installer expands them (no key),
// each checksum compared; the problems found are added to report. Returns
// the number of entries expanded.
int CheckArchive(std::vector<uint8_t> bytes, CheckReport& report) {
    // The size is taken before bytes is moved into the stream.
    const auto size = static_cast<int64_t>(bytes.size());
    TMemoryStream archive(std::move(bytes));
    int count = 0;
    try {
        ArchiveWalker walker(archive, {}, 0, WalkTotal::Bounded);
        EntrySettings settings;
        settings.BoundByInput = true;  // damaged sizes cannot make long work
        WalkEntry entry;
        while (walker.Next(entry)) {
            ++count;
            const EntryHeader& h = entry.header;
            const std::string name = "entry " + std::to_string(count) + " \"" + entry.name + "\"";
            // An entry whose stored data passes the archive's end is reported and skipped without
            // expanding. With dataOffset 900, StoredSize 200 and a 1000-byte archive, 1100 > 1000.
            if (int64_t{entry.dataOffset} + h.StoredSize > size) {
                report.problems.push_back(name +
                                          ": truncated: its stored data runs past the "
                                          "archive's end");
                continue;
            }
            // Each entry gets a fresh sink, so ByteSum covers only that entry's bytes.
            TNullStream sink;
            try {
                ExpandEntry(sink, archive, h.StoredSize, h.OriginalSize, h.Checksum, h.Method,
                            walker.MethodID(), h.Lock, settings);
            } catch (const Exception& error) {
                // A failed expansion is noted, and the loop moves on to the next entry.
                report.problems.push_back(name + ": " + error.Message());
                continue;
            }
            // The installer copies stored entries unchecked; the check does not.
            if (h.Method == mcStored && sink.ByteSum() != static_cast<uint32_t>(h.Checksum))
                report.problems.push_back(name + ": its bytes do not match its checksum");
        }
        // The walk's own end reason is added after all the entry problems.
        if (const std::string problem = WalkProblem(walker); !problem.empty())
            report.problems.push_back(problem);
    } catch (const Exception& error) {
        // An Exception from the walker ends the check, but the entries counted so far are still
        // returned.
        report.problems.push_back("the archive cannot be read: " + error.Message());
    }
    return count;
}

}  // namespace

// Each early return below leaves one problem and an empty summary, which CheckInstaller then
// leaves out of its FAILED line.
CheckReport CheckPayload(const std::string& programPath) {
    CheckReport report;
    PayloadConfiguration config;
    try {
        if (!ReadPayloadConfiguration(programPath, config)) {
            report.problems.push_back(
                "this installer is incomplete or damaged (no payload trailer at its end)");
            return report;
        }
    } catch (const EConvertError& error) {
        report.problems.push_back("a size text of the configuration is damaged: " +
                                  error.Message());
        return report;
    }
    std::unique_ptr<TFileStream> program;
    try {
        program = std::make_unique<TFileStream>(programPath, FileMode::fmOpenRead);
    } catch (const EFOpenError& error) {
        report.problems.push_back(error.Message());
        return report;
    }
    const DigestCheck digest = CheckPayloadDigest(*program);
    if (digest.state == DigestState::Differs) report.problems.push_back(kDigestDiffersText);
    // Without a digest the content ends at the trailer. With one it ends at the digest block, even
    // when the digest differs.
    const int32_t contentEnd = digest.state == DigestState::Absent
                                   ? PayloadEnd(*program) - kTrailerSize
                                   : digest.block.offset;
    const std::string layout = LayoutProblem(config, contentEnd);
    int entries = 0;
    if (layout.empty()) {
        // LayoutProblem has already ruled out a negative ArchiveSize, so the cast gives the true
        // size.
        std::vector<uint8_t> archive(static_cast<size_t>(config.ArchiveSize));
        program->SetPosition(config.EmbeddedStart);
        program->ReadBuffer(archive.data(), config.ArchiveSize);
        entries = CheckArchive(std::move(archive), report);
    } else {
        // The archive is not read, entries stays 0, and the summary then says "0 entries
        // expanded".
        report.problems.push_back(layout);
    }
    // For example, "no digest to check, 1 entry expanded". The singular is used only for exactly
    // one entry.
    report.summary = std::string(digest.state == DigestState::Matches  ? "SHA-256 digest matches"
                                 : digest.state == DigestState::Absent ? "no digest to check"
                                                                       : "SHA-256 digest differs") +
                     ", " + std::to_string(entries) + (entries == 1 ? " entry" : " entries") +
                     " expanded";
    return report;
}

int CheckInstaller(const std::string& self, const std::string& programPath) {
    const CheckReport report = CheckPayload(programPath);
    std::string text;
    // Every problem gets its own line behind the invoked name, before the verdict line.
    for (const std::string& problem : report.problems) text += self + ": " + problem + "\n";
    if (report.Sound())
        text += self + ": OK: " + report.summary + "\n";
    else
        text += self + ": FAILED: " + std::to_string(report.problems.size()) +
                (report.problems.size() == 1 ? " problem" : " problems") +
                (report.summary.empty() ? "" : " (" + report.summary + ")") +
                "; download the installer again\n";
    if (ReachStartingConsole()) {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    } else {
        ShowTextBox(text, "Installer check");
    }
    // The same Sound test picks both the verdict line and the exit status.
    return report.Sound() ? 0 : 1;
}

}  // namespace keva
