// Connect Site and Disconnect Site on the emulated modem.

#include <gtest/gtest.h>

#include "comm/DeviceCommand.h"
#include "monitor/SequencerFixture.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;

// Every test starts with one region, North, to hold its sites. anyTextContains searches every text
// the display was given.
class ConnectTest : public SequencerFixture {
  protected:
    uint32_t region = 0;
    void SetUp() override {
        SequencerFixture::SetUp();
        region = addRegion("North");
    }
    bool anyTextContains(const std::string& part) const {
        for (const std::string& t : display.texts())
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
};

// A full modem connection: the AT check, the PIN and init strings, then the dial. The chain starts
// with Get Serial Number and, run to its end, asks for the site name and says Bye.
TEST_F(ConnectTest, ModemSiteIsDialledAndTheChainStarts) {
    const uint32_t slot = addSite(region, 4711, "5550001");
    SimLogger& logger = addLogger("5550001", 4711);
    select(slot);
    CmConnectSite(*seq);

    const std::vector<std::string> texts = display.texts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "Initialising ( AT )");
    EXPECT_EQ(texts[1], "Initialising ( ** )") << "the PIN string masked";
    EXPECT_EQ(texts[2], "Initialising ( " + settings.InitString + " )");
    EXPECT_EQ(texts[3].rfind("Dialing 5550001 --> ", 0), 0u) << texts[3];
    EXPECT_NE(texts[3].find("CONNECT"), std::string::npos);
    ASSERT_EQ(network.modem().dialLog().size(), 1u);
    EXPECT_EQ(network.modem().dialLog()[0].text, "5550001");

    // A started chain leaves the link up, the keep-alive counter at its reload value and the poll
    // state ready to send the queued job.
    EXPECT_EQ(seq->link.LinkState, LinkUp);
    EXPECT_EQ(seq->link.KeepAliveTicks, KeepAliveReload);
    EXPECT_EQ(seq->link.pollState, PollJobsToSend);
    EXPECT_EQ(queuedCodes(), (std::vector<uint32_t>{DC::GetSerialNumber}));

    ASSERT_TRUE(runToEnd());
    EXPECT_GE(logger.counters().count(DC::GetSitename), 1u);
    EXPECT_EQ(logger.counters().count(DC::Bye), 1u);
}

// An empty PIN string and an init string of a single blank are both shown as SKIPPED and never
// sent. The modem sees only AT and the dial, so no reply to an empty line is waited for.
TEST_F(ConnectTest, AnEmptyPinOrInitStringIsSkippedAndTheSiteIsDialled) {
    settings.PINString = "";
    settings.InitString = " ";
    const uint32_t slot = addSite(region, 4711, "5550001");
    addLogger("5550001", 4711);
    select(slot);
    const size_t commands = network.modem().commandLog().size();
    const int64_t start = clock.nowMs();
    CmConnectSite(*seq);
    const std::vector<std::string> texts = display.texts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1], "Initialising (  ) --> SKIPPED");
    EXPECT_EQ(texts[2], "Initialising (   ) --> SKIPPED");
    EXPECT_NE(texts[3].find("CONNECT"), std::string::npos) << texts[3];
    // "AT" and the dial only: no empty line waited out its 10 s.
    EXPECT_EQ(network.modem().commandLog().size(), commands + 2);
    EXPECT_LT(clock.nowMs() - start, 10'000);
    EXPECT_EQ(seq->link.LinkState, LinkUp);
}

// The PIN is masked with one star per character: "AT+CPIN=4711" has 12 characters and shows as 12
// stars. Its digits appear in no display text.
TEST_F(ConnectTest, PinStringNeverShowsInClear) {
    settings.PINString = "AT+CPIN=4711";
    const uint32_t slot = addSite(region, 1, "5550001");
    network.modem().scriptCommand("AT+CPIN=*", CommandOutcome::Error);
    select(slot);
    CmConnectSite(*seq);
    // The refused PIN ends the initialisation with its reply.
    EXPECT_EQ(display.status.rfind("Initialising ( ************ ) --> ", 0), 0u) << display.status;
    EXPECT_NE(display.status.find("ERROR"), std::string::npos);
    EXPECT_FALSE(anyTextContains("4711"));
    // A refused step stops the connection before the dial.
    EXPECT_EQ(network.modem().dialLog().size(), 0u);
}

