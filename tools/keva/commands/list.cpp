// keva list: the entries of an archive from their headers, with totals.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include "tools/keva/cli.h"
#include "tools/keva/commands/json_report.h"
#include "tools/keva/commands/session.h"
#include "tools/keva/core/describe.h"
#include "tools/keva/core/reports.h"
#include "tools/keva/core/streams.h"
#include "tools/keva/core/walk.h"

namespace keva {

namespace {

// Filled by CLI11 while parsing, and shared through a pointer so it lives until the stored work
// runs.
struct ListOptions {
    ReadingArguments reading;
    bool json = false;
    bool quiet = false;
};

// Writes one complete list document: the archive object, one object for each entry the session
// gives, and totals over those entries only. The walk's problem is repeated at the top level, null
// when there is none.
void PrintJson(const ArchiveInput& input, const ArchiveWalk& walk,
               const std::vector<const WalkedEntry*>& entries) {
    JsonWriter json(std::cout);
    BeginJsonDocument(json, "list", input.Path());
    WriteArchiveJson(json, input, &walk, walk.problem);
    json.Key("entries").BeginArray();
    for (const WalkedEntry* entry : entries) {
        json.BeginObject();
        WriteEntryFields(json, *entry);
        json.EndObject();
    }
    json.EndArray();
    const EntryTotals totals = SumEntries(entries);
    json.Key("totals").BeginObject();
    json.Field("entries", static_cast<int64_t>(entries.size()));
    json.Field("size", totals.size);
    json.Field("storedSize", totals.stored);
    json.EndObject();
    StringOrNull(json, "problem", walk.problem);
    json.EndObject();
}

// The session opens and walks the archive. The exit status is whatever session.Close(0) returns,
// after the output has been flushed.
int RunList(const ListOptions& options) {
    ReadingSession session(options.reading, false, DamageRule::kAlways);
    if (options.json)
        PrintJson(session.Input(), session.Walk(), session.Entries());
    else
        PrintEntryTable(session.Entries(), options.quiet);
    FlushStandardOutput();
    return session.Close(0);
}

}  // namespace

// Registers "list" with alias "l". The callback only stores the work in run for the caller to
// invoke, wrapped in RunReportingFailure so that a failure under --json still writes a document.
void AddListCommand(CLI::App& app, CommandRun& run) {
    auto options = std::make_shared<ListOptions>();
    CLI::App* list =
        app.add_subcommand("list", "List the entries of an archive from their headers");
    list->alias("l");
    AddReadingArguments(*list, options->reading, "list", false);
    list->add_flag("--json", options->json, "Write the listing as JSON");
    AddQuietOption(*list, &options->quiet);
    AddCodePageOption(*list);
    list->footer(
        "Example: keva list setup.exe '*.INI'\n"
        "Columns: expanded and stored size, stored size as a share of the expanded, "
        "method (NON RLE LZH CUS LH5, #n unknown), DOS date and time, attributes "
        "(r read-only, h hidden, s system, a archive), lock (open, locked, scrambled), "
        "checksum, name. --quiet leaves out the heading and the totals. Exit status 1 when a "
        "named entry is missing or the archive is damaged.");
    list->callback([options, &run] {
        run = [options] {
            return RunReportingFailure(options->json, "list", options->reading.file,
                                       [&] { return RunList(*options); });
        };
    });
}

}  // namespace keva
