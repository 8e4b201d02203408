// keva info: what a file holds. For a pre-setup program: the trailer, the
// configuration block with its ten texts, where the embedded files lie and
// whether they fit in the file. For an archive: its header.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "tools/keva/cli.h"
#include "tools/keva/codepage.h"
#include "tools/keva/describe.h"
#include "tools/keva/files.h"
#include "tools/keva/input.h"
#include "tools/keva/json_report.h"
#include "tools/keva/streams.h"
#include "tools/keva/texts.h"
#include "tools/keva/walk.h"

namespace keva {

namespace {

// Parsed options shared between the CLI callback and RunInfo.
struct InfoOptions {
    std::string file;
    bool json = false;
};

// The archive's walk, or the error that keeps it from being read.
struct ArchiveView {
    std::optional<ArchiveWalk> walk;
    std::string error;
};

// Any Exception from the walk, such as a bad signature or method ID, becomes error text instead of
// ending the command.
ArchiveView ViewArchive(ArchiveInput& input) {
    ArchiveView view;
    try {
        view.walk = input.Walk();
    } catch (const Exception& error) {
        // The path is cut from the message because the report and ReportFileError print it
        // themselves.
        view.error = ReasonFor(error, input.Path());  // the path is told with it
    }
    return view;
}

// The walk's own problem when it was read, else why it could not be read. It is "" both for a
// clean walk and for a view never filled.
std::string Problem(const ArchiveView& view) { return view.walk ? view.walk->problem : view.error; }

template <typename T>
void NumberOrNull(JsonWriter& json, const char* name, const std::optional<T>& value) {
    json.Key(name);
    if (value)
        json.Number(int64_t{*value});
    else
        json.Null();
}

std::string FitText(bool fits) { return fits ? "fits" : "DOES NOT FIT"; }

// When no walk was read, only the reason is printed.
void PrintArchivePlain(const ArchiveView& view) {
    if (!view.walk) {
        std::printf("Archive:          unreadable: %s\n", view.error.c_str());
        return;
    }
    const ArchiveWalk& walk = *view.walk;
    const ArchiveHeader& h = walk.header;
    // A file too short for a header prints its size and stops, with no header fields.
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
    // Bytes past the last entry's data: an archive of 1000 bytes whose data ends at 960 prints
    // "(40 bytes follow, never read)".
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
    // On a mismatch the computed digest is printed only when the configuration offset is at or
    // below the digest block's offset; otherwise only the configuration's place is told.
    if (check.state == DigestState::Matches)
        std::printf("matches the payload\n");
    else if (check.configOffset <= check.block.offset)
        std::printf("DOES NOT MATCH the payload's %s\n", DigestHex(check.computed).c_str());
    else
        std::printf("DOES NOT MATCH: the configuration lies behind it\n");
}

// The payload's first problem: where its pieces lie, then its digest.
std::string PayloadProblem(const PayloadLayout& p, const DigestCheck& digest) {
    // A layout problem is reported before a digest mismatch, so only the first problem found is
    // returned.
    if (std::string problem = p.Problem(); !problem.empty()) return problem;
    return digest.state == DigestState::Differs ? kDigestDiffersText : "";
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
    // The quotient is trailer bytes 0 and 1 taken low byte first, and the remainder is byte 2:
    // bytes 10 02 05 print quotient 528 and remainder 5.
    std::printf("Configuration:    offset %d (quotient %u, remainder %u)", p.configOffset,
                unsigned{p.trailer[0]} + 256u * p.trailer[1], unsigned{p.trailer[2]});
    if (p.skippedByte) std::printf(", skipped byte %02X", unsigned{*p.skippedByte});
    std::printf("\nTexts:\n");
    for (int i = 0; i < kConfigTextCount; ++i) {
        // The text at index textsRead is the one reading stopped in, shown as cut when its offset
        // is nonzero. With textsRead 3, texts 1 to 3 print whole, text 4 is cut, and texts 5 to 10
        // are missing.
        const bool cut = i == p.textsRead && p.textOffsets[i] != 0;
        if (i >= p.textsRead && !cut) {
            std::printf("  %2d %-12s  (missing)\n", i + 1, kConfigTextRoles[i].name);
            continue;
        }
        std::printf("  %2d %-12s %3zu \"%s\"%s\n", i + 1, kConfigTextRoles[i].name,
                    p.texts[i].size(), Printable(p.texts[i]).c_str(),
                    cut ? " (cut by the file's end)" : "");
    }
    // The embedded files are placed only when all ten texts were read.
    if (p.textsRead == kConfigTextCount) {
        std::printf("Embedded files:   start at %d, configuration block %s\n", p.embeddedStart,
                    FitText(p.BlockFits()).c_str());
        if (p.archiveSize)
            std::printf("  archive         %d bytes at %d to %lld, %s\n", *p.archiveSize,
                        p.embeddedStart, static_cast<long long>(p.embeddedStart) + *p.archiveSize,
                        FitText(p.ArchiveFits()).c_str());
        else
            std::printf("  archive         size unknown: %s\n", p.archiveSizeError.c_str());
        // The data file starts where the archive ends, so its line needs the archive's size. When
        // only the archive size is unknown, no data file line is printed.
        if (p.archiveSize && p.dataFileSize) {
            const long long start = static_cast<long long>(p.embeddedStart) + *p.archiveSize;
            std::printf("  data file       %d bytes at %lld to %lld, %s\n", *p.dataFileSize, start,
                        start + *p.dataFileSize, FitText(p.DataFileFits()).c_str());
        } else if (!p.dataFileSize) {
            std::printf("  data file       size unknown: %s\n", p.dataFileSizeError.c_str());
        }
        // Unused bytes are shown only when the data file fits.
        if (p.DataFileFits() && p.UnusedBytes() > 0)
            std::printf("  unused          %lld bytes in front of the trailer\n",
                        static_cast<long long>(p.UnusedBytes()));
    }
    // RunInfo reads the archive only in this case, so the view is printed only then.
    if (p.ArchiveFits()) PrintArchivePlain(view);
}

// Writes the same facts as PrintProgramPlain as JSON, with null where a size or byte is unknown.
void PrintProgramJson(JsonWriter& json, const ArchiveInput& input, const PayloadLayout& p,
                      const DigestCheck& digest, const ArchiveView& view) {
    json.Field("kind", "program");
    json.Field("fileSize", p.fileSize);
    // A signed program: the certificate table behind the payload.
    if (p.signature) {
        json.Key("certificateTable").BeginObject();
        json.Field("tableOffset", p.signature->tableOffset);
        // The certificate table runs from its offset to the end of the file.
        json.Field("tableSize", p.fileSize - p.signature->tableOffset);
        json.Field("payloadEnd", p.payloadEnd);
        json.EndObject();
    } else {
        json.Key("certificateTable").Null();
    }
    json.Key("trailer").BeginObject();
    json.Field("offset", p.TrailerOffset());
    json.Field("bytes", HexBytes(p.trailer.data(), p.trailer.size()));
    json.Field("quotient", int32_t{p.trailer[0]} + 256 * int32_t{p.trailer[1]});
    json.Field("remainder", int32_t{p.trailer[2]});
    json.Field("marker", int32_t{p.trailer[3]});
    json.EndObject();
    WriteDigestJson(json, digest);
    json.Key("configuration").BeginObject();
    json.Field("offset", p.configOffset);
    NumberOrNull(json, "skippedByte", p.skippedByte);
    json.Field("textsRead", int32_t{p.textsRead});
    json.Key("texts").BeginArray();
    for (int i = 0; i < kConfigTextCount; ++i) {
        json.BeginObject();
        json.Field("index", int32_t{i + 1});
        json.Field("role", kConfigTextRoles[i].name);
        json.Field("description", kConfigTextRoles[i].description);
        json.Field("text", AnsiToUtf8(p.texts[i]));
        json.Field("length", static_cast<int64_t>(p.texts[i].size()));
        // Only texts below textsRead were read whole; the rest are cut or empty.
        json.Field("complete", i < p.textsRead);
        json.EndObject();
    }
    json.EndArray();
    json.Field("fits", p.BlockFits());
    json.EndObject();
    json.Key("embedded").BeginObject();
    json.Field("start", p.embeddedStart);
    NumberOrNull(json, "archiveSize", p.archiveSize);
    json.Field("archiveFits", p.ArchiveFits());
    NumberOrNull(json, "dataFileSize", p.dataFileSize);
    json.Field("dataFileFits", p.DataFileFits());
    json.Field("unusedBytes", p.UnusedBytes());
    json.EndObject();
    const std::string problem = PayloadProblem(p, digest);
    // The payload's problem comes first; only without one does the archive's problem fill the
    // field.
    StringOrNull(json, "problem", problem.empty() ? Problem(view) : problem);
    // The archive only when the payload locates one inside the file.
    if (p.ArchiveFits())
        WriteArchiveJson(json, input, view.walk ? &*view.walk : nullptr, Problem(view));
}

int RunInfo(const InfoOptions& options) {
    ArchiveInput input(options.file);
    const PayloadLayout* payload = input.Payload();
    ArchiveView view;
    // The archive is walked for a plain archive, or for a program whose payload locates an archive
    // inside the file. Otherwise the view stays empty and adds no problem.
    if (!payload || payload->ArchiveFits()) view = ViewArchive(input);
    // A plain archive gets a default DigestCheck.
    const DigestCheck digest = payload ? CheckPayloadDigest(input.File()) : DigestCheck{};

    if (options.json) {
        JsonWriter json(std::cout);
        BeginJsonDocument(json, "info", input.Path());
        if (payload) {
            PrintProgramJson(json, input, *payload, digest, view);
        } else {
            json.Field("kind", "archive");
            WriteArchiveJson(json, input, view.walk ? &*view.walk : nullptr, Problem(view));
            StringOrNull(json, "problem", Problem(view));
        }
        json.EndObject();
    } else if (payload) {
        PrintProgramPlain(input, *payload, digest, view);
    } else {
        std::printf("File:             %s, an archive\n", input.Path().c_str());
        PrintArchivePlain(view);
    }
    // Flushed before any error is reported, so the report follows the output and a failed write is
    // raised first.
    FlushStandardOutput();

    // The exit status follows the same order as the report: layout, then digest, then the archive.
    std::string problem = payload ? PayloadProblem(*payload, digest) : "";
    if (problem.empty()) problem = Problem(view);
    if (problem.empty()) return ExitOk;
    ReportFileError(options.file, problem);
    return ExitFailed;
}

}  // namespace

void AddInfoCommand(CLI::App& app, CommandRun& run) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* info = app.add_subcommand(
        "info", "Show the payload of a pre-setup program, or the header of an archive");
    info->alias("i");
    info->add_option("FILE", options->file,
                     "A pre-setup program or an archive (\"-\": standard input)")
        ->required()
        ->type_name("");
    info->add_flag("--json", options->json, "Write the report as JSON");
    AddQuietOption(*info, nullptr);
    AddCodePageOption(*info);
    info->footer(
        "Example: keva info setup.exe --json\n"
        "Nothing is run: the file is only read. Exit status 1 when a piece does not fit "
        "in the file, the payload's digest does not match or the archive is damaged.");
    // Parsing only stores run; RunInfo is called later through RunReportingFailure, which is given
    // the json flag, the command name and the file.
    info->callback([options, &run] {
        run = [options] {
            return RunReportingFailure(options->json, "info", options->file,
                                       [&] { return RunInfo(*options); });
        };
    });
}

}  // namespace keva
