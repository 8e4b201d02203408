// keva print: the expanded bytes of entries on standard output, one after
// the other, for a pipe or a quick look.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>

#include "tools/keva/cli.h"
#include "tools/keva/describe.h"
#include "tools/keva/expand.h"
#include "tools/keva/files.h"
#include "tools/keva/input.h"
#include "tools/keva/jobs.h"
#include "tools/keva/key.h"
#include "tools/keva/select.h"
#include "tools/keva/streams.h"

namespace keva {

namespace {

// Filled by the CLI11 options in AddPrintCommand; jobs defaults to one.
struct PrintOptions {
    std::string file;
    std::vector<std::string> names;
    std::string keyFile;
    int jobs = 1;
};

// Runs after parsing. Entries go to stdout in order. The failures counted are each entry that
// fails, each name that matches nothing, and a walk problem other than a truncated last entry.
int RunPrint(const PrintOptions& options) {
    const Selection selection(options.names);
    const int32_t key = LoadKey(options.keyFile).key;
    ArchiveInput input(options.file);
    TStream& archive = input.Archive();
    const ArchiveWalk walk = input.Walk();
    const EntrySettings settings{key, nullptr, nullptr};

    // Pointers into walk.entries, which stays alive for the whole run; index i here is the index
    // ExpansionsAhead and Take use.
    std::vector<const WalkedEntry*> selected;
    for (const WalkedEntry& entry : walk.entries)
        if (selection.Selects(entry.name)) selected.push_back(&entry);
    TSharedStream shared(archive);
    ExpansionsAhead ahead(shared, selected, walk.methodID, settings, options.jobs);
    TSharedStream::Reader reader(shared);

    int failures = 0;
    TStandardOutputStream out;
    // Output follows archive order, not the order the names were given.
    for (size_t i = 0; i < selected.size(); ++i) {
        const WalkedEntry& entry = *selected[i];
        const std::optional<Expansion> expansion = ahead.Take(i);
        // When Take yields no expansion, nullptr is passed and ExpandWalkedEntry works from
        // reader.
        const std::string error = ExpandWalkedEntry(out, reader, entry, walk.methodID, settings,
                                                    expansion ? &*expansion : nullptr);
        FlushStandardOutput();  // a broken output ends the run, with its reason
        if (!error.empty()) {
            // What came out before the fault stays printed: a pipe cannot take it back.
            ReportEntryError(entry.name, error);
            ++failures;
        }
    }
    // Reported after all output, so the error messages do not break up the bytes being printed.
    for (const std::string& name : selection.Unmatched(walk)) {
        ReportFileError(name, "not in the archive");
        ++failures;
    }
    // A walk problem that is only a truncated final entry does not count here.
    if (!walk.problem.empty() && !walk.EndsInTruncatedEntry()) {
        ReportFileError(options.file, "damaged archive: " + walk.problem);
        ++failures;
    }
    return failures == 0 ? ExitOk : ExitFailed;
}

}  // namespace

void AddPrintCommand(CLI::App& app, CommandRun& run) {
    // Shared by the callback and run, so the fields CLI11 writes into stay alive after this
    // function returns.
    auto options = std::make_shared<PrintOptions>();
    CLI::App* print =
        app.add_subcommand("print", "Write the expanded bytes of entries to standard output");
    print->alias("p");
    print
        ->add_option("FILE", options->file,
                     "An archive, or a pre-setup program carrying one (\"-\": standard input)")
        ->required()
        ->type_name("");
    print
        ->add_option("NAMES", options->names,
                     "Entries to print, as stored (letter case aside, wildcards * and ?); "
                     "default: all, in archive order")
        ->type_name("");
    print
        ->add_option("--key-file", options->keyFile,
                     "File holding the key for locked entries (else KEVA_KEY)")
        ->type_name("FILE");
    AddQuietOption(*print, nullptr);
    AddJobsOption(*print, options->jobs);
    AddCodePageOption(*print);
    print->footer(
        "Example: keva print setup.exe SETUP.INI | less\n"
        "Nothing is written to disk. Exit status 1 when a named entry is missing or fails "
        "(the bytes before the fault have been written).");
    // run is set only when this subcommand was parsed; RunPrint runs when the caller invokes run.
    print->callback([options, &run] { run = [options] { return RunPrint(*options); }; });
}

}  // namespace keva
