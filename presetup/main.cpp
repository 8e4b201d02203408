// The pre-setup program: the dialog in a window, or in the terminal when
// there is no display.
#include <cstdio>

#include "platform/window_system.h"
#include "presetup/dialog.h"

int main() {
    auto windows = keva::OpenWindowSystem();
    if (!windows) {
        // Nobody could see the dialog or answer it: end before touching anything.
        std::fputs("presetup: no display and no terminal to show the dialog in\n", stderr);
        return 1;
    }
    const keva::PresetupServices services;
    try {
        return keva::RunPreSetup(*windows, services);
    } catch (const keva::EEndSession& request) {
        windows.reset();  // the terminal back in its normal mode
        keva::EndSession(request);
    }
}
