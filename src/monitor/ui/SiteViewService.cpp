// The site view's service dialogs: how a device dialog borrows the engine, the
// events it sends back, and the launchers of the set-up, windvane and
// actual-data dialogs.

#include <QLineEdit>

#include "dialogs/DeviceDialog.h"
#include "monitor/ui/ORVI_SiteView.h"
#include "monitor/ui/TavrelDialog.h"

namespace tavrel {

namespace {

// The view's side of an open device dialog. Keep-alive, a lost carrier and a
// lost CTS reach the view's handler as ever; the events on which it would
// reconfigure the port, talk to the modem or start a chain or a dump are
// left out, since the line is the dialog's.
class DeviceDialogEvents final : public ConnectionEventSink {
  public:
    explicit DeviceDialogEvents(ORVI_SiteView& view) : view_(view) {}
    uint32_t OnConnectionEvent(uint32_t code, uint32_t jobNumber) override {
        switch (code) {
            case CE_KeepAlive:
            case CE_LineCarrierLost:
            case CE_LineCtsLost:
                return view_.EvConnectionEvent(code, jobNumber);
            default:
                return 0;
        }
    }

  private:
    ORVI_SiteView& view_;
};

// The engine lent for one modal run, and given back however the run ends.
class EngineLoan {
  public:
    explicit EngineLoan(ORVI_SiteView& view) : view_(view) { view_.sequencer().link.EngineLent = true; }
    ~EngineLoan() {
        view_.sequencer().link.EngineLent = false;
        // The view receives the events again; the dialog's jobs go with this.
        view_.readData().AttachWindow(&view_);
    }
    EngineLoan(const EngineLoan&) = delete;
    EngineLoan& operator=(const EngineLoan&) = delete;

  private:
    ORVI_SiteView& view_;
};

}  // namespace

void ORVI_SiteView::registerServiceCommands() {
    deviceDialogEvents_ = std::make_unique<DeviceDialogEvents>(*this);
}

int ORVI_SiteView::RunDialog(TavrelDialog& dialog) {
    return dialogRunner_ ? dialogRunner_(dialog) : dialog.Execute();
}

int ORVI_SiteView::RunDeviceDialog(DeviceDialog& dialog) {
    int result = IDCANCEL;
    {
        EngineLoan loan(*this);
        result = RunDialog(dialog);
    }
    commandStateChanged();
    return result;
}

}  // namespace tavrel
