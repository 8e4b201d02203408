// The reading commands' shared session and their common arguments.
#include "tools/keva/commands/session.h"

#include <CLI/CLI.hpp>

#include "tools/keva/cli.h"
#include "tools/keva/commands/key.h"

namespace keva {

// FILE is required and NAMES may be empty; --key-file is added only when key is true.
void AddReadingArguments(CLI::App& subcommand, ReadingArguments& arguments, const std::string& verb,
                         bool key, const std::string& order) {
    subcommand
        .add_option("FILE", arguments.file,
                    "An archive, or a pre-setup program carrying one (\"-\": standard input)")
        ->required()
        ->type_name("");
    subcommand
        .add_option("NAMES", arguments.names,
                    "Entries to " + verb +
                        ", as stored (letter case aside, wildcards * and ?); default: all" + order)
        ->type_name("");
    if (key)
        subcommand
            .add_option("--key-file", arguments.keyFile,
                        "File holding the key for locked entries (else KEVA_KEY)")
            ->type_name("FILE");
}

// Members initialise in declaration order, which this order matches: input_ before walk_, and
// walk_ and selection_ before entries_. arguments_ keeps a reference, so the arguments must
// outlive the session. A command without a key gets key 0.
ReadingSession::ReadingSession(const ReadingArguments& arguments, bool key, DamageRule rule)
    : arguments_(arguments),
      selection_(arguments.names),
      key_(key ? LoadKey(arguments.keyFile).key : 0),
      input_(arguments.file),
      walk_(input_.Walk()),
      entries_(selection_.Entries(walk_)),
      rule_(rule) {}

bool ReadingSession::Damaged() const {
    // A truncated last entry counts as damage only under kAlways; under kUnlessAnEntryTellsIt the
    // failing entry reports it instead.
    return !walk_.problem.empty() &&
           (rule_ == DamageRule::kAlways || !walk_.EndsInTruncatedEntry());
}

int ReadingSession::ReportUnmatched() const {
    int count = 0;
    for (const std::string& name : selection_.Unmatched(walk_)) {
        ReportFileError(name, "not in the archive");
        ++count;
    }
    return count;
}

// Unmatched names and damage are added to the command's own failures. For example, 0 failures, one
// unmatched name and a damaged walk make 2, so the result is ExitFailed.
int ReadingSession::Close(int failures) const {
    failures += ReportUnmatched();
    if (Damaged()) {
        ReportFileError(arguments_.file, "damaged archive: " + walk_.problem);
        ++failures;
    }
    return failures == 0 ? ExitOk : ExitFailed;
}

}  // namespace keva
