// Setup > COM, Setup > Modem and the modem test from the site view, with the
// modem re-initialisation after them, against the emulated modem.
#include <gmock/gmock.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "comm/DeviceCommand.h"
#include "dialogs/ModemTestRules.h"
#include "dialogs/ORVI_TestModem.h"
#include "monitor/LineOwner.h"
#include "resources/MenuResources.h"
#include "sim/SimLogger.h"
#include "test_site_view.h"

namespace tavrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace DC = DeviceCommand;

// The site's PIN, init, dial and hang-up strings differ from the program's own kPin and kInit, so
// each command log shows whose strings were sent; TheSitesPinNeverAppearsInClear checks that
// "9876" shows up nowhere in the dialog or the journal.
constexpr const char* kSitePin = "AT+CPIN=9876";
constexpr const char* kSiteInit = "ATE0V1";
constexpr const char* kSiteHangup = "ATH0";
// The number the emulated network answers with a logger in the call tests; the online tests type
// it into field 103 as the number to dial.
constexpr const char* kLoggerNumber = "0301111";

// Each test drives one view command through a dialog runner that stands in for the user, then
// checks the modem's command log, the shown status text and the link mode left behind.
class SiteViewSettings : public SiteViewTest {
  protected:
    // A set-up view with the modem's log emptied.
    void ready() {
        // The view is set up first, so the commands it sends while starting fall before the
        // baseline that newCommands() counts from.
        setUpView();
        // Outcomes scripted before this point are dropped, so each test's own scriptCommand calls
        // are the only ones in force.
        network.modem().clearCommandScripts();
        commandsBefore = network.modem().commandLog().size();
    }
    std::vector<std::string> newCommands() {
        std::vector<std::string> all = modemCommands();
        // Returns only the commands logged since the last baseline; tests that need a fresh
        // baseline mid-test set commandsBefore again themselves.
        return {all.begin() + static_cast<long>(commandsBefore), all.end()};
    }
    // The state every settings command must leave: the port in direct mode with the view as
    // receiver, whether the command succeeded, failed or was cancelled.
    void expectDirectModeWithTheView() {
        EXPECT_TRUE(view->readData().directLink());
        EXPECT_EQ(view->readData().receiver(), view.get());
    }
    // Creates the site with site() and then gives it the site-specific PIN, init, dial and hang-up
    // strings, saving the table so the modem test dialog finds them; returns the new slot.
    uint32_t modemSite(uint32_t regionSlot, const std::string& name, uint16_t serial) {
        const uint32_t slot = site(regionSlot, name, serial);
        SiteRecordRef r = table().record(slot);
        r.setInitString1(kSitePin);
        r.setInitString2(kSiteInit);
        r.setDialString("ATDT");
        r.setHangupString(kSiteHangup);
        table().SaveSiteTable();
        return slot;
    }
    // Runs the modem test with the test's hands on the dialog.
    void modemTest(const std::function<int(ORVI_TestModem&)>& hands) {
        // The runner captures hands by reference and casts the dialog to ORVI_TestModem, since
        // CmModemTest is the only command run through it here.
        view->setDialogRunner([&](TavrelDialog& d) {
            d.Create();
            return hands(static_cast<ORVI_TestModem&>(d));
        });
        view->CmModemTest();
        // The runner is cleared so that no later command calls a lambda still holding the
        // reference to hands once this call has returned.
        view->setDialogRunner({});
    }
    static std::string text(const TavrelDialog& d, int id) {
        return d.control<QLineEdit>(id)->text().toStdString();
    }

    // Sylt's logger at kLoggerNumber with its site, and the view set up; the site's slot.
    uint32_t syltWithItsLogger(SimLogger*& logger) {
        // The logger's serial 1001 matches the SYLT site's serial below.
        SimLoggerConfig config;
        config.serialNumber = 1001;
        logger = &network.addSite(kLoggerNumber, config, 1000);
        const uint32_t slot = modemSite(region("north"), "SYLT", 1001);
        // The phone number points the site's record at the emulated logger, so Connect Site and a
        // call-in both reach it.
        table().record(slot).setPhoneNumber(kLoggerNumber);
        table().SaveSiteTable();
        // ready() comes last, so the site creation and its saves fall before the command baseline.
        ready();
        return slot;
    }

