// The record commands of the site view, their enablers and the rename rules,
// with the dialogs driven offscreen through the view's dialog runner.
#include <gmock/gmock.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyleHints>
#include <algorithm>

#include "comm/DeviceCommand.h"
#include "comm/Iic.h"
#include "dialogs/ORVI_EditRegion.h"
#include "dialogs/ORVI_EditSite.h"
#include "dialogs/SiteProperties.h"
#include "monitor/Alarms.h"
#include "resources/MenuResources.h"
#include "resources/RecordDialogs.h"
#include "test_site_view.h"
#include "widgets/MessageBoxes.h"
#include "widgets/TavrelDialog.h"

namespace tavrel::test {
namespace {

using ::testing::ElementsAre;

// Fixture for the record-command tests. A test seeds the site table through the base helpers,
// saves it, then calls setUpRecords so that the view reads that table. From then on every dialog
// the view opens runs through a runner that logs its resource id and lets fill decide between OK
// and Cancel.
class SiteViewRecords : public SiteViewTest {
  protected:
    // Message boxes are captured here and answered with IDOK by default. Tests read shown() in
    // order, so back() is the latest box, and setAnswer switches the reply for the boxes that
    // follow.
    ScopedMessageBoxes boxes{IDOK};
    std::vector<int> opened;  // resource ids of the dialogs the commands ran
    // What the runner does with an opened dialog before it presses OK; false: Cancel.
    std::function<bool(TavrelDialog&)> fill = [](TavrelDialog&) { return true; };

