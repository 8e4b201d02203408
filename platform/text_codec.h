#pragma once
// Text in one character encoding converted to another, by the names the host
// knows them by ("CP850", "UTF-8").
#include <filesystem>
#include <optional>
#include <string>

namespace keva {

struct ConvertedText {
    std::string text;
    size_t failedAt = std::string::npos;  // the input byte that has no form in the target
};

// nullopt when the host knows either encoding not.
std::optional<ConvertedText> ConvertText(const std::string& text, const std::string& from,
                                         const std::string& to);

// A file name in UTF-8 as the host's file functions take it, and back: the
// same bytes on POSIX; on Windows the legacy form of a host path (code page
// 1252, other characters escaped), which holds every character. nullopt for
// a name that is not UTF-8.
std::optional<std::string> HostFileName(const std::string& utf8);
std::string Utf8FileName(const std::string& host);

// A host path as the standard library's file functions take it, and back:
// on Windows through UTF-16, so that no name depends on the ANSI code page.
std::filesystem::path FsPath(const std::string& host);
std::string HostPathOf(const std::filesystem::path& path);

// Why a name in UTF-8 cannot stand as one name in a host directory, or
// nullopt: empty, "." or "..", a separator or NUL inside it; on Windows also
// a colon (a drive or a stream), a character its names cannot hold, or a
// trailing dot or blank (Windows drops them, so "..." or ".. " would read as
// "..").
std::optional<std::string> HostNameProblem(const std::string& utf8);

}  // namespace keva
