#pragma once
// The session's end requests on Win32, for the window systems: the console's
// close, Ctrl-C, log-off and shut-down events and WM_ENDSESSION are noted
// instead of ending the program at once.
#include "platform/end_requests.h"
#include "platform/window_system.h"

namespace keva {

// Notes the end of the session that WM_ENDSESSION announced.
void NoteSessionEnding();

}  // namespace keva
