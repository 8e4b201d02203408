#pragma once
// The "key = value" files keva build reads (the texts file, the version
// information): one "key = value" per line; blank lines and lines starting
// with "#" are left out. The value is trimmed of blanks, unless it is
// written in double quotes, which keep blanks and know the escapes \" \\ \n
// \r \t. A UTF-8 byte order mark is passed over.
#include <string>
#include <vector>

#include "platform/exceptions.h"

namespace keva {

struct KeyValueLine {
    int number = 0;  // counted from 1
    std::string key;
    std::string value;
};

struct KeyValueFile {
    bool utf8 = false;  // the file is valid UTF-8 (else taken as it stands)
    std::vector<KeyValueLine> lines;
};

// Raises FileError "the <what> cannot be read", or Exception naming the
// file and line of a line that is not "<keyName> = value".
KeyValueFile ReadKeyValueFile(const std::string& path, const std::string& what,
                              const std::string& keyName);

// An Exception naming the file and the line, as ReadKeyValueFile's own.
Exception LineError(const std::string& path, const KeyValueLine& line, const std::string& message);

}  // namespace keva
