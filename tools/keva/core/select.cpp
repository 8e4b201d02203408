/*
 * Matches the names given on a command line against stored archive names and picks out the entries
 * they name. The Selection constructor converts each given name once, from UTF-8 argument text to
 * the archive's code page. It keeps the text as typed at the same index, so Unmatched can report
 * names in the user's own spelling. Selects, Entries and Unmatched all run NameMatches over the
 * converted patterns. Entries hands back pointers into the walk, so the walk must outlive that
 * vector.
 */
#include "tools/keva/core/select.h"

#include <algorithm>

#include "platform/ascii_case.h"
#include "tools/keva/core/codepage.h"
#include "tools/keva/core/errors.h"

namespace keva {

namespace {

// Applied to both the pattern and the name, so "/" and "\" compare equal and ASCII letters compare
// without case.
char Fold(char c) { return c == '/' ? '\\' : UpperAscii(c); }

}  // namespace

bool NameMatches(const std::string& pattern, const std::string& name) {
    // Greedy matching with one back-track point: the last "*" seen.
    size_t p = 0, n = 0;
    size_t starAt = std::string::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++p, ++n;
        } else if (starAt != std::string::npos) {
            // After a mismatch behind a star, the star takes one more name character and matching
            // restarts just after it. For example, "*B" against "ABAB" fails at "A", then at the
            // second "A", and matches at the end.
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

Selection::Selection(const std::vector<std::string>& names) : given_(names) {
    for (const std::string& name : names) {
        // given_ already holds every name, but patterns_ grows in the same order, so index i names
        // the same argument in both.
        try {
            patterns_.push_back(Utf8ToAnsi(ArgumentText(name)));
        } catch (const Exception& error) {
            throw UsageError(ShownPath(name) +
                             ": no archive can hold this name: " + error.Message());
        }
    }
}

bool Selection::Selects(const std::string& name) const {
    // With no names given, patterns_ is empty and every entry is selected.
    return patterns_.empty() ||
           std::any_of(patterns_.begin(), patterns_.end(),
                       [&](const std::string& pattern) { return NameMatches(pattern, name); });
}

std::vector<const WalkedEntry*> Selection::Entries(const ArchiveWalk& walk) const {
    std::vector<const WalkedEntry*> selected;
    for (const WalkedEntry& entry : walk.entries)
        if (Selects(entry.name)) selected.push_back(&entry);
    return selected;
}

// Each pattern is checked on its own, so a name given twice that matches nothing is reported
// twice.
std::vector<std::string> Selection::Unmatched(const ArchiveWalk& walk) const {
    std::vector<std::string> unmatched;
    for (size_t i = 0; i < patterns_.size(); ++i) {
        const bool found =
            std::any_of(walk.entries.begin(), walk.entries.end(),
                        [&](const auto& e) { return NameMatches(patterns_[i], e.name); });
        if (!found) unmatched.push_back(given_[i]);
    }
    return unmatched;
}

}  // namespace keva
