// Every command of menu 100, the toolbar and the Service menu, triggered once
// from the main frame as an operator would: each reaches its handler, opens
// its dialog, and gives the engine back to the view afterwards.
#include <gtest/gtest.h>

#include <QAction>
#include <map>

#include "app/TSDIDecFrame.h"
#include "app/TTestApp.h"
#include "resources/MenuResources.h"
#include "test_site_view.h"
#include "widgets/DialogRunner.h"
#include "widgets/MessageBoxes.h"
#include "widgets/TavrelDialog.h"

namespace tavrel::test {
namespace {

using SiteViewCommands = SiteViewTest;

// For each row the test selects North or Sylt, sets the link's poll state to PollIdle, lets the
// frame recompute which commands are enabled and triggers the command's action.
TEST_F(SiteViewCommands, EachCommandFromTheFrameReachesItsDialogAndGivesTheEngineBack) {
    const uint32_t north = region("North");
    const uint32_t sylt = site(north, "Sylt", 1001, 5, "0301111");
    // Dropped so the view made below reads the saved file.
    builder.reset();

    std::vector<int> opened;
    // Records the resource id of each dialog run, creates its controls and answers Cancel without
    // waiting for input.
    ScopedDialogRunner runner([&](TavrelDialog& dialog) {
        opened.push_back(dialog.resource().id);
        dialog.Create();
        return IDCANCEL;
    });
    // Every box in this test answers Cancel.
    ScopedMessageBoxes boxes(IDCANCEL);

    TTestApp app;
    // With realBoxes the view's boxes go through the program's message boxes, which
    // ScopedMessageBoxes answers and records.
    ORVI_SiteView* client = setUpInFrame(app, true);
    TSDIDecFrame* frame = app.mainWindow();
    client->tree()->expandAll();

    // Command, the dialog it opens (0: none), and what must be selected.
    struct Row {
        int command;
        int dialog;
        bool onSite;
    };
    // E.g. CmdEditSite must open 22010 as its first dialog while Sylt is selected.
    const Row rows[] = {
        {CmdAddRegion, 22009, false},   {CmdEditRegion, 22009, false}, {CmdAddSite, 22010, true},
        {CmdEditSite, 22010, true},     {CmdSetupCom, 22004, true},    {CmdSetupModem, 22007, true},
        {CmdSetupSite, 22006, true},    {CmdDetailedSiteData, 22019, true},
        {CmdViewData, 22021, true},     {CmdModemTest, 22022, true},   {CmdUpload, 22014, true},
        {CmdPicTest, 22015, true},      {CmdWindvaneData, 22018, true}, {CmdRcSetup, 22020, true},
        {CmdFirmware, 22016, true},     {CmdActualData, 22017, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("command " + std::to_string(row.command));
        TreeItemId item = NoTreeItem;
        ASSERT_TRUE(client->FindTreeItemByRecord(row.onSite ? sylt : north, item));
        client->tree()->setCurrentItem(client->siteTree().itemOf(item));
        client->sequencer().link.pollState = PollIdle;
        frame->updateCommands();
        QAction* action = frame->findCommandAction(row.command);
        ASSERT_NE(action, nullptr);
        // Fatal, so a disabled command stops the test instead of triggering nothing.
        ASSERT_TRUE(action->isEnabled());
        opened.clear();
        action->trigger();
        // Only the first dialog a command opens is compared.
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.front(), row.dialog);
        EXPECT_EQ(client->readData().receiver(), client) << "the view receives the engine's events again";
    }

    // The deletions ask first; Cancel keeps the records.
    for (const auto& [command, caption] : {std::pair{CmdDeleteSite, " Delete Site "},
                                           std::pair{CmdDeleteRegion, " Delete Region "}}) {
        TreeItemId item = NoTreeItem;
        ASSERT_TRUE(client->FindTreeItemByRecord(command == CmdDeleteSite ? sylt : north, item));
        client->tree()->setCurrentItem(client->siteTree().itemOf(item));
        frame->updateCommands();
        const size_t before = boxes.shown().size();
        frame->findCommandAction(command)->trigger();
        // Exactly one box per deletion, whose caption tells which kind was asked about.
        ASSERT_EQ(boxes.shown().size(), before + 1);
        EXPECT_EQ(boxes.shown().back().caption, caption);
    }
    // Cancel kept both records: Sylt is still a site and North still a region.
    EXPECT_TRUE(client->table().record(sylt).isSite());
    EXPECT_EQ(client->table().kindAt(north), static_cast<uint8_t>(RecordKind::Region));

    // The print commands stay off whatever is selected.
    for (int id : {CmdFilePrint, CmdFilePrintSetup, CmdFilePrintPreview}) {
        // Checked only where the frame has an action for the id.
        if (QAction* a = frame->findCommandAction(id)) {
            EXPECT_FALSE(a->isEnabled()) << id;
        }
    }
}

}  // namespace
}  // namespace tavrel::test
