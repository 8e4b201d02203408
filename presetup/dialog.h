#pragma once
// TForm1, the pre-setup dialog: the program's one window. It owns the run's
// state (the temporary directory, the configuration, the bar's counters) and
// the archive component c. Its handlers live by concern: creation, Cancel and
// destruction here, the copy in embedded_copy.cpp, the progress handler and
// the bar in progress_bar.cpp, OK in ok_button.cpp.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/component.h"
#include "platform/run_directory.h"
#include "platform/window_system.h"
#include "presetup/payload.h"
#include "presetup/services.h"

namespace keva {

inline constexpr const char* ApplicationTitle = "PreSetup";

class TForm1 {
public:
    // Creates the dialog as designed and runs FormCreate; an exception from
    // it is reported by the window system and the dialog stays as it is.
    TForm1(WindowSystem& windows, const PresetupServices& host);
    // The dialog's destruction runs FormDestroy.
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    void FormCreate();
    void Button1Click();  // OK: the whole run
    void Button2Click();  // Cancel
    void FormDestroy();
    void CShowProgress(int32_t& PercentageDone);
    DialogHandlers Handlers();

    // Steps of the run on the dialog's state.
    void CopyEmbeddedFiles();
    void DrawFinalFill();
    // The clean-up of the run's directory (when it was made): the 28
    // temporary files in their order, then every other name the expansion
    // wrote, whole or in part. kiv.dat goes with the destruction.
    void DeleteRunFiles();
    // The display is lost: the run ends as a close at this moment ends it,
    // with its clean-up, and the process ends here.
    [[noreturn]] void EndAsClosed();

    WindowSystem& ws;
    const PresetupServices& services;
    // Made by FormCreate inside the chosen temporary directory, and removed
    // after the destruction's deletion when nothing is left in it.
    std::optional<RunDirectory> RunDir;
    TSqueezer c;

    std::string TempDir;  // RunDir's path: every file of the run is in it
    // The names in RunDir that the expansion created (or began to), each once.
    std::vector<std::string> ExpandedNames;
    PayloadConfiguration Config;
    // Bytes read of each embedded file, whole reads counted. Held in 64 bits
    // so that no declared size can overflow them; every real file gives the
    // same values as 32 bits would.
    int64_t ArchiveBytesCopied = 0;
    int64_t DataBytesCopied = 0;
    int64_t ExpansionEstimate = 0;
    // The canvas brush: white until the frame is drawn, then the active
    // caption colour for the rest of the run.
    TColor BrushColour = clWhite;
    // The program's exit status: 1 until a setup program started and its
    // wait ended (cancelled, closed, no payload, a failed expansion or start).
    int ExitCode = 1;

private:
    void Rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom);
    void CopyBlocks(TFileStream& program, TStream* destination, int32_t size, int64_t& copied,
                    int64_t copiedBefore, std::vector<uint8_t>& buffer);
    bool ExpandArchive();
    // The payload's digest matches, or it has none.
    bool PayloadIntact();
    // The archive could not be unpacked: ConfigText 5, the clean-up, the end;
    // a cause that is not "" is shown below the dialog where there is room.
    void EndUnpackFailed(const std::string& cause);
    void NoteExpandedName(const std::string& path);
    // Whether the window was closed before the setup program started; the
    // run then ends as Cancel ends it.
    bool ClosedBeforeLaunch();
};

// Program start and end: the title, the dialog, the message loop. Returns the
// exit code (TForm1::ExitCode). When the session ends it (EEndSession), the temporary files and
// the run's directory are removed before the request passes on. An
// unattended run that reaches a message box ends there with status 1,
// cleaned up.
int RunPreSetup(WindowSystem& ws, const PresetupServices& services);

}  // namespace keva
