#pragma once
// The command test (22015): sends any one device command to the logger on
// the open line, with a payload built from a line of text, and shows the
// decoded answer and its status. It logs nothing in: the operator sends
// "Login UserID" and "Login Password" like any other command.

#include <cstdint>
#include <optional>
#include <string>

#include "dialogs/DeviceDialog.h"

namespace tavrel {

class PIC_Test : public DeviceDialog {
    Q_OBJECT
  public:
    // Kept from one opening to the next; [COM] "Command" and "Data".
    struct ModuleState {
        uint32_t Command = 0;
        std::string Data;  // Latin-1, at most 511 characters
    };
    static ModuleState& moduleState();

    PIC_Test(QWidget* parent, ReadData& engine, ConnectionEventSink* view);

    void CbnSelChangeCommand();
    void CmSend();

    // The job number of the last request queued, if any.
    std::optional<JobNumber> lastJob() const { return lastJob_; }

  protected:
    void SetupWindow() override;
    void CmOk() override;
    void CmCancel() override;
    void EvConnectionEvent(uint32_t code, JobNumber jobNumber) override;

  private:
    void FillCommandList();
    void ReadSettings();
    bool WriteSettings();
    void ControlsToSettings();
    void SettingsToControls();
    // A password or the PIN is typed into, and read back into, a masked field.
    void MaskDataForCommand();
    void ForgetSecretData();

    std::optional<JobNumber> lastJob_;
    // A block-notice request gets no event of its own; its slot is freed at the next Send.
    std::optional<JobNumber> noticeJob_;
};

}  // namespace tavrel
