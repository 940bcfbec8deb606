// The site view's side of the device dialogs: the engine lent for a modal run
// and given back, and the events a dialog sends the view.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <set>

#include "app/test_site_view.h"
#include "comm/DeviceCommand.h"
#include "dialogs/DeviceDialog.h"
#include "monitor/Connection.h"
#include "monitor/LineOwner.h"
#include "resources/MenuResources.h"
#include "sim/SimDemo.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;

constexpr ControlResource QuietControls[] = {
    {1, ControlKind::PushButton, "&OK", 10, 10, 50, 14},
};
constexpr DialogResource QuietResource{29998, "Quiet", 80, 40, QuietControls};

class QuietDialog final : public DeviceDialog {
  public:
    QuietDialog(ORVI_SiteView& view)
        : DeviceDialog(&view, view.readData(), QuietResource, view.deviceDialogEvents()) {}
    using DeviceDialog::SendKeepAlive;

  protected:
    void EvConnectionEvent(uint32_t, JobNumber job) override { FetchAnswer(job); }
};

using SiteViewServiceTest = SiteViewTest;

TEST_F(SiteViewServiceTest, DialogHoldsTheEngineOnlyWhileItRuns) {
    const uint32_t north = region("North");
    const uint32_t slot = site(north, "Mast", 4711, 5, "5550001");
    table().record(slot).setModemModeInEffect(0);
    table().record(slot).setUpdateCycle(1);
    table().record(slot).setNextCallTime(static_cast<int32_t>(clock.wallSeconds() + 100000));
    table().SaveSiteTable();
    setUpView();
    // The line watch has seen the port in direct mode; then the site falls due.
    for (int i = 0; i < 3; ++i) tick();
    view->table().record(slot).setNextCallTime(static_cast<int32_t>(clock.wallSeconds() - 100));
    const size_t commandsBefore = modemCommands().size();
    const uint32_t portsBefore = view->readData().portGeneration();

    QuietDialog dialog(*view);
    bool ranInside = false;
    view->setDialogRunner([&](TavrelDialog& d) {
        d.Create();
        EXPECT_TRUE(view->sequencer().link.EngineLent);
        EXPECT_EQ(view->readData().receiver(), &dialog);
        // A few passes of the view's walk with the site due.
        for (int i = 0; i < 10; ++i) {
            tick();
            dialog.EvTimer();
        }
        ranInside = true;
        return IDOK;
    });
    EXPECT_EQ(view->RunDeviceDialog(dialog, "Quiet"), IDOK);
    ASSERT_TRUE(ranInside);
    EXPECT_EQ(modemCommands().size(), commandsBefore) << "no dial under the dialog";
    EXPECT_EQ(view->readData().portGeneration(), portsBefore) << "the port was not reopened";
    EXPECT_FALSE(view->sequencer().link.EngineLent);
    EXPECT_EQ(view->readData().receiver(), view.get());

    // Afterwards the due call goes out.
    ASSERT_TRUE(tickUntil([&] { return modemCommands().size() > commandsBefore; }, 20));
}

TEST_F(SiteViewServiceTest, KeepAliveFromTheDialogReloadsTheViewsCount) {
    setUpView();
    view->sequencer().link.KeepAliveTicks = 7;
    QuietDialog dialog(*view);
    dialog.Create();
    dialog.SendKeepAlive();
    EXPECT_EQ(view->sequencer().link.KeepAliveTicks, KeepAliveReload);
}

