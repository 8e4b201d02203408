#pragma once
// What the subcommands share on the command line: the options every one
// takes alike and the functions that add each subcommand to the parser.
#include <functional>
#include <string>
#include <vector>

#include "tools/keva/core/errors.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace keva {

// Parses the command line (arguments[0] the program's name) for the
// subcommands added to app.
void ParseCommandLine(CLI::App& app, const std::vector<std::string>& arguments);

// -q/--quiet, which every subcommand takes; null quiet for one that shows no
// progress bar or summary anyway.
CLI::Option* AddQuietOption(CLI::App& subcommand, bool* quiet);

// --codepage for the subcommands that read or write names and texts.
void AddCodePageOption(CLI::App& subcommand);

// The number of cores (1 when the system does not say), at most MaxJobs.
int DefaultJobs();
inline constexpr int MaxJobs = 64;

// -j/--jobs, by default for the subcommands that expand entries.
void AddJobsOption(CLI::App& subcommand, int& jobs,
                   const std::string& help =
                       "Entries expanded at once, each on a thread of its "
                       "own (default: the number of cores); the output is "
                       "the same whatever the number");

// A subcommand's work, chosen while the command line is parsed; returns the
// exit status.
using CommandRun = std::function<int()>;

void AddListCommand(CLI::App& app, CommandRun& run);
void AddTestCommand(CLI::App& app, CommandRun& run);
void AddExtractCommand(CLI::App& app, CommandRun& run);
void AddPrintCommand(CLI::App& app, CommandRun& run);
void AddInfoCommand(CLI::App& app, CommandRun& run);
void AddPackCommand(CLI::App& app, CommandRun& run);
void AddBuildCommand(CLI::App& app, CommandRun& run);
void AddSplitCommand(CLI::App& app, CommandRun& run);

}  // namespace keva
