#include "dialogs/SettingsDialog.h"

#include "monitor/Settings.h"
#include "monitor/SiteTable.h"
#include "widgets/MessageBoxes.h"

namespace tavrel {

bool TellSettingsWrite(QWidget* parent, const IniWriteOutcome& outcome) {
    if (outcome.ok) return true;
    ShowMessageBox(parent, "Settings not saved: " + IniWriteFailureText(outcome), WarningCaption);
    return false;
}

bool WriteSettingsKeys(QWidget* parent, const char* section, std::span<const IniKeyValue> opened,
                       std::span<const IniKeyValue> now) {
    return TellSettingsWrite(parent, TavrelIniSection(section).writeChanged(opened, now));
}

void SettingsDialog::SetupWindow() {
    TavrelDialog::SetupWindow();
    ReadSettings();
    rememberOpenedSettings();
    SettingsToControls();
}

bool SettingsDialog::WriteSettings() {
    return WriteSettingsKeys(this, SettingsSection(), opened_, SettingsKeys());
}

void SettingsDialog::CmOk() {
    ControlsToSettings();
    if (!WriteSettings()) return;
    FlushIniCache();
    CloseWindow(IDOK);
}

}  // namespace tavrel
