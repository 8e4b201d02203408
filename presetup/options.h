#pragma once
// The installer's command line. Without arguments the installer runs as it
// always did; the options add an unattended run, arguments for the setup
// program, and a look at (or an unpacking of) the payload without a run.
#include <string>
#include <vector>

namespace keva {

enum class InstallerAction {
    Run,      // the dialog and the run, as without arguments
    Help,     // the options and the exit statuses
    List,     // the archive's entries, as keva list shows them
    Info,     // the payload, as keva info shows it
    Check,    // the digest and every entry's checksum verified, nothing written
    Extract,  // the entries and the data file into a directory, nothing started
    Usage,    // the command line is wrong: problem says why
};

struct InstallerOptions {
    InstallerAction action = InstallerAction::Run;
    bool yes = false;       // as if OK were pressed at once; nothing waits for a key
    bool quiet = false;     // no dialog and no progress lines (with yes)
    bool force = false;     // --extract replaces existing files
    std::string directory;  // --extract's
    std::vector<std::string> setupArguments;  // everything after "--"
    std::string problem;                      // Usage: "unknown option X", ...
};

// Exit statuses of the installer besides the setup program's own.
inline constexpr int InstallerFailed = 1;
inline constexpr int InstallerUsage = 2;

// The arguments after the program's name. slashSwitches: the Windows forms
// "/?" and "/S" are taken too.
InstallerOptions ParseInstallerOptions(const std::vector<std::string>& arguments,
                                       bool slashSwitches);

// --help's text for the installer named name, whose dialog is captioned caption.
std::string InstallerHelp(const std::string& name, const std::string& caption, bool slashSwitches);

}  // namespace keva