    // An index into the modem's command log, so newCommands() skips everything logged before it.
    size_t commandsBefore = 0;
};

// ---- re-initialisation ---------------------------------------------------------------

TEST_F(SiteViewSettings, ReinitialisationShowsTheFailedStepAndEndsInDirectMode) {
    // A failing command makes the sequence stop there. With none failing, the modem gets "AT", the
    // PIN and the init string. A silent modem only gets "AT", which then times out. With the PIN
    // refused, nothing follows it and the status shows the PIN masked. With the init string
    // refused, all three were sent.
    struct Case {
        const char* failing;  // the command the modem refuses, "" none, "*" silent
        std::vector<std::string> sent;
        std::string status;  // how the status field begins
    } cases[] = {
        {"", {"AT", kPin, kInit}, std::string("Initialising ( ") + kInit + " ) --> "},
        {"*", {"AT"}, "Initialising ( AT ) --> TIMEOUT"},
        {"AT+CPIN=*", {"AT", kPin}, "Initialising ( ************ ) --> "},
        {kInit, {"AT", kPin, kInit}, std::string("Initialising ( ") + kInit + " ) --> "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        ready();
        SimModem& modem = network.modem();
        // "*" makes the modem answer nothing at all, rather than scripting a single command.
        modem.setSilent(std::string(c.failing) == "*");
        // The length test skips both "" and "*", so only real command patterns are scripted;
        // "AT+CPIN=*" matches the PIN command whatever its digits.
        if (std::string(c.failing).size() > 1) modem.scriptCommand(c.failing, CommandOutcome::Error);
        const int64_t start = clock.nowMs();
        view->ReinitialiseModem();
        EXPECT_EQ(newCommands(), c.sent);
        // Field 113 is the view's status field; the rfind below at position 0 checks how it
        // begins.
        const std::string status = editText(113);
        EXPECT_EQ(status.rfind(c.status, 0), 0u) << status;
        // Whichever step fails, the program's PIN digits must never appear in the status.
        EXPECT_THAT(status, Not(HasSubstr("1234")));
        if (std::string(c.failing).size() > 1) {
            EXPECT_THAT(status, HasSubstr("ERROR"));
        }
        if (std::string(c.failing) == "*") {
            // The "AT"'s 5 s, after the lone CR that clears the modem's command line.
            EXPECT_EQ(clock.nowMs() - start, 5000 + ModemClearLineMs);
        }
        // Even after a timeout or an ERROR, the port must end in direct mode with the view as
        // receiver.
        expectDirectModeWithTheView();
        modem.setSilent(false);
        // Destroys the view, so the next case's ready() does not start from the mode this case
        // left.
        view.reset();
    }
}

// Here the init string's reply repeats the PIN text, and the shown reply must carry the mask in
// its place.
TEST_F(SiteViewSettings, ThePinStringIsMaskedInTheShownReply) {
    ready();
    // A modem that repeats the PIN in its last reply.
    network.modem().scriptCommand(kInit, CommandOutcome::Text, std::string("\r\nAT+CPIN=1234 OK\r\n"));
    view->ReinitialiseModem();
    EXPECT_THAT(editText(113), HasSubstr("--> ************ OK"));
    EXPECT_THAT(editText(113), Not(HasSubstr("1234")));
}

// ---- launchers -----------------------------------------------------------------------

TEST_F(SiteViewSettings, ComOkReadsTheSettingsAndReinitialisesCancelDoesNothing) {
    // A cancelled COM dialog must send nothing to the modem.
    ready();
    {
        view->setDialogRunner([](TavrelDialog&) { return IDCANCEL; });
        view->CmSetupCom();
    }
    EXPECT_TRUE(newCommands().empty());
    {
        // Dialog 22004 is Setup > COM; combo 111 holds the baud rate. After OK the runner returns
        // the dialog's own result, so the view sees what the click produced.
        view->setDialogRunner([](TavrelDialog& d) {
            d.Create();
            EXPECT_EQ(d.resource().id, 22004);
            auto* baud = d.control<QComboBox>(111);
            baud->setCurrentIndex(baud->findText("230400"));
            d.control<QPushButton>(IDOK)->click();
            return d.result();
        });
        view->readData().ClosePort();
        view->readData().OpenPort(view.get(), 1);
        view->CmSetupCom();
    }
    // After OK the modem is re-initialised with the program's strings.
    EXPECT_EQ(newCommands(), (std::vector<std::string>{"AT", kPin, kInit}));
    // Stored, and the port left in direct mode afterwards.
    EXPECT_EQ(IniGetInt(path("Tavrel.ini"), "COM", "Baudrate", 0), 10u);
    expectDirectModeWithTheView();
    // The emulated line keeps 19200, so the choice in the dialog only changes what is stored.
    EXPECT_EQ(line.settings().baud, 19200u);
}

TEST_F(SiteViewSettings, ModemOkUsesTheNewStringsCancelLeavesTheLine) {
    ready();
    // The line watch's first look finds the modem and initialises it (0x700).
    for (int i = 0; i < 5; ++i) tick();
    commandsBefore = network.modem().commandLog().size();
    {
        // The port generation is taken before the dialog, so a close and reopen under Cancel would
        // show up as a changed value.
        const uint32_t ports = view->readData().portGeneration();
        view->setDialogRunner([&](TavrelDialog& d) {
            d.Create();
            EXPECT_EQ(d.resource().id, 22007);
            // The dialog lists the ports without opening any: the engine's stays as it was.
            EXPECT_TRUE(line.hostOpen());
            // Thirty ticks run while the dialog is open; the journal check afterwards proves none
            // of them found the port closed.
            for (int i = 0; i < 30; ++i) tick();
            return IDCANCEL;
        });
        view->CmSetupModem();
        EXPECT_EQ(view->readData().portGeneration(), ports) << "Cancel leaves the port alone";
        // No closed port for the ticks under the dialog to journal.
        EXPECT_EQ(fileText(path("xh_log.txt")).find("Can not open COM!!!"), std::string::npos);
    }
    EXPECT_TRUE(newCommands().empty());
    EXPECT_EQ(view->readData().receiver(), view.get());
    {
        view->setDialogRunner([](TavrelDialog& d) {
            d.Create();
            // Field 102 is the init string; the re-initialisation after OK must send this new
            // string in place of kInit.
            d.control<QLineEdit>(102)->setText("AT&FE0S0=3");
            d.control<QPushButton>(IDOK)->click();
            return d.result();
        });
        view->CmSetupModem();
    }
    EXPECT_EQ(newCommands(), (std::vector<std::string>{"AT", kPin, "AT&FE0S0=3"}));
    EXPECT_EQ(view->settings().InitString, "AT&FE0S0=3");
    expectDirectModeWithTheView();
}

// ---- the modem test ------------------------------------------------------------------

TEST_F(SiteViewSettings, TheSiteListHoldsModemSitesOnly) {
    // Two modem sites with an OrviPc site between them; the combo lists only the modem sites, in
    // table order.
    const uint32_t north = region("north");
    modemSite(north, "SYLT", 1001);
    // The PC record is built in the table's scratch record and then placed by CreateSiteRecord,
    // which fills pc with the new slot.
    table().scratch().clear();
    InitSiteRecord(DeviceType::OrviPc, 2001, table().scratch(), clock);
    table().scratch().setName("HIDDENSE");
    uint32_t pc = 0;
    ASSERT_TRUE(table().CreateSiteRecord(north, pc));
    table().SaveSiteTable();
    const uint32_t borkum = modemSite(north, "BORKUM", 1002);
    ready();
    modemTest([&](ORVI_TestModem& d) {
        auto* combo = d.control<QComboBox>(120);
        EXPECT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->itemText(0), "SYLT_1001");
        EXPECT_EQ(combo->itemText(1), "BORKUM_1002");
        // The fields show the selected site's strings: 102 shows its init string 2, and 107, the
        // PIN field, is in password echo.
        EXPECT_EQ(text(d, 102), kSiteInit);
        EXPECT_EQ(d.control<QLineEdit>(107)->echoMode(), QLineEdit::Password);
        EXPECT_EQ(text(d, 103), "0");  // [COM] DialNumber
        // Index 1 is BORKUM, so selectedSite() must return the slot modemSite gave it.
        combo->setCurrentIndex(1);
        EXPECT_EQ(d.selectedSite(), borkum);
        // The test speaks to the modem on the engine's port in modem mode.
        EXPECT_FALSE(view->readData().directLink());
        EXPECT_EQ(view->readData().receiver(), &d);
        return IDCANCEL;
    });
    expectDirectModeWithTheView();
    // Opening and cancelling the test sends nothing, and the port goes back to direct mode.
    EXPECT_TRUE(newCommands().empty());
}

