// The pre-setup's own run on a program file that is the input: the payload
// reader (trailer, configuration block, the two sizes) and every step the
// run takes from them (the copy of the embedded files, the expansion, the
// start of the setup program, the clean-up), on the recording window with a
// scripted kernel that starts nothing and a clock that runs a second a call.
// The user presses OK. Findings, besides what the sanitizers and libFuzzer's
// timeout catch: a run that ends by an exception, or one that leaves anything
// in the temporary directory beside its own directory.
// Then keva's reading of the same file's payload layout (what info shows
// and split cuts by), which must stay inside the file and agree with
// itself: the trailer as the file holds it, the texts one behind the other
// and whole, the embedded files behind the tenth, a problem named exactly
// when a piece does not fit, the pieces ending at the digest block (when
// one stands in front of the trailer) or the trailer. And the installer's
// --check of the same file, which must end with a report, sound or not.
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/payload_format.h"
#include "platform/stream.h"
#include "presetup/check.h"
#include "presetup/dialog.h"
#include "presetup/services.h"
#include "tests/support/recording_window.h"
#include "tools/keva/core/payload_layout.h"

namespace keva {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Finding(const std::string& what) {
    std::fprintf(stderr, "fuzz_payload: %s\n", what.c_str());
    abort();
}

// The session's program file and temporary directory. A declared size may
// lead the copy or the expansion far: files may not grow past 1 MiB, a
// longer write fails as on a full disk.
class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "keva-fuzz-payload-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) abort();
        root_ = pattern;
        fs::create_directories(Temp());
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path Program() const { return root_ / "setup.exe"; }
    fs::path Temp() const { return root_ / "temp"; }

private:
    fs::path root_;
};

const Scratch& TheScratch() {
    static const Scratch scratch;
    return scratch;
}

PresetupServices ScriptedServices(const Scratch& scratch, int& clock) {
    PresetupServices services;
    services.ModuleFileName = [&scratch] { return scratch.Program().string(); };
    services.GetDOSEnvironment = [&scratch] {
        return std::vector<std::string>{"TEMP=" + scratch.Temp().string()};
    };
    services.KernelExports = [](const std::string&) { return true; };
    services.WinExec = [](const std::string&, uint16_t) { return uint16_t{40}; };
    services.GetModuleUsage = [](uint16_t) { return 0; };
    services.SetTempForPrograms = [](const std::string&) {};
    services.GetTimeOfDay = [&clock] {
        const int s = clock++ % 86400;
        return TimeOfDay{s / 3600, s / 60 % 60, s % 60};
    };
    return services;
}

void CheckLayout(const fs::path& program, const uint8_t* data, size_t size) {
    TFileStream file(program.string(), FileMode::fmOpenRead);
    if (!HasPayloadMarker(file)) return;
    const PayloadLayout p = ReadPayloadLayout(file);
    if (p.fileSize != static_cast<int64_t>(size) || p.payloadEnd > p.fileSize ||
        p.TrailerOffset() < 0)
        Finding("the payload ends outside the file");
    if (!std::equal(p.trailer.begin(), p.trailer.end(), data + p.TrailerOffset()) ||
        p.trailer[kTrailerSize - 1] != kPayloadMarker)
        Finding("the trailer read is not the file's");
    if (p.textsRead < 0 || p.textsRead > kConfigTextCount) Finding("texts read out of range");
    int64_t next = int64_t{p.configOffset} + 1;
    for (int i = 0; i < p.textsRead; ++i) {
        const int64_t at = p.textOffsets[i];
        const size_t length = p.texts[i].size();
        if (at != next || at + 1 + static_cast<int64_t>(length) > p.payloadEnd ||
            data[at] != length ||
            p.texts[i] != std::string(reinterpret_cast<const char*>(data) + at + 1, length))
            Finding("text " + std::to_string(i + 1) + " is not where and what the file holds");
        next = at + 1 + static_cast<int64_t>(length);
    }
    if (p.textsRead == kConfigTextCount && p.embeddedStart != next)
        Finding("the embedded files do not begin behind the tenth text");
    if (p.ArchiveFits() != p.ArchiveProblem().empty())
        Finding("the archive fits, yet a problem is named, or the other way round");
    if (p.DataFileFits() != p.Problem().empty())
        Finding("the data file fits, yet a problem is named, or the other way round");
    if (p.ContentEnd() != p.TrailerOffset() &&
        (p.ContentEnd() != p.TrailerOffset() - kDigestBlockSize ||
         !std::equal(kDigestBlockMagic.begin(), kDigestBlockMagic.end(),
                     data + p.TrailerOffset() - kDigestBlockMagic.size())))
        Finding("the payload's content ends neither at a digest block nor at the trailer");
    if (p.DataFileFits() && (p.UnusedBytes() < 0 || int64_t{p.embeddedStart} + *p.archiveSize +
                                                            *p.dataFileSize + p.UnusedBytes() !=
                                                        p.ContentEnd()))
        Finding("the pieces and the unused bytes do not add up to the content's end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Scratch& scratch = TheScratch();
    std::ofstream(scratch.Program(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    int clock = 12 * 3600;
    const PresetupServices services = ScriptedServices(scratch, clock);
    RecordingWindow window;
    window.InMessageLoop(UserAction::Ok);
    // The run makes its own directory the current one; libFuzzer's paths
    // are relative to the one it started in.
    const fs::path start = fs::current_path();
    try {
        RunPreSetup(window, services);
    } catch (const std::exception& error) {
        Finding(std::string("the run ended by an exception: ") + error.what());
    }
    fs::current_path(start);
    CheckLayout(scratch.Program(), data, size);
    const CheckReport report = CheckPayload(scratch.Program().string());
    if (report.Sound() && report.summary.empty()) Finding("--check found nothing and said nothing");
    // Files of names the clean-up does not know stay in the run's directory;
    // nothing may appear beside it.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(scratch.Temp())) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("kiv") || !fs::is_directory(fs::symlink_status(entry.path())))
            Finding("the run left " + name + " beside its own directory");
        fs::remove_all(entry.path(), ignored);
    }
    return 0;
}

}  // namespace keva