// What the view makes of the events a dialog passes on: the state of the line
// is kept, but nothing that would take the port or the job table from the dialog.
TEST_F(SiteViewServiceTest, LineEventsUnderADialogKeepTheLineStateOnly) {
    setUpView();
    struct Case {
        uint32_t code;
        uint8_t modeAfter;
        uint8_t linkAfter;
    };
    const Case cases[] = {
        // A connection whose call is lost has ended (the dialog's own call: the view's was broken off).
        {CE_LineCarrierLost, ModeNoLine, LinkEnded},      {CE_LineCtsLost, ModeNoLine, LinkEnded},
        {CE_LineCarrierDetected, ModeModemReady, LinkUp}, {CE_LineModemReady, ModeModemReady, LinkUp},
        {CE_LineDirectLogger, ModeModemReady, LinkUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Sequencer& seq = view->sequencer();
        seq.state.ConnectionMode = ModeModemReady;
        seq.link.LinkState = LinkUp;
        seq.link.pollState = PollIdle;
        control<QLineEdit>(view.get(), 112)->setText("Mast");
        const size_t commandsBefore = modemCommands().size();
        const uint32_t portsBefore = view->readData().portGeneration();
        QuietDialog dialog(*view);
        dialog.Create();

        view->deviceDialogEvents()->OnConnectionEvent(c.code, 0);
        EXPECT_EQ(seq.state.ConnectionMode, c.modeAfter);
        EXPECT_EQ(seq.link.LinkState, c.linkAfter);
        EXPECT_EQ(seq.link.pollState, PollIdle) << "no chain, no dump";
        EXPECT_TRUE(view->readData().JobQueueEmpty());
        EXPECT_EQ(view->readData().portGeneration(), portsBefore);
        EXPECT_EQ(modemCommands().size(), commandsBefore);
        EXPECT_EQ(editText(112).empty(), c.modeAfter == ModeNoLine) << "a lost line clears the site shown";
    }
}

class ServiceLauncherTest : public SiteViewTest {
  protected:
    uint32_t slot = 0;
    SimLogger* logger = nullptr;

    void SetUp() override {
        SiteViewTest::SetUp();
        const uint32_t north = region("North");
        slot = site(north, "Mast", 4711, 5, "5550001");
        logger = &network.addSite("5550001", SimLoggerConfig{}, 2000);
        setUpView();
        for (int i = 0; i < 3; ++i) tick();
        view->tree()->setCurrentItem(tree().itemOf(itemOf(slot)));
        view->GetSelectedRecord();
    }
    // A call to the logger at phone on the line, identified by a chain as the record at slot.
    void identifiedCall(uint32_t record, const char* phone = "5550001") {
        ASSERT_EQ(view->sequencer().line().Dial(phone, {}), LineOwner::DialOutcome::Dialled);
        view->sequencer().link.LinkState = LinkUp;
        view->sequencer().ServeSite(record);
    }
    // A second site, Sylt (serial 1001), in Mast's region, its logger at 5550002;
    // no logger when the record could not be made.
    std::pair<uint32_t, SimLogger*> addSylt() {
        SimLoggerConfig config;
        config.serialNumber = 1001;
        SimLogger& caller = network.addSite("5550002", config, 2000);
        SiteTable& t = view->table();
        t.scratch().clear();
        InitSiteRecord(DeviceType::OrviRc, 1001, t.scratch(), clock);
        t.scratch().setName("Sylt");
        t.scratch().setLogFile(path("Sylt.log"));
        t.scratch().setWinFile(path("Sylt.hex"));
        uint32_t sylt = 0;
        if (!t.CreateSiteRecord(t.record(slot).parentId(), sylt)) return {0, nullptr};
        return {sylt, &caller};
    }
    // Every text the status field showed.
    std::vector<std::string> statusTexts;
    void watchStatus() {
        QObject::connect(control<QLineEdit>(view.get(), 113), &QLineEdit::textChanged,
                         [this](const QString& t) { statusTexts.push_back(t.toStdString()); });
    }
};

TEST_F(ServiceLauncherTest, ActualDataDialsFirstAndTalksOverThatLine) {
    watchStatus();
    control<QLineEdit>(view.get(), 112)->setText("old");
    bool shown = false;
    view->setDialogRunner([&](TavrelDialog& d) {
        auto& dialog = static_cast<DeviceDialog&>(d);
        d.Create();
        EXPECT_EQ(editText(112), "") << "cleared before the dial";
        // Both timers run, as they do in the program.
        for (int i = 0; i < 400 && control<QLineEdit>(&d, 110)->text().isEmpty(); ++i) {
            dialog.EvTimer();
            tick();
        }
        shown = !control<QLineEdit>(&d, 110)->text().isEmpty();
        EXPECT_EQ(view->sequencer().link.KeepAliveTicks, KeepAliveReload - 1) << "reloaded by the dialog";
        EXPECT_EQ(editText(113).rfind("Dialing 5550001 --> CONNECT", 0), 0u) << editText(113);
        EXPECT_EQ(view->sequencer().link.LinkState, LinkIdle) << "no link of the view's own";
        return IDOK;
    });
    view->CmActualData();
    EXPECT_TRUE(shown);
    for (const std::string& t : statusTexts) EXPECT_EQ(t.find("1234"), std::string::npos) << t;
    EXPECT_NE(std::find(statusTexts.begin(), statusTexts.end(), "Initialising ( ************ )"),
              statusTexts.end());
    // No connection sequence of the view's own: no serial number asked.
    EXPECT_EQ(logger->counters().count(DC::GetSerialNumber), 0u);
    EXPECT_GT(logger->counters().count(DC::GetWindspeed), 0u);
    EXPECT_EQ(view->readData().receiver(), view.get());
    // The call dialled for the dialog ends with it.
    EXPECT_FALSE(network.modem().callUp());
    EXPECT_EQ(editText(113).rfind("Hangup Modem --> ", 0), 0u) << editText(113);
    EXPECT_NE(view->sequencer().link.LinkState, LinkUp);
}

TEST_F(ServiceLauncherTest, ActualDataDoesNotDialOverTheSitesOwnCall) {
    identifiedCall(slot);
    const size_t dials = network.modem().dialLog().size();
    view->setDialogRunner([](TavrelDialog&) { return IDCANCEL; });
    view->CmActualData();
    EXPECT_EQ(network.modem().dialLog().size(), dials);
}

TEST_F(ServiceLauncherTest, ActualDataIsOfferedForAModemSiteWithNothingRunning) {
    struct Case {
        const char* what;
        std::function<void()> set;
        bool enabled;
    };
    const Case cases[] = {
        {"a modem site", [] {}, true},
        {"a job or dump running", [&] { view->sequencer().link.pollState = PollJobsToSend; }, false},
        {"a direct-cable site", [&] { view->table().record(slot).setDeviceType(DeviceType::OrviPc); }, false},
        {"a region", [&] { view->table().setSelectedIndex(view->table().record(slot).parentId()); }, false},
    };
    for (const Case& c : cases) {
        view->sequencer().link.pollState = PollIdle;
        view->table().record(slot).setDeviceType(DeviceType::OrviRc);
        view->table().setSelectedIndex(slot);
        c.set();
        const ResponseTable::Entry* e = view->responseTable().find(CmdActualData);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->enabler(), c.enabled) << c.what;
    }
    for (int id : {CmdRcSetup, CmdWindvaneData}) {
        const ResponseTable::Entry* e = view->responseTable().find(id);
        ASSERT_NE(e, nullptr) << id;
        EXPECT_FALSE(e->enabler) << "always enabled";
    }
}

