/*
 * Tests the TSDIDecFrame that TTestApp::InitMainWindow builds with a FakeClient as its client. It
 * checks the menu bar against menu 100's layout, the toolbar's buttons and gaps, the status-bar
 * hints, the accelerators and which commands are enabled. In these tests a command is enabled only
 * when some target handles it and that handler's enabler, if any, agrees. The frame re-runs the
 * enablers when the client reports a state change, after a command runs and before a menu opens.
 * The last tests check the UTC clock text and Exit.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/PlaceholderClient.h"
#include "app/TSDIDecFrame.h"
#include "app/TTestApp.h"
#include "platform/Clock.h"
#include "resources/MenuResources.h"
#include "support/test_shell_app.h"

namespace tavrel {
namespace {

// A client with a response table of its own, standing in for the site view.
class FakeClient : public QWidget, public CommandTarget {
  public:
    // Command 8 gets only a handler, so it is enabled while this client is set. Command 10 also
    // gets an enabler that returns regionSelected.
    FakeClient() {
        table_.add(CmdAddRegion, [this] { ++addRegionRuns; });
        table_.add(
            CmdEditRegion,
            [this] {
                ++editRegionRuns;
                regionSelected = false;  // the handler changes what the enablers see
            },
            [this] { return regionSelected; });
    }
    const ResponseTable& responseTable() const override { return table_; }

    bool regionSelected = false;
    int addRegionRuns = 0;
    int editRegionRuns = 0;

  private:
    ResponseTable table_;
};

class ShellFrame : public ::testing::Test {
  protected:
    void SetUp() override {
        test::shellTestApplication();
        // The factory keeps a pointer to the client it makes, so tests can change that client's
        // state.
        app_.setClientFactory([this] {
            client_ = new FakeClient();
            return client_;
        });
        app_.InitMainWindow();
        frame_ = app_.mainWindow();
        ASSERT_NE(frame_, nullptr);
    }

    QAction* action(int id) const { return frame_->findCommandAction(id); }

    // Declared before app_, so it is constructed before the app and destroyed after it.
    test::ApplicationFirst first_;
    TTestApp app_;
    TSDIDecFrame* frame_ = nullptr;
    FakeClient* client_ = nullptr;
};

struct Item {
    std::string text;  // "" for a separator
    int id;
};

// Flattens a menu into text and command id, the id taken from each action's data. Separators
// become an empty text with id 0, so the expected lists can mark them.
std::vector<Item> itemsOf(QMenu* menu) {
    std::vector<Item> items;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            items.push_back({"", 0});
        } else {
            items.push_back({a->text().toStdString(), a->data().toInt()});
        }
    }
    return items;
}

bool operator==(const Item& a, const Item& b) {
    return a.text == b.text && a.id == b.id;
}
// Lets gtest print an Item in failure messages.
void PrintTo(const Item& i, std::ostream* os) {
    *os << "{" << i.text << ", " << i.id << "}";
}

TEST_F(ShellFrame, MenuHundredAsTheProgramHasIt) {
    // Menu 100's four pop-ups, with the program's own Service menu before Help.
    QList<QAction*> menus = frame_->menuBar()->actions();
    // Five entries: menu 100's four pop-ups plus Service at index 3. Service is removed afterwards
    // so the other four can be checked in order.
    ASSERT_EQ(menus.size(), 5);
    EXPECT_EQ(menus[3]->text(), "Se&rvice");
    EXPECT_EQ(itemsOf(menus[3]->menu()), (std::vector<Item>{{"&View Data...", 11849},
                                                            {"&Upload Hex File...", 11853},
                                                            {"", 0},
                                                            {"&Modem Test...", 11851},
                                                            {"", 0},
                                                            {"ORVI-RC &Setup...", 11900},
                                                            {"&Windvane...", 11846},
                                                            {"&Firmware...", 11842},
                                                            {"&PIC Test...", 11}}));
    menus.removeAt(3);
    EXPECT_EQ(menus[0]->text(), "&File");
    EXPECT_EQ(menus[1]->text(), "S&ite");
    EXPECT_EQ(menus[2]->text(), "Se&tup");
    EXPECT_EQ(menus[3]->text(), "&Help");
    EXPECT_EQ(itemsOf(menus[0]->menu()), (std::vector<Item>{{"&Exit", 24310}}));
    EXPECT_EQ(itemsOf(menus[1]->menu()), (std::vector<Item>{{"Add &Region", 8},
                                                            {"De&lete Region", 9},
                                                            {"Edit Re&gion", 10},
                                                            {"", 0},
                                                            {"&Add Site", 2},
                                                            {"&Delete Site", 3},
                                                            {"&Edit Site", 4},
                                                            {"", 0},
                                                            {"Ac&knowledge Alarms", 11844},
                                                            {"Acknowledge &Unread Data", 6},
                                                            {"", 0},
                                                            {"Detailed &Site Data", 11848},
                                                            {"", 0},
                                                            {"&Connect Site", 20},
                                                            {"Actual Da&ta", 11843},
                                                            {"D&isconnect Site", 11850}}));
    EXPECT_EQ(itemsOf(menus[2]->menu()), (std::vector<Item>{{"&COM", 7}, {"&Modem", 5}, {"&Site", 11845}}));
    EXPECT_EQ(
        itemsOf(menus[3]->menu()),
        (std::vector<Item>{{"&Contents", 62721}, {"&Using Help", 62720}, {"", 0}, {"&About...", 2009}}));
}

TEST_F(ShellFrame, ToolbarButtonsGapsAndCaption) {
    QToolBar* bar = frame_->toolbar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->windowTitle(), "Toolbar");
    EXPECT_TRUE(bar->isMovable());
    EXPECT_TRUE(bar->isFloatable());
    EXPECT_EQ(frame_->toolBarArea(bar), Qt::TopToolBarArea);
    // (glyph, command) for a button, (0, gap width) for a separator.
    std::vector<std::pair<int, int>> seen;
    for (QAction* a : bar->actions()) {
        // Separators carry no data. A gap's width is read from the widget the toolbar made for it,
        // or -1 if it made none.
        if (a->data().isNull()) {
            QWidget* gap = bar->widgetForAction(a);
            seen.emplace_back(0, gap ? gap->minimumWidth() : -1);
        } else {
            seen.emplace_back(a->property("glyph").toInt(), a->data().toInt());
            EXPECT_FALSE(a->icon().isNull()) << a->data().toInt();
        }
    }
    // Glyph and command pairs, split into groups by gaps 6 or 12 pixels wide.
    const std::vector<std::pair<int, int>> expected = {
        {32049, 8}, {32050, 10}, {32051, 9},     {0, 6},         {32046, 2},  {32047, 4},     {32048, 3},
        {0, 6},     {32052, 6},  {32053, 11844}, {0, 6},         {32031, 20}, {32054, 11843}, {32032, 11850},
        {0, 12},    {32042, 7},  {32043, 5},     {32044, 11845}, {0, 12},     {32041, 62721}};
    EXPECT_EQ(seen, expected);
}

TEST_F(ShellFrame, HintsAreTheStatusTipsAndShowInTheStatusBar) {
    const std::vector<std::pair<int, const char*>> hints = {
        {8, "Add a new region to your tree"},
        {9, "Delete selected region"},
        {10, "Edit selected region"},
        {2, "Add a new site to region"},
        {3, "Delete selected site from region"},
        {4, "Edit selected site"},
        {11844, "Acknowldege Alarms of selected site or region"},
        {6, "Acknowldege unread data of selected site or region"},
        {11848, "Displays detailed site data"},
        {20, "Connect selected Site"},
        {11843, "Actual sampled ORVI-RC data"},
        {11850, "Disconnect selected Site"},
        {7, "Properties of serial connection"},
        {5, "Properties of modem connection"},
        {11845, "Properties of all sites"},
        {24310, "Quits Tavrel"},
        {62721, "Help table of contents"},
        {62720, "Help on using online Help"},
        {2009, "About the Test application"},
    };
    for (const auto& [id, text] : hints) {
        QAction* a = action(id);
        ASSERT_NE(a, nullptr) << id;
        EXPECT_EQ(a->statusTip().toStdString(), text) << id;
    }
    // showStatusText hands the status tip to the frame, whose status bar then shows it.
    action(20)->showStatusText(frame_);
    EXPECT_EQ(frame_->statusBar()->currentMessage(), "Connect selected Site");
}

TEST_F(ShellFrame, AcceleratorsAreCommandsWithoutHandlers) {
    const std::vector<std::pair<QKeySequence, int>> keys = {
        {QKeySequence(Qt::SHIFT | Qt::Key_Delete), 24322},  {QKeySequence(Qt::CTRL | Qt::Key_Insert), 24323},
        {QKeySequence(Qt::SHIFT | Qt::Key_Insert), 24324},  {QKeySequence(Qt::CTRL | Qt::Key_Delete), 24326},
        {QKeySequence(Qt::ALT | Qt::Key_Backspace), 24321}, {QKeySequence(Qt::Key_F3), 24353}};
    for (const auto& [key, id] : keys) {
        QAction* a = action(id);
        ASSERT_NE(a, nullptr) << id;
        EXPECT_EQ(a->shortcut(), key) << id;
        EXPECT_FALSE(a->isEnabled()) << id;  // the text view's edit commands: nobody handles them
    }
}

TEST_F(ShellFrame, OnlyHandledCommandsAreEnabled) {
    // The application handles Help and About, the frame Exit; the client here only 8 and 10.
    for (int id : {62721, 62720, 2009, 24310, 8}) EXPECT_TRUE(action(id)->isEnabled()) << id;
    // Command 10 has a handler in the client, but its enabler says no while no region is selected.
    // So it is disabled, and dispatchCommand refuses it just like the unhandled commands.
    for (int id : {10, 9, 2, 3, 4, 11844, 6, 11848, 20, 11843, 11850, 7, 5, 11845}) {
        EXPECT_FALSE(action(id)->isEnabled()) << id;
        EXPECT_FALSE(frame_->dispatchCommand(id)) << id;
    }
    // Printing has enablers that always say no.
    for (int id : {24337, 24338, 24340}) {
        // commandAction creates the action for these ids, which are not in the menus or the
        // toolbar. updateCommands then runs their enablers.
        frame_->commandAction(id);
        frame_->updateCommands();
        EXPECT_FALSE(action(id)->isEnabled()) << id;
        EXPECT_FALSE(frame_->dispatchCommand(id)) << id;
    }
}

TEST_F(ShellFrame, EnablersRunOnStateChangeAfterCommandsAndBeforeMenus) {
    QAction* edit = action(CmdEditRegion);
    EXPECT_FALSE(edit->isEnabled());
    client_->regionSelected = true;
    // Setting the flag alone changes nothing; the action changes only after commandStateChanged
    // makes the frame run the enablers again.
    EXPECT_FALSE(edit->isEnabled());  // nothing has asked yet
    client_->commandStateChanged();   // a selection change or a tick
    EXPECT_TRUE(edit->isEnabled());

    edit->trigger();  // the handler deselects; the update after the command sees it
    EXPECT_EQ(client_->editRegionRuns, 1);
    // The handler cleared regionSelected, and the update run after the command disabled the
    // action.
    EXPECT_FALSE(edit->isEnabled());

    client_->regionSelected = true;
    QMenu* site = frame_->menuBar()->actions()[1]->menu();
    // Emitting aboutToShow by hand stands for opening the Site menu, which makes the frame update
    // the enablers.
    emit site->aboutToShow();
    EXPECT_TRUE(edit->isEnabled());

    action(CmdAddRegion)->trigger();
    EXPECT_EQ(client_->addRegionRuns, 1);
}

TEST_F(ShellFrame, PlaceholderClientLeavesEverySiteCommandDisabled) {
    // The PlaceholderClient handles none of the site commands, while application commands such as
    // Help Contents stay enabled.
    frame_->setClient(new PlaceholderClient());
    for (int id : {8, 10, 9, 2, 3, 4, 11844, 6, 11848, 20, 11843, 11850, 7, 5, 11845}) {
        EXPECT_FALSE(action(id)->isEnabled()) << id;
    }
    EXPECT_TRUE(action(62721)->isEnabled());
}

TEST_F(ShellFrame, ClockShowsUtcWithItsLabel) {
    const char* oldTz = std::getenv("TZ");
    const std::string savedTz = oldTz ? oldTz : "";
    // TZ is set to a zone nine hours ahead of UTC, so text formatted in local time would show a
    // different hour.
    setenv("TZ", "JST-9", 1);
    tzset();
    // 1,800,000,000 s is 2027-01-15 08:00:00 UTC, 17:00 in that zone.
    const QString text = FormatClockText(1'800'000'000, QLocale::c());
    EXPECT_TRUE(text.contains("08:00:00")) << text.toStdString();
    EXPECT_FALSE(text.contains("17:00")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(" UTC")) << text.toStdString();

    // With the SimClock installed, refreshClock must show the text for that same second in the
    // system locale.
    SimClock clock(1'800'000'000);
    setAppClock(&clock);
    frame_->refreshClock();
    EXPECT_EQ(frame_->clockGadget()->text(), FormatClockText(1'800'000'000, QLocale::system()));
    setAppClock(nullptr);

    // Restores TZ, or unsets it if it was unset, and calls tzset again so later tests see the
    // original zone.
    if (oldTz) {
        setenv("TZ", savedTz.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST_F(ShellFrame, ExitClosesTheFrame) {
    // The frame is shown first so that Exit closing it shows up as isVisible turning false.
    frame_->show();
    ASSERT_TRUE(frame_->isVisible());
    EXPECT_TRUE(frame_->dispatchCommand(CmdExit));
    EXPECT_FALSE(frame_->isVisible());
}

}  // namespace
}  // namespace tavrel
