#pragma once
// "View Data" (22021): which panel the main window shows ([View] MainWindow)
// and which chart its chart panel draws ([View] Detailed).

#include <cstdint>
#include <span>

#include "dialogs/SettingsDialog.h"

namespace tavrel {

struct ViewChoiceRow {
    int control;
    uint8_t value;
};
// The chart radios in the order they are tested, with their chart codes.
std::span<const ViewChoiceRow> ViewChartRadios();
// The panel radios 106, 107, 104, 105, 120 with the panel numbers 0 to 4.
std::span<const ViewChoiceRow> ViewPanelRadios();

class ViewProperties : public SettingsDialog {
    Q_OBJECT
  public:
    explicit ViewProperties(QWidget* parent);

    uint8_t detailed() const { return Detailed; }
    uint8_t mainWindow() const { return MainWindow; }

  protected:
    void SetupWindow() override;
    void ReadSettings() override { ReadViewIni(); }
    void SettingsToControls() override { SetViewSelection(); }
    void ControlsToSettings() override { GetViewSelection(); }
    const char* SettingsSection() const override { return "View"; }
    std::vector<IniKeyValue> SettingsKeys() const override;

  private:
    void ReadViewIni();
    void GetViewSelection();
    void SetViewSelection();

    uint8_t Detailed = 0;
    uint8_t MainWindow = 0;
};

}  // namespace tavrel
