#include <gmock/gmock.h>

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <chrono>
#include <thread>

#include "app/TSDIDecFrame.h"
#include "app/TTestApp.h"
#include "comm/DeviceCommand.h"
#include "monitor/TableJournal.h"
#include "platform/AtomicFile.h"
#include "resources/MenuResources.h"
#include "test_site_view.h"

namespace tavrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using SiteViewSetup = SiteViewTest;

TEST_F(SiteViewSetup, ResetsTheModemAndLeavesThePortInDirectMode) {
    const uint32_t north = region("north");
    site(north, "n1", 1);
    setUpView();

    EXPECT_THAT(modemCommands(), ElementsAre("AT", kPin, kInit));
    EXPECT_TRUE(view->readData().directLink());
    EXPECT_EQ(view->readData().receiver(), view.get());
    EXPECT_EQ(view->sequencer().link.LinkState, LinkIdle);
    EXPECT_EQ(view->sequencer().link.KeepAliveTicks, 0);
    // Settings, table and tree came first.
    EXPECT_EQ(view->settings().PINString, kPin);
    EXPECT_EQ(tree().size(), 2u);
    // Nothing of the reset is shown.
    EXPECT_EQ(editText(113), "");
    EXPECT_TRUE(view->gauge()->isVisibleTo(view.get()));
    EXPECT_EQ(view->gauge()->value(), 0);
    // The port is closed before it is opened: at start there is nothing to close.
    std::ifstream journal(path("xh_log.txt"), std::ios::binary);
    const std::string journaled(std::istreambuf_iterator<char>(journal), {});
    EXPECT_EQ(journaled.find("Unknown COM Error"), std::string::npos) << journaled;
    // Once only.
    view->SetupWindow();
    EXPECT_EQ(modemCommands().size(), 3u);
}

TEST_F(SiteViewSetup, StartsTimerOneAtOneHundredMilliseconds) {
    makeView();
    EXPECT_FALSE(view->timer()->isActive());
    view->SetupWindow();
    EXPECT_TRUE(view->timer()->isActive());
    EXPECT_EQ(view->timer()->interval(), 100);
    view->timer()->stop();
}

TEST_F(SiteViewSetup, AModemThatDoesNotAnswerGetsOnlyTheAt) {
    network.modem().setSilent(true);
    const int64_t start = clock.nowMs();
    setUpView();
    EXPECT_THAT(modemCommands(), ElementsAre("AT"));
    EXPECT_GE(clock.nowMs() - start, 5000);
    EXPECT_LT(clock.nowMs() - start, 30000);
    EXPECT_TRUE(view->readData().directLink());
}

TEST_F(SiteViewSetup, ShowingTheViewRunsTheSetUpAfterwards) {
    makeView();
    view->show();
    EXPECT_FALSE(view->isSetUp());
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->isSetUp());
    view->timer()->stop();
    EXPECT_THAT(modemCommands(), ElementsAre("AT", kPin, kInit));
}

TEST_F(SiteViewSetup, NoTableFileGivesAnEmptyTreeAndANewFile) {
    setUpView();
    EXPECT_EQ(tree().size(), 0u);
    EXPECT_EQ(tree().firstRoot(), NoTreeItem);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(fileBytes(), std::string("\0\1\0\0\0\0", 6));
    tick();  // an empty tree walks nothing
    EXPECT_EQ(view->scheduler().cursor(), NoTreeItem);
}

TEST_F(SiteViewSetup, ARejectedTableIsReportedInAWarningBox) {
    region("north");
    builder.reset();
    std::string bytes = fileBytes();
    bytes[0] = 1;
    std::ofstream(path(SiteTableFileName), std::ios::binary) << bytes;

    setUpView();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, "WARNING");
    EXPECT_THAT(messages[0].second, StartsWith("Configuration file seems to be corrupted"));
    EXPECT_EQ(tree().size(), 0u);
}

