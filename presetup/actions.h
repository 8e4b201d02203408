#pragma once
// What the installer does instead of a run when its options ask for it:
// --help, and --list, --info and --extract with keva's own code.
#include <string>

#include "presetup/options.h"
#include "presetup/services.h"

namespace keva {

// Carries out options.action (Help, List, Info or Extract); name is the
// installer's as invoked. Returns the exit status.
int RunInstallerAction(const InstallerOptions& options, const std::string& name,
                       const PresetupServices& services);

}  // namespace keva