TEST_F(ServiceLauncherTest, SetupAndWindvaneRunOnTheViewsEngine) {
    struct Case {
        void (ORVI_SiteView::*command)();
        const char* caption;
        bool clearsFields;
    };
    const Case cases[] = {
        {&ORVI_SiteView::CmRcSetup, "ORVI-RC Setup", false},
        {&ORVI_SiteView::CmWindvaneData, "Detailed Windvane Data", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        control<QLineEdit>(view.get(), 112)->setText("Mast");
        std::string caption;
        view->setDialogRunner([&](TavrelDialog& d) {
            d.Create();
            caption = d.windowTitle().toStdString();
            EXPECT_EQ(view->readData().receiver(), static_cast<DeviceDialog*>(&d));
            EXPECT_TRUE(view->sequencer().link.EngineLent);
            return IDCANCEL;
        });
        (view.get()->*c.command)();
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(editText(112).empty(), c.clearsFields);
        EXPECT_EQ(view->readData().receiver(), view.get());
        EXPECT_FALSE(view->sequencer().link.EngineLent);
    }
}

// The operator's case: a logger calls in while a service dialog is open for
// another site. The dialog sends the caller nothing, and once the dialog has
// given the engine back the view reads the caller as any call that came in.
TEST_F(ServiceLauncherTest, ALoggerCallingInDuringADialogIsReadAfterItCloses) {
    // The selected site cannot be reached: the dialogs that dial first find no call.
    view->table().record(slot).setPhoneNumber("5559999");
    SiteTable& t = view->table();
    const auto [syltSlot, callerPtr] = addSylt();
    ASSERT_NE(callerPtr, nullptr);
    const uint32_t sylt = syltSlot;  // a plain variable, for the lambdas
    SimLogger& caller = *callerPtr;
    struct Case {
        const char* what;
        void (ORVI_SiteView::*command)();
    };
    const Case cases[] = {
        {"PIC Test", &ORVI_SiteView::CmPicTest},      {"Actual Data", &ORVI_SiteView::CmActualData},
        {"ORVI-RC Setup", &ORVI_SiteView::CmRcSetup}, {"Windvane", &ORVI_SiteView::CmWindvaneData},
        {"Firmware", &ORVI_SiteView::CmFirmware},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        caller.clearCounters();
        view->setDialogRunner([&](TavrelDialog& d) {
            auto& dialog = static_cast<DeviceDialog&>(d);
            d.Create();
            for (int i = 0; i < 10; ++i) dialog.EvTimer(), tick();
            EXPECT_TRUE(network.callIn("5550002"));
            // Both timers run while the call comes in, and past every retry of the dialog's requests.
            for (int i = 0; i < 600; ++i) dialog.EvTimer(), tick();
            EXPECT_TRUE(network.modem().callUp());
            EXPECT_TRUE(caller.counters().log.empty()) << "the dialog sent the caller nothing";
            EXPECT_TRUE(dialog.offLine());
            EXPECT_EQ(dialog.statusText().toStdString(), DeviceDialog::OtherLoggerText);
            return IDCANCEL;
        });
        (view.get()->*c.command)();
        EXPECT_EQ(view->sequencer().link.LinkState, LinkUp);
        ASSERT_TRUE(tickUntil([&] { return !network.modem().callUp(); }, 6000)) << editText(113);
        EXPECT_EQ(caller.counters().count(DC::GetSerialNumber), 1u);
        EXPECT_GT(caller.counters().count(DC::UploadDataBlock), 0u);
        EXPECT_EQ(caller.counters().count(DC::Bye), 1u) << "read to its end";
        EXPECT_EQ(view->sequencer().state.ServedRecord.slot, sylt);
        EXPECT_GT(t.record(sylt).lastCallTime(), 0u);
        t.record(sylt).setLastCallTime(0);
        for (int i = 0; i < 5; ++i) tick();
    }
}

// A dialog opened for one site while the view serves another site's call. The
// dialogs that dial first hang that call up and dial their own site; the others
// send the call nothing, and the view serves it again once they have closed.
TEST_F(ServiceLauncherTest, ADialogNeverTalksToAnotherSitesLoggerOnTheLine) {
    const auto [syltSlot, callerPtr] = addSylt();
    ASSERT_NE(callerPtr, nullptr);
    const uint32_t sylt = syltSlot;  // a plain variable, for the lambdas
    SimLogger& caller = *callerPtr;
    auto syltLog = [&] { return siteLog(sylt); };
    struct Case {
        const char* what;
        void (ORVI_SiteView::*command)();
        bool dialsFirst;
        bool asksAtOnce;  // requests without the operator's hand
    };
    const Case cases[] = {
        {"PIC Test", &ORVI_SiteView::CmPicTest, true, false},
        {"Actual Data", &ORVI_SiteView::CmActualData, true, true},
        {"ORVI-RC Setup", &ORVI_SiteView::CmRcSetup, false, true},
        {"Windvane", &ORVI_SiteView::CmWindvaneData, false, true},
        {"Firmware", &ORVI_SiteView::CmFirmware, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sylt calls in; the view's chain has identified it while Mast stays selected.
        view->sequencer().state.ServedRecord = {};
        ASSERT_TRUE(network.callIn("5550002"));
        ASSERT_TRUE(tickUntil([&] { return view->sequencer().state.ServedRecord.slot == sylt; }, 300));
        caller.clearCounters();
        logger->clearCounters();
        view->setDialogRunner([&](TavrelDialog& d) {
            auto& dialog = static_cast<DeviceDialog&>(d);
            d.Create();
            for (int i = 0; i < 300; ++i) dialog.EvTimer(), tick();
            EXPECT_TRUE(caller.counters().log.empty()) << "nothing to Sylt's logger";
            EXPECT_EQ(dialog.offLine(), !c.dialsFirst);
            EXPECT_EQ(logger->counters().log.empty(), !(c.dialsFirst && c.asksAtOnce))
                << "the dialog talks to its own site, when it dialled it";
            return IDCANCEL;
        });
        const size_t logBefore = syltLog().size();
        (view.get()->*c.command)();
        // Hung up for the dialog, Sylt's read is told as broken off; served again, it is not.
        const std::string told = BrokenOffText(c.what);
        EXPECT_EQ(syltLog().find(told, logBefore) != std::string::npos, c.dialsFirst) << syltLog();
        if (c.dialsFirst) {
            EXPECT_FALSE(network.modem().callUp()) << "the dialled call ends with the dialog";
            EXPECT_EQ(editText(113), told);
        } else {
            ASSERT_TRUE(tickUntil([&] { return !network.modem().callUp(); }, 6000)) << editText(113);
            EXPECT_EQ(caller.counters().count(DC::GetSerialNumber), 1u) << "the chain began again";
            EXPECT_EQ(caller.counters().count(DC::Bye), 1u) << "read to its end";
            EXPECT_EQ(syltLog().find("broken off by", logBefore), std::string::npos) << syltLog();
        }
        for (int i = 0; i < 5; ++i) tick();
    }
}

// A read under way when a command takes the line for a dialog: once the line
// is given back, the operator learns that the read ended unfinished, in the
// status field and in the site's log, as an operator's act and not a line
// fault; no field names a logger that is no longer on the line.
TEST_F(ServiceLauncherTest, AReadBrokenOffByADialogIsToldAsEndedUnfinished) {
    SiteTable& t = view->table();
    t.record(slot).setSerial(SimLoggerConfig{}.serialNumber);  // the logger on Mast's number
    struct Case {
        const char* what;
        void (ORVI_SiteView::*command)();
        bool identified;  // the chain has found Mast's logger and read its name
        int result = IDCANCEL;
    };
    const Case cases[] = {
        {"ORVI-RC Setup", &ORVI_SiteView::CmRcSetup, true},
        {"Windvane", &ORVI_SiteView::CmWindvaneData, true},
        {"Firmware", &ORVI_SiteView::CmFirmware, true},
        {"Actual Data", &ORVI_SiteView::CmActualData, true},
        {"PIC Test", &ORVI_SiteView::CmPicTest, true},
        {"Modem Test", &ORVI_SiteView::CmModemTest, true},
        {"Modem Test", &ORVI_SiteView::CmModemTest, true, IDOK},
        {"COM Setup", &ORVI_SiteView::CmSetupCom, true, IDOK},
        // Cancel leaves the line alone: only new settings take it.
        {"Modem Setup", &ORVI_SiteView::CmSetupModem, true, IDOK},
        // Dialled, but no answer to "Get Serial Number" yet: the log of the site dialled.
        {"Windvane", &ORVI_SiteView::CmWindvaneData, false},
        {"Actual Data", &ORVI_SiteView::CmActualData, false},
    };
    auto mastLog = [&] { return siteLog(slot); };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.identified ? "" : ", before the identification"));
        view->CmConnectSite();
        ASSERT_EQ(view->sequencer().link.LinkState, LinkUp) << editText(113);
        if (c.identified) {
            ASSERT_TRUE(tickUntil([&] { return !editText(112).empty(); }, 600)) << editText(113);
        }
        const std::string logBefore = mastLog();
        const AlarmEntry alarmBefore =
            t.record(slot).alarmEntry(static_cast<unsigned>(AlarmSource::Communication));
        std::string nameDuring = "-";
        view->setDialogRunner([&](TavrelDialog& d) {
            d.Create();
            auto* device = dynamic_cast<DeviceDialog*>(&d);
            for (int i = 0; i < 20; ++i) {
                if (device) device->EvTimer();
                tick();
            }
            nameDuring = editText(112);
            return c.result;
        });
        (view.get()->*c.command)();
        view->setDialogRunner({});

        const std::string told = std::string("Connection broken off by ") + c.what + "!!!";
        EXPECT_EQ(editText(113), told);
        const std::string added = mastLog().substr(logBefore.size());
        EXPECT_NE(added.find(told), std::string::npos) << added;
        EXPECT_EQ(added.find("Alarm raised"), std::string::npos) << added;
        const AlarmEntry alarmAfter =
            t.record(slot).alarmEntry(static_cast<unsigned>(AlarmSource::Communication));
        EXPECT_EQ(alarmAfter.bytes, alarmBefore.bytes) << "no Communication alarm";
        if (c.command == &ORVI_SiteView::CmModemTest) {
            EXPECT_EQ(nameDuring, "") << "hung up before the test";
        }
        EXPECT_EQ(editText(112), "");
        EXPECT_EQ(editText(118), "");
        EXPECT_FALSE(network.modem().callUp());
        EXPECT_NE(view->sequencer().link.LinkState, LinkUp);
        for (int i = 0; i < 5; ++i) tick();
        EXPECT_EQ(editText(113), told) << "nothing of the old chain follows";
    }
}