// With no modem site, 114 (offline) and 113 (online) are disabled. Calling their handlers directly
// must still send nothing.
TEST_F(SiteViewSettings, WithoutAModemSiteNothingCanBeTested) {
    ready();
    modemTest([&](ORVI_TestModem& d) {
        EXPECT_EQ(d.control<QComboBox>(120)->count(), 0);
        EXPECT_FALSE(d.control<QPushButton>(114)->isEnabled());
        EXPECT_FALSE(d.control<QPushButton>(113)->isEnabled());
        EXPECT_EQ(text(d, 107), "");
        d.CmTestOffline();
        d.CmTestOnline();
        return IDCANCEL;
    });
    EXPECT_TRUE(newCommands().empty());
}

// The RSSI text follows -113 + 2·n dBm for CSQ value n: 20 gives -73 and 1 gives -111. A value of
// 99, an empty reading or an ERROR gives NotDetectable. The offline test never reports a BER.
TEST_F(SiteViewSettings, OfflineTestReadsTheSignalStrengthOnly) {
    struct Case {
        std::function<void(SimModem&)> modem;
        const char* rssi;
    } cases[] = {
        {[](SimModem& m) { m.setSignal(20, 5); }, "-73 dBm"},
        {[](SimModem& m) { m.setSignal(99, 99); }, NotDetectable},
        {[](SimModem& m) { m.setCsqLine("+CSQ: 1"); }, "-111 dBm"},
        {[](SimModem& m) { m.setCsqLine("+CSQ: "); }, NotDetectable},
        {[](SimModem& m) { m.scriptCommand("AT+CSQ", CommandOutcome::Error); }, NotDetectable},
    };
    const uint32_t north = region("north");
    modemSite(north, "SYLT", 1001);
    ready();
    for (const Case& c : cases) {
        c.modem(network.modem());
        // The baseline is reset per case, since the cases share one view and one modem.
        commandsBefore = network.modem().commandLog().size();
        modemTest([&](ORVI_TestModem& d) {
            d.control<QPushButton>(114)->click();
            EXPECT_EQ(text(d, 109), c.rssi);
            EXPECT_EQ(text(d, 110), NotDetectable);
            EXPECT_EQ(text(d, 116).rfind("Sending ( AT+CSQ ) --> ", 0), 0u) << text(d, 116);
            return IDCANCEL;
        });
        // Offline, only the site's PIN and AT+CSQ are sent: no init string 2 and no dial.
        EXPECT_EQ(newCommands(), (std::vector<std::string>{kSitePin, "AT+CSQ"}));
        // Drops this case's scripts, such as the ERROR for AT+CSQ, before the next case runs.
        network.modem().clearCommandScripts();
    }
}

