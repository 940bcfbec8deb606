/*
 * Holds the main frame's menu pop-ups, edit accelerators, toolbar layout and status-bar hint
 * strings as constant tables. Each accessor returns a span over one table, so callers read the
 * data in place and never copy it. MenuBar builds, on its first call, a five-pop-up bar from
 * Menu100 with the Service pop-up inserted before Help. CommandHint finds a hint by command id
 * with a linear search.
 */
#include "resources/MenuResources.h"

#include <array>

namespace tavrel {

namespace {

constexpr MenuItemResource FileItems[] = {
    {"&Exit", CmdExit},
};

// Each {nullptr, 0} row is a separator, which splits the region, site, acknowledge, detail and
// connection commands into groups.
constexpr MenuItemResource SiteItems[] = {
    {"Add &Region", CmdAddRegion},
    {"De&lete Region", CmdDeleteRegion},
    {"Edit Re&gion", CmdEditRegion},
    {nullptr, 0},
    {"&Add Site", CmdAddSite},
    {"&Delete Site", CmdDeleteSite},
    {"&Edit Site", CmdEditSite},
    {nullptr, 0},
    {"Ac&knowledge Alarms", CmdAcknowledgeAlarms},
    {"Acknowledge &Unread Data", CmdAcknowledgeUnreadData},
    {nullptr, 0},
    {"Detailed &Site Data", CmdDetailedSiteData},
    {nullptr, 0},
    {"&Connect Site", CmdConnectSite},
    {"Actual Da&ta", CmdActualData},
    {"D&isconnect Site", CmdDisconnectSite},
};

constexpr MenuItemResource SetupItems[] = {
    {"&COM", CmdSetupCom},
    {"&Modem", CmdSetupModem},
    {"&Site", CmdSetupSite},
};

constexpr MenuItemResource HelpItems[] = {
    {"&Contents", CmdHelpContents},
    {"&Using Help", CmdHelpUsing},
    {nullptr, 0},
    {"&About...", CmdHelpAbout},
};

// The program's own menu for the commands that menu 100 does not offer; it sits
// between Setup and Help and leaves menu 100's pop-ups as they are.
constexpr MenuItemResource ServiceItems[] = {
    {"&View Data...", CmdViewData},
    {"&Upload Hex File...", CmdUpload},
    {nullptr, 0},
    {"&Modem Test...", CmdModemTest},
    {nullptr, 0},
    {"ORVI-RC &Setup...", CmdRcSetup},
    {"&Windvane...", CmdWindvaneData},
    {"&Firmware...", CmdFirmware},
    {"&PIC Test...", CmdPicTest},
};

// MenuBar copies these pop-ups by index (0 to 2, then 3 last), so reordering them here would also
// reorder or misplace the pop-ups of the frame's menu bar.
const std::array<MenuPopupResource, 4> Menu100 = {{
    {"&File", FileItems},
    {"S&ite", SiteItems},
    {"Se&tup", SetupItems},
    {"&Help", HelpItems},
}};

// Each key combination is bound to an edit command id. F3 has no modifier, so it is written as a
// QKeyCombination directly rather than as an OR of a modifier and a key.
constexpr AcceleratorResource Accelerators100[] = {
    {Qt::SHIFT | Qt::Key_Delete, CmdEditCut},   {Qt::CTRL | Qt::Key_Insert, CmdEditCopy},
    {Qt::SHIFT | Qt::Key_Insert, CmdEditPaste}, {Qt::CTRL | Qt::Key_Delete, CmdEditClear},
    {Qt::ALT | Qt::Key_Backspace, CmdEditUndo}, {QKeyCombination(Qt::Key_F3), CmdEditFindNext},
};

// Edit Region comes before Delete Region here, unlike the menu; the same for sites.
constexpr ToolbarItemResource Toolbar[] = {
    {32049, CmdAddRegion, 0},
    {32050, CmdEditRegion, 0},
    {32051, CmdDeleteRegion, 0},
    {0, 0, 6},
    {32046, CmdAddSite, 0},
    {32047, CmdEditSite, 0},
    {32048, CmdDeleteSite, 0},
    {0, 0, 6},
    {32052, CmdAcknowledgeUnreadData, 0},
    {32053, CmdAcknowledgeAlarms, 0},
    {0, 0, 6},
    {32031, CmdConnectSite, 0},
    {32054, CmdActualData, 0},
    {32032, CmdDisconnectSite, 0},
    {0, 0, 12},
    {32042, CmdSetupCom, 0},
    {32043, CmdSetupModem, 0},
    {32044, CmdSetupSite, 0},
    {0, 0, 12},
    {32041, CmdHelpContents, 0},
};

// The texts are the program's own, spelling included.
constexpr StringResource Hints[] = {
    {1, "Read MXR Data from file"},
    {2, "Add a new site to region"},
    {3, "Delete selected site from region"},
    {4, "Edit selected site"},
    {5, "Properties of modem connection"},
    {6, "Acknowldege unread data of selected site or region"},
    {7, "Properties of serial connection"},
    {8, "Add a new region to your tree"},
    {9, "Delete selected region"},
    {10, "Edit selected region"},
    {11, "Only for test purposes"},
    {20, "Connect selected Site"},
    {2008, "Access About"},
    {2009, "About the Test application"},
    {11842, "Firmware update and control"},
    {11843, "Actual sampled ORVI-RC data"},
    {11844, "Acknowldege Alarms of selected site or region"},
    {11845, "Properties of all sites"},
    {11846, "Detailed windvane data and setup"},
    {11847, "Graphical Site Analysis"},
    {11848, "Displays detailed site data"},
    {11849, "Properties of detailed site data"},
    {11850, "Disconnect selected Site"},
    {11852, "Cut selected site"},
    {11854, "Paste selected site"},
    {11900, "ORVI-RC setup"},
    {18873, "Actual sampled ORVI-RC data"},
    {18874, "Displays detailed site data"},
    {18876, "Paste selected site"},
    {24310, "Quits Tavrel"},
    {62720, "Help on using online Help"},
    {62721, "Help table of contents"},
};

}  // namespace

std::span<const MenuPopupResource> MainMenu() {
    return Menu100;
}
// The static array is built on the first call and lives until the program ends, so the span it
// returns stays valid. Its pop-ups are copies of Menu100's entries, but their item spans still
// point at the same item arrays.
std::span<const MenuPopupResource> MenuBar() {
    static const std::array<MenuPopupResource, 5> bar = {{
        Menu100[0],
        Menu100[1],
        Menu100[2],
        {"Se&rvice", ServiceItems},
        Menu100[3],
    }};
    return bar;
}
std::span<const AcceleratorResource> MainAccelerators() {
    return Accelerators100;
}
std::span<const ToolbarItemResource> MainToolbar() {
    return Toolbar;
}
std::span<const StringResource> CommandHints() {
    return Hints;
}

// A first-match linear scan of Hints. CmdAddSite (2) gives "Add a new site to region".
// CmdModemTest (11851) has no row, so it gives nullptr, and callers must handle that.
const char* CommandHint(int command) {
    for (const StringResource& s : Hints) {
        if (s.id == command) return s.text;
    }
    return nullptr;
}

}  // namespace tavrel
