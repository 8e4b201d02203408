// The dialog's creation, Cancel, destruction, and the program's start and end.
#include "presetup/dialog.h"

#include <exception>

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

    try {
        FormCreate();
    } catch (const std::exception& error) {
        ws.ShowException(error.what());
    }
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::FormCreate() {
    // The run works in a private directory inside the chosen one: a shared
    // temporary directory would let others plant files under the run's names.
    RunDir.emplace(FindTempDir(services.GetDOSEnvironment()));
    TempDir = RunDir->Path();
    c.SetTargetPath(LegacyString(TempDir + "\\"));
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
    if (RunDir) DeleteTempFiles(*RunDir);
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

int RunPreSetup(WindowSystem& ws, const PresetupServices& services) {
    ws.SetTitle(ApplicationTitle);
    TForm1 Form1(ws, services);
    try {
        ws.Run(Form1.Handlers());  // returns at once when there was no payload
    } catch (const EEndSession&) {
        // Ended from outside (a signal): the work stops where it stood, and the
        // clean-up follows as after a wait ended by closing the dialog; a setup
        // program already started runs on. The destruction deletes kiv.dat.
        Form1.DeleteRunFiles();
        throw;
    }
    return Form1.ExitCode;
}

}  // namespace keva
