#pragma once
// "COM Properties" (22004): the line format of the PC's serial port in section
// "COM". The stored value of each setting is the serial layer's index, never
// the row's position. "&Extended" opens the FIFO settings.

#include <cstdint>
#include <functional>
#include <span>

#include "comm/Iic.h"
#include "dialogs/SettingsDialog.h"

namespace tavrel {

std::span<const OptionRow> BaudrateTable();
std::span<const OptionRow> DatabitsTable();
std::span<const OptionRow> ParityTable();
std::span<const OptionRow> StopbitsTable();
std::span<const OptionRow> ProtocolTable();

struct ComLineSettings {
    uint8_t PortNumber = 1;
    int32_t Baudrate = 5;  // "9600"
    int32_t Databits = 4;  // "8"
    int32_t Parity = 0;    // "None"
    int32_t Stopbits = 0;  // "1"
    int32_t Protocol = 0;  // "None"
};

class TRMLComInit : public SettingsDialog {
    Q_OBJECT
  public:
    explicit TRMLComInit(QWidget* parent);

    const ComLineSettings& lineSettings() const { return settings_; }
    // The FIFO dialog is run through this (tests drive it offscreen).
    using NestedRunner = std::function<int(TavrelDialog&)>;
    void setNestedRunner(NestedRunner runner) { nested_ = std::move(runner); }

    void CmRestoreDefaults();
    void CmAssume();
    void CmExtended();
    void CbnSelChangeSetting() { ControlsToSettings(); }

  protected:
    void SetupWindow() override;
    void CmOk() override;
    void ReadSettings() override;
    void SettingsToControls() override;
    void ControlsToSettings() override;
    const char* SettingsSection() const override { return "COM"; }
    std::vector<IniKeyValue> SettingsKeys() const override;

  private:
    void FillLists();

    ComLineSettings settings_;
    NestedRunner nested_;
};

// "Extended COM Properties" (22005): a FIFO switch and two trigger levels in
// section "Terminal". Only stored: a Linux serial port has no setting for them.
struct FifoSettings {
    int32_t FifoStatus = 0;  // 0: the FIFO buffers are used
    int32_t SendBuffer = 0;
    int32_t ReceiveBuffer = 0;
};

class TRMLFifo : public SettingsDialog {
    Q_OBJECT
  public:
    explicit TRMLFifo(QWidget* parent);

    const FifoSettings& fifoSettings() const { return settings_; }

    void CmFifoToggle();
    void CmDefaults();

  protected:
    void SetupWindow() override;
    void ReadSettings() override;
    void SettingsToControls() override;
    void ControlsToSettings() override;
    const char* SettingsSection() const override { return "Terminal"; }
    std::vector<IniKeyValue> SettingsKeys() const override;

  private:
    void InitSliders();
    void enableSliders(bool on);

    FifoSettings settings_;
};

}  // namespace tavrel
