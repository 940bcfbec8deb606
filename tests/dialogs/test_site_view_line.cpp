// The line has one owner: every command, line fault and the program's end
// meets a connection in each of its phases, over the emulated network. Each
// row checks that the operator is told, that no call is up once the line has
// settled, that every job went, that the logger's set-up is unchanged and that
// the site's data are what the last finished read wrote.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "app/test_site_view.h"
#include "comm/DeviceCommand.h"
#include "dialogs/DeviceDialog.h"
#include "dialogs/FW_Firmware.h"
#include "dialogs/ORVI_EditSite.h"
#include "dialogs/ORVI_TestModem.h"
#include "dialogs/PIC_Test.h"
#include "monitor/Connection.h"
#include "monitor/LineOwner.h"
#include "platform/Ini.h"
#include "sim/SimDemo.h"
#include "widgets/MessageBoxes.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;

enum class Phase { Identifying, Login, Sync, DataRead, CableDump, CallIn, Idle };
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
    CtsDrop,
    DeleteSite,
    DeleteThenAddSite,
    SetupComToAnotherPort,
    CallEndsUnderADialog,
    ModemDropsUnderADialog,
};

const char* phaseName(Phase p) {
    static const char* names[] = {"identifying", "login",   "configuration sync", "data read",
                                  "cable dump",  "call-in", "an idle line"};
    return names[static_cast<int>(p)];
}
const char* commandName(Command c) {
    static const char* names[] = {"Connect",
                                  "Disconnect",
                                  "ORVI-RC Setup",
                                  "Windvane",
                                  "Firmware",
                                  "Modem Test",
                                  "COM Setup",
                                  "Modem Setup",
                                  "Exit",
                                  "CTS drop",
                                  "Delete Site",
                                  "Delete then Add Site",
                                  "COM Setup to another port",
                                  "a call that ends under a dialog's request",
                                  "the modem dropping off with a dialog open"};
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
    static constexpr int kOtherPort = kPort + 1;
    uint32_t north = 0, mast = 0, sylt = 0, cable = 0;
    // How the modem's line reaches the port.
    LineWiring wiring = LineWiring::ModemLines;
    // The port a COM Setup row moves to: a line with nothing on it.
    EmulatedLine otherLine{clock, "other"};
    // The demo's logger on a direct cable, for the dump: the port is bound to its line while it runs.
    std::unique_ptr<SimDemoNetwork> demo;
    SimLogger* mastLogger = nullptr;
    SimLogger* syltLogger = nullptr;
    std::vector<std::string> statusTexts;

    void SetUp() override {
        SiteViewTest::SetUp();
        north = region("North");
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
        bindPortToLine(kOtherPort, &otherLine);
        startView();
        // One whole read of each first: records and loggers agree, the sites have their data.
        view->CmConnectSite();
        ASSERT_TRUE(settle()) << editText(113);
        ASSERT_TRUE(reach(Phase::CallIn));
        ASSERT_TRUE(settle()) << editText(113);
        ASSERT_EQ(mastLogger->counters().count(DC::Bye), 1u);
        ASSERT_EQ(syltLogger->counters().count(DC::Bye), 1u);
    }
    void TearDown() override {
        bindPortToLine(kOtherPort, nullptr);
        SiteViewTest::TearDown();
    }
    // The Add Site dialog filled for a new site "Neuwerk" (serial 3003, its files in the test's directory),
    // and OK.
    int addNeuwerk(TavrelDialog& d) {
        d.control<QLineEdit>(ORVI_EditSite::NameEdit)->setText("Neuwerk");
        d.control<QLineEdit>(ORVI_EditSite::SerialEdit)->setText("3003");
        d.control<QLineEdit>(ORVI_EditSite::LogFileEdit)
            ->setText(QString::fromStdString(path("Neuwerk.log")));
        d.control<QLineEdit>(ORVI_EditSite::WinFileEdit)
            ->setText(QString::fromStdString(path("Neuwerk.hex")));
        d.control<QPushButton>(IDOK)->click();
        return d.result();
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
        bindPortToLine(kPort, &to, &to == &network.line() ? wiring : LineWiring::ModemLines);
        line().ReopenDirect();
    }
    // The modem's line wired as given, the program started on it.
    void onLine(LineWiring w, bool carrierHeld) {
        wiring = w;
        network.modem().setCarrierAlwaysOn(carrierHeld);
        network.modem().setSilent(carrierHeld);
        bindPortToLine(kPort, &network.line(), w);
        restart();
    }
    bool reach(Phase phase) {
        if (phase == Phase::Idle) return line().use() == LineUse::Idle;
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
    uint32_t met = 0;  // the site whose connection the command meets
    // A dialog with a request outstanding when its call ends, or its modem drops off and comes back.
    void endTheCallUnder(DeviceDialog& dialog, bool modemDrops) {
        auto ticks = [&](int n) {
            for (int i = 0; i < n; ++i) dialog.EvTimer(), tick();
        };
        ticks(20);
        if (onCable) {
            demo->direct.detach();
            ticks(5);
            demo->direct.attach();
        } else if (modemDrops) {
            network.modem().detach();
            ticks(5);
            network.modem().attach();
        } else {
            network.modem().remoteHangup();
        }
        ticks(10);
        // Asked for more, it sends nothing.
        if (auto* read = control<QPushButton>(&dialog, 164)) read->click();
        ticks(400);
    }
    void run(Command c) {
        dialogStatus.clear();
        const bool underADialog = c == Command::CallEndsUnderADialog || c == Command::ModemDropsUnderADialog;
        view->setDialogRunner([&](TavrelDialog& d) {
            d.Create();
            auto* device = dynamic_cast<DeviceDialog*>(&d);
            if (underADialog && device) {
                // Its login goes unanswered: it is outstanding when the call ends.
                mastLogger->setFault(DC::LoginUserID, CommandFault::dropAnswer());
                endTheCallUnder(*device, c == Command::ModemDropsUnderADialog);
                mastLogger->clearFault(DC::LoginUserID);
            } else if (c == Command::DeleteThenAddSite) {
                return addNeuwerk(d);
            } else {
                for (int i = 0; i < 20; ++i) {
                    if (device) device->EvTimer();
                    tick();
                }
            }
            if (device) dialogStatus = device->statusText().toStdString();
            if (auto* test = dynamic_cast<ORVI_TestModem*>(&d))
                dialogStatus = control<QLineEdit>(test, 116)->text().toStdString();
            const bool ok =
                c == Command::SetupCom || c == Command::SetupModem || c == Command::SetupComToAnotherPort;
            return ok ? IDOK : IDCANCEL;
        });
        ScopedMessageBoxes boxes{IDOK};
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
            case Command::DeleteSite:
            case Command::DeleteThenAddSite:
                select(met);
                view->CmDeleteSite();
                if (c == Command::DeleteThenAddSite) {
                    select(sylt);  // into North
                    view->CmAddSite();
                }
                break;
            case Command::SetupComToAnotherPort:
                IniWriteInt(path("Tavrel.ini"), "COM", "PortNumber", kOtherPort);
                view->CmSetupCom();
                break;
            case Command::CallEndsUnderADialog:
            case Command::ModemDropsUnderADialog:
                view->CmRcSetup();
                break;
        }
        view->setDialogRunner({});
    }
    // What a row changed that the next rows must not find: the deleted site
    // back in its slot as it was, the port back on the modem's line.
    void undo(Command c, const SiteRecord& before) {
        if (c == Command::DeleteSite || c == Command::DeleteThenAddSite) {
            SiteTable& t = view->table();
            if (t.record(met).isSite()) {
                t.RemoveRecord(met);
                TreeItemId item = NoTreeItem;
                if (view->FindTreeItemByRecord(met, item)) tree().removeItem(item);
            }
            t.scratch().copyFrom(before.data());
            uint32_t slot = 0;
            ASSERT_TRUE(t.CreateSiteRecord(north, slot));
            ASSERT_EQ(slot, met) << "the lowest free slot";
            t.record(slot).setState(before.data()[SiteRecordLayout::State]);
            tree().addRecordItem(t, slot);
            t.SaveSiteTable();
        }
        if (c == Command::SetupComToAnotherPort) {
            IniWriteInt(path("Tavrel.ini"), "COM", "PortNumber", kPort);
            view->setDialogRunner([](TavrelDialog&) { return IDOK; });
            view->CmSetupCom();
            view->setDialogRunner({});
        }
    }
    // What the operator must have been told, in the status field, the dialog's or the site's log.
    static std::string told(Command c, Phase p) {
        const bool idle = p == Phase::Idle;
        const bool underWay = p != Phase::CallIn && !idle;
        switch (c) {
            case Command::Connect:
                return LineBusyText;
            case Command::Disconnect:
                return idle ? "No connection!!!" : underWay ? "Disconnecting" : "Hangup Modem";
            case Command::RcSetup:
            case Command::Windvane:
            case Command::Firmware:
                if (idle) return DeviceDialog::NoCallText;
                return underWay ? BrokenOffText(commandName(c)) : DeviceDialog::OtherLoggerText;
            case Command::ModemTest:
                if (idle) return "";
                return underWay ? BrokenOffText("Modem Test") : "Hangup Modem";
            case Command::SetupCom:
                if (idle) return "Initialising";
                return underWay ? BrokenOffText(commandName(c)) : "Get Serial Number";
            case Command::SetupModem:
                // A caller is served under the dialog, and broken off by its OK.
                return idle ? "Initialising" : BrokenOffText(commandName(c));
            case Command::SetupComToAnotherPort:
                if (idle) return "Initialising";
                return underWay ? BrokenOffText("COM Setup") : "Hangup Modem";
            case Command::Exit:
                // A dump has no call to hang up.
                if (p == Phase::CableDump) return BrokenOffText("Exit");
                if (idle) return "";
                return underWay ? CallHungUpText("Exit") : "Hangup Modem";
            case Command::CtsDrop:
                return underWay ? LineLostText : "";
            case Command::DeleteSite:
            case Command::DeleteThenAddSite:
                // A caller not identified is no site's: its read goes on.
                return underWay ? BrokenOffText("Delete Site") : "";
            case Command::CallEndsUnderADialog:
            case Command::ModemDropsUnderADialog:
                return p == Phase::CableDump ? DeviceDialog::DirectCableText : DeviceDialog::NoCallText;
        }
        return "";
    }
    // Every command against every phase on one line: each row checks that the
    // operator is told, that no call is up once the line has settled, that
    // every job went, that nothing but AT commands reached the modem's command
    // mode, that neither logger's set-up changed, and that a read broken off
    // wrote no files.
    void runTable(const std::vector<Phase>& phases, const std::vector<Command>& commands) {
        for (Phase phase : phases) {
            for (Command command : commands) {
                SCOPED_TRACE(std::string(commandName(command)) + " during " + phaseName(phase));
                met = phase == Phase::CableDump ? cable : mast;
                select(met);
                const SetUpSnapshot mastBefore = snapshot(*mastLogger), syltBefore = snapshot(*syltLogger);
                const auto recordBefore = std::make_unique<SiteRecord>();
                recordBefore->copyFrom(view->table().record(met).data());
                const std::string hexFile = view->table().record(met).winFile();
                const std::string hexBefore = fileText(hexFile);
                const std::string logFile = view->table().record(met).logFile();
                const std::string logBefore = fileText(logFile);
                const uint64_t junkBefore = network.modem().nonAtBytes();
                const size_t straysBefore = network.modem().strayCommandLog().size();
                onCable = phase == Phase::CableDump;
                ASSERT_TRUE(reach(phase)) << editText(113);
                statusTexts.clear();
                run(command);
                if (command == Command::Exit) {
                    EXPECT_FALSE(network.modem().callUp()) << "hung up before the program ends";
                }
                ASSERT_TRUE(settle()) << "a call stays up: " << editText(113);

                std::string all = dialogStatus + "\n" + fileText(logFile).substr(logBefore.size());
                for (const std::string& t : statusTexts) all += "\n" + t;
                const std::string expected = told(command, phase);
                // The view ticks while a settings dialog is open: a read may end by itself meanwhile.
                const bool endedByItself = all.find("Data successfully read") != std::string::npos &&
                                           all.find("Hangup Modem") != std::string::npos;
                EXPECT_TRUE(all.find(expected) != std::string::npos || endedByItself)
                    << "not told \"" << expected << "\":\n"
                    << all;
                EXPECT_TRUE(view->readData().JobQueueEmpty()) << "every job went";
                EXPECT_EQ(network.modem().nonAtBytes(), junkBefore) << "bytes into the modem's command mode";
                EXPECT_EQ(network.modem().strayCommandLog().size(), straysBefore)
                    << "the modem ran a command it was not sent";
                EXPECT_TRUE(snapshot(*mastLogger) == mastBefore) << "Mast's set-up changed";
                EXPECT_TRUE(snapshot(*syltLogger) == syltBefore) << "Sylt's set-up changed";
                // The data are those of the last finished read: a read broken off wrote nothing.
                if (all.find("Data successfully read") == std::string::npos) {
                    EXPECT_EQ(fileText(hexFile), hexBefore) << "the files of an unfinished read";
                }
                if (command == Command::DeleteThenAddSite) {
                    EXPECT_EQ(fileText(path("Neuwerk.hex")), "")
                        << "the old logger's data in the new site's file";
                    const std::string newLog = fileText(path("Neuwerk.log"));
                    EXPECT_EQ(newLog.find("Configuration updated"), std::string::npos) << newLog;
                }
                undo(command, *recordBefore);
                if (onCable) {
                    portOn(network.line());
                    ASSERT_TRUE(settle()) << editText(113) << " / " << LineUseText(line().use());
                    onCable = false;
                }
                if (command == Command::Exit) restart();
            }
        }
    }
};