// With CSQ 12,2 the RSSI is -113 + 24 = -89 dBm, and BER class 2 reads "0,4 % < BER < 0,8 %" with
// decimal commas.
TEST_F(SiteViewSettings, OnlineTestMeasuresDuringTheCallAndHangsUp) {
    network.addSite(kLoggerNumber, SimLoggerConfig{});
    network.modem().setSignal(12, 2);
    const uint32_t north = region("north");
    modemSite(north, "SYLT", 1001);
    ready();
    modemTest([&](ORVI_TestModem& d) {
        d.control<QLineEdit>(103)->setText(kLoggerNumber);
        d.control<QPushButton>(113)->click();
        EXPECT_EQ(text(d, 109), "-89 dBm");
        EXPECT_EQ(text(d, 110), "0,4 % < BER < 0,8 %");
        EXPECT_THAT(text(d, 116), HasSubstr("Sending ( AT+CSQ ) --> "));
        EXPECT_THAT(text(d, 116), HasSubstr("+CSQ: 12,2"));
        EXPECT_EQ(d.phoneNumber(), kLoggerNumber);
        return IDOK;
    });
    // Online order: the site's PIN, its init string, the dial string plus the number, AT+CSQ
    // during the call, ATO, then the site's hang-up. Because the dialog returned IDOK, the
    // program's own init follows.
    EXPECT_EQ(newCommands(),
              (std::vector<std::string>{kSitePin, kSiteInit, std::string("ATDT") + kLoggerNumber, "AT+CSQ",
                                        "ATO", kSiteHangup,
                                        // OK: the program's own modem set up again
                                        "AT", kPin, kInit}));
    // Two escapes from the call to command mode were made.
    EXPECT_EQ(network.modem().escapeLog().size(), 2u);
    EXPECT_FALSE(network.modem().callUp());
    expectDirectModeWithTheView();
}