    // Call this only after the seeded table has been saved, because setUpView builds the view from
    // it. The runner then takes the place of a modal exec for the view's dialogs.
    void setUpRecords() {
        setUpView();
        view->setDialogRunner([this](TavrelDialog& dialog) {
            opened.push_back(dialog.resource().id);
            // Create builds the controls before fill looks them up by id. Without it,
            // control<...>(id) in fill has nothing to find.
            dialog.Create();
            dialog.show();
            // fill types into the open dialog and returns true to press OK or false to press
            // Cancel.
            const bool confirm = fill(dialog);
            // OK may be refused by the dialog's own checks, for example a serial number already in
            // use. In that case the dialog stays open and result() stays 0.
            dialog.control<QPushButton>(confirm ? IDOK : IDCANCEL)->click();
            // A refused OK leaves the dialog open: the operator cancels it.
            if (dialog.result() == 0) dialog.control<QPushButton>(IDCANCEL)->click();
            // The view gets this value as if exec() had returned it: the code of the button that
            // finally closed the dialog.
            return dialog.result();
        });
    }
    // Selects through the tree rather than the table, so the view's own selection handling sets
    // the table index. The whole tree is expanded first, then the slot's item is made current. The
    // assertion proves that the view mapped the item back to the same slot.
    void select(uint32_t slot) {
        view->tree()->expandAll();
        view->tree()->setCurrentItem(tree().itemOf(itemOf(slot)));
        ASSERT_EQ(view->table().selectedIndex(), slot);
    }
    // Dispatches a command the way a menu would. It looks the command up in the view's response
    // table and runs the handler only when there is no enabler or the enabler allows it. It
    // returns false for a missing or disabled command and true once the handler has returned,
    // whatever the handler did.
    bool run(int command) {
        const ResponseTable::Entry* e = view->responseTable().find(command);
        if (!e || (e->enabler && !e->enabler())) return false;
        e->handler();
        return true;
    }
    // True only for a command that has a handler and whose enabler, if it has one, returns true. A
    // command absent from the response table counts as disabled.
    bool enabled(int command) {
        const ResponseTable::Entry* e = view->responseTable().find(command);
        return e && e->handler && (!e->enabler || e->enabler());
    }
    // Sets the line edit with the given control id directly. fromStdString reads the bytes as
    // UTF-8.
    static void type(TavrelDialog& d, int id, const std::string& text) {
        d.control<QLineEdit>(id)->setText(QString::fromStdString(text));
    }
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> texts;
        for (const MessageRequest& r : boxes.shown()) texts.push_back(r.text);
        return texts;
    }
};

// Drives each enabler from two inputs, the kind of record the table index points at and the link's
// poll state, and compares every command against a truth table.
TEST_F(SiteViewRecords, EnablersFollowTheSelectionAndThePoll) {
    setUpRecords();
    // An empty table: nothing is selected.
    for (int id : {CmdEditRegion, CmdDeleteRegion, CmdAddSite, CmdEditSite, CmdDeleteSite,
                   CmdAcknowledgeAlarms, CmdAcknowledgeUnreadData, CmdActualData})
        EXPECT_FALSE(enabled(id)) << id;
    // Add Region and Setup Site need no selection, so they stay enabled on an empty table.
    EXPECT_TRUE(enabled(CmdAddRegion));
    EXPECT_TRUE(enabled(CmdSetupSite));
    // The view is dropped so that the table can be filled and saved before a fresh view loads it.
    view.reset();

    const uint32_t north = region("North");
    // A site made by site() is the modem site of the cases below, the only kind for which Actual
    // Data can be enabled.
    const uint32_t rc = site(north, "Sylt", 1001);
    table().scratch().clear();
    // The cable site is built by hand: the scratch record is cleared, set up as an OrviPc with
    // serial 2001 and given a log file, and CreateSiteRecord then makes the record under North.
    InitSiteRecord(DeviceType::OrviPc, 2001, table().scratch(), clock);
    table().scratch().setLogFile(path("cable.log"));
    uint32_t pc = 0;
    ASSERT_TRUE(table().CreateSiteRecord(north, pc));
    const uint32_t freed = site(north, "gone", 1002);
    // Marking the slot Free leaves it below count() but without a record, so selecting it must
    // enable nothing.
    table().record(freed).setKind(RecordKind::Free);
    // Saved so that the view built by setUpRecords reads all four records.
    table().SaveSiteTable();
    setUpRecords();

    // Expected enabler results for one selection. The poll state is varied separately, and only
    // Connect and Actual Data depend on it.
    struct Case {
        const char* what;
        uint32_t selected;
        bool record, site, region, actual;  // actual data with PollState 0
    };
    // count is one past the last slot, so "index = count" and "index > count" must both read as no
    // selection.
    const uint32_t count = view->table().count();
    const Case cases[] = {
        {"free slot", freed, false, false, false, false},
        {"index = count", count, false, false, false, false},
        {"index > count", count + 9, false, false, false, false},
        {"region", north, true, false, true, false},
        {"modem site", rc, true, true, false, true},
        {"cable site", pc, true, true, false, false},
    };
    for (const Case& c : cases) {
        // Zero is the poll state under which Connect and Actual Data can be enabled. The two
        // nonzero values must disable both commands whatever is selected.
        for (PollState poll : {PollState{0}, PollState{2}, PollState{7}}) {
            SCOPED_TRACE(std::string(c.what) + " poll " + std::to_string(poll));
            // The index is set on the table directly, bypassing the tree, so these checks show
            // that the enablers read the table's index.
            view->table().setSelectedIndex(c.selected);
            view->sequencer().link.pollState = poll;
            EXPECT_EQ(view->CeRecordSelected(), c.record);
            EXPECT_EQ(view->CeSiteSelected(), c.site);
            EXPECT_EQ(view->CeRegionSelected(), c.region);
            EXPECT_EQ(view->CeConnectSite(), poll == 0);
            // Actual Data needs both a modem site and poll state 0. A cable site never enables it.
            EXPECT_EQ(view->CeActualData(), c.actual && poll == 0);
            // The whole response table of the view, row by row.
            enum Rule { Always, Record, Site, Region, Connect, Actual };
            // Each row names the flag that drives the command, and Always rows must stay enabled
            // under every selection and poll. Because the local array is named table, the
            // fixture's table() cannot be called inside this block.
            const std::pair<int, Rule> table[] = {
                {CmdAddRegion, Always},        {CmdEditRegion, Region},       {CmdDeleteRegion, Region},
                {CmdAddSite, Record},          {CmdEditSite, Site},           {CmdDeleteSite, Site},
                {CmdAcknowledgeAlarms, Record}, {CmdAcknowledgeUnreadData, Record},
                {CmdDetailedSiteData, Site},   {CmdActualData, Actual},       {CmdConnectSite, Connect},
                {CmdDisconnectSite, Always},   {CmdSetupCom, Always},         {CmdSetupModem, Always},
                {CmdSetupSite, Always},        {CmdViewData, Always},         {CmdModemTest, Always},
                {CmdUpload, Always},           {CmdPicTest, Always},          {CmdWindvaneData, Always},
                {CmdRcSetup, Always},          {CmdFirmware, Always},
            };
            for (const auto& [id, rule] : table) {
                // Maps the row's rule to the case's expectation. For example, CmdEditSite on
                // "cable site" at poll 2 uses Site and expects true.
                const bool want = rule == Always    ? true
                                  : rule == Record  ? c.record
                                  : rule == Site    ? c.site
                                  : rule == Region  ? c.region
                                  : rule == Connect ? poll == 0
                                                    : c.actual && poll == 0;
                EXPECT_EQ(enabled(id), want) << "command " << id;
            }
        }
    }
    // The array has 22 rows, so an equal count shows that the view registers no command this test
    // leaves unchecked.
    EXPECT_EQ(view->responseTable().entries().size(), 22u) << "no command beyond the table";
    // The last loop pass left poll state 7 on the link, so the link is put back to PollIdle.
    view->sequencer().link.pollState = PollIdle;
}

// Starts from an empty table. It adds a region, two sites and a refused site, and checks the tree,
// the saved file and the log.
TEST_F(SiteViewRecords, AddRegionAndAddSiteBuildANetworkFromNothing) {
    setUpRecords();
    // Control 101 of the region dialog takes the name, as the FindRegionByName check right after
    // shows.
    fill = [](TavrelDialog& d) {
        type(d, 101, "Islands");
        return true;
    };
    ASSERT_TRUE(run(CmdAddRegion));
    uint32_t islands = 0;
    ASSERT_TRUE(view->table().FindRegionByName("Islands", islands));
    // The new region is the only top-level item of the tree.
    EXPECT_THAT(childTexts(NoTreeItem), ElementsAre("Islands"));

    // With the region selected, Add Site puts the new site under it.
    select(islands);
    const std::string log = path("sylt.log");
    fill = [&](TavrelDialog& d) {
        type(d, ORVI_EditSite::NameEdit, "Sylt");
        type(d, ORVI_EditSite::SerialEdit, "1001");
        type(d, ORVI_EditSite::LogFileEdit, log);
        return true;
    };
    ASSERT_TRUE(run(CmdAddSite));
    uint32_t sylt = 0;
    ASSERT_TRUE(view->table().FindSiteBySerial(1001, sylt));
    EXPECT_THAT(childTexts(itemOf(islands)), ElementsAre("Sylt"));

    // With a site selected the next site goes into the same region.
    select(sylt);
    fill = [&](TavrelDialog& d) {
        type(d, ORVI_EditSite::NameEdit, "Amrum");
        type(d, ORVI_EditSite::SerialEdit, "1004");
        type(d, ORVI_EditSite::LogFileEdit, path("amrum.log"));
        return true;
    };
    ASSERT_TRUE(run(CmdAddSite));
    // Children are listed by name, so Amrum comes before Sylt although it was added later.
    EXPECT_THAT(childTexts(itemOf(islands)), ElementsAre("Amrum", "Sylt"));
    // Three dialogs ran, in command order: one Add Region and two Add Site.
    EXPECT_EQ(opened, (std::vector<int>{RegionDialogId, SiteDialogId, SiteDialogId}));

    // The following checks read the table that saved() returns, not the view's table, so they also
    // show that Add Site saved.
    const auto file = saved();
    uint32_t amrum = 0;
    ASSERT_TRUE(file->FindSiteBySerial(1004, amrum));
    EXPECT_EQ(file->record(amrum).parentId(), islands);
    // A new site that has never connected starts at alarm level 5.
    EXPECT_EQ(file->record(amrum).alarmLevel(), 5) << "never connected";
    // The file name is built from the name and the serial: "Amrum" and 1004 give "Amrum_1004.hex".
    EXPECT_EQ(file->record(amrum).winFile(), "Amrum_1004.hex");
    // Creating the site writes SiteCreatedText into the log file given in the dialog.
    EXPECT_NE(fileText(log).find(SiteCreatedText), std::string::npos);

    // A serial number in use is refused; the operator cancels and nothing is added.
    const uint32_t before = view->table().count();
    // Serial 1001 belongs to Sylt, so OK is refused and a box is shown. The runner then clicks
    // Cancel.
    fill = [&](TavrelDialog& d) {
        type(d, ORVI_EditSite::NameEdit, "Föhr");
        type(d, ORVI_EditSite::SerialEdit, "1001");
        return true;
    };
    // The return value is ignored because the command ran. Its outcome is read from the boxes and
    // the table.
    run(CmdAddSite);
    EXPECT_EQ(boxes.shown().back().text, SerialUsedText);
    EXPECT_EQ(view->table().count(), before);
    EXPECT_FALSE(view->table().FindRegionByName(std::string("F\xF6hr"), amrum));
}

// An edit that changes nothing keeps the state byte. A name change recomputes the level from the
// site's alarms: 5 if the site has never called, 0 if it has.
TEST_F(SiteViewRecords, EditSiteKeepsTheLevelUnlessSomethingChanged) {
    const uint32_t north = region("North");
    // The state packs alarm level 3 together with UnreadDataBit.
    const uint32_t sylt = site(north, "Sylt", 1001, 3 | UnreadDataBit);
    const uint32_t amrum = site(north, "Amrum", 1004, 2);
    setUpRecords();

    select(sylt);
    // With the default fill, OK is pressed with no field touched.
    ASSERT_TRUE(run(CmdEditSite));
    EXPECT_EQ(view->table().record(sylt).state(), 3 | UnreadDataBit) << "OK without a change";

    fill = [](TavrelDialog& d) {
        type(d, ORVI_EditSite::NameEdit, "List");
        return true;
    };
    ASSERT_TRUE(run(CmdEditSite));
    // No active alarm: never connected; the unread mark stays.
    EXPECT_EQ(saved()->record(sylt).state(), 5 | UnreadDataBit);
    EXPECT_EQ(saved()->record(sylt).name(), "List");
    EXPECT_EQ(tree().text(itemOf(sylt)), "List");
    // The renamed site moves to its sorted place among the region's children.
    EXPECT_THAT(childTexts(itemOf(north)), ElementsAre("Amrum", "List"));

    // A site that has called: no active alarm is no alarm, not "never connected".
    view->table().record(amrum).setLastCallTime(1'800'000'000);
    select(amrum);
    fill = [](TavrelDialog& d) {
        type(d, ORVI_EditSite::NameEdit, "Amrum Ost");
        return true;
    };
    ASSERT_TRUE(run(CmdEditSite));
    EXPECT_EQ(saved()->record(amrum).alarmLevel(), 0);
    EXPECT_EQ(editText(107), "OK") << "the site status beside its last call";
    // The name goes back to Amrum so that the clash check below has a name to clash with.
    fill = [](TavrelDialog& d) {
        type(d, ORVI_EditSite::NameEdit, "Amrum");
        return true;
    };
    ASSERT_TRUE(run(CmdEditSite));
    // Sylt's record is now named List.
    select(sylt);

    // Its own name and serial number are no clash; another site's name is.
    fill = [](TavrelDialog& d) {
        type(d, ORVI_EditSite::NameEdit, "Amrum");
        return true;
    };
    // OK is refused because another site holds the name, and the runner cancels.
    run(CmdEditSite);
    EXPECT_EQ(boxes.shown().back().text, SiteNameUsedText);
    EXPECT_EQ(saved()->record(sylt).name(), "List") << "cancel after a refused OK";
    // The refused edit leaves the other site's name as it was.
    EXPECT_EQ(view->table().record(amrum).name(), "Amrum");

    // A double click edits the site.
    fill = [](TavrelDialog&) { return false; };
    opened.clear();
    // With a site selected, the double-click handler opens the site dialog and nothing else.
    view->EvTreeDblClk();
    EXPECT_EQ(opened, std::vector<int>{SiteDialogId});
}

// The mouse on the tree: a double click on the selected site opens Edit Site
// only; a slow second click and F2 still rename it in place.
TEST_F(SiteViewRecords, ADoubleClickOnTheSelectedSiteOpensEditSiteAndNoLabelEditor) {
    const uint32_t north = region("North");
    const uint32_t sylt = site(north, "Sylt", 1001);
    setUpRecords();
    showView();
    select(sylt);
    // A short double-click time, so that the test can let it pass.
    struct ShortDoubleClick {
        int kept = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        ShortDoubleClick() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(20); }
        ~ShortDoubleClick() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(kept); }
    } shortDoubleClick;
    // Processes events for 150 ms, far past the 20 ms interval, then runs pending deleteLater
    // calls so that a closed label editor is gone before findChild looks for it.
    auto pause = [] {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    QWidget* viewport = view->tree()->viewport();
    // Sends a synthetic left-button event at the site's item. Press and double click report the
    // left button as held, and a release reports none.
    auto mouse = [&](QEvent::Type type) {
        const QPoint p = at(sylt);
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(p), QPointF(viewport->mapToGlobal(p)), Qt::LeftButton, held,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &e);
    };
    // The tree's in-place label editor is looked up as a QLineEdit child of the viewport.
    auto editor = [&] { return viewport->findChild<QLineEdit*>(); };
    auto key = [](QWidget* target, Qt::Key k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
    };

