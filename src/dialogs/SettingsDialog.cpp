#include "dialogs/SettingsDialog.h"

#include "monitor/Settings.h"

namespace tavrel {

void SettingsDialog::SetupWindow() {
    TavrelDialog::SetupWindow();
    ReadSettings();
    SettingsToControls();
}

void SettingsDialog::CmOk() {
    ControlsToSettings();
    WriteSettings();
    FlushIniCache();
    CloseWindow(IDOK);
}

}  // namespace tavrel
