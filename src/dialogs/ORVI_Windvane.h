#pragma once
// "Detailed Windvane Data" (22018): through a connected logger, reads the
// digital windvane over and over, can switch the logger into its sampling
// mode, and writes a new serial number and two calibration pairs into the vane.

#include <string>
#include <vector>

#include "comm/WindvaneTelegram.h"
#include "dialogs/DeviceDialog.h"

namespace tavrel {

class ORVI_Windvane final : public DeviceDialog {
    Q_OBJECT
  public:
    // What lasts from one opening to the next.
    struct ModuleState {
        uint32_t serialNumber = 0;
        uint8_t min0 = 0, max0 = 0, min1 = 0, max1 = 0;
        bool serialPending = false;
        bool firstPairPending = false;
        bool secondPairPending = false;
        bool sampling = false;
    };
    static ModuleState& module();

    ORVI_Windvane(QWidget* parent, ReadData& engine, ConnectionEventSink* view);

    void CmReadVane();
    void CmWriteVane();
    void CmSampleVane();
    void CmAssumeVane();

  protected:
    void SetupWindow() override;
    void CmOk() override;
    void EvConnectionEvent(uint32_t code, JobNumber jobNumber) override;

  private:
    void ReadSettings();
    bool WriteSettings();
    void SettingsToControls();
    // The edits into the module state; the names of the values that do not fit.
    // The serial number is pending only when the operator changed its edit.
    std::vector<std::string> ControlsToSettings();
    // The serial number's edit alone, as OK saves it; false when it does not fit.
    bool SerialToSettings();
    // The first pending item's telegram queued; false when none is pending.
    bool sendNextPending();
    bool queue(uint32_t command, std::span<const uint8_t> payload = {});
    void onVaneAnswer(JobNumber jobNumber);
    void setWriteEnabled(bool enabled);

    // [Windvane] WriteGuard; nothing when the setting is not five bytes.
    std::optional<WindvaneGuard> guard_;
    // The telegram in flight is the serial number's.
    bool serialUnwritten_ = false;  // saved by OK, never written
    bool serialInFlight_ = false;
};

}  // namespace tavrel
