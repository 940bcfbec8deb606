#include "tools/ScreenshotDialogs.h"

#include "resources/MenuResources.h"

namespace tavrel::screenshot {

namespace {

// Add a row for each new dialog; keep one row per line.
constexpr DialogRoute Routes[] = {
    {22006, CmdSetupSite},         // Site Properties
    {22009, CmdAddRegion},         // Region
    {22010, CmdEditSite},          // SITE
    {22011, CmdEditSite, {103}},   // Extended ORVI-RC Setup, from the site dialog
    {22013, CmdEditSite, {108}},   // Alarm mask, from the site dialog
    {22004, CmdSetupCom},          // COM Properties
    {22005, CmdSetupCom, {109}},   // Extended COM Properties, from the COM dialog
    {22007, CmdSetupModem},        // Modem Properties
    {22014, CmdUpload},            // Upload (hex import)
    {22021, CmdViewData},          // View Data
    {22022, CmdModemTest},         // Modem Test
    {22015, CmdPicTest},           // PIC Test
    {22016, CmdFirmware},          // Firmware
    {22019, CmdDetailedSiteData},  // Detailed Site Data
    {22017, CmdActualData},        // Actual OGSM Data
    {22018, CmdWindvaneData},      // Detailed Windvane Data
    {22020, CmdRcSetup},           // ORVI-RC Setup
};

}  // namespace

std::span<const DialogRoute> DialogRoutes() {
    return Routes;
}

const DialogRoute* FindDialogRoute(int dialog) {
    for (const DialogRoute& r : Routes)
        if (r.dialog == dialog) return &r;
    return nullptr;
}

}  // namespace tavrel::screenshot
