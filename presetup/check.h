#pragma once
// installer --check: the payload verified as the installer would unpack it,
// but into nothing: its digest, then every entry of the archive expanded
// and its checksum compared (stored entries too). No dialog, no file written.
#include <string>
#include <vector>

namespace keva {

struct CheckReport {
    std::vector<std::string> problems;  // one line each, in the order found
    std::string summary;                // what was checked
    bool Sound() const { return problems.empty(); }
};

// Checks the installer in the program file.
CheckReport CheckPayload(const std::string& programPath);

// Checks the running installer and tells the result, each line behind the
// name it was invoked by: on the console it was started from, else in a
// box (a Windows program started from none). Returns the exit status:
// 0 when the installer is sound, 1 otherwise.
int CheckInstaller(const std::string& self, const std::string& programPath);

}  // namespace keva