    // The dialog stays open past the double-click time, as an operator's does.
    fill = [&](TavrelDialog&) {
        pause();
        return false;
    };
    // The order Qt produces for a double click: press, release, double click, release. The dialog
    // opens on the double click and pauses while it is open.
    mouse(QEvent::MouseButtonPress);
    mouse(QEvent::MouseButtonRelease);
    mouse(QEvent::MouseButtonDblClick);
    mouse(QEvent::MouseButtonRelease);
    pause();
    EXPECT_EQ(opened, std::vector<int>{SiteDialogId});
    EXPECT_EQ(editor(), nullptr) << "a key would rename the site";

    // A second click after the double-click time edits the label, and opens no dialog.
    opened.clear();
    // A single click on the already current item, long after the double-click interval, must start
    // the in-place editor and open no dialog.
    mouse(QEvent::MouseButtonPress);
    mouse(QEvent::MouseButtonRelease);
    pause();
    ASSERT_NE(editor(), nullptr);
    EXPECT_TRUE(opened.empty());
    // Escape closes the editor without a rename.
    key(editor(), Qt::Key_Escape);
    pause();
    ASSERT_EQ(editor(), nullptr);
    // So does F2.
    key(view->tree(), Qt::Key_F2);
    ASSERT_NE(editor(), nullptr);
    editor()->setText(QStringLiteral("List"));
    // Return commits the text, and the new name ends up in the saved table.
    key(editor(), Qt::Key_Return);
    pause();
    EXPECT_EQ(saved()->record(sylt).name(), "List");
}

