// The sequencer's chain against the emulated modem and logger: identification,
// first-time sites, login, failures and the ending. The configuration steps
// and the data read are not in the chain yet: after the login it goes straight
// to "Logout", "Bye" and the hang-up, which these tests pin down.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "comm/DeviceCommand.h"
#include "monitor/LineOwner.h"
#include "monitor/SequencerFixture.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;

// Identification and login open the chain; "Logout" and "Bye" close it.
void ExpectWholeChain(const std::vector<uint16_t>& codes) {
    // Five is the least a full chain can have: three opening requests and two closing ones; with
    // fewer, the slices taken from both ends below would overlap or run past the vector.
    ASSERT_GE(codes.size(), 5u);
    // The first three requests must come in exactly this order; anything between them and the
    // ending is left unchecked here.
    EXPECT_EQ(std::vector<uint16_t>(codes.begin(), codes.begin() + 3),
              (std::vector<uint16_t>{DC::GetSerialNumber, DC::LoginUserID, DC::LoginPassword}));
    // The ending is checked from the back, so steps added between login and logout do not break
    // this helper.
    EXPECT_EQ(std::vector<uint16_t>(codes.end() - 2, codes.end()), (std::vector<uint16_t>{DC::Logout, DC::Bye}));
}

// Each test here gets the base fixture's table, engine and emulated network, plus one region
// "North" whose slot is kept in `region` for the sites the tests add.
class SequencerTest : public SequencerFixture {
  protected:
    // Slot of the "North" region; zero until SetUp has run.
    uint32_t region = 0;
    void SetUp() override {
        // gtest calls only the override, so the base SetUp has to be called by hand before the
        // region is added.
        SequencerFixture::SetUp();
        region = addRegion("North");
    }
    // Connect Site on a known site and the whole chain to the hang-up.
    void connectAndRun(uint32_t slot) {
        // The site is selected first because CmConnectSite is issued for the current selection
        // rather than for a slot argument.
        select(slot);
        CmConnectSite(*seq);
        // The link has to be up right after the command, before any tick; runToEnd then drives the
        // emulated exchange until the chain has hung up.
        ASSERT_EQ(seq->link.LinkState, LinkUp);
        // An ASSERT inside this helper returns only from the helper, so the calling test keeps
        // running after a failure here.
        ASSERT_TRUE(runToEnd());
    }
    // True while the record's alarm entry for the Communication source is active; the failure
    // tests use it to tell a raised alarm from a logged line alone.
    bool communicationActive(uint32_t slot) {
        return rec(slot).alarmEntry(static_cast<unsigned>(AlarmSource::Communication)).active();
    }
};

TEST_F(SequencerTest, FirstTimeLoggerCallingInGetsARecordInNewSites) {
    // New records take their login from this provider, and the logger below holds the same pair,
    // so the first login can succeed.
    setNewSiteCredentialsProvider([] { return NewSiteCredentials{"FirstUs1", "FirstPw9"}; });
    SimLogger& logger = addLogger("5550001", 4711);
    logger.state().userIds[0] = fixedText<8>("FirstUs1");
    logger.state().passwords[0] = fixedText<8>("FirstPw9");
    // startUp comes after the logger is added, so the network already knows the number when the
    // modem begins to watch the line.
    startUp();

    // The logger dials in; the link must come up within 200 ticks and start in call-in mode before
    // identification has found anything.
    ASSERT_TRUE(network.callIn("5550001"));
    ASSERT_TRUE(tickUntil([&] { return seq->link.LinkState == LinkUp; }, 200));
    EXPECT_EQ(seq->state.ConnectionMode, ModeCallIn);
    // Serial number 4711 is in no record, so after identification the mode moves on to new site.
    ASSERT_TRUE(tickUntil([&] { return seq->state.ConnectionMode == ModeNewSite; }, 100));
    ASSERT_TRUE(runToEnd());
    // The provider is cleared once the chain has run, so nothing later in this test reaches it.
    setNewSiteCredentialsProvider(nullptr);

    uint32_t newSites = 0, site = 0;
    // Both lookups must succeed: the region by its name, and the new site by the serial number the
    // logger reported.
    ASSERT_TRUE(FindRegionRecordByName(*table, "NewSites", newSites));
    ASSERT_TRUE(table->FindSiteBySerial(4711, site));
    // Created as "RC_4711", then the configuration steps took the logger's own name.
    EXPECT_EQ(rec(site).name(), "SIMSITE");
    EXPECT_EQ(rec(site).parentId(), newSites);
    EXPECT_EQ(seq->state.ServedRecord.slot, site);
    // The call time is stamped at identification, so it is no earlier than the fixture's start
    // time.
    EXPECT_GE(rec(site).lastCallTime(), kStart) << "set at identification";
    EXPECT_EQ(rec(site).updateCycle(), settings.UpdateCycle) << "the site-wide settings reached the record";
    // The tree got both items, the site under the region.
    ASSERT_NE(tree.findBySlot(newSites), NoTreeItem);
    EXPECT_EQ(tree.parent(tree.findBySlot(site)), tree.findBySlot(newSites));

    // The two creation lines have to be the first entries of the new site's log.
    const std::vector<std::string> log = siteLog(site);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "Site created!!!");
    EXPECT_EQ(log[1], "New Configuration for new site generated!!!");

    // The first login uses the settings of new records, not the built-in texts.
    EXPECT_EQ(lastPayload(logger, DC::LoginUserID), loginBytes("FirstUs1"));
    EXPECT_EQ(lastPayload(logger, DC::LoginPassword), loginBytes("FirstPw9"));
    ExpectWholeChain(requestCodes(logger));
    EXPECT_TRUE(display.showed("Get Serial Number"));
    EXPECT_TRUE(display.showed("Login Password"));
    EXPECT_EQ(display.serial, "4711");
    // No call is up on the modem any more, so the chain really ended in a hang-up.
    EXPECT_FALSE(network.modem().callUp());

    // The carrier loss after the hang-up ends new-site mode.
    ticks(5);
    // Five ticks are enough for the line watch to report the lost carrier and leave new-site mode.
    EXPECT_EQ(seq->state.ConnectionMode, ModeNoLine);
}