// Every table the start sets aside or cannot take is told, and so is a journal
// set aside, not only in the error journal.
TEST_F(SiteViewSetup, EveryRejectionAtTheStartIsToldInAWarningBox) {
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"no memory for the table", [] { SiteTable::setAllocationFailsForTest(true); }, NoMemoryText},
        {"a journal that holds no save",
         [this] {
             std::ofstream(path(SiteTableJournalName), std::ios::binary)
                 << encodeJournalEntry(1, 1, JournalIdentity{}, {});
         },
         "kept as"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        region("north");
        site(0, "n1", 1);
        builder.reset();
        messages.clear();
        c.plant();
        setUpView();
        SiteTable::setAllocationFailsForTest(false);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].first, "WARNING");
        EXPECT_THAT(messages[0].second, HasSubstr(c.said));
        view.reset();
        for (const char* name :
             {"Tavrel.tvc", "Tavrel.tvc.bad", "Tavrel.tvc.journal", "Tavrel.tvc.journal.bad"})
            std::filesystem::remove(path(name));
    }
}

// ---- the tick ------------------------------------------------------------------------

TEST_F(SiteViewSetup, TheTickRedrawsAChangedIconAndSavesTheTable) {
    const uint32_t north = region("north");
    const uint32_t n1 = site(north, "n1", 1);
    const uint32_t n2 = site(north, "n2", 2);
    setUpView();
    view->table().record(n2).setState(4);
    EXPECT_EQ(tree().image(itemOf(n2)), 5);

    // north, n1, n2: the third tick visits n2.
    tick();
    tick();
    EXPECT_EQ(tree().image(itemOf(n2)), 5);
    tick();
    EXPECT_EQ(tree().image(itemOf(n2)), 4);
    EXPECT_EQ(saved()->record(n2).shownState(), 4);
    EXPECT_EQ(tree().image(itemOf(n1)), 5);
    // The region takes the merged level of its sites on the next pass.
    EXPECT_TRUE(tickUntil([&] { return tree().image(itemOf(north)) == 4; }, 10));
}

// A save that fails in a tick is told after the tick, from the event loop, and
// once: the box holds up neither the walk nor a call, and the ticks its own loop
// delivers go on visiting.
TEST_F(SiteViewSetup, ASaveThatFailsInATickIsToldOnceAfterIt) {
    const uint32_t north = region("north");
    const uint32_t n1 = site(north, "n1", 1);
    const uint32_t n2 = site(north, "n2", 2);
    setUpView();
    // The table can no longer be written: every changed state fails to save.
    std::filesystem::remove(path(SiteTableFileName));
    std::filesystem::create_directory(path(SiteTableFileName));
    view->table().record(n1).setState(4);
    view->table().record(n2).setState(3);
    view->setMessageBox([&](const std::string& text, const std::string& caption) {
        messages.emplace_back(caption, text);
        view->EvTimer();  // the box's own loop delivers the next tick
    });
    tick();  // north
    tick();  // n1: the save fails
    EXPECT_TRUE(messages.empty()) << "not inside the tick";
    EXPECT_FALSE(view->tableSaveStatus()->isHidden());
    QCoreApplication::processEvents();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, WarningCaption);
    EXPECT_EQ(
        messages[0].second.rfind(std::string(CannotOpenFileText) + "\n\nThe site table can not be saved:\n" +
                                     path(SiteTableFileName) + " is not a regular file",
                                 0),
        0u)
        << messages[0].second;
    // The tick inside the box visited n2; its failed save asks for no second box.
    EXPECT_EQ(tree().image(itemOf(n2)), 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.size(), 1u);

    // The end of the program tries once more: what the failed saves held reaches the disk.
    std::filesystem::remove(path(SiteTableFileName));
    view.reset();
    EXPECT_EQ(saved()->record(n1).shownState(), 4);
    EXPECT_EQ(saved()->record(n2).shownState(), 3);
}

