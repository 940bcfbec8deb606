// The site view's launchers of the firmware dialog and the command test.

#include "dialogs/FW_Firmware.h"
#include "dialogs/PIC_Test.h"
#include "monitor/Connection.h"
#include "monitor/ui/ORVI_SiteView.h"
#include "resources/MenuResources.h"

namespace tavrel {

void ORVI_SiteView::registerFirmwareCommands() {
    commands_.add(CmdFirmware, this, &ORVI_SiteView::CmFirmware);
    commands_.add(CmdPicTest, this, &ORVI_SiteView::CmPicTest);
}

void ORVI_SiteView::CmFirmware() {
    // The dialog talks over the connection as it stands; it logs nothing in.
    FW_Firmware dialog(this, readData(), deviceDialogEvents());
    RunDeviceDialog(dialog);
}

void ORVI_SiteView::DialSelectedSiteFirst() {
    Sequencer& s = sequencer();
    if (s.link.LinkState != LinkIdle && s.link.LinkState != LinkEnded) return;
    const uint32_t selected = table().selectedIndex();
    if (selected >= table().count()) return;
    const auto r = table().record(selected);
    if (!r.isSite() || r.deviceType() != static_cast<uint8_t>(DeviceType::OrviRc)) return;
    const std::string phone = r.phoneNumber();
    ReadData& engine = readData();
    engine.ClosePort();
    engine.OpenPort(this, 0);
    std::string reply;
    if (InitialiseModem(s, reply) == ModemInitResult::Ready) {
        clearStatus();
        appendStatus("Dialing " + phone);
        // Not checked, and no chain starts: the dialog talks to the logger on this line.
        engine.DialSite(settings().DialString, phone, reply);
    }
    s.ShowModemReply(reply);
}

void ORVI_SiteView::CmPicTest() {
    DialSelectedSiteFirst();
    setServedSiteName("");
    setServedSerial("");
    clearStatus();
    setGauge(0);
    PIC_Test dialog(this, readData(), deviceDialogEvents());
    RunDeviceDialog(dialog);
}

}  // namespace tavrel
