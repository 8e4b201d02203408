#include "tools/keva/jobs.h"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace keva {

int DefaultJobs() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores), 1, MaxJobs);
}

void AddJobsOption(CLI::App& subcommand, int& jobs) {
    jobs = DefaultJobs();
    subcommand
        .add_option("-j,--jobs", jobs,
                    "Entries expanded at once, each on a thread of its own (default: the "
                    "number of cores); the output is the same whatever the number")
        ->type_name("N")
        ->check(CLI::Range(1, MaxJobs));
}

}  // namespace keva