TEST_F(SequencerTest, NewLoggersShareOneNewSitesRegionAndASiteOfThatNameDoesNotCount) {
    // A site named "NewSites" under another region must not be taken for the region of new
    // loggers.
    const uint32_t impostor = addSite(region, 100, "5550100");
    rec(impostor).setName("NewSites");
    addLogger("5550001", 501);
    addLogger("5550002", 502);
    startUp();

    // Both loggers call in one after the other; the five ticks after each chain let the carrier
    // loss end that connection before the next call.
    for (const char* phone : {"5550001", "5550002"}) {
        ASSERT_TRUE(network.callIn(phone));
        ASSERT_TRUE(tickUntil([&] { return seq->link.LinkState == LinkUp; }, 200));
        ASSERT_TRUE(runToEnd());
        ticks(5);
    }
    uint32_t newSites = 0, first = 0, second = 0;
    ASSERT_TRUE(FindRegionRecordByName(*table, "NewSites", newSites));
    // The region found by name is not the impostor site, so the lookup counts only region records.
    EXPECT_NE(newSites, impostor);
    int regions = 0;
    // Each record that is a region named "NewSites" adds one; exactly one has to exist after two
    // first-time loggers.
    for (uint32_t i = 0; i < table->count(); ++i) regions += rec(i).isRegion() && rec(i).name() == "NewSites";
    EXPECT_EQ(regions, 1);
    ASSERT_TRUE(table->FindSiteBySerial(501, first));
    ASSERT_TRUE(table->FindSiteBySerial(502, second));
    // Both new sites hang under that one region: the second logger did not create a second one.
    EXPECT_EQ(rec(first).parentId(), newSites);
    EXPECT_EQ(rec(second).parentId(), newSites);
}

