#pragma once
// The host's form of a name stored in an archive, one rule for the installer
// and keva extract: the stored Windows-1252 bytes read as characters
// (AnsiNameCodePoint), then given to the host as its file names take them
// (HostFileName): UTF-8 on POSIX, so that the setup program and the desktop
// find "Überblick café.txt" under that name; on Windows the legacy form,
// which the wide file functions turn into the same characters.
#include <string>

namespace keva {

// Separators, a leading "\" and a drive prefix stay as they are: the DOS
// file services read them afterwards.
std::string HostNameOfStored(const std::string& stored);

}  // namespace keva
