#pragma once
// A pre-setup program file with a payload in a test directory, a temporary
// directory for TEMP, the recording window system, and scripted kernel and
// clock services that note their calls in the window's log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "packer/archive_writer.h"
#include "packer/payload_appender.h"
#include "presetup/dialog.h"
#include "presetup/services.h"
#include "tests/support/recording_window.h"
#include "tests/support/testdata.h"

namespace keva {

namespace presetup_test {

// A program file exactly as given: stub, skipped byte, the ten texts as they
// are (sizes included), archive, data file, trailer.
inline Bytes RawProgram(const Bytes& stub, const ConfigTexts& texts, const Bytes& archive,
                        const Bytes& data) {
    Bytes out = stub;
    out.push_back(0);
    for (const std::string& text : texts) {
        out.push_back(static_cast<uint8_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }
    out.insert(out.end(), archive.begin(), archive.end());
    out.insert(out.end(), data.begin(), data.end());
    const auto trailer = MakeTrailer(static_cast<int32_t>(stub.size()));
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// The texts of the test payload: short names that say their role.
inline ConfigTexts TestTexts() {
    ConfigTexts texts;
    texts[0] = "Cancel-1";
    texts[1] = "Welcome-2";
    texts[2] = "No16bit-3";
    texts[3] = "Unused-4";
    texts[4] = "ExpandFailed-5";
    texts[5] = "Preparing-6";
    texts[6] = "StartFailed-7 ";
    texts[7] = "Caption-8";
    texts[8] = "0";  // the sizes: AppendPayload puts in the real ones
    texts[9] = "0";
    return texts;
}

// The bytes in front of the payload; their content does not matter.
inline Bytes TestStub() { return Bytes(1000, 'M'); }

inline Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Bytes that do not compress (xorshift from a fixed seed).
inline Bytes Noise(size_t size, uint32_t seed = 7) {
    Bytes bytes(size);
    for (uint8_t& byte : bytes) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        byte = static_cast<uint8_t>(seed);
    }
    return bytes;
}

// An archive as the demo carries it: both setup programs and a few files.
inline Bytes TestArchive() {
    return WriteArchive({
        {.name = "kiv_s32.exe", .data = BytesOf("#!/bin/sh\necho 32\n")},
        {.name = "kiv_s16.exe", .data = BytesOf("#!/bin/sh\necho 16\n")},
        {.name = "kiv.txt", .data = BytesOf("read me\r\n"), .method = mcRLE},
        {.name = "setup.inf", .data = Bytes(30000, 'i'), .method = mcLH5},
        {.name = "kiv.avi", .data = Noise(100000), .method = mcRLE},
    });
}

inline Bytes TestDataFile() { return Bytes(5000, 'd'); }

class PresetupTest : public ::testing::Test {
protected:
    PresetupTest() {
        services.GetDOSEnvironment = [this] { return environment; };
        services.ModuleFileName = [this] { return programPath; };
        services.KernelExports = [this](const std::string& name) {
            window.Note("KernelExports " + name);
            return exportsGetVersionEx && name == "GetVersionEx";
        };
        services.WinExec = [this](const std::string& path, uint16_t show) {
            window.Note("WinExec " + path + " show=" + std::to_string(show));
            started.push_back(path);
            return startResult;
        };
        services.GetModuleUsage = [this](uint16_t handle) {
            EXPECT_EQ(handle, startResult);
            const int usage = runningPolls > 0 ? 1 : 0;
            if (runningPolls-- == 0) window.Note("Setup program ended");
            return usage;
        };
        services.GetExitCode = [this](uint16_t handle) {
            EXPECT_EQ(handle, startResult);
            EXPECT_LT(runningPolls, 0) << "the exit status of a program still running";
            return setupExitCode;
        };
        services.SetTempForPrograms = [this](const std::string& directory) {
            window.Note("TEMP and TMP " + directory);
            programTemp = directory;
        };
        // Each reading is one second after the one before.
        services.GetTimeOfDay = [this] {
            const int s = clockSeconds++ % 86400;
            return TimeOfDay{s / 3600, s / 60 % 60, s % 60};
        };
    }

    // Writes the program file with its payload.
    void WriteProgram(const Bytes& archive = TestArchive(), const Bytes& data = TestDataFile(),
                      const ConfigTexts& texts = TestTexts()) {
        WriteFileBytes(programPath, AppendPayload(TestStub(), texts, archive, data));
    }

    void WriteRawProgram(const ConfigTexts& texts, const Bytes& archive = TestArchive(),
                         const Bytes& data = TestDataFile()) {
        WriteFileBytes(programPath, RawProgram(TestStub(), texts, archive, data));
    }

    // Runs the program from its start to its end.
    int RunProgram() { return RunPreSetup(window, services); }

    std::filesystem::path InTemp(const std::string& name) const { return temp.Path() / name; }

    // The run's own directory inside the chosen one, while it exists.
    std::filesystem::path RunDir() const {
        for (const auto& entry : std::filesystem::directory_iterator(temp.Path()))
            if (entry.is_directory() && entry.path().filename().string().starts_with("kiv"))
                return entry.path();
        ADD_FAILURE() << "no run directory in " << temp.Dos();
        return temp.Path() / "no run directory";
    }
    std::filesystem::path InRunDir(const std::string& name) const { return RunDir() / name; }

    // The texts, rectangles and boxes of the log: what the user sees, in order.
    std::vector<std::string> Visible() const {
        return window.LogWithout({"ProcessMessages", "KernelExports", "Setup program ended"});
    }

    TempDir work;
    TempDir temp;
    std::string programPath = (work.Path() / "presetup.exe").string();
    std::vector<std::string> environment = {"PATH=/usr/bin", "TEMP=" + temp.Dos()};
    RecordingWindow window;
    PresetupServices services;

    // The scripted kernel and clock.
    bool exportsGetVersionEx = true;
    uint16_t startResult = 40;  // a handle, or an error code below 32
    int runningPolls = 2;       // GetModuleUsage says "running" this many times
    int setupExitCode = 0;      // what the ended setup program returned
    int clockSeconds = 12 * 3600;
    std::vector<std::string> started;
    std::string programTemp;  // TEMP and TMP as given to the started programs
};

}  // namespace presetup_test

}  // namespace keva
