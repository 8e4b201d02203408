// How keva names a file or an entry in what it says.
#include "tools/keva/core/errors.h"

#include <cstdio>

#include "platform/text_codec.h"
#include "tools/keva/core/describe.h"

namespace keva {

// The host path is converted to UTF-8 and then its control characters are escaped, so the result
// is for showing only and is never a name to open.
std::string ShownPath(const std::string& host) { return PrintableUtf8(Utf8FileName(host)); }

std::string ArgumentText(const std::string& argument) { return Utf8FileName(argument); }

FileError::FileError(const std::string& path, const std::string& reason)
    : Exception(ShownPath(path) + ": " + reason), reason_(reason) {}

std::string ReasonFor(const Exception& error, const std::string& path) {
    const std::string& message = error.Message();
    const std::string marker = path + ": ";
    // The first "path: " anywhere in the message is taken. For example, "Cannot open file a.kv:
    // denied" with path "a.kv" gives "denied".
    const size_t at = message.find(marker);
    return at == std::string::npos ? message : message.substr(at + marker.size());
}

namespace {

// A function-local static, so the name exists on first use from any file, and SetReportingName
// changes what every later report prints.
std::string& TheReportingName() {
    static std::string name = "keva";
    return name;
}

}  // namespace

const std::string& ReportingName() { return TheReportingName(); }

void SetReportingName(const std::string& name) { TheReportingName() = name; }

namespace {

void ReportShown(const std::string& shown, const std::string& reason) {
    // Standard output is flushed first so that what was already printed there comes before the
    // diagnostic when both share a terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s: %s\n", ReportingName().c_str(), shown.c_str(), reason.c_str());
}

}  // namespace

void ReportFileError(const std::string& path, const std::string& reason) {
    ReportShown(ShownPath(path), reason);
}

void ReportEntryError(const std::string& storedName, const std::string& reason) {
    // A stored entry name is not a host path, so it goes through ShownName rather than ShownPath.
    ReportShown(ShownName(storedName), reason);
}

}  // namespace keva
