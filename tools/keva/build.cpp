// keva build: appends a payload (texts, archive, data file, trailer) to a
// pre-setup program.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <memory>

#include "packer/payload_appender.h"
#include "platform/environment.h"
#include "tools/keva/cli.h"
#include "tools/keva/files.h"
#include "tools/keva/texts.h"
#include "tools/keva/walk.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

// An empty stub means none was given, and RunBuild then looks for the installed one.
struct BuildOptions {
    std::string stub;
    std::string texts;
    std::string archive;
    std::string data;
    std::string out;
};

// The archive must be one the pre-setup can expand: a readable header and a
// walk that reaches its total size.
void CheckArchive(const std::string& path, const Bytes& bytes) {
    TMemoryStream stream(bytes);
    try {
        const ArchiveWalk walk = WalkArchive(stream);
        // A walk that ends with a problem becomes an Exception, so that case and an exception
        // raised while walking both leave as a FileError naming the file.
        if (!walk.problem.empty()) throw Exception(walk.problem);
    } catch (const Exception& error) {
        throw FileError(path, "not an archive the pre-setup can expand: " + error.Message());
    }
}

// The pre-setup program installed with keva, found from keva's own place
// (bin/keva and libexec/keva/presetup under one prefix).
std::string InstalledStub() {
    std::error_code error;
    const fs::path self = fs::canonical(ModuleFileName(), error);  // a link named it, maybe
    if (error) throw UsageError("--stub is required: keva cannot tell where it runs from");
    // lexically_normal folds any . or .. parts of the relative way, so the error message shows a
    // plain path.
    const fs::path stub = (self.parent_path() / KEVA_STUB_FROM_BIN).lexically_normal();
    if (!fs::is_regular_file(stub))
        throw UsageError("--stub is required: no pre-setup program installed at " + stub.string());
    return stub.string();
}

int RunBuild(const BuildOptions& options) {
    // The stub is resolved first, so a missing installed stub is a usage error before any file is
    // read.
    const std::string stubPath = options.stub.empty() ? InstalledStub() : options.stub;
    // Every input, the chosen stub included, goes through RefuseOutputAsInput against the output
    // path before anything is read.
    for (const std::string& input : {stubPath, options.texts, options.archive, options.data})
        RefuseOutputAsInput(input, options.out);
    const Bytes stub = ReadWholeFile(stubPath);
    // The trailer locates the configuration block by a 16-bit quotient and a
    // remainder byte: it reaches no farther than kMaxConfigOffset.
    if (stub.size() > static_cast<size_t>(kMaxConfigOffset))
        throw FileError(stubPath, std::to_string(stub.size()) +
                                      " bytes; the trailer can locate a payload only behind a "
                                      "program of at most " +
                                      std::to_string(kMaxConfigOffset) + " bytes");
    const ConfigTexts texts = ReadTextsFile(options.texts);
    const Bytes archive = ReadWholeFile(options.archive);
    // Checked before the data file is read, so a bad archive stops the run without loading the
    // data.
    CheckArchive(options.archive, archive);
    const Bytes data = ReadWholeFile(options.data);

    const Bytes program = AppendPayload(stub, texts, archive, data);
    // The size is checked before anything is written, so a program that is too large leaves no
    // output file.
    if (program.size() > size_t{INT32_MAX})
        throw FileError(options.out, "the program with its payload would be larger than "
                                     "2147483647 bytes");
    // The result runs as the stub did.
    WriteOutputFile(options.out, program, static_cast<uint32_t>(fs::status(stubPath).permissions()));
    // The configuration block follows the stub directly, so its offset equals the stub's size.
    std::cout << options.out << ": program " << stub.size() << " bytes, configuration at "
              << stub.size() << ", archive " << archive.size() << " bytes, data file "
              << data.size() << " bytes, " << program.size() << " bytes in all\n";
    return ExitOk;
}

}  // namespace

void AddBuildCommand(CLI::App& app, CommandRun& run) {
    // Shared ownership keeps the options alive after this function returns, since the option
    // bindings and the stored callback both refer to them.
    auto options = std::make_shared<BuildOptions>();
    CLI::App* build = app.add_subcommand("build", "Append a payload to a pre-setup program");
    build->add_option("--stub", options->stub,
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
    AddCodePageOption(*build);
    build->footer(
        "Example: keva build --stub presetup --texts texts.txt --archive kiv.dat "
        "--data zdata1.dsk -o setup.exe\n"
        "Texts file: one \"role = value\" per line, \"#\" starts a comment line. Roles: "
        "cancel, welcome, no16bit, unused (optional), expandfailed, preparing, startfailed, "
        "caption; the two sizes are filled in. A value in double quotes keeps its blanks and "
        "knows \\\" \\\\ \\n \\r \\t. UTF-8 is converted to Windows-1252; a file that is not "
        "UTF-8 is taken as Windows-1252. At most 255 bytes per text.");
    // Parsing only stores the work in run, and the caller runs it later. run is captured by
    // reference, so it must outlive the parse.
    build->callback([options, &run] { run = [options] { return RunBuild(*options); }; });
}

}  // namespace keva