// Editing a region at level 0 raises it to 1, while any other level is kept, as the check on South
// at 3 shows.
TEST_F(SiteViewRecords, EditRegionOfLevelZeroGetsOne) {
    const uint32_t north = region("North", 0);
    const uint32_t south = region("South", 3);
    setUpRecords();
    select(north);
    fill = [](TavrelDialog& d) {
        type(d, 101, "Nord");
        return true;
    };
    ASSERT_TRUE(run(CmdEditRegion));
    EXPECT_EQ(saved()->record(north).alarmLevel(), 1);
    EXPECT_EQ(saved()->record(north).name(), "Nord");
    EXPECT_EQ(tree().text(itemOf(north)), "Nord");

    select(south);
    // OK with no field changed.
    fill = [](TavrelDialog&) { return true; };
    ASSERT_TRUE(run(CmdEditRegion));
    EXPECT_EQ(saved()->record(south).alarmLevel(), 3);
    opened.clear();
    fill = [](TavrelDialog&) { return false; };
    // With a region selected, the double-click handler opens the region dialog.
    view->EvTreeDblClk();
    EXPECT_EQ(opened, std::vector<int>{RegionDialogId});
}

// Deleting a region asks first. On OK it frees the region and its sites, writes to each site's
// log, saves, and moves the scheduler cursor.
TEST_F(SiteViewRecords, DeleteRegionFreesItsSitesLogsAndSaves) {
    const uint32_t north = region("North");
    const uint32_t keep = region("South");
    const uint32_t a = site(north, "Sylt", 1001);
    const uint32_t b = site(north, "Amrum", 1004);
    const uint32_t c = site(keep, "Harz", 1007);
    setUpRecords();
    // An index left from an earlier selection deletes nothing the tree does not show selected.
    view->table().setSelectedIndex(north);
    // The enabler passes because the table index points at a region, but the handler shows no box
    // and changes nothing.
    ASSERT_TRUE(run(CmdDeleteRegion));
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(view->table().record(north).isRegion());
    select(north);

    // Cancel in the confirmation box leaves the region in the saved file.
    boxes.setAnswer(IDCANCEL);
    ASSERT_TRUE(run(CmdDeleteRegion));
    ASSERT_EQ(boxes.shown().size(), 1u);
    // The texts are compared exactly, with their spaces.
    EXPECT_EQ(boxes.shown()[0].text, "Are you sure to delete this region from your table ");
    EXPECT_EQ(boxes.shown()[0].caption, " Delete Region ");
    EXPECT_EQ(boxes.shown()[0].buttons, MessageButtons::OkCancel);
    EXPECT_TRUE(saved()->record(north).isRegion());

    boxes.setAnswer(IDOK);
    ASSERT_TRUE(run(CmdDeleteRegion));
    const auto file = saved();
    // The region's record and both of its sites' records are freed.
    for (uint32_t slot : {north, a, b}) EXPECT_FALSE(file->record(slot).inUse()) << slot;
    EXPECT_TRUE(file->record(c).isSite());
    for (const char* name : {"Sylt", "Amrum"})
        EXPECT_NE(fileText(path(std::string(name) + ".log")).find(SiteRemovedText), std::string::npos)
            << name;
    // Harz belongs to South, so its log gets no removal text.
    EXPECT_EQ(fileText(path("Harz.log")).find(SiteRemovedText), std::string::npos);
    EXPECT_THAT(childTexts(NoTreeItem), ElementsAre("South"));
    // The scheduler cursor moves to the first top-level item left, which is South.
    EXPECT_EQ(view->scheduler().cursor(), tree().firstRoot());
}

TEST_F(SiteViewRecords, DeletedSiteStaysDeletedAfterARestart) {
    const uint32_t north = region("North");
    const uint32_t sylt = site(north, "Sylt", 1001);
    setUpRecords();
    select(sylt);
    // The default IDOK answer confirms the delete.
    ASSERT_TRUE(run(CmdDeleteSite));
    EXPECT_EQ(boxes.shown().back().caption, " Delete Site ");
    EXPECT_TRUE(childTexts(itemOf(north)).empty());

    // A fresh view built from the saved file must not bring the site back.
    view.reset();
    setUpView();
    EXPECT_FALSE(view->table().record(sylt).inUse());
    EXPECT_TRUE(childTexts(itemOf(north)).empty());
}

