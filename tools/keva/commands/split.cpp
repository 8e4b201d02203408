// keva split: the pieces of a pre-setup program as the files keva build takes
// (the stub, the texts file, the archive and the data file), so that a build
// from them gives the program back byte for byte.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>

#include "archive/payload_digest.h"
#include "archive/payload_end.h"
#include "packer/payload_appender.h"
#include "platform/text_codec.h"
#include "tools/keva/cli.h"
#include "tools/keva/commands/files.h"
#include "tools/keva/commands/texts.h"
#include "tools/keva/core/input.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

// The names keva build's example and the pre-setup itself use.
constexpr const char* StubName = "presetup";
constexpr const char* TextsName = "texts.txt";
constexpr const char* ArchiveName = "kiv.dat";
constexpr const char* DataName = "zdata1.dsk";

struct SplitOptions {
    std::string file;
    std::string directory = ".";
    bool overwrite = false;
    bool quiet = false;
};

Bytes Slice(const Bytes& bytes, int64_t start, int64_t length) {
    return Bytes(bytes.begin() + start, bytes.begin() + start + length);
}

// Why keva build would not give the program back, "" when it would: build
// writes a zero skipped byte, the sizes in decimal, nothing between the data
// file and the trailer but the digest of what it wrote, and the trailer's
// canonical form.
std::string Difference(const PayloadLayout& p, const DigestCheck& digest) {
    if (p.skippedByte != 0)
        return "its skipped byte is " + std::to_string(*p.skippedByte) + ", keva build writes 0";
    if (p.texts[kArchiveSizeText - 1] != std::to_string(*p.archiveSize) ||
        p.texts[kDataFileSizeText - 1] != std::to_string(*p.dataFileSize))
        return "its size texts are not plain decimal numbers";
    if (p.UnusedBytes() > 0)
        return std::to_string(p.UnusedBytes()) + " unused bytes lie in front of its " +
               (p.digestBlock ? "digest block" : "trailer");
    if (digest.state == DigestState::Differs) return kDigestDiffersText;
    if (MakeTrailer(p.configOffset) != p.trailer)
        return "its trailer is not in the form keva build writes";
    return "";
}

void WritePiece(const fs::path& path, const Bytes& bytes, const SplitOptions& options,
                uint32_t mode = 0666) {
    if (!options.overwrite && fs::exists(fs::symlink_status(path)))
        throw FileError(HostPathOf(path), "exists (--overwrite replaces it)");
    WriteOutputFile(HostPathOf(path), bytes, mode);
    if (!options.quiet) std::cout << ShownPath(HostPathOf(path)) << '\n';
}

int RunSplit(const SplitOptions& options) {
    ArchiveInput input(options.file);
    const PayloadLayout* payload = input.Payload();
    if (!payload) throw FileError(options.file, "not a program carrying a payload");
    if (!payload->DataFileFits()) throw FileError(options.file, payload->Problem());
    const PayloadLayout& p = *payload;
    if (options.file != StandardStreamName)
        for (const char* piece : {StubName, TextsName, ArchiveName, DataName})
            RefuseOutputAsInput(options.file, HostPathOf(FsPath(options.directory) / piece));
    TStream& file = input.File();
    // A signed program gives back the program as it was before it was
    // signed: its certificate table left behind, the stub's entry for it
    // cleared, so that keva build takes the stub and the author signs again,
    // and the stub's checksum as the linker wrote it for the stub alone (the
    // signing tool set one for the whole signed file).
    Bytes program(static_cast<size_t>(p.payloadEnd));
    file.SetPosition(0);
    file.ReadBuffer(program.data(), p.payloadEnd);
    if (p.signature) {
        const SecurityDirectory security = *ReadSecurityDirectory(file);
        std::fill_n(program.begin() + security.entryOffset, kSecurityDirectoryEntrySize,
                    uint8_t{0});
        if (security.checksumOffset + 4 <= p.configOffset) {
            const uint32_t checksum =
                PeChecksum(Slice(program, 0, p.configOffset), security.checksumOffset);
            for (int i = 0; i < 4; ++i)
                program[static_cast<size_t>(security.checksumOffset + i)] =
                    static_cast<uint8_t>(checksum >> (8 * i));
        }
    }

    const Bytes stub = Slice(program, 0, p.configOffset);
    const Bytes archive = Slice(program, p.embeddedStart, *p.archiveSize);
    const Bytes data = Slice(program, int64_t{p.embeddedStart} + *p.archiveSize, *p.dataFileSize);
    const fs::path directory = FsPath(options.directory);
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) throw FileError(options.directory, "cannot be made: " + error.message());

    WritePiece(directory / StubName, stub, options, 0777);  // a program
    const std::string texts =
        FormatTextsFile(p.texts, "The dialog's texts, written by keva split for keva build.");
    WritePiece(directory / TextsName, Bytes(texts.begin(), texts.end()), options);
    WritePiece(directory / ArchiveName, archive, options);
    WritePiece(directory / DataName, data, options);

    // The promise checked, with the texts as keva build will read them. The
    // digest is not among the pieces: keva build writes it anew.
    std::string difference = Difference(p, CheckPayloadDigest(file));
    const PayloadDigest digest = p.digestBlock ? PayloadDigest::Written : PayloadDigest::Omitted;
    if (difference.empty() && AppendPayload(stub, ReadTextsFile(HostPathOf(directory / TextsName)),
                                            archive, data, digest) != program)
        difference = "its texts do not read back as written";
    if (difference.empty()) {
        if (!p.digestBlock)
            ReportFileError(options.file,
                            "it carries no digest: keva build --no-digest gives it back byte "
                            "for byte (without that option the installer gains one)");
        if (p.signature)
            ReportFileError(options.file,
                            "its signature is not among the pieces: sign the program that "
                            "keva build makes from them");
        return ExitOk;
    }
    ReportFileError(options.file,
                    "keva build from these pieces gives a different program: " + difference);
    return ExitFailed;
}

}  // namespace

void AddSplitCommand(CLI::App& app, CommandRun& run) {
    auto options = std::make_shared<SplitOptions>();
    CLI::App* split = app.add_subcommand(
        "split", "Write the pieces of a pre-setup program as the files keva build takes");
    split
        ->add_option("FILE", options->file,
                     "A pre-setup program carrying a payload (\"-\": standard input)")
        ->required()
        ->type_name("");
    split
        ->add_option("-d,--directory", options->directory,
                     "Directory to write into (made when missing)")
        ->type_name("DIR")
        ->capture_default_str();
    split->add_flag("-f,--overwrite", options->overwrite, "Replace files that exist");
    AddQuietOption(*split, &options->quiet);
    AddCodePageOption(*split);
    split->footer(
        "Example: keva split setup.exe -d parts\n"
        "Writes presetup, texts.txt, kiv.dat and zdata1.dsk (the payload's digest is not "
        "among them: keva build writes it anew); then\n"
        "  keva build --stub parts/presetup --texts parts/texts.txt --archive parts/kiv.dat "
        "--data parts/zdata1.dsk -o setup.exe\n"
        "gives the program back byte for byte. Exit status 1 when it would not (a payload "
        "that keva build does not write, such as unused bytes in front of the trailer); the "
        "pieces are written all the same.");
    split->callback([options, &run] { run = [options] { return RunSplit(*options); }; });
}

}  // namespace keva