// A caller's read broken off by a dialog, whose call then ends and comes in
// again while the dialog is open: the first read is told, the new call is read.
TEST_F(ServiceLauncherTest, ACallInThatEndsUnderADialogIsToldAndTheNextCallRead) {
    const auto [syltSlot, callerPtr] = addSylt();
    ASSERT_NE(callerPtr, nullptr);
    const uint32_t sylt = syltSlot;  // a plain variable, for the lambdas
    SimLogger& caller = *callerPtr;
    ASSERT_TRUE(network.callIn("5550002"));
    ASSERT_TRUE(tickUntil([&] { return view->sequencer().state.ServedRecord.slot == sylt; }, 300));
    view->setDialogRunner([&](TavrelDialog& d) {
        auto& dialog = static_cast<DeviceDialog&>(d);
        d.Create();
        for (int i = 0; i < 10; ++i) dialog.EvTimer(), tick();
        network.modem().remoteHangup();
        for (int i = 0; i < 10; ++i) dialog.EvTimer(), tick();
        EXPECT_TRUE(network.callIn("5550002"));
        for (int i = 0; i < 100; ++i) dialog.EvTimer(), tick();
        EXPECT_TRUE(network.modem().callUp());
        caller.clearCounters();
        return IDCANCEL;
    });
    view->CmWindvaneData();
    const std::string log = siteLog(sylt);
    EXPECT_NE(log.find(BrokenOffText("Windvane")), std::string::npos) << log;
    ASSERT_TRUE(tickUntil([&] { return !network.modem().callUp(); }, 6000)) << editText(113);
    EXPECT_EQ(caller.counters().count(DC::Bye), 1u) << "the new call read to its end";
}

