// The line has one owner: every command, line fault and the program's end
// meets a connection in each of its phases, over the emulated network. Each
// row checks that the operator is told, that no call is up once the line has
// settled, that every job went, that the logger's set-up is unchanged and that
// the site's data are what the last finished read wrote.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QProgressBar>
#include <QPushButton>

#include "app/test_site_view.h"
#include "comm/DeviceCommand.h"
#include "dialogs/DeviceDialog.h"
#include "dialogs/FW_Firmware.h"
#include "dialogs/ORVI_TestModem.h"
#include "dialogs/PIC_Test.h"
#include "monitor/Connection.h"
#include "monitor/LineOwner.h"
#include "sim/SimDemo.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;

enum class Phase { Identifying, Login, Sync, DataRead, CableDump, CallIn };
enum class Command {
    Connect,
    Disconnect,
    RcSetup,
    Windvane,
    Firmware,
    ModemTest,
    SetupCom,
    SetupModem,
    Exit,
    CtsDrop
};

const char* phaseName(Phase p) {
    static const char* names[] = {"identifying", "login",      "configuration sync",
                                  "data read",   "cable dump", "call-in"};
    return names[static_cast<int>(p)];
}
const char* commandName(Command c) {
    static const char* names[] = {"Connect",    "Disconnect", "ORVI-RC Setup", "Windvane", "Firmware",
                                  "Modem Test", "COM Setup",  "Modem Setup",   "Exit",     "CTS drop"};
    return names[static_cast<int>(c)];
}

// The logger's set-up as the chain synchronises it.
struct SetUpSnapshot {
    std::array<uint16_t, 4> windrun, offset;
    std::array<uint8_t, 2> vanes, config;
    uint8_t average;
    bool operator==(const SetUpSnapshot&) const = default;
};
SetUpSnapshot snapshot(const SimLogger& l) {
    const SimLoggerState& s = l.state();
    return {s.windrun, s.offset, s.windvaneTypes, s.configByte, s.averageTime};
}

class LineOwnerTest : public SiteViewTest {
  protected:
    uint32_t mast = 0, sylt = 0, cable = 0;
    // The demo's logger on a direct cable, for the dump: the port is bound to its line while it runs.
    std::unique_ptr<SimDemoNetwork> demo;
    SimLogger* mastLogger = nullptr;
    SimLogger* syltLogger = nullptr;
    std::vector<std::string> statusTexts;

