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
    std::vector<IniKeyValue> now = SettingsKeys();
    if (!WriteSettingsKeys(this, SettingsSection(), opened_, now)) return false;
    // A write that leaves the dialog open ("A&ssume"): the file holds these now,
    // so a value set back to what the dialog opened with is a change again.
    opened_ = std::move(now);
    return true;
}

void SettingsDialog::CmOk() {
    ControlsToSettings();
    if (!WriteSettings()) return;
    FlushIniCache();
    CloseWindow(IDOK);
}

}  // namespace tavrel
