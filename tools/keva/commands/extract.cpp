// keva extract: the command line; the work (names checked, files written
// below the directory, never through a link) is in core/extraction.cpp.
#include <CLI/CLI.hpp>
#include <memory>

#include "platform/dos_files.h"
#include "tools/keva/cli.h"
#include "tools/keva/commands/session.h"
#include "tools/keva/core/extraction.h"
#include "tools/keva/core/jobs.h"

namespace keva {

namespace {

struct ExtractCommand {
    ReadingArguments reading;
    ExtractOptions options;
};

int RunExtract(const ExtractCommand& command) {
    ReadingSession session(command.reading, true, DamageRule::kUnlessAnEntryTellsIt);
    // The file being read is known by what it is, not by its name. (Standard
    // input is safe without it: an existing file is replaced by a rename,
    // never written into.)
    const std::string& file = command.reading.file;
    const FileIdentity identity = file == "-" ? FileIdentity{} : IdentityOf(dos::HostPath(file));
    return session.Close(ExtractEntries(command.options, session.Archive(), session.Walk(),
                                        session.Selected(), session.Key(), identity));
}

}  // namespace

void AddExtractCommand(CLI::App& app, CommandRun& run) {
    auto command = std::make_shared<ExtractCommand>();
    ExtractOptions* options = &command->options;
    CLI::App* extract = app.add_subcommand(
        "extract", "Write the entries below a directory, with their dates and attributes");
    extract->alias("x");
    AddReadingArguments(*extract, command->reading, "extract", true);
    extract
        ->add_option("-d,--directory", options->directory,
                     "Directory to write into (made when missing and an entry is to be written)")
        ->type_name("DIR")
        ->capture_default_str();
    auto* overwrite = extract->add_flag("-f,--overwrite", options->overwrite,
                                        "Replace existing files, read-only ones too");
    auto* skip = extract->add_flag("-k,--skip-existing", options->skipExisting,
                                   "Leave existing files as they are");
    overwrite->excludes(skip);
    extract->add_flag("-L,--lowercase", options->lowercase,
                      "Write names in lower case (ASCII letters)");
    extract->add_flag("--allow-unsafe-paths", options->allowUnsafePaths,
                      "Write names that are absolute, carry a drive or climb out with \"..\"");
    CLI::Option* quiet = AddQuietOption(*extract, &options->quiet);
    extract->add_flag("-v,--verbose", options->verbose, "Show each file written")->excludes(quiet);
    AddJobsOption(*extract, options->jobs);
    AddCodePageOption(*extract);
    extract->footer(
        "Example: keva extract setup.exe -d out --lowercase -v\n"
        "An existing file is not replaced unless --overwrite is given. Exit status 1 "
        "when any entry is refused or fails; the others are still extracted.");
    extract->callback([command, &run] { run = [command] { return RunExtract(*command); }; });
}

}  // namespace keva
