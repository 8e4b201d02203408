// keva info: what a file holds. For a pre-setup program: the trailer, the
// configuration block with its ten texts, where the embedded files lie and
// whether they fit in the file. For an archive: its header.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "tools/keva/cli.h"
#include "tools/keva/commands/files.h"
#include "tools/keva/commands/json_report.h"
#include "tools/keva/commands/texts.h"
#include "tools/keva/core/codepage.h"
#include "tools/keva/core/describe.h"
#include "tools/keva/core/input.h"
#include "tools/keva/core/reports.h"
#include "tools/keva/core/streams.h"
#include "tools/keva/core/walk.h"

namespace keva {

namespace {

// Filled by CLI11 while the command line is parsed, and held through a shared pointer so it
// outlives AddInfoCommand.
struct InfoOptions {
    std::string file;
    bool json = false;
};

// Writes the member as a number, or as null when the optional is empty. The braces in
// int64_t{*value} refuse any T that would narrow into int64_t, so such a type fails to compile
// rather than lose digits.
template <typename T>
void NumberOrNull(JsonWriter& json, const char* name, const std::optional<T>& value) {
    json.Key(name);
    if (value)
        json.Number(int64_t{*value});
    else
        json.Null();
}

// Writes the "program" members into an object that the caller has opened and will close. The
// archive member comes last, and only when the payload places the archive inside the file.
void PrintProgramJson(JsonWriter& json, const ArchiveInput& input, const PayloadLayout& p,
                      const DigestCheck& digest, const ArchiveView& view) {
    json.Field("kind", "program");
    json.Field("fileSize", p.fileSize);
    // A signed program: the certificate table behind the payload.
    if (p.signature) {
        json.Key("certificateTable").BeginObject();
        json.Field("tableOffset", p.signature->tableOffset);
        // The table runs from its offset to the end of the file: with fileSize 10000 and
        // tableOffset 9200, tableSize is 800.
        json.Field("tableSize", p.fileSize - p.signature->tableOffset);
        json.Field("payloadEnd", p.payloadEnd);
        json.EndObject();
    } else {
        json.Key("certificateTable").Null();
    }
    json.Key("trailer").BeginObject();
    json.Field("offset", p.TrailerOffset());
    json.Field("bytes", HexBytes(p.trailer.data(), p.trailer.size()));
    // The first two trailer bytes make one number, low byte first: bytes 16 and 2 give 16 + 256 *
    // 2 = 528.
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
    // Every one of the kConfigTextCount texts is written, whether it was read or not, and complete
    // tells them apart. With textsRead 7, the texts at indices 8 to 10 are marked false.
    for (int i = 0; i < kConfigTextCount; ++i) {
        json.BeginObject();
        json.Field("index", int32_t{i + 1});
        json.Field("role", kConfigTextRoles[i].name);
        json.Field("description", kConfigTextRoles[i].description);
        json.Field("text", AnsiToUtf8(p.texts[i]));
        json.Field("length", static_cast<int64_t>(p.texts[i].size()));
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
    StringOrNull(json, "problem", InfoProblem(input, view, digest));
    // The archive only when the payload locates one inside the file.
    if (p.ArchiveFits())
        WriteArchiveJson(json, input, view.walk ? &*view.walk : nullptr, Problem(view));
}

// Reads the file and writes its report, JSON or plain, to standard output, then judges it. An
// empty InfoProblem gives ExitOk; anything else is reported against the file and gives ExitFailed,
// so a damaged file still gets its full report.
int RunInfo(const InfoOptions& options) {
    ArchiveInput input(options.file);
    const PayloadLayout* payload = input.Payload();
    const ArchiveView view = ViewInfo(input);
    const DigestCheck digest = ViewDigest(input);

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
        // Closes the object that BeginJsonDocument opened; the writer's destructor adds the final
        // line end.
        json.EndObject();
    } else {
        PrintInfoPlain(input, view, digest);
    }
    // Flushed before the problem is reported, so the whole report comes out first.
    FlushStandardOutput();

    const std::string problem = InfoProblem(input, view, digest);
    if (problem.empty()) return ExitOk;
    ReportFileError(options.file, problem);
    return ExitFailed;
}

}  // namespace

// Registers "info" with alias "i". The callback runs once CLI11 has parsed this subcommand and
// only stores the work in run for the caller to invoke later.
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
    info->callback([options, &run] {
        run = [options] {
            return RunReportingFailure(options->json, "info", options->file,
                                       [&] { return RunInfo(*options); });
        };
    });
}

}  // namespace keva