// A modem that answers at all, "ERROR" to the PIN or the init string, is in its
// command mode: the chain is not started into it, where its telegrams would be
// taken as command lines. Only a modem that answers nothing is taken as in a call.
TEST_F(ConnectTest, AModemThatRefusesAStepIsInCommandModeAndNoChainStarts) {
    const uint32_t slot = addSite(region, 1, "5550001");
    // Each pass refuses a different step, the PIN or the init string.
    for (const char* refused : {"AT+CPIN=*", "AT&FE0S0=2*"}) {
        SCOPED_TRACE(refused);
        // The PIN and the modem's scripts are reset on every pass, so only that pass's refusal
        // applies.
        settings.PINString = "AT+CPIN=4711";
        network.modem().clearCommandScripts();
        network.modem().scriptCommand(refused, CommandOutcome::Error);
        select(slot);
        // The count of non-AT bytes before the attempt, to show that none are added later.
        const uint64_t junk = network.modem().nonAtBytes();
        CmConnectSite(*seq);
        EXPECT_NE(display.status.find("ERROR"), std::string::npos) << display.status;
        EXPECT_EQ(seq->link.LinkState, LinkIdle);
        EXPECT_TRUE(queuedCodes().empty());
        EXPECT_TRUE(seq->line().idle()) << "no call taken as connected";
        // 400 ticks would give a wrongly started chain time to send telegrams, which would show up
        // as non-AT bytes.
        ticks(400);
        EXPECT_EQ(network.modem().nonAtBytes(), junk) << "nothing but AT commands reached the modem";
        EXPECT_EQ(seq->link.LinkState, LinkIdle);
    }
}

// A modem that says nothing to AT times out after at least 5 s and is taken to be in a call
// already. No further initialising lines follow, and the chain starts at once.
TEST_F(ConnectTest, ModemInDataModeAnswersNothingAndTheChainStarts) {
    const uint32_t slot = addSite(region, 1, "5550001");
    network.modem().setSilent(true);
    select(slot);
    const int64_t before = clock.nowMs();
    CmConnectSite(*seq);
    EXPECT_EQ(display.texts(), (std::vector<std::string>{"Initialising ( AT ) --> TIMEOUT"}));
    EXPECT_GE(clock.nowMs() - before, 5000);
    EXPECT_EQ(seq->link.LinkState, LinkUp);
    EXPECT_EQ(queuedCodes(), (std::vector<uint32_t>{DC::GetSerialNumber}));
}

TEST_F(ConnectTest, BusyDialStartsNothing) {
    const uint32_t slot = addSite(region, 1, "5550002");
    DialScript busy;
    busy.outcome = DialOutcome::Busy;
    busy.delayMs = 2000;
    network.modem().scriptDial("5550002", busy);
    select(slot);
    // LinkState starts at LinkEnded so the test shows that a busy dial leaves it at LinkIdle.
    seq->link.LinkState = LinkEnded;
    CmConnectSite(*seq);
    EXPECT_EQ(display.status, "Dialing 5550002 --> BUSY");
    EXPECT_EQ(seq->link.LinkState, LinkIdle);
    EXPECT_TRUE(queuedCodes().empty());
    EXPECT_EQ(seq->link.pollState, PollIdle);
}

// A region is no site to connect, and a number of "0" counts as no number, just as an empty one
// does. In every case the port is not reopened, so its generation is unchanged, and no command
// reaches the modem.
TEST_F(ConnectTest, WithoutASiteOrANumberNothingIsDialledAndTheStatusSaysWhy) {
    const uint32_t noNumber = addSite(region, 3, "0");
    const uint32_t empty = addSite(region, 4, "");
    struct Case {
        uint32_t selected;
        const char* status;
    };
    for (const Case& c : {Case{region, NoSiteToConnectText}, Case{noNumber, NoPhoneNumberText},
                          Case{empty, NoPhoneNumberText}}) {
        SCOPED_TRACE(c.selected);
        select(c.selected);
        const uint32_t generation = engine->portGeneration();
        const size_t commands = network.modem().commandLog().size();
        CmConnectSite(*seq);
        EXPECT_EQ(display.status, c.status);
        EXPECT_EQ(engine->portGeneration(), generation) << "the port is left alone";
        EXPECT_EQ(network.modem().commandLog().size(), commands) << "nothing said to the modem";
        EXPECT_EQ(seq->link.LinkState, LinkIdle);
        EXPECT_TRUE(queuedCodes().empty());
    }
}

