#pragma once
// Runs the built keva executable as a user would, through the shell, and
// collects its exit status, standard output and standard error.
#include <filesystem>
#include <string>
#include <vector>

#include "packer/archive_writer.h"

namespace keva {

struct KevaResult {
    int status = -1;
    std::string out;
    std::string err;
};

struct KevaRun {
    std::vector<std::string> args;
    std::filesystem::path workdir;  // the current directory of the run; empty: the test's own
    std::string environment;  // "NAME=value ..." put in front; KEVA_KEY and SOURCE_DATE_EPOCH are
                              // unset otherwise
    std::filesystem::path input;  // standard input; empty: /dev/null
};

// The keva executable the tests run.
const std::string& KevaProgram();

KevaResult RunKeva(const KevaRun& run);
inline KevaResult RunKeva(std::vector<std::string> args) {
    return RunKeva(KevaRun{std::move(args), {}, {}, {}});
}

// A shell script run in directory, with $KEVA naming the built tool (for
// pipes, FIFO readers and limits); its status, stdout and stderr.
KevaResult RunKevaScript(const std::string& script, const std::filesystem::path& directory);

// The same run on a pseudo-terminal (stdout and stderr both), its output
// merged as the terminal shows it; columns: the terminal's width, 0 as it comes.
KevaResult RunKevaOnTerminal(const std::vector<std::string>& args, int columns = 0);

std::string ShellQuote(const std::string& text);
std::string ReadText(const std::filesystem::path& path);

// A file with these bytes under directory; returns its path as text.
std::string WriteFile(const std::filesystem::path& directory, const std::string& name,
                      const std::vector<uint8_t>& bytes);
std::vector<uint8_t> BytesOf(const std::string& text);

// An entry of any name, coded by its method, open.
PackEntry Entry(const std::string& name, const std::string& content, uint8_t method = mcLZH);

// A program keva build takes as its stub: the real pre-setup program when its
// build fits behind a trailer (a release build does), else a stand-in of
// 197,731 bytes that carries the stub's mark.
Bytes PresetupStub();

// The lines of a text.
std::vector<std::string> Lines(const std::string& text);

}  // namespace keva