TEST_F(SiteViewSettings, TheTestFindsNoCallOnTheLineAndLeavesNone) {
    SimLogger& logger = network.addSite(kLoggerNumber, SimLoggerConfig{});
    // The site's "ATH0" does not end a call on this modem; the program's "ATH" does.
    network.modem().setHangupCommands({"ATH"});
    network.modem().setSignal(12, 2);
    const uint32_t north = region("north");
    modemSite(north, "SYLT", 1001);
    ready();
    // A call no chain serves, as a dialog's dial leaves it.
    ASSERT_EQ(view->sequencer().line().Dial(kLoggerNumber, {}), LineOwner::DialOutcome::Dialled);
    modemTest([&](ORVI_TestModem& d) {
        EXPECT_FALSE(network.modem().callUp()) << "hung up before the test";
        // While the test has the engine lent, the sequencer's tick must not dial anything.
        EXPECT_TRUE(view->sequencer().link.EngineLent) << "the tick dials nothing under the test";
        d.control<QLineEdit>(103)->setText(kLoggerNumber);
        d.control<QPushButton>(113)->click();
        EXPECT_EQ(text(d, 109), "-89 dBm") << text(d, 116);
        EXPECT_TRUE(network.modem().callUp()) << "left up by the site's hang-up string";
        // The line watch sees the call's carrier meanwhile.
        for (int i = 0; i < 5; ++i) tick();
        // The test's own call, not a logger's: neither test is locked by it.
        EXPECT_FALSE(d.callOnLine());
        EXPECT_TRUE(d.control<QPushButton>(113)->isEnabled());
        EXPECT_TRUE(d.control<QPushButton>(114)->isEnabled());
        EXPECT_NE(text(d, 116), ORVI_TestModem::CallOnLineText);
        return IDCANCEL;
    });
    // After Cancel, the program's own hang-up ends the call that the site's string left up.
    EXPECT_FALSE(network.modem().callUp());
    // The logger was never asked for its serial, so the test's call was not treated as a call-in.
    EXPECT_EQ(logger.counters().count(DC::GetSerialNumber), 0u) << "not taken for a call that came in";
    EXPECT_FALSE(view->sequencer().link.EngineLent);
}

