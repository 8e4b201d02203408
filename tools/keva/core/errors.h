#pragma once
// How keva fails and says so: exit statuses, the error classes, and the
// one form of every diagnostic ("keva: PATH: reason").
#include <string>

#include "platform/exceptions.h"

namespace keva {

// Exit statuses.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;  // damaged data, a failed or refused entry, a file error
inline constexpr int ExitUsage = 2;   // the command line (or the key it names) is wrong

// A command line that cannot work: main prints it with a hint, exit status 2.
KEVA_DECLARE_EXCEPTION(UsageError, Exception)

// A host path as keva shows it: UTF-8 (on Windows, from the host path form
// of wide_path.h), control characters escaped.
std::string ShownPath(const std::string& host);

// An argument that is not a path (a member name, a pattern) in UTF-8: every
// argument comes in the host path form.
std::string ArgumentText(const std::string& argument);

// Something wrong with one file: its message reads "PATH: reason", the one
// form every diagnostic of keva takes. The path is a host path.
class FileError : public Exception {
public:
    FileError(const std::string& path, const std::string& reason);
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

// The reason in a platform message about path ("Cannot open file PATH: why"
// gives "why"), or the whole message when it names no path.
std::string ReasonFor(const Exception& error, const std::string& path);

// The name that begins each message on stderr: "keva", or the installer's
// own name when it reports with keva's code.
const std::string& ReportingName();
void SetReportingName(const std::string& name);

// Prints "keva: PATH: reason" on stderr, for a host path or an argument.
void ReportFileError(const std::string& path, const std::string& reason);
// The same for an entry, by its stored name.
void ReportEntryError(const std::string& storedName, const std::string& reason);

}  // namespace keva
