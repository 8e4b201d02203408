#pragma once
// The setup program's start and wait, the pause before it, and the removal
// of the temporary files after it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/run_directory.h"
#include "platform/window_system.h"
#include "presetup/payload.h"
#include "presetup/services.h"

namespace keva {

inline constexpr const char* SetupCaption = "Setup";

// The temporary files removed after the run, in their order, each with its
// leading backslash: 28 names.
const std::vector<std::string>& TempFileNames();

// Returns once the clock's seconds count has passed start + n, processing
// messages meanwhile.
void PauseSeconds(int32_t n, WindowSystem& ws, const PresetupServices& services);

// Chooses the 32-bit or 16-bit setup program in tempDir, starts it with TEMP
// and TMP naming tempDir, waits for it and reports a start failure. Returns
// the status the pre-setup ends with (as RunAndWait gives it).
int LaunchSetup(const std::string& tempDir, const PayloadConfiguration& config, WindowSystem& ws,
                const PresetupServices& services);

// Starts the program and waits until it ends or the application is asked to
// end. Returns the start's error code when below 32, otherwise 32. exitStatus
// becomes the program's exit status when the wait saw it end, 0 when the
// quit request ended the wait (the program runs on), 1 when it did not start.
uint16_t RunAndWait(const std::string& path, uint16_t showCommand, WindowSystem& ws,
                    const PresetupServices& services, int& exitStatus);

// Deletes the 28 names in the run's directory, relative to its hold.
void DeleteTempFiles(const RunDirectory& runDir);

}  // namespace keva
