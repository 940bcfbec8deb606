#pragma once
// A dialog that edits one section of "Tavrel.ini": the section is read when the
// dialog opens (each key with the dialog's own default) and shown; OK takes the
// controls back, writes the section and flushes the settings file; Cancel
// writes nothing.

#include "widgets/TavrelDialog.h"

namespace tavrel {

class SettingsDialog : public TavrelDialog {
    Q_OBJECT
  public:
    using TavrelDialog::TavrelDialog;

  protected:
    virtual void ReadSettings() = 0;
    virtual void SettingsToControls() = 0;
    virtual void ControlsToSettings() = 0;
    virtual void WriteSettings() = 0;

    // Reads and shows the settings; a dialog that overrides it calls it first.
    void SetupWindow() override;
    // Takes, writes and flushes the settings, then closes with IDOK. A dialog that
    // refuses its controls' values overrides it and calls it only when they are good.
    void CmOk() override;
};

}  // namespace tavrel
