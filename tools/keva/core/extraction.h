#pragma once
// keva extract's work apart from its command line (a fuzz target runs it
// too): each selected entry is checked, expanded under the same rules as
// keva test, and written below the directory, never through a symbolic link,
// never into anything but a regular file, never over the file being read.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/output_directory.h"
#include "platform/stream.h"
#include "tools/keva/core/select.h"
#include "tools/keva/core/walk.h"

namespace keva {

struct ExtractOptions {
    std::string directory = ".";
    bool overwrite = false;
    bool skipExisting = false;
    bool lowercase = false;
    bool allowUnsafePaths = false;
    // What a refusal of an existing file suggests.
    std::string existsHint = "--overwrite replaces it, --skip-existing keeps it";
    bool quiet = false;    // no progress bar, no note of a file skipped
    bool verbose = false;  // each file written named
    int jobs = 1;          // entries expanded at once (ExpansionsAhead)
};

// A file written beside the entries, under the same rules, copied as it
// stands in source (the installer's data file). name: as an entry's.
struct ExtraFile {
    std::string name;
    TStream* source = nullptr;
    int32_t offset = 0;
    int32_t size = 0;
    uint32_t dosDateTime = 0;
};

// Extracts the entries of the walk that selection selects and reports on
// stderr each refused or failed; on stdout a file skipped, and with verbose
// each path written. input is the file the archive is read from. Returns how
// many entries failed or were refused. Raises EInOutError when the directory
// cannot be made; it is made only when an entry is selected or an extra
// file is to be written. The extra files follow the entries.
int ExtractEntries(const ExtractOptions& options, TStream& archive, const ArchiveWalk& walk,
                   const Selection& selection, int32_t key, FileIdentity input,
                   const std::vector<ExtraFile>& extras = {});

}  // namespace keva
