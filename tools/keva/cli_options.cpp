// The options that every subcommand takes alike, apart from the parsing of
// the whole line, so that keva's commands run without main (the JSON fuzz
// target's way).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <string>
#include <thread>

#include "tools/keva/cli.h"
#include "tools/keva/core/codepage.h"

namespace keva {

void AddCodePageOption(CLI::App& subcommand) {
    // Chosen while the line is parsed, so that a wrong one is a usage error.
    const auto choose = [](const std::string& name) {
        try {
            SetCodePage(name);
            return std::string();
        } catch (const Exception& error) {
            return error.Message();
        }
    };
    subcommand
        .add_option("--codepage",
                    "Code page of names and texts: 1252 (the default), another "
                    "number such as 850 or 1250, or an encoding name the host knows")
        ->check(choose)
        ->type_name("CP");
}

CLI::Option* AddQuietOption(CLI::App& subcommand, bool* quiet) {
    if (quiet)
        return subcommand.add_flag("-q,--quiet", *quiet,
                                   "Show no progress bar and no summary; errors still show");
    return subcommand.add_flag("-q,--quiet")
        ->description(
            "Taken as by every subcommand: this one shows no progress bar or summary anyway");
}

int DefaultJobs() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores), 1, MaxJobs);
}

void AddJobsOption(CLI::App& subcommand, int& jobs, const std::string& help) {
    jobs = DefaultJobs();
    subcommand.add_option("-j,--jobs", jobs, help)->type_name("N")->check(CLI::Range(1, MaxJobs));
}

}  // namespace keva
