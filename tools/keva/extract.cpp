// keva extract: the command line; the work (names checked, files written
// below the directory, never through a link) is in extraction.cpp.
#include <CLI/CLI.hpp>
#include <memory>

#include "platform/dos_files.h"
#include "tools/keva/cli.h"
#include "tools/keva/extraction.h"
#include "tools/keva/input.h"
#include "tools/keva/jobs.h"
#include "tools/keva/key.h"
#include "tools/keva/select.h"
#include "tools/keva/walk.h"

namespace keva {

namespace {

// Filled by CLI11 during parsing and read later by RunExtract through a shared pointer.
struct ExtractCommand {
    std::string file;
    std::vector<std::string> names;
    std::string keyFile;
    ExtractOptions options;
};

int RunExtract(const ExtractCommand& command) {
    // Built before the archive is opened, so a name the code page cannot hold fails as a usage
    // error first.
    const Selection selection(command.names);
    const int32_t key = LoadKey(command.keyFile).key;
    ArchiveInput input(command.file);
    TStream& archive = input.Archive();
    const ArchiveWalk walk = input.Walk();
    // The file being read is known by what it is, not by its name. (Standard
    // input is safe without it: an existing file is replaced by a rename,
    // never written into.)
    const FileIdentity identity =
        command.file == "-" ? FileIdentity{} : IdentityOf(dos::HostPath(command.file));

    // Refused or failed entries are counted by ExtractEntries. Each name matching nothing and any
    // other damage add one more, and a single failure makes the exit status ExitFailed.
    int failures = ExtractEntries(command.options, archive, walk, selection, key, identity);
    for (const std::string& name : selection.Unmatched(walk)) {
        ReportFileError(name, "not in the archive");
        ++failures;
    }
    // A problem that is the last entry's cut data is skipped here, since it is told with that
    // entry. Any other walk problem counts as one failure.
    if (!walk.problem.empty() && !walk.EndsInTruncatedEntry()) {
        ReportFileError(command.file, "damaged archive: " + walk.problem);
        ++failures;
    }
    return failures == 0 ? ExitOk : ExitFailed;
}

}  // namespace

void AddExtractCommand(CLI::App& app, CommandRun& run) {
    // Shared so that the stored run lambda keeps the options alive after this function returns.
    // options points into that same object.
    auto command = std::make_shared<ExtractCommand>();
    ExtractOptions* options = &command->options;
    CLI::App* extract = app.add_subcommand(
        "extract", "Write the entries below a directory, with their dates and attributes");
    extract->alias("x");
    extract
        ->add_option("FILE", command->file,
                     "An archive, or a pre-setup program carrying one (\"-\": standard input)")
        ->required()
        ->type_name("");
    extract
        ->add_option("NAMES", command->names,
                     "Entries to extract, as stored (letter case aside, wildcards * and ?); "
                     "default: all")
        ->type_name("");
    extract
        ->add_option("-d,--directory", options->directory,
                     "Directory to write into (made when missing and an entry is to be written)")
        ->type_name("DIR")
        ->capture_default_str();
    auto* overwrite = extract->add_flag("-f,--overwrite", options->overwrite,
                                        "Replace existing files, read-only ones too");
    auto* skip = extract->add_flag("-k,--skip-existing", options->skipExisting,
                                   "Leave existing files as they are");
    // CLI11 rejects a command line giving both flags.
    overwrite->excludes(skip);
    extract->add_flag("-L,--lowercase", options->lowercase,
                      "Write names in lower case (ASCII letters)");
    extract->add_flag("--allow-unsafe-paths", options->allowUnsafePaths,
                      "Write names that are absolute, carry a drive or climb out with \"..\"");
    extract
        ->add_option("--key-file", command->keyFile,
                     "File holding the key for locked entries (else KEVA_KEY)")
        ->type_name("FILE");
    CLI::Option* quiet = AddQuietOption(*extract, &options->quiet);
    extract->add_flag("-v,--verbose", options->verbose, "Show each file written")->excludes(quiet);
    AddJobsOption(*extract, options->jobs);
    AddCodePageOption(*extract);
    extract->footer(
        "Example: keva extract setup.exe -d out --lowercase -v\n"
        "An existing file is not replaced unless --overwrite is given. Exit status 1 "
        "when any entry is refused or fails; the others are still extracted.");
    // The callback only stores run; the extraction happens when the caller later invokes run, so
    // run must outlive parsing.
    extract->callback([command, &run] { run = [command] { return RunExtract(*command); }; });
}

}  // namespace keva