// Setup > Modem with a caller's read under way: Cancel leaves the read to go on
// to its end; OK hangs the call up on its port first, says so, and only then
// speaks to the modem: "AT", the PIN and the init string just confirmed.
TEST_F(SiteViewSettings, AModemDialogOverACallInLeavesItOnCancelAndHangsItUpFirstOnOk) {
    SimLogger* caller = nullptr;
    const uint32_t slot = syltWithItsLogger(caller);
    SimLogger& logger = *caller;
    // Cancel runs first and must let the read finish; the OK round then calls in again.
    for (const int result : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(result);
        logger.clearCounters();
        ASSERT_TRUE(network.callIn(kLoggerNumber));
        // Waits up to 300 ticks for the login, which shows that the read on the caller's site has
        // begun.
        ASSERT_TRUE(tickUntil([&] { return logger.counters().count(DC::LoginUserID) > 0; }, 300));
        ASSERT_EQ(view->sequencer().state.ServedRecord.slot, slot);
        // Counters and the command count are reset after the login, so the checks below see only
        // what happens under and after the dialog.
        logger.clearCounters();
        const std::string logBefore = siteLog(slot);
        const size_t commands = modemCommands().size();
        view->setDialogRunner([&](TavrelDialog& d) {
            d.Create();
            // The read goes on under the dialog.
            for (int i = 0; i < 20; ++i) tick();
            // Only the OK round clicks OK, so its return value matches the dialog's result.
            if (result == IDOK) d.control<QPushButton>(IDOK)->click();
            return result;
        });
        view->CmSetupModem();
        view->setDialogRunner({});
        const std::string added = siteLog(slot).substr(logBefore.size());
        if (result == IDCANCEL) {
            // Waits up to 6000 ticks for the read's own hang-up; the single extra command is that
            // hang-up.
            ASSERT_TRUE(tickUntil([&] { return !network.modem().callUp(); }, 6000));
            EXPECT_EQ(logger.counters().count(DC::GetSerialNumber), 0u) << "not begun again";
            EXPECT_EQ(logger.counters().count(DC::Bye), 1u) << "read to its end";
            EXPECT_EQ(modemCommands().size(), commands + 1) << "only the chain's hang-up";
            continue;
        }
        EXPECT_FALSE(network.modem().callUp());
        EXPECT_THAT(added, HasSubstr("Call hung up by Modem Setup!!!"));
        EXPECT_THAT(added, HasSubstr("Connection broken off by Modem Setup!!!"));
        EXPECT_EQ(editText(113), "Connection broken off by Modem Setup!!!");
        // The hang-up, then the modem's strings: nothing went into the call.
        const std::vector<std::string> all = modemCommands();
        const std::vector<std::string> sent(all.begin() + static_cast<long>(commands), all.end());
        // On OK the call is hung up with "ATH" before "AT", the PIN and the confirmed init string,
        // and no non-AT bytes went into the call.
        EXPECT_EQ(sent, (std::vector<std::string>{"ATH", "AT", kPin, kInit}));
        EXPECT_EQ(network.modem().nonAtBytes(), 0u);
        expectDirectModeWithTheView();
    }
}

