// The site view's service dialogs: how a device dialog borrows the engine, the
// events it sends back, and the launchers of the set-up, windvane and
// actual-data dialogs.

#include <QLineEdit>

#include "app/ORVI_SiteView.h"
#include "dialogs/DeviceDialog.h"
#include "dialogs/ORVI_SetupHEB.h"
#include "dialogs/ORVI_Winddata.h"
#include "dialogs/ORVI_Windvane.h"
#include "monitor/Connection.h"
#include "monitor/LineOwner.h"
#include "resources/MenuResources.h"
#include "widgets/DialogRunner.h"
#include "widgets/TavrelDialog.h"

namespace tavrel {

namespace {

// The view's side of an open device dialog. Keep-alive, a lost carrier and a
// lost CTS reach the view's handler as ever; the events on which it would
// reconfigure the port, talk to the modem or start a chain or a dump only reach
// the call's record, since the line is the dialog's.
class DeviceDialogEvents final : public ConnectionEventSink {
  public:
    DeviceDialogEvents(ORVI_SiteView& view, LineOwner& line) : view_(view), line_(line) {}
    uint32_t OnConnectionEvent(uint32_t code, uint32_t jobNumber) override {
        switch (code) {
            case CE_KeepAlive:
            case CE_LineCarrierLost:
            case CE_LineCtsLost:
                return view_.EvConnectionEvent(code, jobNumber);
            case CE_LineCarrierDetected:
            case CE_LineModemReady:
            case CE_LineDirectLogger:
                line_.OnLineEvent(code);
                return 0;
            default:
                return 0;
        }
    }

  private:
    ORVI_SiteView& view_;
    LineOwner& line_;
};

// The engine lent for one modal run, and given back however the run ends.
class EngineLoan {
  public:
    EngineLoan(LineOwner& line, const std::string& by) : line_(line) { line_.Lend(by); }
    ~EngineLoan() { line_.EndLoan(); }
    EngineLoan(const EngineLoan&) = delete;
    EngineLoan& operator=(const EngineLoan&) = delete;

  private:
    LineOwner& line_;
};

}  // namespace

void ORVI_SiteView::registerServiceCommands() {
    deviceDialogEvents_ = std::make_unique<DeviceDialogEvents>(*this, sequencer_.line());
    commands_.add(CmdRcSetup, this, &ORVI_SiteView::CmRcSetup);
    commands_.add(CmdWindvaneData, this, &ORVI_SiteView::CmWindvaneData);
    commands_.add(CmdActualData, this, &ORVI_SiteView::CmActualData, &ORVI_SiteView::CeActualData);
}

int ORVI_SiteView::RunDialog(TavrelDialog& dialog) {
    // The view's own runner, else the program-wide one (tests set either).
    return dialogRunner_ ? dialogRunner_(dialog) : tavrel::RunDialog(dialog);
}

int ORVI_SiteView::RunDeviceDialog(DeviceDialog& dialog, const char* by) {
    LineOwner& line = sequencer_.line();
    int result = IDCANCEL;
    {
        // The dialog takes the engine and with it the jobs of any connection.
        EngineLoan loan(line, by);
        // Another site's call stays the view's: the dialog sends nothing over it.
        if (foreignCallOnLine()) dialog.KeepOffTheCall();
        dialog.setLine(&line);
        result = RunDialog(dialog);
    }
    // The events of the line went to the dialog: what is on it now is the view's.
    line.TakeBack();
    commandStateChanged();
    return result;
}

bool ORVI_SiteView::foreignCallOnLine() {
    GetSelectedRecord();
    const uint32_t i = table_.selectedIndex();
    const uint32_t site = i < table_.count() && table_.record(i).isSite() ? i : NoServedRecord;
    // The call on the record is the site's when a chain identified it, or dialling first dialled it.
    return sequencer_.line().ForeignCall(site);
}

void ORVI_SiteView::ClearLineForDialog(const char* by) {
    sequencer_.line().BreakOff(by);
    if (foreignCallOnLine()) sequencer_.line().HangUpCall(by);
}

void ORVI_SiteView::clearConnectionFields() {
    setServedSiteName("");
    setServedSerial("");
    clearStatus();
}

bool ORVI_SiteView::CeActualData() const {
    const uint32_t i = table_.selectedIndex();
    return sequencer_.link.pollState == PollIdle && i < table_.count() && table_.record(i).isSite() &&
           table_.record(i).deviceType() == static_cast<uint8_t>(DeviceType::OrviRc);
}

void ORVI_SiteView::DialFirst() {
    const uint8_t link = sequencer_.link.LinkState;
    const uint32_t i = table_.selectedIndex();
    if ((link != LinkIdle && link != LinkEnded) || i >= table_.count() || !table_.record(i).isSite() ||
        table_.record(i).deviceType() != static_cast<uint8_t>(DeviceType::OrviRc))
        return;
    // The outcome is the dialog's to find out: it talks over the call the record
    // holds for this site, or finds none.
    sequencer_.line().Dial(table_.record(i).phoneNumber(), IdentityOf(table_, i));
}

void ORVI_SiteView::CmRcSetup() {
    ORVI_SetupHEB dialog(this, engine_, deviceDialogEvents());
    RunDeviceDialog(dialog, "ORVI-RC Setup");
}

void ORVI_SiteView::CmWindvaneData() {
    clearConnectionFields();
    setGauge(0);
    ORVI_Windvane dialog(this, engine_, deviceDialogEvents());
    RunDeviceDialog(dialog, "Windvane");
}

void ORVI_SiteView::CmActualData() {
    ClearLineForDialog("Actual Data");
    // Cleared first, so the dialling text stays in view while the dialog is open.
    clearConnectionFields();
    DialFirst();
    setGauge(0);
    ORVI_Winddata dialog(this, engine_, deviceDialogEvents());
    RunDeviceDialog(dialog, "Actual Data");
}

}  // namespace tavrel
