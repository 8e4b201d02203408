// The dialog's creation, Cancel, destruction, and the program's start and end.
#include "presetup/dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/write_failure.h"
#include "presetup/launcher.h"

namespace keva {

TForm1::TForm1(WindowSystem& windows, const PresetupServices& host) : ws(windows), services(host) {
    // The dialog as designed.
    ws.SetCaption(ApplicationTitle);
    ws.SetLabel("");
    ws.SetButtonCaption(TButton::Button1, "O&k");
    ws.SetButtonCaption(TButton::Button2, "Abbr");
    c.OnShowProgress = [this](int32_t& PercentageDone) { CShowProgress(PercentageDone); };
    c.SetTargetPath("c:\\temp\\");
    c.MakeDirectories = false;
    c.ExceptionOnFileError = false;
    c.Key = 0;
    c.CheckSpaceBeforeExpand = false;
    // Not a handler of the dialog as designed: it leaves every name as it is
    // and only notes it, so that the clean-up knows what the run wrote.
    c.OnCheckFile = [this](std::string& path, TCProcessMode) { NoteExpandedName(path); };
    ws.SetOnDisplayLost([this] { EndAsClosed(); });

    try {
        FormCreate();
    } catch (const std::exception& error) {
        ws.ShowException(error.what());
    }
}

TForm1::~TForm1() {
    FormDestroy();
    // What is left to do when the display goes now is only to end.
    ws.SetOnDisplayLost([status = ExitCode] {
        std::fflush(nullptr);
        std::_Exit(status);
    });
}

void TForm1::FormCreate() {
    // The run works in a private directory inside the chosen one: a shared
    // temporary directory would let others plant files under the run's names.
    ForgetWriteFailures();  // what the disk refuses from here on is this run's
    RunDir.emplace(FindTempDir(services.GetDOSEnvironment()));
    TempDir = RunDir->Path();
    c.SetTargetPath(ShortString(TempDir + "\\"));
    ws.ProcessMessages();
    if (!ReadPayloadConfiguration(services.ModuleFileName(), Config)) {
        // No payload: the program ends without ever showing the dialog.
        ws.Terminate();
        return;
    }
    ws.SetCaption(Config.ConfigText(8));
    ws.SetLabel(Config.ConfigText(2));
    ws.SetButtonCaption(TButton::Button2, Config.ConfigText(1));
}

void TForm1::Button2Click() {
    if (RunDir) RunDir->DeleteFile("kivsetup.bat");
    ws.Terminate();
}

void TForm1::FormDestroy() {
    if (RunDir) RunDir->DeleteFile("kiv.dat");
}

void TForm1::DeleteRunFiles() {
    if (!RunDir) return;
    DeleteTempFiles(*RunDir);
    // The run's directory is its own: whatever else the run wrote goes too.
    for (const std::string& name : ExpandedNames) RunDir->DeleteFile(name);
}

void TForm1::NoteExpandedName(const std::string& path) {
    // Only names in the run's directory itself: the clean-up deletes nothing
    // outside it, and a name in a folder is never created (no folders are made).
    const std::string prefix = TempDir + "\\";
    if (!path.starts_with(prefix)) return;
    const std::string name = path.substr(prefix.size());
    if (name.empty() || name.find_first_of("\\/") != std::string::npos) return;
    if (std::find(ExpandedNames.begin(), ExpandedNames.end(), name) == ExpandedNames.end())
        ExpandedNames.push_back(name);
}

void TForm1::EndAsClosed() {
    // A close during the setup program's wait ends the wait (status 0) and
    // cleans up; at any other moment the run would clean up and end with the
    // status it has (1 unless a setup program already ran). The copy, the
    // expansion or the pause that a close would let finish are cut short:
    // everything they write would be deleted at once.
    const int status = ws.ProgramRunning() ? 0 : ExitCode;
    DeleteRunFiles();
    FormDestroy();
    RunDir.reset();  // removed when nothing else is left in it
    std::fflush(nullptr);
    std::_Exit(status);
}

DialogHandlers TForm1::Handlers() {
    return {
        .OnOk = [this] { Button1Click(); },
        .OnCancel = [this] { Button2Click(); },
        // Closing the main window ends the application; nothing is deleted
        // besides what the destruction deletes.
        .OnCloseWindow = [this] { ws.Terminate(); },
    };
}

void TForm1::Rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    ws.Rectangle(left, top, right, bottom, BrushColour);
}

namespace {

int RunDialog(WindowSystem& ws, const PresetupServices& services) {
    TForm1 Form1(ws, services);
    try {
        ws.Run(Form1.Handlers());  // returns at once when there was no payload
    } catch (const EEndSession&) {
        // Ended from outside (a signal): the work stops where it stood, and the
        // clean-up follows as after a wait ended by closing the dialog; a setup
        // program already started runs on. The destruction deletes kiv.dat.
        Form1.DeleteRunFiles();
        throw;
    } catch (const EUnattendedStop&) {
        // A message in an unattended run: it ends there, cleaned up. No setup
        // program is waited on while a message can show.
        Form1.DeleteRunFiles();
        return 1;
    }
    return Form1.ExitCode;
}

}  // namespace

int RunPreSetup(WindowSystem& ws, const PresetupServices& services) {
    ws.SetTitle(ApplicationTitle);
    try {
        return RunDialog(ws, services);
    } catch (const EUnattendedStop&) {
        return 1;  // the message came while the dialog was created
    }
}

}  // namespace keva
