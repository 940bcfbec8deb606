// The site view's launchers of the serial-line and modem dialogs, and the
// modem re-initialisation that follows them.
#include "app/ORVI_SiteView.h"
#include "dialogs/ORVI_TestModem.h"
#include "dialogs/TRMLComInit.h"
#include "dialogs/TRMLTerminalInit.h"
#include "monitor/Connection.h"
#include "monitor/LineOwner.h"
#include "resources/MenuResources.h"

namespace tavrel {

void ORVI_SiteView::registerSettingsCommands() {
    commands_.add(CmdSetupCom, this, &ORVI_SiteView::CmSetupCom);
    commands_.add(CmdSetupModem, this, &ORVI_SiteView::CmSetupModem);
    commands_.add(CmdModemTest, this, &ORVI_SiteView::CmModemTest);
}

void ORVI_SiteView::reopenDirect() {
    sequencer_.line().ReopenDirect();
}

void ORVI_SiteView::ReinitialiseModem() {
    sequencer_.line().Reinitialise("Modem Setup", true);
}

void ORVI_SiteView::CmSetupCom() {
    int result = IDCANCEL;
    {
        TRMLComInit dialog(this);
        result = RunDialog(dialog);
    }
    if (result != IDOK) return;
    // The port is opened anew and the modem spoken to: a connection under way ends.
    ReadIniSettings(settings_, clock_);
    sequencer_.line().Reinitialise("COM Setup");
    commandStateChanged();
}

void ORVI_SiteView::CmSetupModem() {
    // The dialog lists the ports without opening one, so the port stays as it
    // is: a call's end under the dialog is seen, and nothing is journaled for a
    // closed port. Only OK changes the line.
    int result = IDCANCEL;
    {
        TRMLTerminalInit dialog(this);
        result = RunDialog(dialog);
    }
    if (result != IDOK) return;
    ReadIniSettings(settings_, clock_);
    // A call up is hung up on its own port first; then "AT" and the strings just confirmed.
    sequencer_.line().Reinitialise("Modem Setup", true);
    commandStateChanged();
}

void ORVI_SiteView::CmModemTest() {
    LineOwner& line = sequencer_.line();
    line.Lend("Modem Test");
    // The test speaks to the modem itself: a call on the line would take its commands as data.
    if (line.ForeignCall(NoServedRecord)) line.HangUpCall("Modem Test");
    // The port rests in direct mode; the test speaks to the modem.
    line.ModemModeForLoan();
    int result = IDCANCEL;
    {
        // Lent: the tick neither reopens the port nor dials under the test.
        ORVI_TestModem dialog(this, engine_, table_, line);
        result = RunDialog(dialog);
    }
    line.EndLoan();
    // The dialog borrowed the engine and left the port in modem mode; a logger
    // that called in meanwhile is served by the look at the line.
    if (result == IDOK) {
        ReadIniSettings(settings_, clock_);
        line.Reinitialise("Modem Test");
    } else {
        line.ReopenDirect();
    }
    commandStateChanged();
}

}  // namespace tavrel