// A read whose call ends while Setup > Modem is open: after Cancel the link is
// over at once (nothing up for the keep-alive's 2 minutes, Connect Site offered,
// the schedule free to dial), and the port was never closed under the dialog.
TEST_F(SiteViewSettings, ACallThatEndsUnderTheModemDialogEndsItsLink) {
    SimLogger* called = nullptr;
    const uint32_t slot = syltWithItsLogger(called);
    SimLogger& logger = *called;
    view->table().setSelectedIndex(slot);
    // Connect Site dials the logger; seeing GetSitename within 600 ticks shows the link is up and
    // reading.
    view->CmConnectSite();
    ASSERT_TRUE(tickUntil([&] { return logger.counters().count(DC::GetSitename) > 0; }, 600))
        << editText(113);
    view->setDialogRunner([&](TavrelDialog& d) {
        d.Create();
        // The remote side ends the call while the dialog is open, and ten ticks run before Cancel.
        network.modem().remoteHangup();
        for (int i = 0; i < 10; ++i) tick();
        return IDCANCEL;
    });
    view->CmSetupModem();
    view->setDialogRunner({});
    // Three ticks after Cancel are enough for the link to be down and Connect Site to be enabled
    // again.
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_NE(view->sequencer().link.LinkState, LinkUp);
    EXPECT_TRUE(view->CeConnectSite()) << "Connect Site offered again";
    EXPECT_EQ(network.modem().nonAtBytes(), 0u);
}

