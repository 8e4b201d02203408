#pragma once
// The host services the pre-setup reaches: the kernel's program start and
// its export test, the clock, the environment (read, and TEMP and TMP for the
// started program) and the program's own path.
// They are held in one place so that tests can script them; each defaults to
// the platform's own function.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace keva {

struct PresetupServices {
    std::function<uint16_t(const std::string&, uint16_t)> WinExec = keva::WinExec;
    std::function<int(uint16_t)> GetModuleUsage = keva::GetModuleUsage;
    std::function<int(uint16_t)> GetExitCode = keva::GetExitCode;
    std::function<bool(const std::string&)> KernelExports = keva::KernelExports;
    std::function<TimeOfDay()> GetTimeOfDay = keva::GetTimeOfDay;
    std::function<std::vector<std::string>()> GetDOSEnvironment = keva::GetDOSEnvironment;
    std::function<void(const std::string&)> SetTempForPrograms = keva::SetTempForPrograms;
    std::function<std::string()> ModuleFileName = keva::ModuleFileName;
};

}  // namespace keva
