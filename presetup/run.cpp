// OK: the whole pre-setup in three phases, copy, expansion and launch.
#include <exception>

#include "platform/write_failure.h"
#include "presetup/dialog.h"
#include "presetup/launcher.h"

namespace keva {

namespace {

constexpr const char* kCopyFailedText = "File corrupted! Try download again!";
constexpr const char* kCopyFailedCaption = "Invalid file";
constexpr int32_t kPauseSeconds = 2;  // lets the full bar stand

}  // namespace

bool TForm1::ExpandArchive() {
    try {
        c.ExpandArchiveFile(ShortString(TempDir + "\\kiv.dat"), nullptr);
        return true;
    } catch (const std::exception&) {
        // Whatever the component raised, the run shows only its own message.
        return false;
    }
}

void TForm1::Button1Click() {
    // Copy phase: a failure is reported and the run goes on, with whatever
    // the steps before it did (busy cursor, disabled buttons) in force.
    try {
        ws.SetAppCursor(TCursor::crHourGlass);
        ws.SetLabel(Config.ConfigText(6));
        ws.ProcessMessages();
        ws.SetButtonEnabled(TButton::Button1, false);
        ws.SetButtonEnabled(TButton::Button2, false);
        CopyEmbeddedFiles();
    } catch (const std::exception&) {
        ws.MessageBox(kCopyFailedText, kCopyFailedCaption, TMsgIcon::None);
    }

    // Expansion phase: one retry, at once and without a message; the
    // estimate is not reset for it, so the bar continues where it stood.
    ExpansionEstimate = 0;
    if (!ExpandArchive() && !ExpandArchive()) {
        // The busy cursor is lifted too: the user is to read the message.
        ws.SetDialogCursor(TCursor::crDefault);
        ws.SetAppCursor(TCursor::crDefault);
        // The author's text blames the download; when the disk refused the
        // run's files, a terminal's user also reads that cause below it.
        if (!FirstWriteFailure().empty()) ws.NoteBelow(FirstWriteFailure());
        ws.MessageBox(Config.ConfigText(5), SetupCaption, TMsgIcon::Exclamation);
        DeleteRunFiles();
        ws.Terminate();  // closing the main dialog ends the program
        return;
    }

    // Launch phase.
    if (ClosedBeforeLaunch()) return;
    DrawFinalFill();
    ws.ProcessMessages();
    PauseSeconds(kPauseSeconds, ws, services);
    if (ClosedBeforeLaunch()) return;
    ws.SetAppCursor(TCursor::crDefault);
    ExitCode = LaunchSetup(TempDir, Config, ws, services);
    DeleteRunFiles();
    ws.Terminate();
}

bool TForm1::ClosedBeforeLaunch() {
    // A setup program started now would have its files deleted beneath it.
    if (!ws.Terminated()) return false;
    DeleteRunFiles();
    Button2Click();
    return true;
}

}  // namespace keva