// A site of type OrviPc with no number skips the modem steps: no texts, the gauge reset to 0, and
// the dump started on a direct link. ServedRecord is set first so the test shows the connection
// clears it.
TEST_F(ConnectTest, DirectCableSiteStartsTheDump) {
    const uint32_t slot = addSite(region, 2, "", DeviceType::OrviPc);
    seq->state.ServedRecord = IdentityOf(*table, 0);
    select(slot);
    CmConnectSite(*seq);
    EXPECT_TRUE(display.texts().empty());
    EXPECT_EQ(display.gauge, (std::vector<uint32_t>{0}));
    EXPECT_EQ(seq->link.pollState, PollStartDump);
    EXPECT_EQ(seq->link.LinkState, LinkUp);
    EXPECT_EQ(seq->link.KeepAliveTicks, KeepAliveReload);
    EXPECT_TRUE(engine->directLink());
    EXPECT_EQ(seq->state.ServedRecord.slot, NoServedRecord);
}

// An index at count(), one 7 past it, or a freed record all select nothing: the port is left alone
// and the gauge is not reset. A Sequencer over a table on a path where nothing was created does
// nothing either.
TEST_F(ConnectTest, NothingSelectedDoesNothing) {
    const uint32_t site = addSite(region, 2, "5550001");
    for (uint32_t selected : {table->count(), table->count() + 7, site}) {
        if (selected == site) table->record(site).setKind(RecordKind::Free);
        table->setSelectedIndex(selected);
        const uint32_t generation = engine->portGeneration();
        display.gauge.clear();
        CmConnectSite(*seq);
        EXPECT_EQ(engine->portGeneration(), generation);
        EXPECT_TRUE(display.gauge.empty());
        EXPECT_EQ(seq->link.LinkState, LinkIdle);
    }
    SiteTable empty(dir.string() + "/none");
    Sequencer other(*engine, empty, settings, display, clock);
    CmConnectSite(other);
    EXPECT_EQ(other.link.LinkState, LinkIdle);
}

// Disconnect on a live link drops the five queued uploads and queues Logout alone. Every busy job
// slot then carries the last job number, so no earlier job survives.
TEST_F(ConnectTest, DisconnectEmptiesTheQueueAndQueuesOnlyLogout) {
    for (int i = 0; i < 5; ++i) seq->Queue(DC::UploadDataBlock);
    seq->link.pollState = PollIdle;
    seq->link.LinkState = LinkUp;
    CmDisconnectSite(*seq);
    EXPECT_EQ(display.status, "Disconnecting");
    EXPECT_EQ(queuedCodes(), (std::vector<uint32_t>{DC::Logout}));
    for (size_t i = 0; i < JobTableSize; ++i) {
        if (engine->jobSlot(i).busy()) {
            EXPECT_EQ(static_cast<int32_t>(engine->jobSlot(i).jobNumber), seq->state.LastJobNumber);
        }
    }
    EXPECT_EQ(seq->link.pollState, PollJobsToSend);
}

// During a direct dump, Disconnect only stops the dump: the poll goes idle, and the queue and the
// job number stay as they were.
TEST_F(ConnectTest, DisconnectDuringTheDumpOnlyStopsIt) {
    seq->state.ConnectionMode = ModeDirectDump;
    seq->link.pollState = PollStartDump;
    seq->Queue(DC::GetSerialNumber);
    // The poll becomes a dump step after the job is queued, as a dump that is under way would have
    // it.
    seq->link.pollState = PollDumpStep | 3;
    const int32_t job = seq->state.LastJobNumber;
    seq->link.LinkState = LinkUp;
    CmDisconnectSite(*seq);
    EXPECT_EQ(display.status, "Disconnecting --> Dump stopped!!!");
    EXPECT_EQ(seq->link.pollState, PollIdle);
    EXPECT_EQ(queuedCodes(), (std::vector<uint32_t>{DC::GetSerialNumber}));
    EXPECT_EQ(seq->state.LastJobNumber, job);
    // The keep-alive must not take the cable for a call to hang up.
    EXPECT_EQ(seq->link.LinkState, LinkEnded);
    EXPECT_NE(seq->state.ConnectionMode, ModeDirectDump);
}

TEST_F(ConnectTest, DisconnectWithoutACallSaysSoAndQueuesNothing) {
    seq->link.LinkState = LinkIdle;
    CmDisconnectSite(*seq);
    EXPECT_EQ(display.status, "Disconnecting --> No connection!!!");
    EXPECT_TRUE(queuedCodes().empty());
    EXPECT_EQ(seq->link.pollState, PollIdle);
}

