/*
 * Runs keva, or the build named by KEVA_UNDER_TEST, through the shell, with its stdout, stderr and
 * exit status each sent to a file in a fresh temporary directory. Those files are then read back
 * into a KevaResult. RunKeva, RunKevaScript and RunKevaOnTerminal differ only in how the command
 * is wrapped: run directly, inside bash -c with $KEVA set, or under script for a pseudo-terminal.
 * Every argument goes through ShellQuote. A run given --json that prints anything also has its
 * output checked against the installed schema.
 */
#include "tests/keva/keva_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "packer/payload_appender.h"
#include "presetup/stub_mark.h"
#include "tests/support/testdata.h"

namespace keva {

namespace {

#ifdef KEVA_TEST_PROGRAM
const std::string BuiltKeva = KEVA_TEST_PROGRAM;  // keva under the cross build's emulator
#else
const std::string BuiltKeva = KEVA_BINARY_DIR "/tools/keva/keva";
#endif
// KEVA_UNDER_TEST names another build of keva to run (ThreadSanitizer's, in
// scripts/test.sh), so that it needs no test suite of its own.
const std::string KevaPath =
    std::getenv("KEVA_UNDER_TEST") != nullptr ? std::getenv("KEVA_UNDER_TEST") : BuiltKeva;

std::string CommandLine(const std::vector<std::string>& args) {
    std::string line = ShellQuote(KevaPath);
    for (const std::string& arg : args) line += " " + ShellQuote(arg);
    return line;
}

// The file holds what "echo $?" wrote. Empty text means the shell never reached that echo, and is
// reported as -1; std::stoi stops at the trailing newline.
int StatusFrom(const std::filesystem::path& file) {
    const std::string text = ReadText(file);
    return text.empty() ? -1 : std::stoi(text);
}

// Every JSON document keva writes in a test must fit the schema installed
// with keva.
void ExpectValidJson(const std::filesystem::path& document) {
    // The report sits beside the document, so for RunKeva it lands in the same temporary directory
    // as the captured output.
    const std::string report = (document.parent_path() / "schema-report").string();
    const std::string command = "python3 " +
                                ShellQuote(KEVA_SOURCE_DIR "/tests/keva/validate_json.py") + " " +
                                ShellQuote(KEVA_SOURCE_DIR "/docs/keva.schema.json") + " " +
                                ShellQuote(document.string()) + " >" + ShellQuote(report) + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0)
        << "keva's JSON does not fit docs/keva.schema.json:\n"
        << ReadText(report) << "the document:\n"
        << ReadText(document);
}

// The command's own status goes to a file; a shell that cannot run it fails the test.
void RunShell(const std::string& command) {
    // This is the shell's own status. Each command ends with "echo $? >file", so a nonzero value
    // here means the shell or that last step failed, not keva.
    const int shell = std::system(command.c_str());
    if (shell != 0) ADD_FAILURE() << "the shell failed (" << shell << "): " << command;
}

}  // namespace

const std::string& KevaProgram() { return KevaPath; }

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    // Each single quote closes the quoted text, adds an escaped quote and reopens it, so it's
    // becomes 'it'\''s'.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty text, which StatusFrom turns into -1.
    return {std::istreambuf_iterator<char>(in), {}};
}

KevaResult RunKeva(const KevaRun& run) {
    const TempDir capture;
    const auto out = capture.Path() / "out";
    const auto err = capture.Path() / "err";
    const auto status = capture.Path() / "status";
    std::string command;
    if (!run.workdir.empty()) command += "cd " + ShellQuote(run.workdir.string()) + " && ";
    // env removes KEVA_KEY and SOURCE_DATE_EPOCH before applying run.environment, so a test can
    // still set either one explicitly.
    command += "env -u KEVA_KEY -u SOURCE_DATE_EPOCH " + run.environment + " " +
               CommandLine(run.args) + " >" + ShellQuote(out.string()) + " 2>" +
               ShellQuote(err.string()) + " <" +
               ShellQuote(run.input.empty() ? "/dev/null" : run.input.string()) + "; echo $? >" +
               ShellQuote(status.string());
    RunShell(command);
    KevaResult result{StatusFrom(status), ReadText(out), ReadText(err)};
    // Only an argument that is exactly "--json" counts; an empty stdout is not validated.
    const bool json = std::find(run.args.begin(), run.args.end(), "--json") != run.args.end();
    if (json && !result.out.empty()) ExpectValidJson(out);
    return result;
}