// Acknowledging alarms on a region clears the alarm level of the sites in it and leaves the unread
// flag. Acknowledging unread data then clears that flag.
TEST_F(SiteViewRecords, AcknowledgeAlarmsOnARegionActsOnItsSitesAndSaves) {
    const uint32_t north = region("North", 4);
    const uint32_t a = site(north, "Sylt", 1001, 4 | UnreadDataBit);
    const uint32_t b = site(north, "Amrum", 1004, 2);
    const uint32_t other = region("South", 3);
    const uint32_t c = site(other, "Harz", 1007, 3);
    setUpRecords();
    select(north);
    ASSERT_TRUE(run(CmdAcknowledgeAlarms));
    const auto file = saved();
    // Level 4 is cleared and UnreadDataBit stays.
    EXPECT_EQ(file->record(a).state(), UnreadDataBit);
    EXPECT_EQ(file->record(b).state(), 0);
    // Harz is in another region and keeps level 3.
    EXPECT_EQ(file->record(c).state(), 3);
    EXPECT_NE(fileText(path("Sylt.log")).find(AlarmsAcknowledgedText), std::string::npos);

    // North is still selected, so Sylt's unread flag is cleared too.
    ASSERT_TRUE(run(CmdAcknowledgeUnreadData));
    EXPECT_EQ(saved()->record(a).state(), 0);
}

// Renames done in the tree go through the same name checks as the dialogs: empty names, names held
// by another record, and the length limit for a cable site.
TEST_F(SiteViewRecords, RenameInTheTreeFollowsTheDialogsRules) {
    const uint32_t north = region("North");
    const uint32_t sylt = site(north, "Sylt", 1001);
    site(north, "Amrum", 1004);
    const uint32_t cable = site(north, "Cable", 2001);
    // Cable becomes an OrviPc site, the kind for which a name is refused as too long.
    table().record(cable).setDeviceType(DeviceType::OrviPc);
    table().SaveSiteTable();
    setUpRecords();
    const QModelIndex regionIndex = view->tree()->indexFromItem(tree().itemOf(itemOf(north)));
    const QModelIndex siteIndex = view->tree()->indexFromItem(tree().itemOf(itemOf(sylt)));
    const QModelIndex pcIndex = view->tree()->indexFromItem(tree().itemOf(itemOf(cable)));
    struct Case {
        QModelIndex index;
        const char* text;
        const char* message;
    };
    // Region names are also checked against site names, and site names against region names. For
    // the cable site, "Hiddensee" (9 characters) is refused, while "Hiddense" (8) is accepted
    // further down.
    for (const Case& c :
         {Case{regionIndex, "", RegionNameMissingText}, Case{regionIndex, "Sylt", RegionNameUsedText},
          Case{siteIndex, "", SiteNameMissingText}, Case{siteIndex, "Amrum", SiteNameUsedText},
          Case{siteIndex, "North", SiteNameUsedText}, Case{pcIndex, "Hiddensee", PcSiteNameTooLongText}}) {
        SCOPED_TRACE(c.text);
        view->EvTreeEndLabelEdit(c.index, QString::fromLatin1(c.text));
        EXPECT_EQ(boxes.shown().back().text, c.message);
    }
    EXPECT_EQ(saved()->record(sylt).name(), "Sylt");
    EXPECT_EQ(saved()->record(north).name(), "North");
    EXPECT_EQ(saved()->record(cable).name(), "Cable");
    const size_t shown = boxes.shown().size();
    view->EvTreeEndLabelEdit(siteIndex, QStringLiteral("List"));
    view->EvTreeEndLabelEdit(pcIndex, QStringLiteral("Hiddense"));
    // A modem site takes a long name.
    view->EvTreeEndLabelEdit(siteIndex, QStringLiteral("Sylt Ellenbogen Nord"));
    // None of the accepted renames showed a box.
    EXPECT_EQ(boxes.shown().size(), shown);
    EXPECT_EQ(saved()->record(sylt).name(), "Sylt Ellenbogen Nord");
    EXPECT_EQ(saved()->record(cable).name(), "Hiddense");
}

TEST_F(SiteViewRecords, SiteSettingsReachTheModemSitesAfterOk) {
    const uint32_t north = region("North");
    const uint32_t sylt = site(north, "Sylt", 1001);
    setUpRecords();
    fill = [](TavrelDialog& d) {
        // One file-type box is unchecked. After OK, the view's settings and the site's record both
        // carry the resulting file type.
        d.control<QCheckBox>(SiteProperties::FileTypeChecks[0])->setChecked(false);
        return true;
    };
    ASSERT_TRUE(run(CmdSetupSite));
    EXPECT_EQ(opened, std::vector<int>{SitePropertiesDialogId});
    EXPECT_EQ(view->settings().FileType, 14);
    EXPECT_EQ(saved()->record(sylt).fileType(), 14);
    // No UpdateCycle in the file: the sites stay on the monthly cycle they had.
    EXPECT_EQ(view->settings().UpdateCycle, 4);
    EXPECT_EQ(saved()->record(sylt).updateCycle(), 4);

    fill = [](TavrelDialog& d) {
        // The change is made but the dialog is cancelled.
        d.control<QCheckBox>(SiteProperties::FileTypeChecks[1])->setChecked(false);
        return false;
    };
    ASSERT_TRUE(run(CmdSetupSite));
    EXPECT_EQ(saved()->record(sylt).fileType(), 14) << "Cancel changes nothing";
}

