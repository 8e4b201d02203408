#pragma once
// The process environment as the legacy desktop gives it: NAME=value
// entries in their order. A legacy session always defines TEMP: on a host
// that defines neither TEMP nor TMP, TEMP is added, set to $TMPDIR or "/tmp".
#include <string>
#include <vector>

std::vector<std::string> GetDOSEnvironment();

// The full path of the running program's own file.
std::string ModuleFileName();
