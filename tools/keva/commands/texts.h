#pragma once
// The TEXTS file that keva build
// reads them from.
//
// TEXTS file: one "role = value" per line; blank lines and lines starting
// with "#" are left out. Roles: cancel, welcome, no16bit, unused,
// expandfailed, preparing, startfailed, caption (every one but unused is
// required; the archive and data file sizes are filled in by keva). The
// value is trimmed of blanks, unless it is written in double quotes, which
// keep blanks and know the escapes \" \\ \n \r \t. The file is UTF-8 (a byte
// order mark is allowed) or, when it is not valid UTF-8, Windows-1252 as it
// stands; UTF-8 text is converted to Windows-1252, and a character without
// a Windows-1252 form is an error. Each text is a legacy string (at most
// kMaxShortString bytes).
#include <string>

#include "archive/payload_format.h"

namespace keva {

// The roles a TEXTS file gives: all but the two sizes, which keva fills in.
inline constexpr int kFilledInByKeva = kArchiveSizeText - 1;

// Texts 1 to 10 at 0 to 9, the two sizes left empty. Raises Exception naming
// the file and line of the first fault, or every required role missing.
ConfigTexts ReadTextsFile(const std::string& path);

// A TEXTS file (UTF-8) that ReadTextsFile reads back as texts 1 to 8 exactly:
// every value quoted, with the line breaks, tabs, quotes and backslashes
// escaped. The sizes are left out; heading is a comment line on top.
std::string FormatTextsFile(const ConfigTexts& texts, const std::string& heading);

}  // namespace keva