    void SetUp() override {
        SiteViewTest::SetUp();
        const uint32_t north = region("North");
        mast = site(north, "Mast", 4711, 5, "5550001");
        sylt = site(north, "Sylt", 1001, 5, "5550002");
        cable = site(north, DemoDirectSiteName, DemoDirectSerial, 5);
        table().record(cable).setDeviceType(DeviceType::OrviPc);
        demo = BuildDemoNetwork(clock);
        SimLoggerConfig config;
        config.serialNumber = 4711;
        mastLogger = &network.addSite("5550001", config, 2000);
        config.serialNumber = 1001;
        syltLogger = &network.addSite("5550002", config, 2000);
        startView();
        // One whole read of each first: records and loggers agree, the sites have their data.
        view->CmConnectSite();
        ASSERT_TRUE(settle()) << editText(113);
        ASSERT_TRUE(reach(Phase::CallIn));
        ASSERT_TRUE(settle()) << editText(113);
        ASSERT_EQ(mastLogger->counters().count(DC::Bye), 1u);
        ASSERT_EQ(syltLogger->counters().count(DC::Bye), 1u);
    }
    void startView() {
        setUpView();
        for (int i = 0; i < 3; ++i) tick();
        select(mast);
        QObject::connect(control<QLineEdit>(view.get(), 113), &QLineEdit::textChanged,
                         [this](const QString& t) { statusTexts.push_back(t.toStdString()); });
    }
    // The program ends (its exit has run) and starts again on the table it saved.
    void restart() {
        view.reset();
        startView();
    }
    void select(uint32_t slot) {
        view->tree()->setCurrentItem(tree().itemOf(itemOf(slot)));
        view->GetSelectedRecord();
    }
    LineOwner& line() { return view->sequencer().line(); }
    // Ticks until nothing is under way and no call is up, and a little beyond.
    bool settle(int maxTicks = 8000) {
        const bool done =
            tickUntil([&] { return line().use() == LineUse::Idle && !network.modem().callUp(); }, maxTicks);
        for (int i = 0; i < 10; ++i) tick();
        return done && !network.modem().callUp();
    }
    // The port on the cable, or back on the modem's line, and the line watch looking at it.
    void portOn(EmulatedLine& to) {
        bindPortToLine(kPort, &to);
        line().ReopenDirect();
    }
    bool reach(Phase phase) {
        if (phase == Phase::CableDump) {
            portOn(demo->directLine);
            // The line watch finds the logger on the cable and starts the dump.
            return tickUntil(
                [&] { return line().use() == LineUse::CableDump && view->gauge()->value() > 5; });
        }
        if (phase == Phase::CallIn) {
            if (!network.callIn("5550002")) return false;
            // The modem answers; the view's tick has not seen the carrier yet.
            for (int i = 0; i < 200 && !network.modem().callUp(); ++i) clock.advance(100);
            return network.modem().callUp();
        }
        view->CmConnectSite();
        // The line watch sees the call's lines once before anything happens.
        tick();
        const uint32_t code = phase == Phase::Identifying ? DC::GetSerialNumber
                              : phase == Phase::Login     ? DC::LoginUserID
                              : phase == Phase::Sync      ? DC::GetSitename
                                                          : DC::UploadDataBlock;
        const uint64_t before = mastLogger->counters().count(code);
        return tickUntil([&] { return mastLogger->counters().count(code) > before; }, 3000) &&
               view->sequencer().link.LinkState == LinkUp;
    }
    std::string dialogStatus;
    bool onCable = false;
    void run(Command c) {
        dialogStatus.clear();
        view->setDialogRunner([&](TavrelDialog& d) {
            d.Create();
            auto* device = dynamic_cast<DeviceDialog*>(&d);
            for (int i = 0; i < 20; ++i) {
                if (device) device->EvTimer();
                tick();
            }
            if (device) dialogStatus = device->statusText().toStdString();
            if (auto* test = dynamic_cast<ORVI_TestModem*>(&d))
                dialogStatus = control<QLineEdit>(test, 116)->text().toStdString();
            return c == Command::SetupCom || c == Command::SetupModem ? IDOK : IDCANCEL;
        });
        switch (c) {
            case Command::Connect:
                if (view->CeConnectSite())
                    view->CmConnectSite();
                else
                    view->sequencer().line().Connect();
                break;
            case Command::Disconnect:
                view->CmDisconnectSite();
                break;
            case Command::RcSetup:
                view->CmRcSetup();
                break;
            case Command::Windvane:
                view->CmWindvaneData();
                break;
            case Command::Firmware:
                view->CmFirmware();
                break;
            case Command::ModemTest:
                view->CmModemTest();
                break;
            case Command::SetupCom:
                view->CmSetupCom();
                break;
            case Command::SetupModem:
                view->CmSetupModem();
                break;
            case Command::Exit: {
                QCloseEvent close;
                QCoreApplication::sendEvent(view.get(), &close);
                break;
            }
            case Command::CtsDrop:
                if (onCable) {
                    demo->direct.detach();
                    for (int i = 0; i < 5; ++i) tick();
                    demo->direct.attach();
                    break;
                }
                network.modem().detach();
                for (int i = 0; i < 5; ++i) tick();
                network.modem().attach();
                break;
        }
        view->setDialogRunner({});
    }
    // What the operator must have been told, in the status field, the dialog's or the site's log.
    static std::string told(Command c, Phase p) {
        const bool underWay = p != Phase::CallIn;
        switch (c) {
            case Command::Connect:
                return LineBusyText;
            case Command::Disconnect:
                return underWay ? "Disconnecting" : "Hangup Modem";
            case Command::RcSetup:
            case Command::Windvane:
            case Command::Firmware:
                return underWay ? BrokenOffText(commandName(c)) : DeviceDialog::OtherLoggerText;
            case Command::ModemTest:
                return underWay ? BrokenOffText("Modem Test") : "Hangup Modem";
            case Command::SetupCom:
            case Command::SetupModem:
                return underWay ? BrokenOffText(commandName(c)) : "Get Serial Number";
            case Command::Exit:
                // A dump has no call to hang up.
                if (p == Phase::CableDump) return BrokenOffText("Exit");
                return underWay ? CallHungUpText("Exit") : "Hangup Modem";
            case Command::CtsDrop:
                return underWay ? LineLostText : "";
        }
        return "";
    }
};