TEST_F(SequencerTest, KnownSiteLogsInByTheRuleOfEqualOrDifferentCredentials) {
    const uint32_t slot = addSite(region, 4711, "5550001");
    SimLogger& logger = addLogger("5550001", 4711);
    // Each case gives the record's two user IDs and two passwords, the values kept for the logger,
    // and what must be sent.
    struct Case {
        const char *user1, *user2, *user1InLogger, *expectedUser;
        const char *pw1, *pw2, *pw1InLogger, *expectedPw;
    };
    // Rule traced by the rows: equal first and second values send that value ("Anna"/"Anna" sends
    // "Anna"), different ones send the value kept for the logger ("Anna"/"Bert" sends "Old"); user
    // ID and password are chosen separately, and an empty kept value with equal entries still
    // sends the entries.
    const Case cases[] = {
        {"Anna", "Anna", "Old", "Anna", "Pw1", "Pw1", "OldPw", "Pw1"},
        {"Anna", "Bert", "Old", "Old", "Pw1", "Pw1", "OldPw", "Pw1"},
        {"Anna", "Anna", "Old", "Anna", "Pw1", "Pw2", "OldPw", "OldPw"},
        {"Anna", "Bert", "Conf1", "Conf1", "Pw1", "Pw2", "Conf2Pw", "Conf2Pw"},
        {"Short", "Short", "", "Short", "Eight888", "Eight888", "", "Eight888"},
    };
    for (const Case& c : cases) {
        // The trace names the case by its four entries, so a failure shows which rule broke.
        SCOPED_TRACE(std::string(c.user1) + "/" + c.user2 + " " + c.pw1 + "/" + c.pw2);
        SiteRecordRef r = rec(slot);
        r.setUserId(0, c.user1);
        r.setUserId(1, c.user2);
        r.setUserIdInLogger(0, c.user1InLogger);
        r.setPassword(0, c.pw1);
        r.setPassword(1, c.pw2);
        r.setPasswordInLogger(0, c.pw1InLogger);
        // The logger is given the expected pair, so the payloads below and a successful login both
        // depend on the right choice.
        logger.state().userIds[0] = fixedText<8>(c.expectedUser);
        logger.state().passwords[0] = fixedText<8>(c.expectedPw);
        // Counters are cleared so that lastPayload and requestCodes see only this case's requests.
        logger.clearCounters();

        connectAndRun(slot);
        EXPECT_EQ(lastPayload(logger, DC::LoginUserID), loginBytes(c.expectedUser));
        EXPECT_EQ(lastPayload(logger, DC::LoginPassword), loginBytes(c.expectedPw));
        ExpectWholeChain(requestCodes(logger));
        EXPECT_FALSE(communicationActive(slot));
        // Lets the carrier loss end the connection before the same site is called again in the
        // next case.
        ticks(5);
    }
}

TEST_F(SequencerTest, RefusedLoginRaisesTheCommunicationAlarmAndEndsTheConnection) {
    // A case names the refused command, how it is refused, the log line expected and the full list
    // of requests the logger must see.
    struct Case {
        uint16_t refused;
        CommandFault fault;
        const char* line;
        std::vector<uint16_t> requests;
    };
    // A refused user ID skips the password and goes straight to Logout and Bye; a refused password
    // has already sent both login requests.
    const Case cases[] = {
        {DC::LoginUserID,
         CommandFault::withStatus(3),
         "Alarm raised: Connection Error(16) - Login UserID!!!",
         {DC::GetSerialNumber, DC::LoginUserID, DC::Logout, DC::Bye}},
        // Access denied is no success for a login.
        {DC::LoginUserID,
         CommandFault::withStatus(4),
         "Alarm raised: Connection Error(16) - Login UserID!!!",
         {DC::GetSerialNumber, DC::LoginUserID, DC::Logout, DC::Bye}},
        {DC::LoginPassword,
         CommandFault::withStatus(3),
         "Alarm raised: Connection Error(16) - Login Password!!!",
         {DC::GetSerialNumber, DC::LoginUserID, DC::LoginPassword, DC::Logout, DC::Bye}},
    };
    // Serial numbers start at 300 and grow per case, so each case has its own site, number
    // ("555300", "555301", ...) and logger.
    uint16_t serial = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string phone = "555" + std::to_string(serial);
        const uint32_t slot = addSite(region, serial, phone);
        // The post-increment gives the logger the same serial as the site just added, then moves
        // on for the next case.
        SimLogger& logger = addLogger(phone, serial++);
        logger.setFault(c.refused, c.fault);

        connectAndRun(slot);
        // The alarm line is the last one in the site's log and also reached the display.
        EXPECT_EQ(siteLog(slot).back(), c.line);
        EXPECT_TRUE(display.showed(c.line));
        EXPECT_TRUE(communicationActive(slot));
        // The record keeps the connection failure class, and its alarm level is the severity the
        // default mask table gives the Communication source.
        EXPECT_EQ(rec(slot).failureClass(), FailConnection);
        EXPECT_EQ(rec(slot).alarmLevel(),
                  DefaultAlarmMaskTable[static_cast<unsigned>(AlarmSource::Communication)].severity());
        // The exact request list shows that no step ran after the refused one apart from the
        // ending.
        EXPECT_EQ(requestCodes(logger), c.requests);
        EXPECT_FALSE(network.modem().callUp());
        ticks(5);
    }
}

