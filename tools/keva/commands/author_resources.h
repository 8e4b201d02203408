#pragma once
// keva build --version-info and --icon: the author's version information and
// icon in place of a Windows stub's own.
#include <string>

#include "packer/encoders.h"

namespace keva {

// The version information file: one "key = value" per line in the texts
// file's form (UTF-8, or Windows-1252 when it is not UTF-8), keys among
// kVersionInfoKeys, each at most once.
//
// The stub with its resources rewritten; the stub as it is when both paths
// are empty. FileError naming the file at fault: a stub that is not a
// Windows program (a Linux stub), a version information file or an icon
// that cannot be read or used.
// The version information file's form, for keva build's help.
std::string VersionInfoHelp();

Bytes WithAuthorResources(const Bytes& stub, const std::string& stubPath,
                          const std::string& versionInfoPath, const std::string& iconPath);

}  // namespace keva
