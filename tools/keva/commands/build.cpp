// keva build: appends a payload (texts, archive, data file, digest, trailer)
// to a pre-setup program.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <memory>

#include "archive/methods.h"
#include "archive/payload_end.h"
#include "packer/payload_appender.h"
#include "packer/pe_resources.h"
#include "platform/environment.h"
#include "platform/short_string.h"
#include "platform/text_codec.h"
#include "presetup/stub_mark.h"
#include "tools/keva/cli.h"
#include "tools/keva/commands/author_resources.h"
#include "tools/keva/commands/files.h"
#include "tools/keva/commands/texts.h"
#include "tools/keva/core/codepage.h"
#include "tools/keva/core/walk.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

struct BuildOptions {
    std::string stub;
    std::string texts;
    std::string archive;
    std::string data;
    std::string out;
    bool overwrite = false;
    bool setupCheck = true;
    bool digest = true;
    bool quiet = false;
    std::string versionInfo;
    std::string icon;
};

// The names the pre-setup starts, the 32-bit one first; it looks for them at
// the top of its temporary directory, in any letter case.
constexpr std::array<const char*, 2> SetupProgramNames = {"kiv_s32.exe", "kiv_s16.exe"};

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    const auto same = [&](char x, char y) { return lower(x) == lower(y); };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

bool IsSetupProgram(const std::string& name) {
    return std::any_of(SetupProgramNames.begin(), SetupProgramNames.end(),
                       [&](const char* setup) { return SameIgnoringAsciiCase(name, setup); });
}

// Why the pre-setup, which has no expander for custom methods and expands
// with no key, could not expand this entry; "" when it can.
std::string WhyNotExpandable(const EntryHeader& entry) {
    if (entry.Method == mcCustom)
        return "coded by a custom method (3), which the pre-setup has no expander for";
    if (!HasBuiltInExpansion(entry.Method))
        return "coded by unknown method " + std::to_string(entry.Method) +
               ", which the pre-setup cannot expand";
    // Stored data is copied as it stands, lock or not.
    if (entry.Method != mcStored && entry.Lock > 0)
        return "locked with a key, and the pre-setup expands with none (key 0)";
    return "";
}

// What the pre-setup shows when it finds no setup program: the 16-bit name is
// tried and cannot be found (error 2).
std::string MissingSetupProblem(const ConfigTexts& texts) {
    return std::string("holds neither ") + SetupProgramNames[0] + " nor " + SetupProgramNames[1] +
           " at its top level, so the installer would show \"" + AnsiToUtf8(texts[6]) +
           "2\" (its startfailed text and error 2, file not found) instead of starting a setup "
           "program; pack one under either name, or give --no-setup-check to build anyway";
}

// The installer expands into its temporary directory with no folders made,
// so an entry in a folder (or rooted elsewhere) never arrives: the stored
// names that hold a separator, named for the author; "" when there are none.
std::string FolderEntriesProblem(const ArchiveWalk& walk) {
    constexpr size_t kNamed = 5;  // enough to find the folder, short enough to read
    std::vector<std::string> named;
    size_t count = 0;
    for (const WalkedEntry& entry : walk.entries) {
        if (entry.name.find_first_of("\\/") == std::string::npos) continue;
        if (++count <= kNamed) named.push_back("\"" + AnsiToUtf8(entry.name) + "\"");
    }
    if (count == 0) return "";
    std::string list;
    for (const std::string& name : named) list += (list.empty() ? "" : ", ") + name;
    if (count > kNamed) list += " and " + std::to_string(count - kNamed) + " more";
    return "holds " + std::to_string(count) + (count == 1 ? " entry" : " entries") +
           " in a folder (" + list +
           "), which the installer passes over: it expands only the archive's top-level "
           "entries; pack those files at the top level, or give --no-setup-check to build "
           "anyway";
}

