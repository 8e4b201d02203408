#pragma once
// One keva subcommand run as main runs it, without main, for the targets
// that fuzz keva's commands whole.
#include <functional>
#include <string>
#include <vector>

#include "tools/keva/cli.h"

namespace keva {

struct KevaCommandResult {
    int status = ExitFailed;
    std::string output;   // what it wrote on standard output
    std::string refused;  // the parser's reason when it refused the line
};

// Adds the subcommands a target runs to the parser.
using AddCommands = std::function<void(CLI::App& app, CommandRun& run)>;

// Parses arguments (argv[0] first) and runs the subcommand chosen, with
// standard error dropped; the exit status as main gives it.
KevaCommandResult RunKevaCommand(const std::vector<std::string>& arguments, const AddCommands& add);

}  // namespace keva