TEST_F(LineOwnerTest, EveryCommandSettlesTheConnectionItMeets) {
    const Phase phases[] = {Phase::Identifying, Phase::Login,     Phase::Sync,
                            Phase::DataRead,    Phase::CableDump, Phase::CallIn};
    const Command commands[] = {
        Command::Connect,   Command::Disconnect, Command::RcSetup,    Command::Windvane, Command::Firmware,
        Command::ModemTest, Command::SetupCom,   Command::SetupModem, Command::Exit,     Command::CtsDrop};
    for (Phase phase : phases) {
        for (Command command : commands) {
            SCOPED_TRACE(std::string(commandName(command)) + " during " + phaseName(phase));
            // The site whose connection the command meets.
            const uint32_t met = phase == Phase::CableDump ? cable : mast;
            select(met);
            const SetUpSnapshot mastBefore = snapshot(*mastLogger), syltBefore = snapshot(*syltLogger);
            const std::string hexBefore = fileText(view->table().record(met).winFile());
            const std::string logBefore = siteLog(met);
            onCable = phase == Phase::CableDump;
            ASSERT_TRUE(reach(phase)) << editText(113);
            statusTexts.clear();
            run(command);
            if (command == Command::Exit) {
                EXPECT_FALSE(network.modem().callUp()) << "hung up before the program ends";
            }
            ASSERT_TRUE(settle()) << "a call stays up: " << editText(113);

            std::string all = dialogStatus + "\n" + siteLog(met).substr(logBefore.size());
            for (const std::string& t : statusTexts) all += "\n" + t;
            const std::string expected = told(command, phase);
            // The view ticks while a settings dialog is open: a read may end by itself meanwhile.
            const bool endedByItself = all.find("Data successfully read") != std::string::npos &&
                                       all.find("Hangup Modem") != std::string::npos;
            EXPECT_TRUE(all.find(expected) != std::string::npos || endedByItself)
                << "not told \"" << expected << "\":\n"
                << all;
            EXPECT_TRUE(view->readData().JobQueueEmpty()) << "every job went";
            EXPECT_TRUE(snapshot(*mastLogger) == mastBefore) << "Mast's set-up changed";
            EXPECT_TRUE(snapshot(*syltLogger) == syltBefore) << "Sylt's set-up changed";
            // The data are those of the last finished read: a read broken off wrote nothing.
            const std::string hexAfter = fileText(view->table().record(met).winFile());
            if (all.find("Data successfully read") == std::string::npos) {
                EXPECT_EQ(hexAfter, hexBefore) << "the files of an unfinished read";
            }
            if (onCable) {
                portOn(SiteViewTest::line);
                ASSERT_TRUE(settle()) << editText(113) << " / " << LineUseText(line().use()) << " / "
                                      << (line().call() ? CallBeganText(line().call()->began) : "no call")
                                      << " link " << int(view->sequencer().link.LinkState) << " poll "
                                      << int(view->sequencer().link.pollState);
                onCable = false;
            }
            if (command == Command::Exit) restart();
        }
    }
}

// Between a chain's answers (nothing queued for an instant) the line is not
// idle: Connect Site is not offered and, asked all the same, leaves the read alone.
TEST_F(LineOwnerTest, ConnectSiteIsOfferedOnlyOnAnIdleLine) {
    EXPECT_TRUE(view->CeConnectSite());
    ASSERT_TRUE(reach(Phase::Sync));
    // The worst case: a site on the direct cable, whose connect would reopen the port under the read.
    view->table().record(sylt).setDeviceType(DeviceType::OrviPc);
    select(sylt);
    bool sawGap = false;
    const uint64_t blocks = mastLogger->counters().count(DC::UploadDataBlock);
    for (int i = 0; i < 400 && mastLogger->counters().count(DC::UploadDataBlock) == blocks; ++i) {
        tick();
        if (view->sequencer().link.pollState == PollIdle) {
            sawGap = true;
            EXPECT_FALSE(view->CeConnectSite());
        }
    }
    EXPECT_TRUE(sawGap);
    const uint32_t ports = view->readData().portGeneration();
    view->sequencer().line().Connect();
    EXPECT_EQ(editText(113), LineBusyText);
    EXPECT_EQ(view->readData().portGeneration(), ports) << "the port was not reopened under the read";
    ASSERT_TRUE(settle());
    EXPECT_EQ(mastLogger->counters().count(DC::Bye), 2u) << "the read went on to its end";
    EXPECT_TRUE(view->CeConnectSite());
}

