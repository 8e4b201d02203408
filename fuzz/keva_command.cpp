/*
 * Runs one keva subcommand in-process as main would: standard output is captured into the result,
 * standard error is discarded, and parser refusals and command failures become exit statuses
 * instead of escaping.
 */
#include "fuzz/keva_command.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace keva {

KevaCommandResult RunKevaCommand(const std::vector<std::string>& arguments,
                                 const AddCommands& add) {
    KevaCommandResult result;
    std::ostringstream out;
    std::streambuf* const savedOut = std::cout.rdbuf(out.rdbuf());
    std::streambuf* const savedErr = std::cerr.rdbuf(nullptr);
    CLI::App app{"keva", "keva"};
    app.require_subcommand(1);
    CommandRun run;
    add(app, run);
    // Exceptions and filesystem errors leave status at its default, ExitFailed.
    try {
        ParseCommandLine(app, arguments);
        result.status = run();
    } catch (const UsageError&) {
        result.status = ExitUsage;
    } catch (const CLI::ParseError& error) {
        result.status = ExitUsage;
        result.refused = error.what();
    } catch (const Exception&) {
    } catch (const std::filesystem::filesystem_error&) {
    }
    std::cout.flush();
    std::cout.rdbuf(savedOut);
    // Writes into the null buffer set badbit on cerr, so the flag is cleared before the saved
    // buffer goes back.
    std::cerr.clear();
    std::cerr.rdbuf(savedErr);
    result.output = out.str();
    return result;
}

}  // namespace keva
