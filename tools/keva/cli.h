#pragma once
// What the subcommands share: exit statuses, the error classes, and the
// functions that add each subcommand to the parser.
#include <functional>
#include <string>

#include "platform/exceptions.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace keva {

// Exit statuses.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;  // damaged data, a failed or refused entry, a file error
inline constexpr int ExitUsage = 2;   // the command line (or the key it names) is wrong

// A command line that cannot work: main prints it with a hint, exit status 2.
KEVA_DECLARE_EXCEPTION(UsageError, Exception)

// Something wrong with one file (or entry): its message reads "PATH: reason",
// the one form every diagnostic of keva takes.
class FileError : public Exception {
public:
    FileError(const std::string& path, const std::string& reason)
        : Exception(path + ": " + reason) {}
};

// Prints "keva: PATH: reason" on stderr.
void ReportFileError(const std::string& path, const std::string& reason);

// -q/--quiet, which every subcommand takes; null quiet for one that shows no
// progress bar or summary anyway.
CLI::Option* AddQuietOption(CLI::App& subcommand, bool* quiet);

// --codepage for the subcommands that read or write names and texts.
void AddCodePageOption(CLI::App& subcommand);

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