// With no call on a modem line the dialogs that talk to a logger send nothing
// to the modem, and say why in their own status field.
TEST_F(LineOwnerTest, NoTelegramGoesToAModemInCommandMode) {
    struct Case {
        const char* what;
        void (ORVI_SiteView::*command)();
    };
    const Case cases[] = {
        {"ORVI-RC Setup", &ORVI_SiteView::CmRcSetup},
        {"Windvane", &ORVI_SiteView::CmWindvaneData},
        {"Firmware", &ORVI_SiteView::CmFirmware},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t commandsBefore = modemCommands().size();
        std::string status;
        bool anyEnabled = false;
        view->setDialogRunner([&](TavrelDialog& d) {
            auto& dialog = static_cast<DeviceDialog&>(d);
            d.Create();
            for (int i = 0; i < 500; ++i) dialog.EvTimer(), tick();
            status = dialog.statusText().toStdString();
            for (QPushButton* b : d.findChildren<QPushButton*>())
                if (b->isEnabled() && b->text() != "OK" && b->text() != "Cancel") anyEnabled = true;
            return IDCANCEL;
        });
        (view.get()->*c.command)();
        view->setDialogRunner({});
        EXPECT_EQ(status, DeviceDialog::NoCallText);
        EXPECT_TRUE(anyEnabled) << "the controls are free";
        EXPECT_EQ(modemCommands().size(), commandsBefore) << "nothing reached the modem's command line";
        // The next Connect finds the modem as it was.
        view->CmConnectSite();
        EXPECT_EQ(editText(113).find("TIMEOUT"), std::string::npos) << editText(113);
        ASSERT_TRUE(settle());
    }
}

// A Firmware dialog kept off another logger's call says so in its own field
// and leaves its controls usable.
TEST_F(LineOwnerTest, FirmwareKeptOffAnotherLoggersCallSaysWhy) {
    ASSERT_TRUE(reach(Phase::CallIn));
    for (int i = 0; i < 3; ++i) tick();  // the call is the view's, its logger not yet identified
    std::string status;
    int enabled = 0;
    view->setDialogRunner([&](TavrelDialog& d) {
        auto& dialog = static_cast<FW_Firmware&>(d);
        d.Create();
        for (int i = 0; i < 20; ++i) dialog.EvTimer(), tick();
        status = dialog.statusText().toStdString();
        EXPECT_FALSE(dialog.busy());
        for (QPushButton* b : d.findChildren<QPushButton*>()) enabled += b->isEnabled();
        return IDCANCEL;
    });
    view->CmFirmware();
    EXPECT_EQ(status, DeviceDialog::OtherLoggerText);
    EXPECT_GT(enabled, 2) << "more than OK and Cancel";
    ASSERT_TRUE(settle());
}

// A logger that calls in while Modem Test is open is noticed; the test sends
// neither the PIN nor "AT+CSQ" into its call, which the view reads afterwards.
TEST_F(LineOwnerTest, ModemTestKeepsOutOfACall) {
    const size_t before = modemCommands().size();
    const uint64_t reads = syltLogger->counters().count(DC::Bye);
    std::string status;
    bool offlineEnabled = true;
    view->setDialogRunner([&](TavrelDialog& d) {
        auto& test = static_cast<ORVI_TestModem&>(d);
        d.Create();
        EXPECT_TRUE(network.callIn("5550002"));
        for (int i = 0; i < 100; ++i) tick();
        offlineEnabled = control<QPushButton>(&test, 114)->isEnabled();
        test.CmTestOffline();
        status = control<QLineEdit>(&test, 116)->text().toStdString();
        return IDCANCEL;
    });
    view->CmModemTest();
    view->setDialogRunner({});
    EXPECT_EQ(status, ORVI_TestModem::CallOnLineText);
    EXPECT_FALSE(offlineEnabled);
    for (size_t i = before; i < modemCommands().size(); ++i)
        EXPECT_EQ(modemCommands()[i].find("CSQ"), std::string::npos) << modemCommands()[i];
    ASSERT_TRUE(settle());
    EXPECT_EQ(syltLogger->counters().count(DC::Bye), reads + 1) << "the caller was read";
}

