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

// A host path as keva shows it: UTF-8 (on Windows, from the host path form
// of wide_path.h), control characters escaped.
std::string ShownPath(const std::string& host);

// An argument that is not a path (a member name, a pattern) in UTF-8: every
// argument comes in the host path form.
std::string ArgumentText(const std::string& argument);

// Something wrong with one file: its message reads "PATH: reason", the one
// form every diagnostic of keva takes. The path is a host path.
class FileError : public Exception {
public:
    FileError(const std::string& path, const std::string& reason);
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

// The name that begins each message on stderr: "keva", or the installer's
// own name when it reports with keva's code.
const std::string& ReportingName();
void SetReportingName(const std::string& name);

// Prints "keva: PATH: reason" on stderr, for a host path or an argument.
void ReportFileError(const std::string& path, const std::string& reason);
// The same for an entry, by its stored name.
void ReportEntryError(const std::string& storedName, const std::string& reason);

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
