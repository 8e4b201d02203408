// OK: the whole pre-setup in three phases, copy, expansion and launch.
#include <exception>
#include <memory>

#include "archive/payload_digest.h"
#include "platform/write_failure.h"
#include "presetup/dialog.h"
#include "presetup/launcher.h"

namespace keva {

namespace {

constexpr const char* kCopyFailedText = "File corrupted! Try download again!";
constexpr const char* kCopyFailedCaption = "Invalid file";
constexpr int32_t kPauseSeconds = 2;  // lets the full bar stand

}  // namespace

bool TForm1::PayloadIntact() {
    std::unique_ptr<TFileStream> program;
    try {
        program = std::make_unique<TFileStream>(services.ModuleFileName(), FileMode::fmOpenRead);
    } catch (const EFOpenError&) {
        return true;  // the copy finds it gone, as without a digest
    }
    // An installer without a digest is taken as it comes, as before digests.
    const DigestCheck check = CheckPayloadDigest(*program, [this] { ws.ProcessMessages(); });
    return check.state != DigestState::Differs;
}

void TForm1::EndUnpackFailed(const std::string& cause) {
    // The busy cursor is lifted too: the user is to read the message.
    ws.SetDialogCursor(TCursor::crDefault);
    ws.SetAppCursor(TCursor::crDefault);
    // The author's text blames the download; a terminal's user also reads
    // the cause below it.
    if (!cause.empty()) ws.NoteBelow(cause);
    ws.MessageBox(Config.ConfigText(5), SetupCaption, TMsgIcon::Exclamation);
    DeleteRunFiles();
    ws.Terminate();  // closing the main dialog ends the program
}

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
        // A damaged payload is not unpacked at all: nothing of it is started.
        if (!PayloadIntact()) {
            EndUnpackFailed(std::string("This installer is damaged (") + kDigestDiffersText +
                            "); download it again.");
            return;
        }
        CopyEmbeddedFiles();
    } catch (const std::exception&) {
        ws.MessageBox(kCopyFailedText, kCopyFailedCaption, TMsgIcon::None);
    }

    // Expansion phase: one retry, at once and without a message; the
    // estimate is not reset for it, so the bar continues where it stood.
    ExpansionEstimate = 0;
    if (!ExpandArchive() && !ExpandArchive()) {
        // When the disk refused the run's files, that is the cause told.
        EndUnpackFailed(FirstWriteFailure());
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
