// The site view's launchers of the firmware dialog and the command test.

#include "app/ORVI_SiteView.h"
#include "dialogs/FW_Firmware.h"
#include "dialogs/PIC_Test.h"
#include "monitor/Connection.h"
#include "resources/MenuResources.h"

namespace tavrel {

void ORVI_SiteView::registerFirmwareCommands() {
    commands_.add(CmdFirmware, this, &ORVI_SiteView::CmFirmware);
    commands_.add(CmdPicTest, this, &ORVI_SiteView::CmPicTest);
}

void ORVI_SiteView::CmFirmware() {
    // Over the call on the line, when it is the selected site's; the dialog logs nothing in.
    FW_Firmware dialog(this, readData(), deviceDialogEvents());
    RunDeviceDialog(dialog, "Firmware");
}

void ORVI_SiteView::CmPicTest() {
    ClearLineForDialog("PIC Test");
    DialFirst();
    setServedSiteName("");
    setServedSerial("");
    clearStatus();
    setGauge(0);
    PIC_Test dialog(this, readData(), deviceDialogEvents());
    RunDeviceDialog(dialog, "PIC Test");
}

}  // namespace tavrel