// A cable dump under way when a dialog opens: its events would go to the
// dialog, so it stops there and is told once the dialog has closed, and it does
// not run on behind the operator's back.
TEST_F(SiteViewServiceTest, ACableDumpBrokenOffByADialogStopsAndIsTold) {
    auto demo = BuildDemoNetwork(clock);
    bindPortToLine(kPort, &demo->directLine);
    const uint32_t slot = site(region("Baltic"), DemoDirectSiteName, DemoDirectSerial, 5);
    table().record(slot).setDeviceType(DeviceType::OrviPc);
    table().SaveSiteTable();
    setUpView();
    // The line watch finds the logger on the cable and starts the dump.
    ASSERT_TRUE(tickUntil([&] { return view->gauge()->value() > 5; }, 3000)) << editText(113);
    ASSERT_EQ(view->sequencer().state.ServedRecord.slot, slot);
    const std::string told = BrokenOffText("Windvane");
    view->setDialogRunner([&](TavrelDialog& d) {
        d.Create();
        for (int i = 0; i < 20; ++i) static_cast<DeviceDialog&>(d).EvTimer(), tick();
        return IDCANCEL;
    });
    view->CmWindvaneData();
    EXPECT_EQ(editText(113), told);
    const std::string log = siteLog(slot);
    EXPECT_NE(log.find(told), std::string::npos) << log;
    EXPECT_EQ(view->sequencer().link.pollState, PollIdle);
    EXPECT_NE(view->sequencer().link.LinkState, LinkUp);
    for (int i = 0; i < 3000 && view->gauge()->value() == 0; ++i) tick();
    EXPECT_EQ(view->gauge()->value(), 0) << "the dump went on: " << editText(113);
    EXPECT_EQ(view->sequencer().link.pollState, PollIdle);
    bindPortToLine(kPort, &line);
}

