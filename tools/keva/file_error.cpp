// How keva names a file or an entry in what it says.
#include <iostream>

#include "platform/text_codec.h"
#include "tools/keva/cli.h"
#include "tools/keva/describe.h"

namespace keva {

// The host name is turned into UTF-8 and then into printable text for messages.
std::string ShownPath(const std::string& host) { return PrintableUtf8(Utf8FileName(host)); }

std::string ArgumentText(const std::string& argument) { return Utf8FileName(argument); }

// The bare reason is kept apart from the full message.
FileError::FileError(const std::string& path, const std::string& reason)
    : Exception(ShownPath(path) + ": " + reason), reason_(reason) {}

namespace {

void ReportShown(const std::string& shown, const std::string& reason) {
    // Standard output is flushed first so that an error message appears after whatever was printed
    // before it.
    std::cout.flush();
    std::cerr << "keva: " << shown << ": " << reason << '\n';
}

}  // namespace

void ReportFileError(const std::string& path, const std::string& reason) {
    ReportShown(ShownPath(path), reason);
}

void ReportEntryError(const std::string& storedName, const std::string& reason) {
    ReportShown(ShownName(storedName), reason);
}

}  // namespace keva