// The archive must be one the pre-setup can expand: a readable header, a
// walk that reaches its total size, and entries of methods it knows that no
// key locks; and unless setupCheck is off it must hold no entry in a folder
// and a setup program.
void CheckArchive(const std::string& path, const Bytes& bytes, const ConfigTexts& texts,
                  bool setupCheck) {
    TMemoryStream stream(bytes);
    ArchiveWalk walk;
    try {
        walk = WalkArchive(stream);
        if (!walk.problem.empty()) throw Exception(walk.problem);
    } catch (const Exception& error) {
        throw FileError(path, "not an archive the pre-setup can expand: " + error.Message());
    }
    for (size_t i = 0; i < walk.entries.size(); ++i) {
        const std::string problem = WhyNotExpandable(walk.entries[i].header);
        if (!problem.empty())
            throw FileError(path, "not an archive the pre-setup can expand: entry " +
                                      std::to_string(i + 1) + " \"" +
                                      AnsiToUtf8(walk.entries[i].name) + "\" is " + problem);
    }
    if (!setupCheck) return;
    if (const std::string problem = FolderEntriesProblem(walk); !problem.empty())
        throw FileError(path, problem);
    const bool holdsSetup =
        std::any_of(walk.entries.begin(), walk.entries.end(),
                    [](const WalkedEntry& entry) { return IsSetupProgram(entry.name); });
    if (!holdsSetup) throw FileError(path, MissingSetupProblem(texts));
}

// A pre-setup program carries the stub mark; any other program would give an
// installer that never reads its payload.
void CheckStub(const std::string& path, const Bytes& stub) {
    const std::string mark = StubMark();
    if (std::search(stub.begin(), stub.end(), mark.begin(), mark.end()) == stub.end())
        throw FileError(path,
                        "not a pre-setup program (it lacks the mark every presetup "
                        "carries); give the presetup installed with keva or one built "
                        "from this source");
    // The signature would lie in front of the payload, where no verifier
    // looks for it: signing is the last step.
    TMemoryStream file(stub);
    const auto security = ReadSecurityDirectory(file);
    if (security && !security->Empty())
        throw FileError(path,
                        "is signed (it carries a certificate table); build from the "
                        "unsigned presetup and sign the finished installer instead");
}

// The pre-setup program installed with keva, found from keva's own place
// (bin/keva and libexec/keva/presetup under one prefix).
std::string InstalledStub() {
    std::error_code error;
    const fs::path self = fs::canonical(FsPath(ModuleFileName()), error);  // a link named it, maybe
    if (error) throw UsageError("--stub is required: keva cannot tell where it runs from");
    const fs::path stub = (self.parent_path() / KEVA_STUB_FROM_BIN).lexically_normal();
    if (!fs::is_regular_file(stub))
        throw UsageError("--stub is required: no pre-setup program installed at " +
                         ShownPath(HostPathOf(stub)));
    return HostPathOf(stub);
}

// The example, the texts file's form and its roles, one line each.
std::string BuildFooter() {
    std::string footer =
        "Example: keva build --texts texts.txt --archive kiv.dat --data zdata1.dsk -o setup\n"
        "The archive must hold kiv_s32.exe or kiv_s16.exe at its top level: the setup program "
        "the installer starts once it has expanded the archive. The installer expands only "
        "top-level entries: one in a folder never arrives, so keva build refuses it.\n"
        "Texts file: one \"role = value\" per line, \"#\" starts a comment line. A value in "
        "double quotes keeps its blanks and knows \\\" \\\\ \\n \\r \\t. UTF-8 is converted to "
        "Windows-1252 (or the --codepage); a file that is not UTF-8 is taken as it stands. At "
        "most " +
        std::to_string(kMaxShortString) +
        " bytes per text. Roles (every one but unused is required):\n";
    for (int i = 0; i < kFilledInByKeva; ++i) {
        std::string name = kConfigTextRoles[i].name;
        name.resize(13, ' ');
        footer += "  " + name + kConfigTextRoles[i].description + "\n";
    }
    footer += "The archive's and the data file's sizes are filled in by keva build.\n";
    footer +=
        "The installer takes options too: setup --help lists them (--yes for an unattended "
        "run, -- ARGS for the setup program, --list, --info, --check, --extract DIR).\n";
    return footer + VersionInfoHelp();
}

