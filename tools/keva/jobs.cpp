/*
 * Sets the -j default from the core count, clamped to 1..MaxJobs so that a reported 0 becomes 1,
 * and registers the option with that same range as its check.
 */
#include "tools/keva/jobs.h"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace keva {

int DefaultJobs() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores), 1, MaxJobs);
}

void AddJobsOption(CLI::App& subcommand, int& jobs, const std::string& help) {
    jobs = DefaultJobs();
    subcommand.add_option("-j,--jobs", jobs, help)->type_name("N")->check(CLI::Range(1, MaxJobs));
}

}  // namespace keva
