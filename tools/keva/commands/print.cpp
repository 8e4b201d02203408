// keva print: the expanded bytes of entries on standard output, one after
// the other, for a pipe or a quick look.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>

#include "tools/keva/cli.h"
#include "tools/keva/commands/files.h"
#include "tools/keva/commands/session.h"
#include "tools/keva/core/describe.h"
#include "tools/keva/core/expand.h"
#include "tools/keva/core/jobs.h"
#include "tools/keva/core/streams.h"

namespace keva {

namespace {

struct PrintOptions {
    ReadingArguments reading;
    int jobs = 1;
};

int RunPrint(const PrintOptions& options) {
    ReadingSession session(options.reading, true, DamageRule::kUnlessAnEntryTellsIt);
    const ArchiveWalk& walk = session.Walk();
    const std::vector<const WalkedEntry*>& selected = session.Entries();
    const EntrySettings settings{session.Key(), nullptr, nullptr};
    TSharedStream shared(session.Archive());
    ExpansionsAhead ahead(shared, selected, walk.methodID, settings, options.jobs);
    TSharedStream::Reader reader(shared);

    int failures = 0;
    TStandardOutputStream out;
    for (size_t i = 0; i < selected.size(); ++i) {
        const WalkedEntry& entry = *selected[i];
        const std::optional<Expansion> expansion = ahead.Take(i);
        const std::string error = ExpandWalkedEntry(out, reader, entry, walk.methodID, settings,
                                                    expansion ? &*expansion : nullptr);
        FlushStandardOutput();  // a broken output ends the run, with its reason
        if (!error.empty()) {
            // What came out before the fault stays printed: a pipe cannot take it back.
            ReportEntryError(entry.name, error);
            ++failures;
        }
    }
    return session.Close(failures);
}

}  // namespace

void AddPrintCommand(CLI::App& app, CommandRun& run) {
    auto options = std::make_shared<PrintOptions>();
    CLI::App* print =
        app.add_subcommand("print", "Write the expanded bytes of entries to standard output");
    print->alias("p");
    AddReadingArguments(*print, options->reading, "print", true, ", in archive order");
    AddQuietOption(*print, nullptr);
    AddJobsOption(*print, options->jobs);
    AddCodePageOption(*print);
    print->footer(
        "Example: keva print setup.exe SETUP.INI | less\n"
        "Nothing is written to disk. Exit status 1 when a named entry is missing or fails "
        "(the bytes before the fault have been written).");
    print->callback([options, &run] { run = [options] { return RunPrint(*options); }; });
}

}  // namespace keva