int RunBuild(const BuildOptions& options) {
    const std::string stubPath = options.stub.empty() ? InstalledStub() : options.stub;
    for (const std::string& input : {stubPath, options.texts, options.archive, options.data})
        RefuseOutputAsInput(input, options.out);
    Bytes stub = ReadWholeFile(stubPath);
    CheckStub(stubPath, stub);
    stub = WithAuthorResources(stub, stubPath, options.versionInfo, options.icon);
    // The trailer locates the configuration block by a 16-bit quotient and a
    // remainder byte: it reaches no farther than kMaxConfigOffset.
    if (stub.size() > static_cast<size_t>(kMaxConfigOffset))
        throw FileError(stubPath, std::to_string(stub.size()) +
                                      " bytes; the trailer can locate a payload only behind a "
                                      "program of at most " +
                                      std::to_string(kMaxConfigOffset) + " bytes");
    const ConfigTexts texts = ReadTextsFile(options.texts);
    const Bytes archive = ReadWholeFile(options.archive);
    CheckArchive(options.archive, archive, texts, options.setupCheck);
    const Bytes data = ReadWholeFile(options.data);

    Bytes program = AppendPayload(stub, texts, archive, data,
                                  options.digest ? PayloadDigest::Written : PayloadDigest::Omitted);
    // A rewritten program's checksum covers the installer as written, digest block included.
    if (!options.versionInfo.empty() || !options.icon.empty()) SetPeChecksum(program);
    if (program.size() > size_t{INT32_MAX})
        throw FileError(options.out,
                        "the program with its payload would be larger than "
                        "2147483647 bytes");
    if (!options.overwrite && fs::exists(FsPath(options.out)))
        throw FileError(options.out, "exists (--overwrite replaces it)");
    // The result runs as the stub did.
    const auto stubMode = static_cast<uint32_t>(fs::status(FsPath(stubPath)).permissions());
    WriteOutputFile(options.out, program, stubMode);
    if (!options.quiet)
        std::cout << ShownPath(options.out) << ": program " << stub.size()
                  << " bytes, configuration at " << stub.size() << ", archive " << archive.size()
                  << " bytes, data file " << data.size() << " bytes, "
                  << (options.digest ? "SHA-256 digest, " : "no digest, ") << program.size()
                  << " bytes in all\n";
    return ExitOk;
}

}  // namespace

void AddBuildCommand(CLI::App& app, CommandRun& run) {
    auto options = std::make_shared<BuildOptions>();
    CLI::App* build = app.add_subcommand("build", "Append a payload to a pre-setup program");
    build
        ->add_option("--stub", options->stub,
                     "The pre-setup program (default: the presetup installed with keva)")
        ->type_name("FILE");
    build->add_option("--texts", options->texts, "The texts file (format below)")
        ->required()
        ->type_name("FILE");
    build->add_option("--archive", options->archive, "The archive to embed")
        ->required()
        ->type_name("ARCHIVE");
    build->add_option("--data", options->data, "The data file to embed")
        ->required()
        ->type_name("FILE");
    build->add_option("-o,--output", options->out, "The program to write")
        ->required()
        ->type_name("FILE");
    build->add_flag("-f,--overwrite", options->overwrite, "Replace the output file if it exists");
    build->add_flag(
        "--no-setup-check", [options](int64_t) { options->setupCheck = false; },
        "Build even when the archive holds no kiv_s32.exe or kiv_s16.exe at its top "
        "level (the installer then shows its startfailed text) or holds entries in folders "
        "(the installer passes them over)");
    build
        ->add_option("--version-info", options->versionInfo,
                     "Windows: the installer's version information, in place of the "
                     "presetup's (format below)")
        ->type_name("FILE");
    build
        ->add_option("--icon", options->icon,
                     "Windows: the installer's icon, in place of the presetup's")
        ->type_name("FILE.ico");
    build->add_flag(
        "--no-digest", [options](int64_t) { options->digest = false; },
        "Leave out the payload's SHA-256 digest, which the installer checks before it "
        "unpacks anything (the payload then ends as an earlier keva wrote it)");
    AddQuietOption(*build, &options->quiet);
    AddCodePageOption(*build);
    build->footer(BuildFooter());
    build->callback([options, &run] { run = [options] { return RunBuild(*options); }; });
}

}  // namespace keva
