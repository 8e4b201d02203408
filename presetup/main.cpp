// The pre-setup program: the dialog in a window, or in the terminal when
// there is no display. Options (presetup/options.h) add an unattended run,
// arguments for the setup program, and a look at the payload without a run;
// without arguments none of that is even looked at.
#include <cstdio>
#include <vector>

#include "platform/console.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/window_system.h"
#include "presetup/actions.h"
#include "presetup/dialog.h"
#include "presetup/options.h"
#include "presetup/payload.h"
#include "presetup/stub_mark.h"

// keva build takes a program as a pre-setup stub only when it carries this.
extern const char StubMarkBytes[];
const char StubMarkBytes[] = KEVA_STUB_MARK;

namespace {

keva::InstallerOptions ReadOptions(int argc, char** argv) {
    // The console started from hears what the options print (Windows).
    keva::ReachStartingConsole();
    std::vector<std::string> arguments = keva::ProgramArguments(argc, argv);
    if (!arguments.empty()) arguments.erase(arguments.begin());  // the program's name
    return keva::ParseInstallerOptions(arguments, keva::HostTakesSlashSwitches());
}

// The window the run shows: unattended, a run nobody can see or that is to
// be quiet goes without one.
std::unique_ptr<keva::WindowSystem> OpenWindows(const keva::InstallerOptions& options) {
    if (!options.yes) return keva::OpenWindowSystem();
    std::unique_ptr<keva::WindowSystem> windows;
    if (!options.quiet) windows = keva::OpenWindowSystem();
    if (!windows) windows = keva::OpenPlainWindowSystem(options.quiet);
    windows->SetUnattended();
    return windows;
}

}  // namespace

int main(int argc, char** argv) {
    // The mark's address escapes, so that no linker drops it as unused.
    const char* volatile keepMark = StubMarkBytes;
    (void)keepMark;
    // Before anything opens a file: with a standard stream closed, the run's
    // directory would become standard output and the dialog be drawn into it.
    keva::OpenMissingStandardStreams();

    const bool named = argc > 0 && argv[0] != nullptr && argv[0][0] != 0;
    const char* self = named ? argv[0] : "presetup";  // as it was invoked
    const keva::PresetupServices services;
    keva::InstallerOptions options;
    if (argc > 1) {
        options = ReadOptions(argc, argv);
        if (options.action == keva::InstallerAction::Usage) {
            std::fprintf(stderr, "%s: %s (see --help)\n", self, options.problem.c_str());
            return keva::InstallerUsage;
        }
        if (options.action != keva::InstallerAction::Run)
            return keva::RunInstallerAction(options, self, services);
        keva::SetArgumentsForPrograms(options.setupArguments);
    }
    if (!keva::HasPayloadTrailer(services.ModuleFileName())) {
        // The program would end without a word: a cut download is the usual cause.
        std::fprintf(stderr, "%s: this installer is incomplete or damaged; download it again\n",
                     self);
        return 1;
    }
    auto windows = OpenWindows(options);
    if (!windows) {
        // Nobody could see the dialog or answer it: end before touching anything.
        std::fprintf(stderr, "%s: no display and no terminal to show the dialog in\n", self);
        return 1;
    }
    try {
        return keva::RunPreSetup(*windows, services);
    } catch (const keva::EEndSession& request) {
        windows.reset();  // the terminal back in its normal mode
        keva::EndSession(request);
    }
}
