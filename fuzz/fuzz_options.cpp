// The installer's command line: the first byte says whether the Windows
// switches are taken, the rest is the arguments, separated by NUL bytes.
// Whatever the arguments, the parse ends in one consistent state: a wrong
// line says why and nothing else; a right one keeps what "--" hands on as
// given, and --extract always has its directory. --help's text takes any
// caption and name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "presetup/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace keva;
    if (size == 0) return 0;
    const bool slashSwitches = (data[0] & 1) != 0;
    std::vector<std::string> arguments;
    std::string current;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (size > 1) arguments.push_back(current);

    const InstallerOptions options = ParseInstallerOptions(arguments, slashSwitches);
    const bool refused = options.action == InstallerAction::Usage;
    if (refused == options.problem.empty()) std::abort();
    if (options.action == InstallerAction::Extract && options.directory.empty()) std::abort();
    if (options.quiet && !options.yes) std::abort();
    // What the setup program gets is the line's tail, unchanged.
    const size_t handed = options.setupArguments.size();
    if (handed > arguments.size()) std::abort();
    if (handed > 0) {
        const size_t start = arguments.size() - handed;
        if (start == 0 || arguments[start - 1] != "--") std::abort();
        for (size_t i = 0; i < handed; ++i)
            if (options.setupArguments[i] != arguments[start + i]) std::abort();
    }
    const InstallerOptions again = ParseInstallerOptions(arguments, slashSwitches);
    if (again.action != options.action || again.problem != options.problem ||
        again.setupArguments != options.setupArguments || again.directory != options.directory)
        std::abort();

    const std::string caption = arguments.empty() ? "" : arguments.front();
    const std::string help = InstallerHelp(current, caption, slashSwitches);
    if (help.compare(0, caption.size(), caption) != 0) std::abort();
    return 0;
}
