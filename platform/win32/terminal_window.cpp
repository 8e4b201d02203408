// Windows always has its window system: the text dialog is the POSIX build's
// answer to a session without a display.
#include "platform/window_system.h"

namespace keva {

std::unique_ptr<WindowSystem> OpenTerminalWindowSystem() { return nullptr; }

}  // namespace keva
