#pragma once
// "Actual OGSM Data" (22017): the live values of a connected logger. After the
// login it keeps eight requests circulating and refreshes each field when its
// answer comes, until the dialog closes or an answer fails.

#include "dialogs/DeviceDialog.h"

namespace tavrel {

class ORVI_Winddata final : public DeviceDialog {
    Q_OBJECT
  public:
    // The eight requests of the cycle, in the order they are queued.
    static const std::array<uint32_t, 8>& CycleCommands();

    ORVI_Winddata(QWidget* parent, ReadData& engine, ConnectionEventSink* view);
    uint8_t anemometerTypes() const { return anemometerTypes_; }

  protected:
    void SetupWindow() override;
    void EvConnectionEvent(uint32_t code, JobNumber jobNumber) override;

  private:
    void startCycle();
    void show(uint32_t code, const uint8_t* d);
    void setText(int id, const std::string& text);

    uint8_t anemometerTypes_ = 0;
};

}  // namespace tavrel