const std::vector<Command> kAllCommands = {
    Command::Connect,
    Command::Disconnect,
    Command::RcSetup,
    Command::Windvane,
    Command::Firmware,
    Command::ModemTest,
    Command::SetupCom,
    Command::SetupModem,
    Command::Exit,
    Command::CtsDrop,
    Command::DeleteSite,
    Command::DeleteThenAddSite,
    Command::SetupComToAnotherPort,
    Command::CallEndsUnderADialog,
    Command::ModemDropsUnderADialog,
};

// Every command but those named.
std::vector<Command> allCommandsBut(std::initializer_list<Command> leftOut) {
    std::vector<Command> commands;
    for (Command c : kAllCommands)
        if (std::find(leftOut.begin(), leftOut.end(), c) == leftOut.end()) commands.push_back(c);
    return commands;
}

TEST_F(LineOwnerTest, EveryCommandSettlesTheConnectionItMeets) {
    runTable(
        {Phase::Identifying, Phase::Login, Phase::Sync, Phase::DataRead, Phase::CableDump, Phase::CallIn},
        kAllCommands);
}

// A port without modem lines (a pty, a 3-wire cable): no line event ever
// comes, the record holds every call the program dialled until it hangs it up.
// A call that comes in is never seen, a cable gives no sign, and a call that
// ends or a modem that goes away cannot be told from the lines: those rows
// are the other line's.
TEST_F(LineOwnerTest, EveryCommandSettlesTheConnectionItMeetsOnALineWithoutModemLines) {
    onLine(LineWiring::NoModemLines, false);
    runTable(
        {Phase::Identifying, Phase::Login, Phase::Sync, Phase::DataRead},
        allCommandsBut({Command::CtsDrop, Command::CallEndsUnderADialog, Command::ModemDropsUnderADialog}));
}

