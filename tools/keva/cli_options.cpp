// The options that every subcommand takes alike and the reading of the line,
// apart from main, so that keva's commands run without it (the fuzz targets'
// way).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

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

void ParseCommandLine(CLI::App& app, const std::vector<std::string>& arguments) {
    // The parser takes "--NAME=" with nothing after the "=" as "--NAME" alone,
    // and then the next word as the value, whatever it is: "--exclude= -C
    // DIR" would exclude "-C". Such an option gets the empty value, as with
    // "--NAME ''".
    // The options are the subcommand's, named by the first word.
    const CLI::App* reading = &app;
    for (const CLI::App* sub : app.get_subcommands({}))
        if (arguments.size() > 1 && sub->check_name(arguments[1])) reading = sub;
    std::vector<std::string> words;  // the parser takes them last first
    bool options = true;             // before "--"
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        options = options && word != "--";
        const CLI::Option* option =
            options && word.starts_with("--") && word.ends_with('=')
                ? reading->get_option_no_throw(word.substr(0, word.size() - 1))
                : nullptr;
        if (option != nullptr && option->get_items_expected_max() > 0) {
            words.push_back(word.substr(0, word.size() - 1));
            words.push_back("");
        } else {
            words.push_back(word);
        }
    }
    std::reverse(words.begin(), words.end());
    app.parse(words);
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