TEST_F(SiteViewSettings, OnlineTestWorksWithANewSitesStringsAndWithAnEmptyInitString) {
    network.addSite(kLoggerNumber, SimLoggerConfig{});
    network.modem().setSignal(20, 1);
    const uint32_t north = region("north");
    // A site as Add Site makes it, and one as a call-in makes it (no init string 2).
    const uint32_t added = site(north, "RUEGEN", 1003);
    const uint32_t called = site(north, "SYLT", 1001);
    table().record(called).setInitString2("");
    table().SaveSiteTable();
    ready();
    for (uint32_t slot : {added, called}) {
        SCOPED_TRACE(table().record(slot).name());
        const size_t before = network.modem().commandLog().size();
        const int64_t start = clock.nowMs();
        std::vector<std::string> sent;
        modemTest([&](ORVI_TestModem& d) {
            auto* combo = d.control<QComboBox>(120);
            // The combo's item data hold the slot, so findData selects the site by slot, not by
            // name.
            combo->setCurrentIndex(combo->findData(QVariant::fromValue(slot)));
            // Field 102 shows the placeholder "empty: skipped" for the empty init string.
            EXPECT_EQ(d.control<QLineEdit>(102)->placeholderText(), "empty: skipped");
            d.control<QLineEdit>(103)->setText(kLoggerNumber);
            d.control<QPushButton>(113)->click();
            EXPECT_EQ(text(d, 109), "-73 dBm") << text(d, 116);
            // CSQ 20,1 gives -113 + 40 = -73 dBm and BER class 1 gives "0,2 % < BER < 0,4 %".
            EXPECT_EQ(text(d, 110), "0,2 % < BER < 0,4 %");
            return IDCANCEL;
        });
        for (size_t i = before; i < network.modem().commandLog().size(); ++i)
            sent.push_back(network.modem().commandLog()[i].text);
        ASSERT_GE(sent.size(), 3u);
        // After the PIN, the new site's second command is its init string 2. For the site with
        // that string emptied, the second command is the dial itself, so the empty step was
        // skipped.
        EXPECT_EQ(sent[1],
                  slot == added ? table().record(slot).initString2() : "ATX3DT" + std::string(kLoggerNumber));
        // No empty line was waited out (10 s); the call's own waits are the guard times.
        EXPECT_LT(clock.nowMs() - start, 40'000);
    }
}

TEST_F(SiteViewSettings, OnlineTestWithABusyNumberStillReturnsAndHangsUp) {
    // The scripted dial answers BUSY after 3000 ms.
    DialScript busy;
    busy.outcome = DialOutcome::Busy;
    busy.delayMs = 3000;
    network.modem().scriptDial("0309999", busy);
    const uint32_t north = region("north");
    modemSite(north, "SYLT", 1001);
    ready();
    modemTest([&](ORVI_TestModem& d) {
        d.control<QLineEdit>(103)->setText("0309999");
        d.control<QPushButton>(113)->click();
        EXPECT_EQ(text(d, 116).rfind("Dialing 0309999 --> ", 0), 0u) << text(d, 116);
        EXPECT_THAT(text(d, 116), HasSubstr("BUSY"));
        EXPECT_EQ(text(d, 109), NotDetectable);
        EXPECT_EQ(text(d, 110), NotDetectable);
        return IDCANCEL;
    });
    // Even after BUSY, the test sends ATO and the site's hang-up but no AT+CSQ, and both signal
    // fields stay NotDetectable.
    EXPECT_EQ(newCommands(),
              (std::vector<std::string>{kSitePin, kSiteInit, "ATDT0309999", "ATO", kSiteHangup}));
}

TEST_F(SiteViewSettings, OnlineTestStopsBeforeDiallingWhenInitStringTwoFails) {
    const uint32_t north = region("north");
    modemSite(north, "SYLT", 1001);
    ready();
    // The site's init string 2 is refused, so the online test must stop before dialling.
    network.modem().scriptCommand(kSiteInit, CommandOutcome::Error);
    modemTest([&](ORVI_TestModem& d) {
        d.control<QPushButton>(113)->click();
        EXPECT_EQ(text(d, 116).rfind(std::string("Initialising ( ") + kSiteInit + " ) --> ", 0), 0u);
        EXPECT_EQ(text(d, 109), NotDetectable);
        return IDCANCEL;
    });
    EXPECT_EQ(newCommands(), (std::vector<std::string>{kSitePin, kSiteInit}));
    // The empty dial log proves that no number was dialled after the failed init.
    EXPECT_TRUE(network.modem().dialLog().empty());
}

TEST_F(SiteViewSettings, TheSitesPinNeverAppearsInClear) {
    const uint32_t north = region("north");
    modemSite(north, "SYLT", 1001);
    ready();
    // A modem that repeats what it was sent, the PIN included.
    network.modem().scriptCommand("AT+CPIN=*", CommandOutcome::Text,
                                  std::string("\r\nAT+CPIN=9876 ERROR\r\n"));
    network.modem().scriptCommand("AT+CSQ", CommandOutcome::Text, std::string("\r\nAT+CPIN=9876 OK\r\n"));
    std::vector<std::string> seen;
    modemTest([&](ORVI_TestModem& d) {
        d.control<QPushButton>(114)->click();
        // displayText is read rather than text, so the password field counts as what the screen
        // shows.
        for (int id : {107, 102, 104, 105, 109, 110, 116})
            seen.push_back(d.control<QLineEdit>(id)->displayText().toStdString());
        d.control<QPushButton>(113)->click();
        for (int id : {107, 109, 110, 116})
            seen.push_back(d.control<QLineEdit>(id)->displayText().toStdString());
        return IDCANCEL;
    });
    for (const std::string& s : seen) EXPECT_THAT(s, Not(HasSubstr("9876"))) << s;
    // seen[6] is field 116 after the offline test, and holds the CSQ reply with the PIN masked.
    EXPECT_THAT(seen[6], HasSubstr("************ OK"));
    // The journal file must also hold no PIN digits.
    std::ifstream journal(path("xh_log.txt"));
    const std::string entries((std::istreambuf_iterator<char>(journal)), {});
    EXPECT_THAT(entries, Not(HasSubstr("9876")));
}

TEST_F(SiteViewSettings, TheCommandsAreInTheViewsTable) {
    ready();
    for (int id : {CmdSetupCom, CmdSetupModem, CmdModemTest}) {
        const ResponseTable::Entry* entry = view->responseTable().find(id);
        ASSERT_NE(entry, nullptr) << id;
        // Each command must have an entry, and that entry either has no enabler or has one that
        // allows it once the view is set up.
        EXPECT_TRUE(!entry->enabler || entry->enabler()) << id;
    }
}

}  // namespace
}  // namespace tavrel::test
