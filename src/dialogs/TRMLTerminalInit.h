#pragma once
// "Modem Properties" (22007): the port of the PC's modem and its strings in
// section "COM". The port list holds the ports found on the machine, found
// without opening them (platform/PortList.h). The PIN edit shows asterisks.

#include <cstdint>
#include <span>
#include <string>

#include "comm/Iic.h"
#include "dialogs/SettingsDialog.h"
#include "platform/PortList.h"

namespace tavrel {

// "COM1" -> 1 .. "COM16" -> 16.
std::span<const OptionRow> ComPortTable();

// Text settings hold at most this many characters.
inline constexpr size_t ModemStringLength = 49;

struct ModemSettings {
    std::string DialNumber = "0";
    std::string PINString = "AT";
    std::string InitString = "AT&FE0S0=2&S0&D0";
    std::string DialString = "ATX3DT";
    std::string HangupString = "ATH";
    uint8_t PortNumber = 1;
};

class TRMLTerminalInit : public SettingsDialog {
    Q_OBJECT
  public:
    explicit TRMLTerminalInit(QWidget* parent, PortListProbe probe = SystemPortListProbe());

    const ModemSettings& modemSettings() const { return settings_; }

    void CbnSelChangePort() { ControlsToSettings(); }

  protected:
    void SetupWindow() override;
    void ReadSettings() override;
    void SettingsToControls() override;
    void ControlsToSettings() override;
    const char* SettingsSection() const override { return "COM"; }
    std::vector<IniKeyValue> SettingsKeys() const override;

  private:
    void FillPortList();

    PortListProbe probe_;
    ModemSettings settings_;
};

}  // namespace tavrel