// From start to end: a logger waits, the operator adds its region and site with a phone number,
// connects, and the read saves the site's data.
TEST_F(SiteViewRecords, AnOperatorAddsAWaitingLoggerConnectsItAndReadsIt) {
    SimLoggerConfig config;
    config.serialNumber = 1003;
    config.siteName = "RUEGEN";
    SimLogger& logger = network.addSite("0303333", config, 2000);
    setUpRecords();
    // A few ticks run before any record exists for the logger.
    for (int i = 0; i < 3; ++i) tick();

    fill = [](TavrelDialog& d) {
        type(d, 101, "Baltic");
        return true;
    };
    ASSERT_TRUE(run(CmdAddRegion));
    uint32_t baltic = 0;
    ASSERT_TRUE(view->table().FindRegionByName("Baltic", baltic));
    select(baltic);
    const std::string log = path("ruegen.log");
    fill = [&](TavrelDialog& d) {
        auto& site = static_cast<ORVI_EditSite&>(d);
        // The Extended Setup dialog opens from inside Edit Site, so the dialog gets its own
        // runner. Control 118 takes the phone number, as the phoneNumber check afterwards shows.
        site.setNestedRunner([](TavrelDialog& extended) {
            extended.Create();
            type(extended, 118, "0303333");
            extended.control<QPushButton>(IDOK)->click();
            return extended.result();
        });
        type(d, ORVI_EditSite::NameEdit, "Ruegen");
        type(d, ORVI_EditSite::SerialEdit, "1003");
        type(d, ORVI_EditSite::LogFileEdit, log);
        // The nested dialog runs to OK before the outer dialog's OK.
        d.control<QPushButton>(ORVI_EditSite::ExtendedSetupButton)->click();
        return true;
    };
    ASSERT_TRUE(run(CmdAddSite));
    uint32_t ruegen = 0;
    ASSERT_TRUE(view->table().FindSiteBySerial(1003, ruegen));
    EXPECT_EQ(view->table().record(ruegen).phoneNumber(), "0303333");

    select(ruegen);
    // Connect dials exactly once.
    ASSERT_TRUE(run(CmdConnectSite));
    ASSERT_EQ(network.modem().dialLog().size(), 1u);
    // The read is done once the record has a last call time and the link is idle again.
    EXPECT_TRUE(tickUntil(
        [&] {
            return view->table().record(ruegen).lastCallTime() != 0 &&
                   view->sequencer().link.LinkState == LinkIdle;
        },
        20000));
    // The session ended with at least one Bye to the logger.
    EXPECT_GE(logger.counters().count(DeviceCommand::Bye), 1u);
    EXPECT_TRUE(saved()->record(ruegen).unreadData()) << "read, with data to look at";
    // The data file uses the name_serial.hex rule, here Ruegen_1003.hex.
    EXPECT_TRUE(std::filesystem::exists(path("Ruegen_1003.hex")));
}