// A table that loads but cannot be written is said at once, in a box, the
// journal and the status bar; its failed saves then ask for no second box.
TEST_F(SiteViewSetup, AReadOnlyTableIsToldAtStart) {
    region("north");
    builder.reset();
    std::filesystem::permissions(path(SiteTableFileName), std::filesystem::perms::owner_read);
    makeView();
    view->SetupWindow();
    view->timer()->stop();
    if (view->table().readOnlyReason().empty()) GTEST_SKIP() << "the file can be written by this user";
    QCoreApplication::processEvents();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, view->table().readOnlyReason());
    EXPECT_FALSE(view->tableSaveStatus()->isHidden());
    view->table().record(0).setName("south");
    view->table().SaveSiteTable();
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.size(), 1u);
    std::ifstream journal(path("xh_log.txt"));
    const std::string text((std::istreambuf_iterator<char>(journal)), {});
    EXPECT_NE(text.find(TableReadOnlyJournalText), std::string::npos);
}

TEST_F(SiteViewSetup, AWalkingCursorOnADeletedItemStartsAgain) {
    const uint32_t north = region("north");
    site(north, "n1", 1);
    region("south");
    setUpView();
    tick();
    const TreeItemId at = view->scheduler().cursor();
    ASSERT_EQ(at, tree().firstChild(tree().firstRoot()));
    tree().removeItem(at);
    tick();
    EXPECT_EQ(view->scheduler().cursor(), tree().firstRoot());
    tick();
    EXPECT_NE(view->scheduler().cursor(), NoTreeItem);
}

// ---- commands and events ------------------------------------------------------------

TEST_F(SiteViewSetup, ConnectWaitsForTheJobsAndDisconnectIsAlwaysThere) {
    setUpView();
    const ResponseTable& commands = view->responseTable();
    ASSERT_NE(commands.find(CmdConnectSite), nullptr);
    ASSERT_NE(commands.find(CmdDisconnectSite), nullptr);
    EXPECT_TRUE(commands.find(CmdConnectSite)->enabler());
    view->sequencer().link.pollState = PollJobsToSend;
    EXPECT_FALSE(commands.find(CmdConnectSite)->enabler());
    EXPECT_FALSE(commands.find(CmdDisconnectSite)->enabler);
}

TEST_F(SiteViewSetup, TheMainFrameRoutesTheSiteCommandsToTheView) {
    region("north");
    builder.reset();
    {
        TTestApp app;
        ORVI_SiteView* client = setUpInFrame(app, true);
        TSDIDecFrame* frame = app.mainWindow();
        ASSERT_EQ(frame->client(), client);
        frame->updateCommands();
        EXPECT_TRUE(frame->findCommandAction(CmdConnectSite)->isEnabled());
        EXPECT_TRUE(frame->findCommandAction(CmdDisconnectSite)->isEnabled());
        // The selected index starts at slot 0, a region: no site to edit.
        EXPECT_FALSE(frame->findCommandAction(CmdEditSite)->isEnabled());
        // Jobs waiting turn Connect off as soon as the view says its state changed.
        client->sequencer().link.pollState = PollJobsToSend;
        client->commandStateChanged();
        EXPECT_FALSE(frame->findCommandAction(CmdConnectSite)->isEnabled());
        client->sequencer().link.pollState = PollIdle;
    }
    // The frame took the view with it.
    EXPECT_EQ(saved()->count(), 1u);
}