// Two calls the line holds while LinkState records none. One is dialled straight on the line with
// the link idle. The other has LinkEnded after the port was reconfigured with ReconfigurePort(1).
// Disconnect still hangs the modem up, ends the link and takes the port off its direct link,
// without a Logout.
TEST_F(ConnectTest, DisconnectHangsUpACallThatNoLinkStateRecords) {
    addLogger("5550001", 4711);
    startUp();
    struct Case {
        const char* what;
        uint8_t linkState;
        bool directMode;
    };
    const Case cases[] = {
        {"a call dialled for a dialog", LinkIdle, false},
        {"a call whose hang-up failed, the port since put in direct mode", LinkEnded, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(seq->line().Dial("5550001", {}), LineOwner::DialOutcome::Dialled);
        ASSERT_TRUE(network.modem().callUp());
        if (c.directMode) seq->line().ReconfigurePort(1);
        seq->link.LinkState = c.linkState;
        CmDisconnectSite(*seq);
        EXPECT_FALSE(network.modem().callUp());
        EXPECT_EQ(display.status.rfind("Hangup Modem --> ", 0), 0u) << display.status;
        EXPECT_EQ(seq->link.LinkState, LinkEnded);
        EXPECT_TRUE(queuedCodes().empty()) << "no Logout to a logger no chain logged in";
        EXPECT_FALSE(engine->directLink());
        // A few ticks let the hang-up settle before the next case dials.
        ticks(3);
    }
}

// Disconnect comes just after Get Serial Number went out. The late answer leads to no login, the
// chain ends with one Logout and one Bye, and the last call time stays 0.
TEST_F(ConnectTest, DisconnectDuringAChainEndsItThroughLogoutAndBye) {
    const uint32_t slot = addSite(region, 4711, "5550001");
    SimLogger& logger = addLogger("5550001", 4711);
    select(slot);
    CmConnectSite(*seq);
    tick();  // "Get Serial Number" goes out
    CmDisconnectSite(*seq);
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(logger.counters().count(DC::LoginUserID), 0u) << "the late serial number answer is not taken";
    EXPECT_EQ(logger.counters().count(DC::Logout), 1u);
    EXPECT_EQ(logger.counters().count(DC::Bye), 1u);
    EXPECT_FALSE(network.modem().callUp());
    EXPECT_EQ(rec(slot).lastCallTime(), 0u);
}

// ---- the view's look at the line around a device dialog ---------------------------

// A device dialog's side of the line while it holds the engine: the line's
// events go to the call's record, as the dialog passes them on.
struct HoldingDialog : ConnectionEventSink {
    LineOwner* line = nullptr;
    // Passes on only the line's events, CE_LineModemReady to CE_LineDirectLogger, and returns 0
    // for every code.
    uint32_t OnConnectionEvent(uint32_t code, uint32_t) override {
        if (code >= CE_LineModemReady && code <= CE_LineDirectLogger) line->OnLineEvent(code);
        return 0;
    }
};

// Two known sites with their loggers, and the program started. dialled() leaves a call on the line
// for a given site, or by default for none. calledIn() waits up to 200 ticks for a call from the
// second logger to come up.
class LineAroundDialogTest : public ConnectTest {
  protected:
    uint32_t mast = 0, sylt = 0;
    SimLogger* mastLogger = nullptr;
    SimLogger* syltLogger = nullptr;

    void SetUp() override {
        ConnectTest::SetUp();
        mast = addSite(region, 4711, "5550001");
        sylt = addSite(region, 1001, "5550002");
        mastLogger = &addLogger("5550001", 4711);
        syltLogger = &addLogger("5550002", 1001);
        startUp();
    }
    // The line as each case leaves it before the look.
    void dialled(uint32_t forSite = NoServedRecord) {
        ASSERT_EQ(seq->line().Dial("5550001", IdentityOf(*table, forSite)), LineOwner::DialOutcome::Dialled);
    }
    void calledIn() {
        ASSERT_TRUE(network.callIn("5550002"));
        ASSERT_TRUE(tickUntil([&] { return network.modem().callUp(); }, 200));
    }
};

// Each case leaves the line as a dialog holding the engine could leave it. TakeLineBack hangs up a
// dialled call, starts a call-in chain for a call that came in, and ends a link left up with no
// call. No case sends anything to the dialled logger.
TEST_F(LineAroundDialogTest, WhenTheDialogGivesTheEngineBack) {
    struct Case {
        const char* what;
        std::function<void()> line;
        bool hungUp;
        bool chain;
    };
    const Case cases[] = {
        // Dialled for the dialog, or by the view for a chain the dialog cut short.
        {"a dialled call", [&] { dialled(mast); }, true, false},
        {"a dialled call of a chain", [&] { dialled(mast), seq->link.LinkState = LinkUp; }, true, false},
        // The events of the call went to the dialog: the view's chain never saw it.
        {"a call that came in", [&] { calledIn(); }, false, true},
        {"a call that came in during a chain", [&] { seq->link.LinkState = LinkUp, calledIn(); }, false,
         true},
        {"no call, a link left up", [&] { seq->link.LinkState = LinkUp; }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a reset modem and an idle link.
        seq->line().ModemReset();
        ticks(3);
        seq->link.LinkState = LinkIdle;
        // As a dialog holds the engine: the view hears nothing of the line.
        HoldingDialog dialog;
        dialog.line = &seq->line();
        engine->AttachWindow(&dialog);
        // While EngineLent is set and the dialog is attached, the view's sequencer gets none of
        // the line's events.
        seq->link.EngineLent = true;
        c.line();
        seq->link.EngineLent = false;
        engine->AttachWindow(seq->receiver());
        // Counters and display are cleared so that only what TakeLineBack does is checked.
        mastLogger->clearCounters();
        syltLogger->clearCounters();
        display.reset();

        TakeLineBack(*seq);
        EXPECT_EQ(display.status.rfind("Hangup Modem --> ", 0) == 0, c.hungUp) << display.status;
        EXPECT_EQ(queuedCodes() == std::vector<uint32_t>{DC::GetSerialNumber}, c.chain);
        EXPECT_EQ(seq->link.LinkState, c.chain ? LinkUp : LinkEnded);
        if (c.chain) {
            // The call-in chain identifies the caller as the second site's logger and reads it to
            // Bye.
            EXPECT_EQ(seq->state.ConnectionMode, ModeCallIn);
            ASSERT_TRUE(runToEnd());
            EXPECT_EQ(syltLogger->counters().count(DC::Bye), 1u) << "the caller was read";
            EXPECT_EQ(seq->state.ServedRecord.slot, sylt);
        }
        EXPECT_FALSE(network.modem().callUp());
        EXPECT_FALSE(seq->line().call());
        EXPECT_EQ(mastLogger->counters().log.size(), 0u) << "nothing to the logger that was dialled";
        ticks(3);
    }
}

// ForeignCall tells whether the call on the line belongs to the site a dialog was opened for. Only
// a call dialled for that site, or one whose logger was identified as that site, counts as its
// own. An unidentified caller, another site's logger, a dialog for no site, a call dialled for no
// site and a slot reused after a delete are all foreign.
TEST_F(LineAroundDialogTest, WhenADialogTakesTheEngineForASite) {
    struct Case {
        const char* what;
        std::function<void()> line;
        uint32_t dialogFor;
        bool foreign;
    };
    const Case cases[] = {
        {"the site's own logger, identified", [&] { dialled(), seq->ServeSite(mast); }, mast, false},
        {"the call dialled for the site", [&] { dialled(mast); }, mast, false},
        {"another site's logger", [&] { dialled(mast), seq->ServeSite(sylt); }, mast, true},
        {"a caller not identified yet", [&] { calledIn(); }, sylt, true},
        {"a region or nothing selected", [&] { dialled(mast), seq->ServeSite(mast); }, NoServedRecord, true},
        {"a call dialled for no site", [&] { dialled(), seq->link.LinkState = LinkIdle; }, mast, true},
        {"the site's record deleted and its slot reused",
         [&] {
             // The slot and the serial are the same as at the dial, yet the call is foreign to the
             // record now in that slot.
             dialled(mast);
             table->RemoveRecord(mast);
             table->scratch().clear();
             InitSiteRecord(DeviceType::OrviRc, 4711, table->scratch(), clock);
             uint32_t again = 0;
             ASSERT_TRUE(table->CreateSiteRecord(region, again));
             ASSERT_EQ(again, mast);
         },
         mast, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seq->line().ModemReset();
        ticks(3);
        // ServedRecord is emptied so that each case sets up its own.
        seq->state.ServedRecord = {};
        // A chain up and, except for the caller, past its identification.
        seq->BeginChain();
        c.line();
        const uint8_t link = seq->link.LinkState;

        // The look neither hangs up the call nor changes the link state.
        EXPECT_EQ(seq->line().ForeignCall(c.dialogFor), c.foreign)
            << (seq->line().call() ? CallBeganText(seq->line().call()->began) : "no call");
        EXPECT_TRUE(network.modem().callUp()) << "the look hangs up nothing";
        EXPECT_EQ(seq->link.LinkState, link);
        // The call is hung up here, not by the look, before the next case.
        HangUpLine(*seq);
        ticks(3);
    }
    // No call: not foreign.
    EXPECT_FALSE(seq->line().ForeignCall(mast));
}

}  // namespace
}  // namespace tavrel::test