// What the program wrote into a record while its dialog was open stays after
// OK; the operator's field goes on; where both wrote one field, the operator's.
TEST_F(SiteViewRecords, EditsGoOntoTheRecordAsTheProgramLeftItWhileTheDialogWasOpen) {
    SimLoggerConfig config;
    config.serialNumber = 1003;
    config.siteName = "RUEGEN";
    // The logger's memory holds ring position 8640, which a real read copies into the record.
    network.addSite("0303333", config, 2000).memory().setRingPosition(8640);
    const uint32_t north = region("North");
    const uint32_t ruegen = site(north, "Ruegen", 1003, 4, "0303333");
    // A Heartbeat alarm is raised so that a real read has one to clear.
    table().record(ruegen).setAlarm(AlarmAction::Raise, 4, AlarmSource::Heartbeat, clock);
    table().SaveSiteTable();
    setUpRecords();

    auto readDone = [&] {
        return view->table().record(ruegen).lastCallTime() != 0 && view->sequencer().link.LinkState == LinkIdle;
    };
    // A read's fields, as a stand-in for one.
    auto programWrites = [&](uint32_t slot) {
        SiteRecordRef r = view->table().record(slot);
        r.setRingPosition(r.ringPosition() + 64);
        r.setNextCallTime(r.nextCallTime() + 86400);
        r.setDialAttempts(0);
        r.setState(static_cast<uint8_t>(r.state() | UnreadDataBit));
        r.statisticsBytes()[200] ^= 0x5A;
    };
    // Builds an operate step that opens ORVI-RC from Edit Site and types the given phone number
    // there.
    auto extended = [](const char* phone) {
        return [phone](TavrelDialog& d) {
            static_cast<ORVI_EditSite&>(d).setNestedRunner([phone](TavrelDialog& gsm) {
                gsm.Create();
                type(gsm, 118, phone);
                gsm.control<QPushButton>(IDOK)->click();
                return gsm.result();
            });
            d.control<QPushButton>(ORVI_EditSite::ExtendedSetupButton)->click();
        };
    };
    struct Case {
        const char* name;
        int command;
        uint32_t slot;
        bool realRead;  // else the program's writes above
        std::function<void(SiteRecordRef)> programToo;  // the operator's field, written meanwhile
        std::function<void(TavrelDialog&)> operate;
        std::function<void(ConstSiteRecordRef)> operatorField;
    };
    // Each case changes one field through the dialog, while the program or a real read changes
    // others while the dialog is open.
    const Case cases[] = {
        {"Edit Site after a read", CmdEditSite, ruegen, true, {},
         [](TavrelDialog& d) { type(d, ORVI_EditSite::NameEdit, "Ruegen Nord"); },
         [](ConstSiteRecordRef r) { EXPECT_EQ(r.name(), "Ruegen Nord"); }},
        {"Edit Site, ORVI-RC", CmdEditSite, ruegen, false, {}, extended("0303334"),
         [](ConstSiteRecordRef r) { EXPECT_EQ(r.phoneNumber(), "0303334"); }},
        {"Edit Site, ORVI-RC, the same field", CmdEditSite, ruegen, false,
         [](SiteRecordRef r) { r.setPhoneNumber("0999"); }, extended("0303335"),
         [](ConstSiteRecordRef r) { EXPECT_EQ(r.phoneNumber(), "0303335"); }},
        {"Edit Site, Alarmmask", CmdEditSite, ruegen, false, {},
         [](TavrelDialog& d) {
             static_cast<ORVI_EditSite&>(d).setNestedRunner([](TavrelDialog& mask) {
                 mask.Create();
                 auto* temperature = mask.control<QComboBox>(121);
                 temperature->setCurrentIndex(temperature->findText("Minor"));
                 mask.control<QPushButton>(IDOK)->click();
                 return mask.result();
             });
             d.control<QPushButton>(ORVI_EditSite::AlarmMaskButton)->click();
         },
         [](ConstSiteRecordRef r) {
             EXPECT_EQ(r.alarmMask(static_cast<unsigned>(AlarmSource::Temperature)).severity(), 2);
         }},
        {"Edit Region", CmdEditRegion, north, false, {},
         [](TavrelDialog& d) { type(d, 101, "Nordsee"); },
         [](ConstSiteRecordRef r) { EXPECT_EQ(r.name(), "Nordsee"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select(c.slot);
        // For a real read the site is dialled before the dialog opens, and the read completes
        // while it is open.
        if (c.realRead) {
            ASSERT_TRUE(run(CmdConnectSite));
            ASSERT_EQ(network.modem().dialLog().size(), 1u);
        }
        // A fresh snapshot for each case. fill copies the record into it after the program's
        // writes and before the operator acts.
        const auto program = std::make_unique<SiteRecord>();
        fill = [&](TavrelDialog& d) {
            if (c.realRead) {
                EXPECT_TRUE(tickUntil(readDone, 20000));
            } else if (c.slot == north) {
                view->table().record(north).setState(4);  // a site's alarm folded in by the walk
            } else {
                programWrites(c.slot);
            }
            if (c.programToo) c.programToo(view->table().record(c.slot));
            // For the same-field case the snapshot holds "0999", yet the operator's phone number
            // must win.
            program->copyFrom(view->table().record(c.slot).data());
            c.operate(d);
            return true;
        };
        ASSERT_TRUE(run(c.command));
        const std::unique_ptr<SiteTable> file = saved();
        ConstSiteRecordRef r = file->record(c.slot);
        c.operatorField(r);
        // Every field the program wrote must match the snapshot, so OK merged only the operator's
        // field.
        EXPECT_EQ(r.ringPosition(), program->ringPosition());
        EXPECT_EQ(r.nextCallTime(), program->nextCallTime());
        EXPECT_EQ(r.lastCallTime(), program->lastCallTime());
        EXPECT_EQ(r.unreadData(), program->unreadData());
        EXPECT_TRUE(std::ranges::equal(r.statisticsBytes(), program->statisticsBytes()));
        EXPECT_TRUE(std::ranges::equal(r.alarmEntriesBytes(), program->alarmEntriesBytes()));
        if (c.realRead) {
            EXPECT_EQ(r.ringPosition(), 8640u);
            EXPECT_FALSE(r.alarmEntry(0).active()) << "the Heartbeat alarm the read cleared";
        }
        // The region's level was set to 4 while its dialog was open, and OK must keep it.
        if (c.slot == north) {
            EXPECT_EQ(r.alarmLevel(), 4);
        }
    }
}

// A read takes a new logger's set-up under an open Edit Site; the operator then
// changes the phone number in ORVI-RC and one severity in Alarmmask. The
// logger's configuration word and thresholds stay: the operator touched neither.
TEST_F(SiteViewRecords, ANewLoggersSetUpTakenUnderTheDialogStaysBesideTheOperatorsFields) {
    SimLoggerConfig config;
    config.serialNumber = 1003;
    SimLogger& logger = network.addSite("0303333", config, 2000);
    constexpr unsigned Temperature = static_cast<unsigned>(AlarmSource::Temperature);
    // The logger's Temperature mask carries thresholds 30 and 40. The saved record must show them
    // with only the severity changed.
    logger.state().alarmMasks[Temperature - 2] = {4, 1, 30, 40, 0, 0, 0, 0};
    const uint32_t north = region("North");
    const uint32_t ruegen = site(north, "Ruegen", 1003, 5, "0303333");
    // With this flag set, the read takes the logger's set-up into the record.
    table().record(ruegen).setSetupFromLogger(true);
    table().SaveSiteTable();
    setUpRecords();
    select(ruegen);
    ASSERT_TRUE(run(CmdConnectSite));
    fill = [&](TavrelDialog& d) {
        EXPECT_TRUE(tickUntil(
            [&] {
                return view->table().record(ruegen).lastCallTime() != 0 &&
                       view->sequencer().link.LinkState == LinkIdle;
            },
            20000));
        // The configuration word comes from the read. It is checked again in the saved file to
        // show that OK kept it.
        EXPECT_EQ(view->table().record(ruegen).configByte(), 0x1983) << "the read took the logger's word";
        auto& site = static_cast<ORVI_EditSite&>(d);
        // One runner serves both nested dialogs and tells them apart by resource id: Extended
        // Setup gets the phone number, and Alarmmask gets severity Minor.
        site.setNestedRunner([](TavrelDialog& nested) {
            nested.Create();
            if (nested.resource().id == ExtendedSetupDialogId) {
                type(nested, 118, "0303334");
            } else {
                auto* severity = nested.control<QComboBox>(121);
                severity->setCurrentIndex(severity->findText("Minor"));
            }
            nested.control<QPushButton>(IDOK)->click();
            return nested.result();
        });
        d.control<QPushButton>(ORVI_EditSite::ExtendedSetupButton)->click();
        d.control<QPushButton>(ORVI_EditSite::AlarmMaskButton)->click();
        return true;
    };
    ASSERT_TRUE(run(CmdEditSite));
    const std::unique_ptr<SiteTable> file = saved();
    ConstSiteRecordRef r = file->record(ruegen);
    EXPECT_EQ(r.phoneNumber(), "0303334");
    EXPECT_EQ(r.configByte(), 0x1983);
    EXPECT_EQ(r.windvaneType(0), 1);
    const AlarmMaskEntry mask = r.alarmMask(Temperature);
    EXPECT_EQ(mask.severity(), 2);
    EXPECT_EQ(mask.thresholdA(), 30);
    EXPECT_EQ(mask.thresholdB(), 40);
}

// The view's timer may tick between OK and the end of the dialog's run; a tick
// that meets a logger for the first time makes a record of its own then. The
// record commands' dialogs keep their records apart from it.
TEST_F(SiteViewRecords, ANewLoggerMetBetweenOkAndTheMergeTakesNoDialogsRecord) {
    const uint32_t north = region("North");
    const uint32_t sylt = site(north, "Sylt", 1001);
    setUpRecords();
    // Raised after each case, so that every case meets a logger that no record knows yet.
    uint16_t caller = 1009;
    // Always presses OK. Unlike the fixture's runner, it does not cancel after a refused OK.
    const auto ok = [this](TavrelDialog& d) {
        d.Create();
        d.show();
        fill(d);
        d.control<QPushButton>(IDOK)->click();
        return d.result();
    };
    // Replaces the fixture's runner. After OK it waits until the view has made a record for the
    // caller, and only then returns.
    view->setDialogRunner([&](TavrelDialog& d) {
        const int result = ok(d);
        EXPECT_EQ(result, IDOK);
        // A logger no record knows calls in and is identified, before exec() returns.
        SimLoggerConfig config;
        config.serialNumber = caller;
        const std::string phone = "0309" + std::to_string(caller);
        network.addSite(phone, config, 500);
        EXPECT_TRUE(network.callIn(phone));
        uint32_t made = 0;
        // The view's own ticks create the caller's record, found by its serial.
        EXPECT_TRUE(tickUntil([&] { return view->table().FindSiteBySerial(caller, made); }, 600));
        return result;
    });
    struct Case {
        const char* name;
        int command;
        uint32_t selected;
        std::function<void(TavrelDialog&)> operate;
        std::function<void(const SiteTable&)> check;
    };
    const Case cases[] = {
        {"Edit Site", CmdEditSite, sylt, [](TavrelDialog& d) { type(d, ORVI_EditSite::NameEdit, "List"); },
         [&](const SiteTable& t) {
             EXPECT_EQ(t.record(sylt).name(), "List");
             EXPECT_EQ(t.record(sylt).serial(), 1001);
         }},
        {"Add Site", CmdAddSite, sylt,
         [&](TavrelDialog& d) {
             type(d, ORVI_EditSite::NameEdit, "Amrum");
             type(d, ORVI_EditSite::SerialEdit, "1004");
             type(d, ORVI_EditSite::LogFileEdit, path("amrum.log"));
         },
         [&](const SiteTable& t) {
             uint32_t amrum = 0;
             ASSERT_TRUE(t.FindSiteBySerial(1004, amrum));
             EXPECT_EQ(t.record(amrum).name(), "Amrum");
             EXPECT_EQ(t.record(amrum).parentId(), north);
         }},
        {"Edit Region", CmdEditRegion, north, [](TavrelDialog& d) { type(d, 101, "Nord"); },
         [&](const SiteTable& t) {
             EXPECT_EQ(t.record(north).name(), "Nord");
             EXPECT_TRUE(t.record(north).isRegion());
         }},
        {"Add Region", CmdAddRegion, north, [](TavrelDialog& d) { type(d, 101, "South"); },
         [&](const SiteTable& t) {
             uint32_t south = 0;
             ASSERT_TRUE(t.FindRegionByName("South", south));
             EXPECT_TRUE(t.record(south).isRegion());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select(c.selected);
        // fill is set for each case. Its return value is ignored because the ok runner always
        // clicks OK.
        fill = [&](TavrelDialog& d) {
            c.operate(d);
            return true;
        };
        ASSERT_TRUE(run(c.command));
        const std::unique_ptr<SiteTable> file = saved();
        c.check(*file);
        uint32_t made = 0;
        // The caller's record survives the dialog's merge and is saved alongside it.
        ASSERT_TRUE(file->FindSiteBySerial(caller, made));
        // A record made by a call-in is named "RC_" plus the serial, for example "RC_1009" in the
        // first case.
        EXPECT_EQ(file->record(made).name(), "RC_" + std::to_string(caller)) << "the caller's own record";
        // The call goes to its end before the next case.
        EXPECT_TRUE(tickUntil([&] { return !network.modem().callUp(); }, 20000));
        ++caller;
    }
}

// A record freed while its dialog was open is not brought back by OK.
TEST_F(SiteViewRecords, ARecordDeletedWhileItsDialogWasOpenIsNotWrittenOver) {
    const uint32_t north = region("North");
    const uint32_t sylt = site(north, "Sylt", 1001);
    const uint32_t amrum = site(north, "Amrum", 1004);
    setUpRecords();
    struct Case {
        const char* name;
        uint32_t slot;
        bool reused;
    };
    // The reuse first: a slot freed earlier would be the one reused.
    for (const Case& c : {Case{"deleted, the slot reused", amrum, true}, Case{"deleted", sylt, false}}) {
        SCOPED_TRACE(c.name);
        select(c.slot);
        fill = [&](TavrelDialog& d) {
            // The record is freed while its dialog is open.
            view->table().RemoveRecord(c.slot);
            if (c.reused) {
                view->table().scratch().clear();
                // The freed slot is refilled at once with an OrviRc site, serial 2002, under
                // North, and must land in the same slot.
                InitSiteRecord(DeviceType::OrviRc, 2002, view->table().scratch(), clock);
                uint32_t slot = 0;
                EXPECT_TRUE(view->table().CreateSiteRecord(north, slot));
                EXPECT_EQ(slot, c.slot);
            }
            type(d, ORVI_EditSite::NameEdit, "List");
            return true;
        };
        const size_t shown = boxes.shown().size();
        ASSERT_TRUE(run(CmdEditSite));
        // OK shows exactly one warning and does not write the edit.
        ASSERT_EQ(boxes.shown().size(), shown + 1);
        EXPECT_EQ(boxes.shown().back().caption, WarningCaption);
        EXPECT_THAT(boxes.shown().back().text, ::testing::HasSubstr("deleted while the dialog was open"));
        // A reused slot keeps the new site, and a freed slot stays free.
        EXPECT_EQ(view->table().record(c.slot).isSite(), c.reused);
        // In neither case does the typed name reach the slot.
        EXPECT_NE(view->table().record(c.slot).name(), "List");
    }
}

}  // namespace
}  // namespace tavrel::test
