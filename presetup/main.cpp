// The pre-setup program: the dialog in a window, or in the terminal when
// there is no display.
#include <cstdio>
#include <string_view>

#include "platform/console.h"
#include "platform/window_system.h"
#include "presetup/check.h"
#include "presetup/dialog.h"
#include "presetup/payload.h"
#include "presetup/stub_mark.h"

// keva build takes a program as a pre-setup stub only when it carries this.
extern const char StubMarkBytes[];
const char StubMarkBytes[] = KEVA_STUB_MARK;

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
    if (argc == 2 && std::string_view(argv[1]) == "--check")
        return keva::CheckInstaller(self, services.ModuleFileName());
    if (!keva::HasPayloadTrailer(services.ModuleFileName())) {
        // The program would end without a word: a cut download is the usual cause.
        std::fprintf(stderr, "%s: this installer is incomplete or damaged; download it again\n",
                     self);
        return 1;
    }
    auto windows = keva::OpenWindowSystem();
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