// The running program's way: the command on a demo site, the dialog fed by the
// demo logger's live values while both timers tick.
TEST_F(SiteViewServiceTest, ActualDataOfADemoSiteShowsChangingValues) {
    auto demo = BuildDemoNetwork(clock);
    bindPortToLine(kPort, &demo->modemLine);
    const DemoModemLogger& d = DemoModemLoggers[2];
    ASSERT_EQ(d.callInFirstS, 0) << "a logger that waits to be dialled";
    const uint32_t slot = site(region("Baltic"), d.siteName, d.serialNumber, 5, d.phoneNumber);
    setUpView();
    view->tree()->expandAll();
    view->tree()->setCurrentItem(tree().itemOf(itemOf(slot)));
    view->GetSelectedRecord();

    std::set<std::string> directions, clocks;
    view->setDialogRunner([&](TavrelDialog& dlg) {
        auto& dialog = static_cast<DeviceDialog&>(dlg);
        dlg.Create();
        for (int i = 0; i < 3000; ++i) {
            dialog.EvTimer();
            tick();
            const QString direction = control<QLineEdit>(&dlg, 118)->text();
            if (!direction.isEmpty()) directions.insert(direction.toStdString());
            clocks.insert(control<QLineEdit>(&dlg, 104)->text().toStdString());
        }
        EXPECT_EQ(editText(113).rfind(std::string("Dialing ") + d.phoneNumber + " --> CONNECT", 0), 0u)
            << editText(113);
        return IDOK;
    });
    view->CmActualData();
    bindPortToLine(kPort, &line);
    EXPECT_GT(directions.size(), 1u) << "the vane turns";
    EXPECT_GT(clocks.size(), 100u) << "the logger's clock is read again and again";
}

}  // namespace
}  // namespace tavrel::test
