// keva: list, test, extract, print and inspect archives and pre-setup
// programs, and build and split them. Each subcommand lives in its own file;
// this one parses the command line and turns each family of errors into an
// exit status:
//   0  all is well
//   1  damaged data, a failed or refused entry, a file that cannot be read or written
//   2  a usage error (unknown subcommand or option, missing argument, bad key), with a hint
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/environment.h"
#include "platform/memory.h"
#include "platform/temporaries.h"
#include "platform/text_codec.h"
#include "tools/keva/cli.h"
#include "tools/keva/commands/json_report.h"
#include "tools/keva/core/streams.h"

namespace keva {

namespace {

// The line under every usage error: where to read how the command goes.
std::string Hint(const std::string& subcommand = "") {
    return "Try 'keva " + (subcommand.empty() ? "" : subcommand + " ") +
           "--help' for more information.";
}

// The subcommand the command line chose, "" before one was read.
std::string ChosenSubcommand(const CLI::App& app) {
    const auto chosen = app.get_subcommands();
    return chosen.empty() ? "" : chosen.front()->get_name();
}

// The parser's message in keva's form, "WORD: what is wrong" where it names a word.
std::string ParseProblem(const CLI::Error& error) {
    const std::string message = error.what();
    if (!dynamic_cast<const CLI::ExtrasError*>(&error)) return message;
    // "The following argument(s) was/were not expected: C B A", in reverse
    // order: the last is the first given.
    const std::string word = message.substr(message.rfind(' ') + 1);
    return word + (word.starts_with('-') ? ": unknown option" : ": one argument too many");
}

// A command line that asked for JSON gets its document even when the parser
// refuses it (as far as the parser read it: --json and FILE).
void ReportParseProblemAsJson(const CLI::App& app, const std::string& problem) {
    const auto chosen = app.get_subcommands();
    if (chosen.empty()) return;
    const CLI::Option* json = chosen.front()->get_option_no_throw("--json");
    if (!json || json->count() == 0) return;
    const CLI::Option* file = chosen.front()->get_option_no_throw("FILE");
    WriteFailureJson(chosen.front()->get_name(),
                     file && file->count() > 0 ? file->results().front() : "", problem);
}

// Output that did not reach standard output is a failure, even when it was
// all the command had to do (a full disk, say).
int FinishOutput(int status) {
    FlushStandardOutput();
    return status;
}

// Edits (insert, delete, replace) that turn a into b.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string SubcommandNames(const CLI::App& app) {
    std::string names;
    for (const CLI::App* sub : app.get_subcommands({}))
        names += (names.empty() ? "" : ", ") + sub->get_name();
    return names;
}

// What is wrong with the word in front of the subcommand, or nullopt when it
// is one (or help or version, which the parser answers).
std::optional<std::string> FirstWordProblem(const CLI::App& app,
                                            const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) return "a subcommand is required: " + SubcommandNames(app);
    const std::string& word = arguments[1];
    if (word == "-h" || word == "--help" || word == "--version") return std::nullopt;
    if (word.starts_with('-'))
        return word +
               ": unknown option (keva itself knows --help and --version; the others "
               "belong to a subcommand and follow it)";
    std::string nearest;
    size_t nearestDistance = 3;  // suggest only a near miss
    for (const CLI::App* sub : app.get_subcommands({})) {
        if (sub->check_name(word)) return std::nullopt;
        const size_t distance = EditDistance(word, sub->get_name());
        if (distance < nearestDistance) nearestDistance = distance, nearest = sub->get_name();
    }
    if (word == "help")
        return "help: unknown subcommand (\"keva --help\" lists the subcommands, "
               "\"keva SUBCOMMAND --help\" shows the options of one)";
    std::string problem = word + ": unknown subcommand";
    if (!nearest.empty()) return problem + " (did you mean " + nearest + "?)";
    return problem + " (the subcommands are " + SubcommandNames(app) + ")";
}

}  // namespace

int Main(const std::vector<std::string>& arguments) {
    UseBinaryStandardStreams();  // the same bytes on every system
    ShowUtf8OnConsoles();        // names right in any console code page
    CLI::App app{
        "List, test, extract and inspect archives and the pre-setup programs that "
        "carry them, and build and split both.",
        "keva"};
    const std::string version = std::string("keva ") + KEVA_VERSION;
    app.set_version_flag("--version", version);
    app.require_subcommand(1);
    // Options begin with "-" everywhere: on Windows "/x" is a path, not an option.
    app.allow_windows_style_options(false);
    app.footer(
        "Run \"keva SUBCOMMAND --help\" for the options of a subcommand. FILE may be \"-\" for "
        "standard input. Keys for locked entries come from --key-file or the environment "
        "variable KEVA_KEY.");

    CommandRun run;
    AddListCommand(app, run);
    AddTestCommand(app, run);
    AddExtractCommand(app, run);
    AddPrintCommand(app, run);
    AddInfoCommand(app, run);
    AddPackCommand(app, run);
    AddBuildCommand(app, run);
    AddSplitCommand(app, run);
    // "keva list --version" answers as "keva --version" does.
    for (CLI::App* subcommand : app.get_subcommands({}))
        subcommand->set_version_flag("--version", version);

    if (const auto problem = FirstWordProblem(app, arguments)) {
        std::cerr << "keva: " << *problem << '\n' << Hint() << '\n';
        return ExitUsage;
    }
    try {
        ParseCommandLine(app, arguments);
    } catch (const CLI::ParseError& error) {
        // Help and version print and succeed; every other error prints with the hint.
        if (error.get_exit_code() == 0) return app.exit(error) == 0 ? ExitOk : ExitUsage;
        const std::string problem = ParseProblem(error);
        ReportParseProblemAsJson(app, problem);
        std::cout.flush();
        std::cerr << "keva: " << problem << '\n' << Hint(ChosenSubcommand(app)) << '\n';
        return ExitUsage;
    }
    try {
        return FinishOutput(run());
    } catch (const UsageError& error) {
        std::cout.flush();
        std::cerr << "keva: " << error.Message() << '\n' << Hint(ChosenSubcommand(app)) << '\n';
        return ExitUsage;
    } catch (const Exception& error) {
        std::cout.flush();
        std::cerr << "keva: " << error.Message() << '\n';
        return ExitFailed;
    } catch (const std::bad_alloc&) {
        std::cerr << "keva: out of memory\n";
        return ExitFailed;
    } catch (const std::filesystem::filesystem_error& error) {
        // A host file operation of the build side: the path and the system's reason.
        ReportFileError(HostPathOf(error.path1()), error.code().message());
        return ExitFailed;
    } catch (const std::exception& error) {
        // The packer's size limits.
        std::cout.flush();
        std::cerr << "keva: " << error.what() << '\n';
        return ExitFailed;
    }
}

}  // namespace keva

int main(int argc, char** argv) {
    // An interrupted keva leaves none of its temporary files behind.
    keva::RemoveTemporariesAtEndSignals();
    // What -j holds ahead (ExpansionsAhead::BudgetAhead) is what it takes.
    keva::ReturnLargeBlocksWhenFreed();
    // On Windows the arguments are read again in UTF-16: any file name opens.
    return keva::Main(keva::ProgramArguments(argc, argv));
}
