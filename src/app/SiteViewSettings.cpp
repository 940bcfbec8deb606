// The site view's launchers of the serial-line and modem dialogs, and the
// modem re-initialisation that follows them.
#include "app/ORVI_SiteView.h"
#include "dialogs/ORVI_TestModem.h"
#include "dialogs/TRMLComInit.h"
#include "dialogs/TRMLTerminalInit.h"
#include "monitor/Connection.h"
#include "resources/MenuResources.h"

namespace tavrel {

void ORVI_SiteView::registerSettingsCommands() {
    commands_.add(CmdSetupCom, this, &ORVI_SiteView::CmSetupCom);
    commands_.add(CmdSetupModem, this, &ORVI_SiteView::CmSetupModem);
    commands_.add(CmdModemTest, this, &ORVI_SiteView::CmModemTest);
}

void ORVI_SiteView::reopenDirect() {
    engine_.ClosePort();
    engine_.OpenPort(this, 1);
    // The reopening took any chain's jobs: a call still up ("Test Online" left
    // it, or a logger called in meanwhile) is hung up or served.
    TakeLineBack(sequencer_);
}

void ORVI_SiteView::ReinitialiseModem() {
    engine_.ClosePort();
    engine_.OpenPort(this, 0);
    std::string reply;
    InitialiseModem(sequencer_, reply);  // shows each step; the PIN masked
    sequencer_.ShowModemReply(reply);    // the reply masked too
    reopenDirect();
}

void ORVI_SiteView::CmSetupCom() {
    int result = IDCANCEL;
    {
        TRMLComInit dialog(this);
        result = RunDialog(dialog);
    }
    if (result != IDOK) return;
    // The port is opened anew and the modem spoken to: a connection under way ends.
    BreakOffConnection(sequencer_, "COM Setup");
    ReadIniSettings(settings_, clock_);
    ReinitialiseModem();
    commandStateChanged();
}

void ORVI_SiteView::CmSetupModem() {
    BreakOffConnection(sequencer_, "Modem Setup");
    engine_.ClosePort();
    int result = IDCANCEL;
    {
        TRMLTerminalInit dialog(this);
        result = RunDialog(dialog);
    }
    if (result == IDOK) {
        ReadIniSettings(settings_, clock_);
        ReinitialiseModem();
    } else {
        reopenDirect();
    }
    commandStateChanged();
}

void ORVI_SiteView::CmModemTest() {
    BreakOffConnection(sequencer_, "Modem Test");
    // The test speaks to the modem itself: a call on the line would take its commands as data.
    if (ForeignCallOnLine(sequencer_, NoServedRecord)) HangUpLine(sequencer_);
    int result = IDCANCEL;
    {
        ORVI_TestModem dialog(this, engine_, table_);
        // The tick must not reopen the port or dial under the test.
        sequencer_.link.EngineLent = true;
        result = RunDialog(dialog);
        sequencer_.link.EngineLent = false;
    }
    // The dialog borrowed the engine and left the port in modem mode.
    if (result == IDOK) {
        ReadIniSettings(settings_, clock_);
        ReinitialiseModem();
    } else {
        reopenDirect();
    }
    commandStateChanged();
}

}  // namespace tavrel
