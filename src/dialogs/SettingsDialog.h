#pragma once
// A dialog that edits one section of "Tavrel.ini": the section is read when the
// dialog opens (each key with the dialog's own default) and shown; OK takes the
// controls back, writes the section and flushes the settings file; Cancel
// writes nothing.
//
// What OK writes is only what the operator changed since the dialog read the
// section (and keys the file lacks), onto the file as it is at OK. A write that
// fails is told in a "WARNING" box naming the file and the reason, and the
// dialog stays open with the operator's values.

#include <span>
#include <vector>

#include "platform/Ini.h"
#include "widgets/TavrelDialog.h"

namespace tavrel {

// The box of a settings write that failed ("Settings not saved: <file>: <reason>"),
// shown over parent; false then.
bool TellSettingsWrite(QWidget* parent, const IniWriteOutcome& outcome);
// Writes the keys of one section that changed against opened (all of them for
// an empty opened) and tells a failure; true when the file holds them.
bool WriteSettingsKeys(QWidget* parent, const char* section, std::span<const IniKeyValue> opened,
                       std::span<const IniKeyValue> now);

class SettingsDialog : public TavrelDialog {
    Q_OBJECT
  public:
    using TavrelDialog::TavrelDialog;

  protected:
    virtual void ReadSettings() = 0;
    virtual void SettingsToControls() = 0;
    virtual void ControlsToSettings() = 0;
    // The section the dialog writes and its keys as the dialog holds them, in
    // the order written.
    virtual const char* SettingsSection() const = 0;
    virtual std::vector<IniKeyValue> SettingsKeys() const = 0;
    // Writes what changed since opening or since the last write (see above);
    // false after a failure, told.
    virtual bool WriteSettings();

    // Reads and shows the settings; a dialog that overrides it calls it first.
    void SetupWindow() override;
    // For a dialog with a set-up of its own: the keys as read, to tell its
    // operator's changes at OK. Called right after ReadSettings.
    void rememberOpenedSettings() { opened_ = SettingsKeys(); }
    // Takes, writes and flushes the settings, then closes with IDOK; a write that
    // fails leaves the dialog open. A dialog that refuses its controls' values
    // overrides it and calls it only when they are good.
    void CmOk() override;

  private:
    std::vector<IniKeyValue> opened_;
};

}  // namespace tavrel
