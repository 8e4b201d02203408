#pragma once
// The process environment as the legacy desktop gives it: NAME=value
// entries in their order. A legacy session always defines TEMP: on a host
// that defines neither TEMP nor TMP, TEMP is added, set to $TMPDIR or "/tmp".
#include <string>
#include <vector>

namespace keva {

std::vector<std::string> GetDOSEnvironment();

// Makes TEMP and TMP name the directory (a DOS path) for the programs this
// process starts from now on. POSIX: its host path, set in this process's
// environment, which a started program inherits. Win32: SetEnvironmentVariable
// of both names, which CreateProcess passes on.
void SetTempForPrograms(const std::string& directory);

// A path (for the DOS file services) that opens the running program's own
// file. POSIX: the process's link to its executable, so no host name is read
// again as a DOS path. Win32: the module's file name.
std::string ModuleFileName();

// The program's arguments, its name first. POSIX: argv as given. Win32: the
// command line in UTF-16, each argument in the legacy form of a host path,
// so that a file name out of the system's ANSI code page still opens.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Whether the host's programs also take switches in the form "/X" (Windows).
bool HostTakesSlashSwitches();

}  // namespace keva
