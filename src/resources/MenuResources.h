#pragma once
// Menu 100, accelerator table 100, the toolbar of the main frame and the
// string table of command hints.

#include <QKeyCombination>
#include <span>

namespace tavrel {

// Command ids.
inline constexpr int CmdReadMxrData = 1;
inline constexpr int CmdAddSite = 2;
inline constexpr int CmdDeleteSite = 3;
inline constexpr int CmdEditSite = 4;
inline constexpr int CmdSetupModem = 5;
inline constexpr int CmdAcknowledgeUnreadData = 6;
inline constexpr int CmdSetupCom = 7;
inline constexpr int CmdAddRegion = 8;
inline constexpr int CmdDeleteRegion = 9;
inline constexpr int CmdEditRegion = 10;
inline constexpr int CmdPicTest = 11;
inline constexpr int CmdConnectSite = 20;
inline constexpr int CmdHelpAbout = 2009;
inline constexpr int CmdFirmware = 11842;
inline constexpr int CmdActualData = 11843;
inline constexpr int CmdAcknowledgeAlarms = 11844;
inline constexpr int CmdSetupSite = 11845;
inline constexpr int CmdWindvaneData = 11846;
inline constexpr int CmdDetailedSiteData = 11848;
inline constexpr int CmdViewData = 11849;
inline constexpr int CmdDisconnectSite = 11850;
inline constexpr int CmdModemTest = 11851;
inline constexpr int CmdUpload = 11853;
inline constexpr int CmdRcSetup = 11900;
inline constexpr int CmdExit = 24310;
inline constexpr int CmdEditUndo = 24321;
inline constexpr int CmdEditCut = 24322;
inline constexpr int CmdEditCopy = 24323;
inline constexpr int CmdEditPaste = 24324;
inline constexpr int CmdEditClear = 24326;
inline constexpr int CmdFilePrint = 24337;
inline constexpr int CmdFilePrintSetup = 24338;
inline constexpr int CmdFilePrintPreview = 24340;
inline constexpr int CmdEditFindNext = 24353;
inline constexpr int CmdHelpUsing = 62720;
inline constexpr int CmdHelpContents = 62721;

inline constexpr int MainMenuId = 100;
inline constexpr int MainAcceleratorsId = 100;

// An item of a pop-up menu; a null text is a separator.
struct MenuItemResource {
    const char* text;
    int command;
};
struct MenuPopupResource {
    const char* title;
    std::span<const MenuItemResource> items;
};
// Menu 100, its pop-ups in order (the group separators between them are not shown).
std::span<const MenuPopupResource> MainMenu();
// The frame's menu bar: menu 100 with the "Service" pop-up of the seven service
// commands (view settings, hex import, modem test, parameter blocks, windvane,
// firmware, command test) inserted before Help.
std::span<const MenuPopupResource> MenuBar();

struct AcceleratorResource {
    QKeyCombination key;
    int command;
};
// Accelerator table 100 (the edit keys of the text view).
std::span<const AcceleratorResource> MainAccelerators();

// A command button (glyph, command), or a blank gap of separatorWidth pixels when glyph is 0.
struct ToolbarItemResource {
    int glyph;
    int command;
    int separatorWidth;
};
std::span<const ToolbarItemResource> MainToolbar();
inline constexpr const char* ToolbarCaption = "Toolbar";

struct StringResource {
    int id;
    const char* text;
};
// The hints of the commands, shown in the status bar.
std::span<const StringResource> CommandHints();
// The hint of one command, or nullptr.
const char* CommandHint(int command);

}  // namespace tavrel
