// keva list: the entries of an archive from their headers, with totals.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include "tools/keva/cli.h"
#include "tools/keva/describe.h"
#include "tools/keva/json_report.h"
#include "tools/keva/session.h"
#include "tools/keva/streams.h"
#include "tools/keva/walk.h"

namespace keva {

namespace {

// Filled in by the parser and read only later, when the deferred run executes.
struct ListOptions {
    ReadingArguments reading;
    bool json = false;
    bool quiet = false;
};

struct Totals {
    int64_t size = 0;
    int64_t stored = 0;
};

// Sums in 64 bits so that many 32-bit sizes cannot overflow. For example, original sizes of 5, -3
// and 7 add up to 12.
Totals Sum(const std::vector<const WalkedEntry*>& entries) {
    Totals totals;
    // A damaged header may declare a negative size: it adds nothing.
    for (const WalkedEntry* entry : entries) {
        totals.size += std::max(0, entry->header.OriginalSize);
        totals.stored += std::max(0, entry->header.StoredSize);
    }
    return totals;
}

void PrintTable(const std::vector<const WalkedEntry*>& entries, bool quiet) {
    // The heading uses the same widths as the row format below, so each title sits over its
    // column.
    if (!quiet)
        std::printf("%10s %10s %6s %-6s %-10s %-8s %-4s %-9s %-8s  %s\n", "Size", "Stored", "Ratio",
                    "Method", "Date", "Time", "Attr", "Lock", "Checksum", "Name");
    for (const WalkedEntry* entry : entries) {
        const EntryHeader& h = entry->header;
        // Rows print the raw 32-bit header sizes, negative ones included; only the totals clamp
        // them.
        std::printf("%10d %10d %6s %-6s %-10s %-8s %-4s %-9s %-8s  %s\n", h.OriginalSize,
                    h.StoredSize, RatioText(h.OriginalSize, h.StoredSize).c_str(),
                    MethodName(h.Method).c_str(), DosDateText(h.DateTime).c_str(),
                    DosTimeText(h.DateTime).c_str(), AttributeLetters(h.Attributes).c_str(),
                    LockName(h.Lock).c_str(), Hex32(static_cast<uint32_t>(h.Checksum)).c_str(),
                    ShownName(entry->name).c_str());
    }
    if (quiet) return;
    const Totals totals = Sum(entries);
    const size_t count = entries.size();
    // One space and 52 blanks make 53 characters, the width of the Method through Checksum columns
    // and their gaps in a row. This puts the count under the Name column.
    std::printf("%10lld %10lld %6s %52s%zu %s\n", static_cast<long long>(totals.size),
                static_cast<long long>(totals.stored),
                RatioText(totals.size, totals.stored).c_str(), "", count,
                count == 1 ? "entry" : "entries");
}

// The JSON form ignores --quiet. It always gives the entries, the totals and the walk's problem
// after the archive fields.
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
    const Totals totals = Sum(entries);
    json.Key("totals").BeginObject();
    json.Field("entries", static_cast<int64_t>(entries.size()));
    json.Field("size", totals.size);
    json.Field("storedSize", totals.stored);
    json.EndObject();
    StringOrNull(json, "problem", walk.problem);
    json.EndObject();
}

int RunList(const ListOptions& options) {
    ReadingSession session(options.reading, false, DamageRule::kAlways);
    if (options.json)
        PrintJson(session.Input(), session.Walk(), session.Entries());
    else
        PrintTable(session.Entries(), options.quiet);
    // Output is flushed before the status is taken. The status comes from session.Close, which is
    // given 0 as the listing's own result.
    FlushStandardOutput();
    return session.Close(0);
}

}  // namespace

void AddListCommand(CLI::App& app, CommandRun& run) {
    // The options sit in a shared_ptr because both the parse callback and the deferred run capture
    // them after this function returns.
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
    // When the subcommand is parsed, the callback only stores the work in run; the listing happens
    // when the caller invokes run. RunReportingFailure is passed the --json choice, the command
    // name and FILE along with the listing.
    list->callback([options, &run] {
        run = [options] {
            return RunReportingFailure(options->json, "list", options->reading.file,
                                       [&] { return RunList(*options); });
        };
    });
}

}  // namespace keva