// A settings file the search passed over is named in the status bar from the start,
// with why and where the settings come from; without one there is no note.
TEST_F(SiteViewSetup, ASettingsFilePassedOverIsNamedInTheStatusBar) {
    for (bool passedOver : {false, true}) {
        SCOPED_TRACE(passedOver ? "passed over" : "none");
        ForgetSettingsFileNotices();
        const std::string shared = path("shared");
        std::filesystem::create_directory(shared);
        std::ofstream(joinPath(shared, "Tavrel.ini")) << "[COM]\nDialNumber=0900123456\n";
        ::chmod(joinPath(shared, "Tavrel.ini").c_str(), passedOver ? 0666 : 0600);
        LocateIniFile({shared, "", path("config")});
        TTestApp app;
        ORVI_SiteView* client = setUpInFrame(app);
        if (passedOver) {
            ASSERT_NE(client->settingsNotice(), nullptr);
            EXPECT_EQ(client->settingsNotice()->parent(),
                      static_cast<QObject*>(app.mainWindow()->statusBar()));
            EXPECT_FALSE(client->settingsNotice()->isHidden());
            EXPECT_EQ(client->settingsNotice()->text().toStdString(),
                      "Settings file " + joinPath(shared, "Tavrel.ini") +
                          " passed over: writable by others, mode 0666; settings read from " +
                          path("config/Tavrel.ini"));
        } else {
            EXPECT_EQ(client->settingsNotice(), nullptr);
        }
        std::filesystem::remove_all(shared);
    }
    ForgetSettingsFileNotices();
}

TEST_F(SiteViewSetup, ConnectsTheSelectedSiteAndForwardsTheEngineEventsToTheSequencer) {
    SimLoggerConfig config;
    config.serialNumber = 1001;
    SimLogger& logger = network.addSite("0301111", config, 2000);
    const uint32_t north = region("north");
    const uint32_t sylt = site(north, "Sylt", 1001, 5, "0301111");
    setUpView();
    // The first ticks find the modem on the line.
    for (int i = 0; i < 3; ++i) tick();

    view->tree()->setCurrentItem(tree().itemOf(itemOf(sylt)));
    view->CmConnectSite();
    ASSERT_EQ(network.modem().dialLog().size(), 1u);
    EXPECT_THAT(network.modem().dialLog()[0].text, HasSubstr("0301111"));
    EXPECT_THAT(editText(113), HasSubstr("Dialing 0301111 --> CONNECT"));
    EXPECT_EQ(view->sequencer().link.LinkState, LinkUp);
    EXPECT_FALSE(view->CeConnectSite());

    // "Get Serial Number" goes out on the ticks; its answer reaches the sequencer through the view.
    EXPECT_TRUE(tickUntil([&] { return editText(118) == "1001"; }));
    EXPECT_GE(logger.counters().count(DeviceCommand::GetSerialNumber), 1u);

    view->CmDisconnectSite();
    EXPECT_THAT(editText(113), StartsWith("Disconnecting"));
    EXPECT_TRUE(tickUntil([&] { return view->sequencer().link.LinkState == LinkIdle; }));
    EXPECT_GE(logger.counters().count(DeviceCommand::Logout), 1u);
}

TEST_F(SiteViewSetup, AnswersTheNameQueriesOfTheEditDialogs) {
    const uint32_t north = region("north");
    site(north, "n1", 7);
    setUpView();
    SiteTable& t = view->table();
    InitRegionRecord("north", t.scratch());
    EXPECT_EQ(view->OnConnectionEvent(CE_RegionNameQuery, 0), CE_RegionNameUsed);
    InitRegionRecord("south", t.scratch());
    EXPECT_EQ(view->OnConnectionEvent(CE_RegionNameQuery, 0), 0u);
    InitSiteRecord(DeviceType::OrviRc, 7, t.scratch(), clock);
    t.scratch().setName("n2");
    EXPECT_EQ(view->OnConnectionEvent(CE_SiteNameQuery, 0), CE_SerialNumberUsed);
    // Progress and keep-alive events reach the gauge and the keep-alive.
    EXPECT_EQ(view->OnConnectionEvent(42, 0), 0u);
    EXPECT_EQ(view->gauge()->value(), 42);
    EXPECT_EQ(view->sequencer().link.KeepAliveTicks, KeepAliveReload);
}

}  // namespace
}  // namespace tavrel::test