// A port whose DCD reads high whatever the modem does (a modem set to hold it,
// a virtual machine's port), with a modem that answers nothing: the carrier
// found at every opening is no call, so nothing but AT commands goes out and
// the program's end is quick. (Connect Site, and a modem that comes back on the
// line, take a modem that answers nothing as in a call already, as the chain's
// start has it: those rows are left out, as are those of a call that ends.)
TEST_F(LineOwnerTest, EveryCommandLeavesALineWhoseCarrierIsHeldHighAlone) {
    onLine(LineWiring::ModemLines, true);
    const int64_t start = clock.nowMs();
    run(Command::Exit);
    EXPECT_LE(clock.nowMs() - start, 2000) << "an exit without a call";
    restart();
    runTable({Phase::Idle}, allCommandsBut({Command::Connect, Command::CtsDrop, Command::CallEndsUnderADialog,
                                            Command::ModemDropsUnderADialog}));
    network.modem().setCarrierAlwaysOn(false);
    network.modem().setSilent(false);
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
            if (d.action) {
                EXPECT_TRUE(free) << "the controls are free";
            }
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

// ---- the call as the owner's record -------------------------------------------------

// A port without modem lines (a pty, a 3-wire cable) never shows the call's
// carrier: the program's end hangs the call up all the same, in the log of the
// site it serves, and nothing but AT commands reaches the modem's command mode.
TEST_F(LineOwnerTest, ExitOnALineWithoutModemLinesHangsTheCallUp) {
    bindPortToLine(kPort, &network.line(), LineWiring::NoModemLines);
    restart();
    const std::string logBefore = siteLog(mast);
    view->CmConnectSite();
    ASSERT_TRUE(tickUntil([&] { return mastLogger->counters().count(DC::GetSitename) > 0; }, 3000))
        << editText(113);
    ASSERT_TRUE(network.modem().callUp());
    QCloseEvent close;
    QCoreApplication::sendEvent(view.get(), &close);
    EXPECT_FALSE(network.modem().callUp()) << "the call left up";
    const std::string added = siteLog(mast).substr(logBefore.size());
    EXPECT_NE(added.find(CallHungUpText("Exit")), std::string::npos) << added;
    EXPECT_EQ(network.modem().nonAtBytes(), 0u);
    restart();
}

// A call that ends while a logger dialog awaits an answer: nothing of the
// dialog's goes after it into the modem's command mode (no retry, no resend of
// the link), the dialog says there is no call, and the modem runs nothing it
// was not sent as a command.
TEST_F(LineOwnerTest, ACallThatEndsUnderADialogsRequestSendsNothingIntoCommandMode) {
    struct Case {
        const char* what;
        void (ORVI_SiteView::*command)();
        bool dialsFirst;
        int send;  // a button that sends a request, 0: the dialog's own first request
    };
    const Case cases[] = {
        {"ORVI-RC Setup", &ORVI_SiteView::CmRcSetup, false, 0},
        {"Windvane", &ORVI_SiteView::CmWindvaneData, false, 0},
        {"Actual Data", &ORVI_SiteView::CmActualData, true, 0},
        {"PIC Test", &ORVI_SiteView::CmPicTest, true, 3},
        {"Firmware", &ORVI_SiteView::CmFirmware, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        select(mast);
        if (!c.dialsFirst) {
            ASSERT_TRUE(reach(Phase::Sync)) << editText(113);
        }
        const uint64_t junk = network.modem().nonAtBytes();
        const size_t strays = network.modem().strayCommandLog().size();
        std::string status;
        uint64_t sentOnTheCall = 0;
        view->setDialogRunner([&](TavrelDialog& d) {
            auto& dialog = static_cast<DeviceDialog&>(d);
            d.Create();
            if (auto* pic = dynamic_cast<PIC_Test*>(&d)) {
                auto* combo = pic->control<QComboBox>(101);
                combo->setCurrentIndex(combo->findText("Get Temperature"));
                pic->CbnSelChangeCommand();
                control<QPushButton>(&d, c.send)->click();
            }
            for (int i = 0; i < 20; ++i) dialog.EvTimer(), tick();
            EXPECT_FALSE(dialog.offLine()) << dialog.statusText().toStdString();
            sentOnTheCall = network.line().bytesToPeer();
            network.modem().remoteHangup();
            // Every retry would be due within 40 s, twice as fast with both timers polling.
            for (int i = 0; i < 400; ++i) dialog.EvTimer(), tick();
            status = dialog.statusText().toStdString();
            return IDCANCEL;
        });
        // Their first requests go unanswered: each is outstanding when the call ends.
        for (uint16_t code : {DC::LoginUserID, DC::GetActiveBank, DC::GetTemperature})
            mastLogger->setFault(code, CommandFault::dropAnswer());
        (view.get()->*c.command)();
        view->setDialogRunner({});
        mastLogger->clearFaults();
        EXPECT_GT(sentOnTheCall, 0u);
        EXPECT_EQ(network.modem().nonAtBytes(), junk) << "bytes went into the modem's command mode";
        EXPECT_EQ(network.modem().strayCommandLog().size(), strays)
            << "the modem ran a command it was not sent";
        EXPECT_EQ(status, DeviceDialog::NoCallText);
        ASSERT_TRUE(settle()) << editText(113);
    }
}

// The modem's CTS and DSR drop and come back while a dialog is open on a call:
// the call has gone with them; the dialog is off the line, says so, and posts
// nothing of what it is asked afterwards.
TEST_F(LineOwnerTest, ADialogWhoseModemDroppedOffStaysOffTheLine) {
    select(mast);
    const size_t dials = network.modem().dialLog().size();
    std::string status;
    bool posted = false;
    view->setDialogRunner([&](TavrelDialog& d) {
        auto& dialog = static_cast<DeviceDialog&>(d);
        d.Create();
        for (int i = 0; i < 30; ++i) dialog.EvTimer(), tick();
        EXPECT_TRUE(dialog.loggedIn()) << dialog.statusText().toStdString();
        network.modem().detach();
        for (int i = 0; i < 5; ++i) dialog.EvTimer(), tick();
        network.modem().attach();
        for (int i = 0; i < 10; ++i) dialog.EvTimer(), tick();
        control<QPushButton>(&d, 164)->click();  // Read HEB
        for (int i = 0; i < 300; ++i) {
            dialog.EvTimer(), tick();
            posted = posted || !view->readData().JobQueueEmpty();
        }
        status = dialog.statusText().toStdString();
        EXPECT_TRUE(dialog.offLine());
        return IDCANCEL;
    });
    ASSERT_TRUE(reach(Phase::Sync));
    view->CmRcSetup();
    view->setDialogRunner({});
    EXPECT_EQ(status, DeviceDialog::NoCallText);
    EXPECT_FALSE(posted) << "a request was queued";
    EXPECT_EQ(network.modem().nonAtBytes(), 0u);
    EXPECT_EQ(network.modem().dialLog().size(), dials + 1) << "only the read's own dial";
    ASSERT_TRUE(settle());
}

// A site deleted under its own read: the read is broken off and told, the
// logger's set-up is left as it is, and a site added into the freed slot gets
// nothing of the old logger's (no data, no log line), nor does the old logger
// get its defaults.
TEST_F(LineOwnerTest, ASiteDeletedUnderItsReadIsBrokenOffAndItsSlotsNextSiteGetsNothing) {
    ScopedMessageBoxes boxes{IDOK};
    struct Case {
        const char* what;
        bool addAfter;
    };
    for (const Case& c : {Case{"Delete Site", false}, Case{"Delete then Add Site", true}}) {
        SCOPED_TRACE(c.what);
        // Each case deletes one of the two; the added site takes the lowest free slot, Mast's.
        const uint32_t doomed = c.addAfter ? mast : sylt;
        SimLogger& logger = c.addAfter ? *mastLogger : *syltLogger;
        select(doomed);
        const SetUpSnapshot before = snapshot(logger);
        view->CmConnectSite();
        ASSERT_TRUE(tickUntil([&] { return logger.counters().count(DC::GetSitename) > 0; }, 3000));
        logger.clearCounters();
        statusTexts.clear();
        const std::string logBefore = siteLog(doomed);
        const std::string logFile = view->table().record(doomed).logFile();
        view->CmDeleteSite();
        if (c.addAfter) {
            view->setDialogRunner([&](TavrelDialog& d) {
                d.Create();
                return addNeuwerk(d);
            });
            select(cable);  // into North
            view->CmAddSite();
            view->setDialogRunner({});
            ASSERT_EQ(view->table().record(doomed).name(), "Neuwerk") << "the freed slot was taken";
        }
        ASSERT_TRUE(settle()) << editText(113);
        std::string all;
        for (const std::string& t : statusTexts) all += t + "\n";
        EXPECT_NE(all.find(BrokenOffText("Delete Site")), std::string::npos) << all;
        EXPECT_TRUE(snapshot(logger) == before) << "the logger's set-up changed";
        for (uint16_t code :
             {DC::SetWindrun, DC::SetOffset, DC::SetAverageTime, DC::SetSitename, DC::UploadDataBlock})
            EXPECT_EQ(logger.counters().count(code), 0u) << DeviceCommandName(code);
        const std::string added = fileText(logFile).substr(logBefore.size());
        EXPECT_NE(added.find(BrokenOffText("Delete Site")), std::string::npos) << added;
        if (c.addAfter) {
            EXPECT_EQ(fileText(path("Neuwerk.hex")), "") << "the old logger's data in the new site's file";
            const std::string newLog = fileText(path("Neuwerk.log"));
            EXPECT_EQ(newLog.find("Configuration updated"), std::string::npos) << newLog;
            EXPECT_EQ(newLog.find("Data successfully read"), std::string::npos) << newLog;
        }
        EXPECT_EQ(network.modem().nonAtBytes(), 0u);
    }
}

// Setup > COM, OK, while a caller is read, the settings naming another port:
// the call is hung up on its own port first (the caller's log says so), then
// the port changes; no link is left up for the keep-alive to hold.
TEST_F(LineOwnerTest, ComSetupNamingAnotherPortHangsTheCallUpOnItsOwnPortFirst) {
    ASSERT_TRUE(reach(Phase::CallIn));
    ASSERT_TRUE(tickUntil([&] { return syltLogger->counters().count(DC::GetSitename) > 1; }, 3000));
    const std::string logBefore = siteLog(sylt);
    ASSERT_TRUE(IniWriteInt(path("Tavrel.ini"), "COM", "PortNumber", kOtherPort));
    run(Command::SetupCom);
    EXPECT_FALSE(network.modem().callUp()) << "the call stays up on the old port";
    EXPECT_NE(siteLog(sylt).substr(logBefore.size()).find(CallHungUpText("COM Setup")), std::string::npos);
    EXPECT_EQ(view->readData().portSettings().portNumber, kOtherPort);
    EXPECT_NE(view->sequencer().link.LinkState, LinkUp);
    EXPECT_TRUE(view->CeConnectSite()) << "nothing under way";
    EXPECT_EQ(network.modem().nonAtBytes(), 0u);
    ASSERT_TRUE(IniWriteInt(path("Tavrel.ini"), "COM", "PortNumber", kPort));
    run(Command::SetupCom);
    ASSERT_TRUE(settle());
}

// "Call hung up by Exit!!!" goes into the log of the site the call serves: a
// caller's own once identified, no site's before; never the site dialled last.
TEST_F(LineOwnerTest, ExitTellsTheLogOfTheSiteTheCallServes) {
    for (const bool identified : {false, true}) {
        SCOPED_TRACE(identified ? "the caller identified" : "the caller not identified yet");
        // Mast was dialled last.
        view->CmConnectSite();
        ASSERT_TRUE(settle());
        syltLogger->clearCounters();
        if (!identified) syltLogger->setFault(DC::GetSerialNumber, CommandFault::dropAnswer());
        const std::string mastBefore = siteLog(mast), syltBefore = siteLog(sylt);
        ASSERT_TRUE(reach(Phase::CallIn));
        ASSERT_TRUE(tickUntil([&] {
            return syltLogger->counters().count(identified ? DC::GetSitename : DC::GetSerialNumber) > 0;
        }));
        run(Command::Exit);
        EXPECT_FALSE(network.modem().callUp());
        EXPECT_EQ(siteLog(mast).substr(mastBefore.size()).find(CallHungUpText("Exit")), std::string::npos)
            << "in the log of the site dialled last";
        EXPECT_EQ(siteLog(sylt).substr(syltBefore.size()).find(CallHungUpText("Exit")) != std::string::npos,
                  identified);
        syltLogger->clearFaults();
        restart();
    }
}

// The program's end with a call up on a modem that answers nothing any more,
// its carrier held high: the call is hung up once (the escape and the hang-up
// string, each wait cut short), told in the site's log, within 10 s; a second
// request to end does nothing more.
TEST_F(LineOwnerTest, ExitWithACallOnASilentModemIsBoundedAndHangsUpOnce) {
    ASSERT_TRUE(reach(Phase::DataRead));
    const std::string logBefore = siteLog(mast);
    network.modem().setSilent(true);
    network.modem().setCarrierAlwaysOn(true);
    const size_t escapes = network.modem().escapeLog().size();
    const int64_t start = clock.nowMs();
    run(Command::Exit);
    run(Command::Exit);
    EXPECT_LE(clock.nowMs() - start, LineOwner::ExitHangUpMs);
    EXPECT_EQ(network.modem().escapeLog().size(), escapes + 1) << "hung up once";
    const std::string added = siteLog(mast).substr(logBefore.size());
    EXPECT_NE(added.find(CallHungUpText("Exit")), std::string::npos) << added;
    EXPECT_NE(added.find(BrokenOffText("Exit")), std::string::npos) << added;
    EXPECT_EQ(network.modem().nonAtBytes(), 0u);
    network.modem().setSilent(false);
    network.modem().setCarrierAlwaysOn(false);
    network.modem().detach();
    network.modem().attach();
    restart();
}

}  // namespace
}  // namespace tavrel::test