// Every device dialog that finds the line not its own (another logger's call,
// one that came and went, or a modem without a call) says why in its own
// status field, posts nothing (not even its login) and leaves its controls
// free; what it is asked to do meanwhile says why again and sends nothing.
TEST_F(LineOwnerTest, EveryDeviceDialogOffTheLineSaysWhyAndPostsNothing) {
    struct DialogCase {
        const char* what;
        void (ORVI_SiteView::*command)();
        int action;  // a button that would send a request; 0: none
    };
    const DialogCase dialogs[] = {
        {"ORVI-RC Setup", &ORVI_SiteView::CmRcSetup, 164}, {"Windvane", &ORVI_SiteView::CmWindvaneData, 142},
        {"Actual Data", &ORVI_SiteView::CmActualData, 0},  {"PIC Test", &ORVI_SiteView::CmPicTest, 3},
        {"Firmware", &ORVI_SiteView::CmFirmware, 120},
    };
    enum class Line { NoCall, CallIn, CallInEnded };
    struct LineCase {
        const char* what;
        Line line;
        const char* why;
    };
    const LineCase lines[] = {
        {"a modem without a call", Line::NoCall, DeviceDialog::NoCallText},
        {"another logger's call", Line::CallIn, DeviceDialog::OtherLoggerText},
        {"another logger's call that ended", Line::CallInEnded, DeviceDialog::NoCallText},
    };
    // Mast does not answer: the dialogs that dial first find no call either.
    network.modem().scriptDial("5550001", DialScript{});
    for (const DialogCase& d : dialogs) {
        for (const LineCase& l : lines) {
            SCOPED_TRACE(std::string(d.what) + " on " + l.what);
            select(mast);
            const std::map<uint16_t, uint64_t> syltBefore = syltLogger->counters().requests;
            const uint64_t reads = syltLogger->counters().count(DC::Bye);
            std::map<uint16_t, uint64_t> syltDuring;
            size_t commandsOpen = 0, commandsClose = 0;
            std::string opened, asked;
            bool free = false, posted = false;
            view->setDialogRunner([&](TavrelDialog& t) {
                auto& dialog = static_cast<DeviceDialog&>(t);
                t.Create();
                commandsOpen = modemCommands().size();
                auto run = [&](int ticks) {
                    for (int i = 0; i < ticks; ++i) {
                        dialog.EvTimer(), tick();
                        posted = posted || !view->readData().JobQueueEmpty();
                    }
                };
                if (l.line != Line::NoCall) {
                    EXPECT_TRUE(network.callIn("5550002"));
                    for (int i = 0; i < 200 && !network.modem().callUp(); ++i) clock.advance(100);
                }
                run(30);
                if (l.line == Line::CallInEnded) {
                    network.modem().remoteHangup();
                    run(30);
                }
                opened = dialog.statusText().toStdString();
                EXPECT_FALSE(dialog.loggedIn());
                if (d.action)
                    if (auto* b = control<QPushButton>(&t, d.action); b && b->isEnabled()) b->click();
                run(30);
                asked = dialog.statusText().toStdString();
                for (QPushButton* b : t.findChildren<QPushButton*>())
                    if (b->isEnabled() && b->text() != "OK" && b->text() != "Cancel") free = true;
                syltDuring = syltLogger->counters().requests;
                commandsClose = modemCommands().size();
                return IDCANCEL;
            });
            (view.get()->*d.command)();
            view->setDialogRunner({});
            EXPECT_EQ(opened, l.why);
            EXPECT_EQ(asked, l.why);
            EXPECT_FALSE(posted) << "a request was queued";
            // Actual Data has nothing to press but Close.
            if (d.action) EXPECT_TRUE(free) << "the controls are free";
            const std::vector<std::string> commands = modemCommands();
            for (size_t i = commandsOpen; i < commandsClose; ++i)
                ADD_FAILURE() << "reached the modem's command line: " << commands[i];
            EXPECT_EQ(syltDuring, syltBefore) << "the caller heard from the dialog";
            // A caller still on the line is the view's to serve once the dialog is closed.
            ASSERT_TRUE(settle()) << editText(113);
            EXPECT_EQ(syltLogger->counters().count(DC::Bye), reads + (l.line == Line::CallIn ? 1 : 0));
        }
    }
}

}  // namespace
}  // namespace tavrel::test
