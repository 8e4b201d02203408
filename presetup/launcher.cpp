// The setup program's launch, the pause and the clean-up.
#include "presetup/launcher.h"

#include "platform/dos_files.h"
#include "platform/write_failure.h"

namespace keva {

namespace {

constexpr int32_t kSecondsPerDay = 86400;

int32_t SecondsOfDay(const TimeOfDay& time) {
    return time.hours * 3600 + time.minutes * 60 + time.seconds;
}

std::vector<std::string> MakeTempFileNames() {
    std::vector<std::string> names = {"\\zdata1.dsk", "\\kiv_u16.ex_", "\\kiv_u32.ex_",
                                      "\\kivlst.dat"};
    for (int k = 0; k <= 12; ++k) names.push_back("\\kiv" + std::to_string(k) + ".bmp");
    for (const char* name :
         {"\\regsvri.ex_", "\\kiv.mid", "\\kiv.wav", "\\kiv.avi", "\\kiv.txt", "\\kiv.reg",
          "\\setup.inf", "\\kiv_s16.exe", "\\kiv_s32.exe", "\\kiv_uxx.ex_", "\\kiv_x32.ex_"})
        names.push_back(name);
    return names;
}

}  // namespace

const std::vector<std::string>& TempFileNames() {
    static const std::vector<std::string> names = MakeTempFileNames();
    return names;
}

void PauseSeconds(int32_t n, WindowSystem& ws, const PresetupServices& services) {
    const int32_t start = SecondsOfDay(services.GetTimeOfDay());
    for (;;) {
        ws.ProcessMessages();
        int32_t now = SecondsOfDay(services.GetTimeOfDay());
        // The count restarts at midnight: a reading below the start belongs
        // to the next day, so a pause begun just before midnight still ends.
        if (now < start) now += kSecondsPerDay;
        if (now > start + n) return;
        ws.WaitMessage();
    }
}

int LaunchSetup(const std::string& tempDir, const PayloadConfiguration& config, WindowSystem& ws,
                const PresetupServices& services) {
    const std::string setup16 = ShortString(tempDir + "\\kiv_s16.exe");
    const std::string setup32 = ShortString(tempDir + "\\kiv_s32.exe");
    std::string candidate = setup16;
    if (services.KernelExports("GetVersionEx")) {
        if (dos::FileExists(setup32)) candidate = setup32;
    } else if (!dos::FileExists(setup16)) {
        ws.MessageBox(config.ConfigText(3), SetupCaption, TMsgIcon::None);
        candidate = setup32;
    }
    // The setup program's own temporary files go to the run's directory too.
    services.SetTempForPrograms(tempDir);
    int exitStatus = 1;
    const uint16_t result = RunAndWait(candidate, SW_SHOW, ws, services, exitStatus);
    if (result < 32) {
        // A setup program missing because the disk refused it: the cause too.
        if (!FirstWriteFailure().empty()) ws.NoteBelow(FirstWriteFailure());
        ws.MessageBox(ShortString(config.ConfigText(7) + std::to_string(result)), SetupCaption,
                      TMsgIcon::Exclamation);
    }
    return exitStatus;
}

uint16_t RunAndWait(const std::string& path, uint16_t showCommand, WindowSystem& ws,
                    const PresetupServices& services, int& exitStatus) {
    exitStatus = 1;
    ws.ProgramStarting();
    const uint16_t handle = services.WinExec(path, showCommand);
    if (handle < 32) {
        ws.ProgramEnded(false);
        return handle;
    }
    // The program's time ends with its wait, also when the session's end cuts it short.
    struct WaitEnd {
        WindowSystem& ws;
        ~WaitEnd() { ws.ProgramEnded(true); }
    } waitEnd{ws};
    for (;;) {
        ws.ProcessMessages();
        if (ws.Terminated()) {
            exitStatus = 0;  // the user let the setup program go on alone
            break;
        }
        if (services.GetModuleUsage(handle) == 0) {
            exitStatus = services.GetExitCode(handle);
            break;
        }
        ws.WaitMessage();
    }
    return 32;
}

void DeleteTempFiles(const RunDirectory& runDir) {
    dos::ChangeDir("C:\\");
    for (const std::string& name : TempFileNames()) runDir.DeleteFile(name.substr(1));
}

}  // namespace keva