KevaResult RunKevaScript(const std::string& script, const std::filesystem::path& directory) {
    const TempDir capture;
    const auto out = capture.Path() / "out";
    const auto err = capture.Path() / "err";
    const auto status = capture.Path() / "status";
    // Unlike RunKeva, only KEVA_KEY is removed here, and standard input is always /dev/null.
    const std::string command = "cd " + ShellQuote(directory.string()) +
                                " && env -u KEVA_KEY KEVA=" + ShellQuote(KevaPath) + " bash -c " +
                                ShellQuote(script) + " >" + ShellQuote(out.string()) + " 2>" +
                                ShellQuote(err.string()) + " </dev/null; echo $? >" +
                                ShellQuote(status.string());
    RunShell(command);
    return {StatusFrom(status), ReadText(out), ReadText(err)};
}

KevaResult RunKevaOnTerminal(const std::vector<std::string>& args, int columns) {
    const TempDir capture;
    const auto out = capture.Path() / "out";
    const auto status = capture.Path() / "status";
    // script gives the program a terminal and copies what it shows to a file.
    const std::string width =
        columns > 0 ? "stty cols " + std::to_string(columns) + " rows 24 2>/dev/null; " : "";
    const std::string inner = width + "env -u KEVA_KEY -u SOURCE_DATE_EPOCH " + CommandLine(args) +
                              "; echo $? >" + ShellQuote(status.string());
    // script -q drops its banner, -e passes on the child's status, and -c runs inner. The status
    // is still taken from the file, and since stderr shares the terminal, err stays empty.
    const std::string command = "script -qec " + ShellQuote(inner) + " " +
                                ShellQuote(out.string()) + " </dev/null >/dev/null 2>&1";
    RunShell(command);
    return {StatusFrom(status), ReadText(out), ""};
}

std::string WriteFile(const std::filesystem::path& directory, const std::string& name,
                      const std::vector<uint8_t>& bytes) {
    const auto path = directory / name;
    // Names such as "sub/c.txt" get their folders made first.
    std::filesystem::create_directories(path.parent_path());
    WriteFileBytes(path, bytes);
    return path.string();
}

std::vector<uint8_t> BytesOf(const std::string& text) { return {text.begin(), text.end()}; }

PackEntry Entry(const std::string& name, const std::string& content, uint8_t method) {
    PackEntry entry;
    entry.name = name;
    entry.data = BytesOf(content);
    entry.method = method;
    entry.dateTime = 0x28AE0000;  // 14 May 2000, 00:00:00
    return entry;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

Bytes PresetupStub() {
    const std::filesystem::path presetup = KEVA_BINARY_DIR "/presetup/presetup";
    // The built pre-setup program is used only if it exists and is no larger than
    // kMaxConfigOffset.
    if (std::filesystem::exists(presetup) &&
        std::filesystem::file_size(presetup) <= static_cast<uintmax_t>(kMaxConfigOffset))
        return ReadFileBytes(presetup);
    Bytes stub(197731, 0x90);  // the configuration block then starts at 197,731
    const std::string mark = StubMark();
    // The mark is placed at offset 1000 and the rest stays 0x90 filler; this assumes the mark is
    // shorter than the remaining 196,731 bytes.
    std::copy(mark.begin(), mark.end(), stub.begin() + 1000);
    return stub;
}

}  // namespace keva
