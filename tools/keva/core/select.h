#pragma once
// Which entries a command line names. A name is matched against the stored
// names letter case aside (ASCII), with "/" and "\" alike, "?" standing for
// any one character and "*" for any run of characters, separators included
// (so "*.INI" matches "SUB\A.INI" too).
#include <string>
#include <vector>

#include "tools/keva/core/walk.h"

namespace keva {

bool NameMatches(const std::string& pattern, const std::string& name);

class Selection {
public:
    // names as given (UTF-8); UsageError for a name no archive can hold.
    explicit Selection(const std::vector<std::string>& names);

    // Every entry when no name was given.
    bool Selects(const std::string& name) const;
    // The entries of the walk it selects, in archive order.
    std::vector<const WalkedEntry*> Entries(const ArchiveWalk& walk) const;
    // The given names that match no entry of the walk, as given.
    std::vector<std::string> Unmatched(const ArchiveWalk& walk) const;

private:
    std::vector<std::string> given_;
    std::vector<std::string> patterns_;  // in the archive's code page, "\" between names
};

}  // namespace keva