TEST_F(SequencerTest, LogoutThatTimesOutHangsUpAtOnceWithoutAlarm) {
    const uint32_t slot = addSite(region, 4711, "5550001");
    SimLogger& logger = addLogger("5550001", 4711);
    // The logger never answers Logout, so that request times out.
    logger.setFault(DC::Logout, CommandFault::dropAnswer());

    connectAndRun(slot);
    // The timeout is logged as class 17, yet it neither activates the Communication alarm nor sets
    // a failure class on the record.
    EXPECT_EQ(siteLog(slot).back(), "Alarm raised: Connection Error(17) - Logout!!!");
    EXPECT_FALSE(communicationActive(slot));
    EXPECT_EQ(rec(slot).failureClass(), 0);
    // After the timed-out Logout no Bye is sent; the modem is hung up straight away.
    EXPECT_EQ(logger.counters().count(DC::Bye), 0u);
    EXPECT_FALSE(network.modem().callUp());
    ASSERT_FALSE(display.texts().empty());
    // rfind with position 0 returns 0 only when the last text starts with the hang-up prefix.
    EXPECT_EQ(display.texts().back().rfind("Hangup Modem --> ", 0), 0u) << display.texts().back();
}

// The modem leaves the line mid-chain (a cable pulled): the chain hears of its
// lost request and says so; nothing of it is left to run out on the cable and
// end in a hang-up later.
TEST_F(SequencerTest, ModemLostMidChainFailsTheStepAndLeavesNoJobBehind) {
    const uint32_t slot = addSite(region, 4711, "5550001");
    SimLogger& logger = addLogger("5550001", 4711);
    startUp();
    select(slot);
    CmConnectSite(*seq);
    // Waits until the chain has got as far as asking for the windrun, so the modem goes away in
    // the middle of it.
    ASSERT_TRUE(tickUntil([&] { return logger.counters().count(DC::GetWindrun) > 0; }));
    network.modem().detach();
    tick();
    // A single tick after the detach must leave the link idle and the engine's job queue empty.
    EXPECT_EQ(seq->link.LinkState, LinkIdle);
    EXPECT_TRUE(engine->JobQueueEmpty());
    // 900 ticks give any leftover request time to time out; the counts below show that none did.
    ticks(900);
    // Counts the site's log lines that begin with the given prefix.
    auto failures = [&](const std::string& prefix) {
        const std::vector<std::string> log = siteLog(slot);
        return std::count_if(log.begin(), log.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    // The lost request is reported once as a class 16 failure, and no ending failure of class 17
    // follows.
    EXPECT_EQ(failures("Alarm raised: Connection Error(16) - "), 1);
    EXPECT_EQ(failures("Alarm raised: Connection Error(17) - "), 0);
    EXPECT_TRUE(communicationActive(slot));
    EXPECT_EQ(seq->link.LinkState, LinkIdle);
}

TEST_F(SequencerTest, ByeRefusedHangsUpWithoutAlarm) {
    const uint32_t slot = addSite(region, 4711, "5550001");
    SimLogger& logger = addLogger("5550001", 4711);
    // Bye is refused with status 6 rather than left unanswered.
    logger.setFault(DC::Bye, CommandFault::withStatus(6));

    connectAndRun(slot);
    // The refused Bye is logged under the hang-up step as class 17 and leaves the Communication
    // alarm off.
    EXPECT_EQ(siteLog(slot).back(), "Alarm raised: Connection Error(17) - Hangup Modem!!!");
    EXPECT_FALSE(communicationActive(slot));
    EXPECT_FALSE(network.modem().callUp());
}

TEST_F(SequencerTest, SerialNumberAnswerWithoutDataIdentifiesNobody) {
    // The site dialled, but the logger behind the number is in no record.
    const uint32_t slot = addSite(region, 1, "5550001");
    const size_t records = table->count();
    SimLogger& logger = addLogger("5550001", 4711);
    // The serial number request is answered with status 4, which brings no serial number back.
    logger.setFault(DC::GetSerialNumber, CommandFault::withStatus(4));
    select(slot);
    CmConnectSite(*seq);
    ticks(30);
    // The serial number is asked for once and no login follows.
    EXPECT_EQ(logger.counters().count(DC::GetSerialNumber), 1u);
    EXPECT_EQ(logger.counters().count(DC::LoginUserID), 0u);
    EXPECT_EQ(table->count(), records) << "no record for a serial number that never came";
    EXPECT_EQ(seq->state.ServedRecord.slot, NoServedRecord);
    // With nobody identified the chain stops here and the link is left up for the keep-alive to
    // end.
    EXPECT_EQ(seq->link.LinkState, LinkUp) << "left to the keep-alive";
    // The dialled record's call time stays zero because identification never happened.
    EXPECT_EQ(rec(slot).lastCallTime(), 0u);
}

TEST_F(SequencerTest, AnswerForAnOlderJobEndsTheConnectionAsThatStepsError) {
    const uint32_t slot = addSite(region, 4711, "5550001");
    // The served record is set by hand so the failure has a site to land on.
    seq->state.ServedRecord = IdentityOf(*table, slot);
    const uint8_t payload[8] = {'A'};
    JobNumber old = 0;
    // The first request gets job number `old` from the engine.
    ASSERT_EQ(engine->PostJob(DC::LoginUserID, 8, old, payload), 1);
    // A second request for the same command is queued after it, so `old` is no longer the newest
    // job.
    ASSERT_TRUE(seq->Queue(DC::LoginUserID, payload, 8));
    const uint8_t data[64] = {};
    // The answer for the older job is stored as a success with 64 zero data bytes.
    ASSERT_EQ(engine->StoreAnswer(old, AnswerOk, data), 1);

    // Although the answer is good, it belongs to an older job, and the event is treated as a
    // failure of the Login UserID step.
    seq->EvConnectionEvent(DC::LoginUserID, old);
    EXPECT_EQ(siteLog(slot).back(), "Alarm raised: Connection Error(16) - Login UserID!!!");
    EXPECT_TRUE(communicationActive(slot));
    // Only the ending is left: the newer request cannot fail in turn.
    EXPECT_EQ(queuedCodes(), (std::vector<uint32_t>{DC::Logout}));
    // With Logout left in the queue the poll state is set to send jobs.
    EXPECT_EQ(seq->link.pollState, PollJobsToSend);
}

TEST_F(SequencerTest, RaiseConnectionAlarmByClass) {
    const uint32_t slot = addSite(region, 4711, "5550001");
    struct Case {
        // Failure class passed in, the log line expected and whether the Communication entry ends
        // up active.
        uint8_t cls;
        const char* line;
        bool raised;
    };
    // Classes without a name of their own, such as 21, are written as "Unknown Error" with their
    // number.
    const Case cases[] = {
        {FailConnection, "Alarm raised: Connection Error(16) - Get Sitename!!!", true},
        {FailVerify, "Alarm raised: Verify Error(18) - Get Sitename!!!", true},
        {FailSystem, "Alarm raised: System Error(19) - Get Sitename!!!", true},
        {21, "Alarm raised: Unknown Error(21) - Get Sitename!!!", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SiteRecordRef r = rec(slot);
        // Each case starts from a cleared Communication entry and state 0, so what it checks was
        // raised by this case alone.
        r.storeAlarmEntry(static_cast<unsigned>(AlarmSource::Communication), AlarmEntry{});
        r.setState(0);
        // Three queued block requests stand for a read in progress; raising the alarm must clear
        // them and leave just Logout.
        for (int i = 0; i < 3; ++i) seq->Queue(DC::UploadDataBlock);

        seq->RaiseConnectionAlarm(slot, c.cls, "Get Sitename");
        EXPECT_EQ(siteLog(slot).back(), c.line);
        EXPECT_EQ(display.status, c.line);
        EXPECT_EQ(communicationActive(slot), c.raised);
        EXPECT_EQ(rec(slot).failureClass(), c.cls);
        EXPECT_EQ(queuedCodes(), (std::vector<uint32_t>{DC::Logout}));
    }

    // A disabled Communication source: no entry and no level, but the line and the class.
    AlarmMaskEntry off = rec(slot).alarmMask(static_cast<unsigned>(AlarmSource::Communication));
    off.setSeverity(0);
    rec(slot).storeAlarmMask(static_cast<unsigned>(AlarmSource::Communication), off);
    // Entry, state and failure class are cleared first so the results come from this call alone.
    rec(slot).storeAlarmEntry(static_cast<unsigned>(AlarmSource::Communication), AlarmEntry{});
    rec(slot).setState(0);
    rec(slot).setFailureClass(0);
    seq->RaiseConnectionAlarm(slot, FailConnection, "Get Windrun");
    EXPECT_EQ(siteLog(slot).back(), "Alarm raised: Connection Error(16) - Get Windrun!!!");
    EXPECT_FALSE(communicationActive(slot));
    // With severity 0 no level is set, while the log line and the failure class are still written.
    EXPECT_EQ(rec(slot).alarmLevel(), 0);
    EXPECT_EQ(rec(slot).failureClass(), FailConnection);

    // No record served: nothing is written, the ending still follows.
    const size_t lines = siteLog(slot).size();
    // NoServedRecord names no site, so only the ending is queued.
    seq->RaiseConnectionAlarm(NoServedRecord, FailConnection, "Login UserID");
    EXPECT_EQ(siteLog(slot).size(), lines);
    EXPECT_EQ(queuedCodes(), (std::vector<uint32_t>{DC::Logout}));
}

TEST_F(SequencerTest, CarrierWhileIdleStartsTheChainAndIsIgnoredWhileALinkIsUp) {
    const uint32_t slot = addSite(region, 4711, "5550001");
    SimLogger& logger = addLogger("5550001", 4711);
    startUp();

    ASSERT_TRUE(network.callIn("5550001"));
    ASSERT_TRUE(tickUntil([&] { return seq->link.LinkState == LinkUp; }, 200));
    EXPECT_EQ(seq->state.ConnectionMode, ModeCallIn);
    // A second carrier report while the link is up changes nothing.
    const int32_t job = seq->state.LastJobNumber;
    const auto queued = queuedCodes();
    seq->EvConnectionEvent(CE_LineCarrierDetected, 0);
    EXPECT_EQ(seq->state.LastJobNumber, job);
    EXPECT_EQ(queuedCodes(), queued);

    ASSERT_TRUE(runToEnd());
    // The call-in was identified as the known site by its serial number, and its call time was
    // stamped.
    EXPECT_EQ(seq->state.ServedRecord.slot, slot);
    EXPECT_GT(rec(slot).lastCallTime(), 0u);
    ExpectWholeChain(requestCodes(logger));
}

TEST_F(SequencerTest, ModemThatDoesNotAnswerAtStartsTheChainWithTheLinkUp) {
    // The modem answers nothing, so "AT" goes unanswered.
    network.modem().setSilent(true);
    engine->OpenPort(seq.get(), 1);
    tick();  // the line watch finds the modem lines (0x700); "AT" goes unanswered
    // Even without the modem's answer the mode is ready, the link is up and the serial number
    // request is queued.
    EXPECT_EQ(seq->state.ConnectionMode, ModeModemReady);
    EXPECT_EQ(seq->link.LinkState, LinkUp) << "else the automatic dial could reopen the port mid-chain";
    EXPECT_EQ(queuedCodes(), (std::vector<uint32_t>{DC::GetSerialNumber}));
    // The keep-alive was reloaded during this tick, so fewer than five counts have run down since.
    EXPECT_GT(seq->link.KeepAliveTicks, KeepAliveReload - 5);
}

TEST_F(SequencerTest, ChainStartForgetsTheRecordOfTheLastConnection) {
    const uint32_t slot = addSite(region, 4711, "5550001");
    // A served record and new-site mode are left over, as if from a previous connection.
    seq->state.ServedRecord = IdentityOf(*table, slot);
    seq->state.ConnectionMode = ModeNewSite;
    // Starting the chain must drop both, so the new connection starts with no site and outside
    // new-site mode.
    seq->BeginChain();
    EXPECT_EQ(seq->state.ServedRecord.slot, NoServedRecord);
    EXPECT_NE(seq->state.ConnectionMode, ModeNewSite);
    // A failure before identification lands on no site.
    const size_t lines = siteLog(slot).size();
    // servedSlot now gives no slot, so this failure writes to no site and activates no alarm.
    seq->RaiseConnectionAlarm(seq->servedSlot(), FailConnection, "Login UserID");
    EXPECT_EQ(siteLog(slot).size(), lines);
    EXPECT_FALSE(communicationActive(slot));
}

TEST_F(SequencerTest, LineEvents) {
    // The link is set up by hand; each line event below is checked against it.
    seq->link.LinkState = LinkUp;
    display.siteName = "X";
    display.serial = "1";
    display.status = "Y";
    // Losing the carrier clears site name and serial on the display, ends the link and shows the
    // call-lost text.
    seq->EvConnectionEvent(CE_LineCarrierLost, 0);
    EXPECT_EQ(display.siteName, "");
    EXPECT_EQ(display.serial, "") << "a serial number without its site name names no one";
    // The connection's call is gone: it has ended, and says so.
    EXPECT_EQ(seq->link.LinkState, LinkEnded);
    EXPECT_EQ(display.status, CallLostText);

    // The link is put up again, so the CTS loss can be seen to end it too.
    seq->link.LinkState = LinkUp;
    seq->EvConnectionEvent(CE_LineCtsLost, 0);
    EXPECT_EQ(seq->link.LinkState, LinkEnded);
    EXPECT_EQ(display.serial, "");
    EXPECT_EQ(display.status, LineLostText) << "the connection under way is told lost";

    // KeepAliveTicks is zeroed so that the reload by the direct-logger event shows.
    seq->link.KeepAliveTicks = 0;
    // A direct logger on the line starts a dump: the mode is direct dump, the link up and the poll
    // state set to start the dump.
    seq->EvConnectionEvent(CE_LineDirectLogger, 0);
    EXPECT_EQ(seq->state.ConnectionMode, ModeDirectDump);
    EXPECT_EQ(seq->link.LinkState, LinkUp);
    EXPECT_EQ(seq->link.pollState, PollStartDump);
    EXPECT_EQ(seq->link.KeepAliveTicks, KeepAliveReload);

    // Progress, phase and keep-alive events reload; line losses do not.
    for (uint32_t code : {0u, 55u, 100u, 0x400u, 0x401u, 0x402u, 0x403u, 0x404u, 0x800u}) {
        // Seven differs from the reload value, so whether an event reloads the keep-alive can be
        // seen.
        seq->link.KeepAliveTicks = 7;
        seq->EvConnectionEvent(code, 0);
        EXPECT_EQ(seq->link.KeepAliveTicks, KeepAliveReload) << std::hex << code;
    }
    for (uint32_t code : {0x701u, 0x703u, 0x801u}) {
        seq->link.KeepAliveTicks = 7;
        seq->EvConnectionEvent(code, 0);
        EXPECT_EQ(seq->link.KeepAliveTicks, 7) << std::hex << code;
    }
    // A plain number such as 42 is taken as a progress value and appended to the gauge.
    seq->EvConnectionEvent(42, 0);
    EXPECT_EQ(display.gauge.back(), 42u);
    // The second dump step shows its own status text.
    seq->EvConnectionEvent(CE_DumpSecondStep, 0);
    EXPECT_EQ(display.status, "Reading site information");
}

TEST_F(SequencerTest, DumpIdentificationOfKnownAndNewSites) {
    // The known site has serial 4711, no phone number and the OrviPc device type.
    const uint32_t known = addSite(region, 4711, "", DeviceType::OrviPc);
    // Writes a header into the engine's image: the 512 bytes from 0xE000 are zeroed first so no
    // field of the previous image survives, the 8-byte name goes at 0xE0, the serial is stored
    // high byte first at 0xE8 (4711 is 0x12, 0x67), and two windrun and offset pairs follow in the
    // same byte order.
    auto setImage = [&](const char* name, uint16_t serial) {
        uint8_t* b = engine->image().data();
        std::memset(b + 0xE000, 0, 512);
        // memcpy takes exactly eight bytes, so the names passed in must have at least eight
        // characters; both here have eight.
        std::memcpy(b + 0xE000 + 0xE0, name, 8);
        b[0xE000 + 0xE8] = static_cast<uint8_t>(serial >> 8);
        b[0xE000 + 0xE9] = static_cast<uint8_t>(serial);
        b[0xE000 + 0xF0] = 0x02, b[0xE000 + 0xF1] = 0xE6;    // windrun A1 742
        b[0xE000 + 0xF2] = 0x02, b[0xE000 + 0xF3] = 0x7C;    // offset A1 636
        b[0xE000 + 0x1F0] = 0x01, b[0xE000 + 0x1F1] = 0x00;  // windrun A2 256
        b[0xE000 + 0x1F2] = 0x00, b[0xE000 + 0x1F3] = 0x10;  // offset A2 16
    };
    setImage("MAST_ONE", 4711);
    // A complete header identifies the known site by serial 4711, shows its name and serial and
    // copies the four counters into the record.
    seq->EvConnectionEvent(CE_DumpHeaderComplete, 0);
    EXPECT_EQ(seq->state.ServedRecord.slot, known);
    EXPECT_EQ(display.serial, "4711");
    EXPECT_EQ(display.siteName, "MAST_ONE");
    EXPECT_EQ(display.status, "Reading data");
    EXPECT_EQ(rec(known).windrun(0), 742);
    EXPECT_EQ(rec(known).offset(0), 636);
    EXPECT_EQ(rec(known).windrun(1), 256);
    EXPECT_EQ(rec(known).offset(1), 16);
    EXPECT_GT(rec(known).lastCallTime(), 0u);

    // A logger met for the first time: its record first, then found as known.
    setImage("NEW_MAST", 900);
    // Serial 900 is in no record: a record named "PC_900" of the OrviPc type is created and takes
    // the counters, but its call time stays zero.
    seq->EvConnectionEvent(CE_DumpHeaderComplete, 0);
    uint32_t fresh = 0;
    ASSERT_TRUE(table->FindSiteBySerial(900, fresh));
    EXPECT_EQ(seq->state.ServedRecord.slot, fresh);
    EXPECT_EQ(rec(fresh).name(), "PC_900");
    EXPECT_EQ(rec(fresh).deviceType(), static_cast<uint8_t>(DeviceType::OrviPc));
    EXPECT_EQ(rec(fresh).windrun(0), 742);
    EXPECT_EQ(rec(fresh).lastCallTime(), 0u);
    // The same header a second time finds the new record as known and now stamps its call time.
    seq->EvConnectionEvent(CE_DumpHeaderComplete, 0);
    EXPECT_EQ(seq->state.ServedRecord.slot, fresh);
    EXPECT_GT(rec(fresh).lastCallTime(), 0u);
}

TEST_F(SequencerTest, UniquenessQueriesExemptOnlyTheEditedRecord) {
    // A second region gives the region queries a name to collide with.
    const uint32_t south = addRegion("South");
    const uint32_t a = addSite(region, 11, "1");
    const uint32_t b = addSite(region, 12, "2");
    rec(a).setName("SiteA");
    rec(b).setName("SiteB");
    table->setSelectedIndex(b);  // the selection is not what the dialog edits

    // Puts a region record of that name in the table's scratch record, sets which slot the dialog
    // is editing (none for a new one) and returns the query's answer: 0 when the name is free,
    // otherwise the used code.
    auto regionQuery = [&](const std::string& name, std::optional<uint32_t> edited) {
        table->scratch().clear();
        InitRegionRecord(name, table->scratch());
        seq->setEditedSlot(edited);
        return seq->EvConnectionEvent(CE_RegionNameQuery, 0);
    };
    // Same for a site, with a name and a serial number, so both kinds of clash can be asked for.
    auto siteQuery = [&](const std::string& name, uint16_t serial, std::optional<uint32_t> edited) {
        table->scratch().clear();
        InitSiteRecord(DeviceType::OrviRc, serial, table->scratch(), clock);
        table->scratch().setName(name);
        seq->setEditedSlot(edited);
        return seq->EvConnectionEvent(CE_SiteNameQuery, 0);
    };
    // Keeping its own name is allowed when the region itself is being edited.
    EXPECT_EQ(regionQuery("South", south), 0u) << "its own name";
    EXPECT_EQ(regionQuery("South", std::nullopt), CE_RegionNameUsed) << "a new region";
    EXPECT_EQ(regionQuery("North", south), CE_RegionNameUsed);
    EXPECT_EQ(regionQuery("SiteA", south), CE_RegionNameUsed) << "names are unique over sites too";
    EXPECT_EQ(regionQuery("East", std::nullopt), 0u);

    // Site A with its own name and serial collides with nothing, since it is the edited record.
    EXPECT_EQ(siteQuery("SiteA", 11, a), 0u) << "unchanged";
    EXPECT_EQ(siteQuery("SiteA", 12, a), CE_SerialNumberUsed) << "another site's serial";
    EXPECT_EQ(siteQuery("SiteB", 11, a), CE_SiteNameUsed);
    // Serial 12 is site B's, the selected site; with no edited record the clash counts, so the
    // selection is not exempted.
    EXPECT_EQ(siteQuery("New", 12, std::nullopt), CE_SerialNumberUsed)
        << "Add Site with the selected site's serial";
    EXPECT_EQ(siteQuery("SiteB", 99, std::nullopt), CE_SiteNameUsed);
    EXPECT_EQ(siteQuery("New", 99, std::nullopt), 0u);
}

}  // namespace
}  // namespace tavrel::test
