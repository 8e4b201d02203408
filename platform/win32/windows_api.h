#pragma once
// <windows.h> for the Win32 platform layer, and the headers that need it
// first. The legacy names this layer implements (DeleteFile, MessageBox ...)
// are macros there for the "A" and "W" forms: they are undone, and the code
// calls the form it needs by name.
// The oldest system the programs run on, Windows 7: its API and no later one.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>

namespace keva {

#undef DeleteFile
#undef GetFileAttributes
#undef SetFileAttributes
#undef MessageBox
#undef Rectangle

}  // namespace keva
