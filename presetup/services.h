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

struct PresetupServices {
    std::function<uint16_t(const std::string&, uint16_t)> WinExec = ::WinExec;
    std::function<int(uint16_t)> GetModuleUsage = ::GetModuleUsage;
    std::function<bool(const std::string&)> KernelExports = ::KernelExports;
    std::function<TimeOfDay()> GetTimeOfDay = ::GetTimeOfDay;
    std::function<std::vector<std::string>()> GetDOSEnvironment = ::GetDOSEnvironment;
    std::function<void(const std::string&)> SetTempForPrograms = ::SetTempForPrograms;
    std::function<std::string()> ModuleFileName = ::ModuleFileName;
};
