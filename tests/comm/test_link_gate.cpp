// The link gate: no link byte, retry or dump request leaves the engine while
// the line's owner holds it closed, and closing it answers every job at once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/DeviceCommand.h"
#include "comm/ModemDialogue.h"
#include "readdata_support.h"
#include "sim/SimModem.h"

using namespace tavrel;
using namespace tavrel::test;

namespace {

using Events = std::vector<Event>;

// The fixture adds two helpers to EngineFixture. Each test below opens the port itself and closes
// it again between loop cases, so each case starts from a closed port.
class LinkGate : public EngineFixture {
  protected:
    // The owner's way: the gate closed once, then opened for the call.
    void ownGate() {
        // Closing first marks the gate as taken by an owner, and opening it then starts the call.
        // PortChanges below shows why the order matters: only a taken gate is closed again by a
        // port change, while a bare engine's gate stays open.
        rd->SetLinkGate(false);
        rd->SetLinkGate(true);
    }
    // A request sent and taken apart at the far end.
    JobNumber sendOne(uint32_t code = DeviceCommand::GetSerialNumber) {
        // Setting the poll state makes the next tick send the job, and flushLink hands the bytes
        // to the far end. Expecting exactly one request also catches a request left over from an
        // earlier loop case.
        const JobNumber job = post(code);
        ps = PollJobsToSend;
        tick();
        flushLink();
        EXPECT_EQ(far.takeRequests().size(), 1u);
        return job;
    }
};

TEST_F(LinkGate, ClosingUnderARequestAnswersItAtOnceAndNothingIsSentAgain) {
    struct Case {
        const char* name;
        bool acked;  // without the ACK the link's own go-back-N would resend it
        bool close;
    };
    // The first two cases show that closing stops everything whether or not the far end
    // acknowledged. In the third the gate stays open and no ACK comes, so the bytes to the peer
    // grow during the 600 ticks as the link sends again.
    for (const Case& c : {Case{"acked", true, true}, Case{"unacked", false, true},
                          Case{"gate left open (the fault)", false, false}}) {
        SCOPED_TRACE(c.name);
        openModem();
        ownGate();
        far.autoAck = c.acked;
        std::vector<AnswerStatus> fetched;
        // Fetching inside the event records the status the sender sees at the moment it is told,
        // not a later one.
        sink.onEvent = [&](uint32_t code, uint32_t job) {
            if (code == DeviceCommand::GetSerialNumber) fetched.push_back(rd->FetchAnswer(job, nullptr));
        };
        const JobNumber job = sendOne();
        // This is the byte count once the request has gone out; any growth after it is a resend or
        // a retry.
        const uint64_t bytes = line.bytesToPeer();
        if (c.close) {
            rd->SetLinkGate(false);
            EXPECT_FALSE(rd->LinkGateOpen());
            EXPECT_EQ(sink.take(), (Events{{DeviceCommand::GetSerialNumber, job}})) << "told at once";
            // A job cut off by the gate is answered with AnswerTimeout, and this happens inside
            // SetLinkGate, before it returns.
            EXPECT_EQ(fetched, std::vector<AnswerStatus>{AnswerTimeout});
        }
        // The 600 ticks give the link's resend and the engine's retry time to fire if anything
        // were left queued.
        ticks(600);
        if (c.close) {
            EXPECT_EQ(line.bytesToPeer(), bytes) << "no retry, no resend";
            EXPECT_EQ(sink.take(), Events{}) << "told once";
            EXPECT_EQ(rd->JobQueueEmpty(), 1);
        } else {
            EXPECT_GT(line.bytesToPeer(), bytes);
        }
        // Each case resets the handler, the leftover events, the far end's requests and autoAck,
        // and closes the port, so the next openModem starts clean.
        sink.onEvent = nullptr;
        sink.take();
        far.takeRequests();
        far.autoAck = true;
        rd->ClosePort();
    }
}

// A handler that ends the call on an answer: the ACK for that answer, which
// the link would write in the same poll, stays behind the gate.
TEST_F(LinkGate, TheLinksOwnAckStaysBehindAGateClosedOnTheAnswer) {
    for (bool close : {true, false}) {
        SCOPED_TRACE(close ? "closed on the answer" : "left open");
        // The sequence number is reset so the far end's answer frame matches the freshly opened
        // link.
        far.nextSeq = 0;
        openModem();
        ownGate();
        const JobNumber job = sendOne();
        sink.onEvent = [&](uint32_t code, uint32_t j) {
            rd->FetchAnswer(j, nullptr);
            // Closing the gate from inside the answer's own event is the case under test: the ACK
            // the link would write later in the same poll must stay unwritten.
            if (close && code == DeviceCommand::GetSerialNumber) rd->SetLinkGate(false);
        };
        // The job number goes into the answer telegram as 16 bits.
        answer(DeviceCommand::GetSerialNumber, static_cast<uint16_t>(job), 0, {0x03, 0xE9});
        clock.advance(1);
        const uint64_t bytes = line.bytesToPeer();
        ticks(100);
        // With the gate open, the only thing written after the answer is the link's ACK, 5 bytes.
        // With the gate closed from the handler, nothing is written.
        EXPECT_EQ(line.bytesToPeer() - bytes, close ? 0u : 5u);
        sink.onEvent = nullptr;
        sink.take();
        rd->ClosePort();
    }
}

TEST_F(LinkGate, JobsPostedWhileClosedAreAnsweredAtTheNextPollAndNeverSent) {
    openModem();
    rd->SetLinkGate(false);
    const JobNumber first = post(DeviceCommand::GetSerialNumber);
    const JobNumber second = post(DeviceCommand::GetBatteryVoltage);
    ps = PollJobsToSend;
    // A job refused by a closed gate is not answered at posting time; it is answered at the next
    // poll.
    EXPECT_EQ(sink.take(), Events{}) << "posting tells nothing";
    tick();
    // Both jobs are told in posting order within a single tick, and the poll state falls back to
    // idle.
    EXPECT_EQ(sink.take(),
              (Events{{DeviceCommand::GetSerialNumber, first}, {DeviceCommand::GetBatteryVoltage, second}}));
    EXPECT_EQ(ps, PollIdle);
    // No handler fetched the answers, yet the first job is already gone. So the slots are freed
    // when the jobs are answered, not when the answers are fetched.
    EXPECT_EQ(rd->FetchAnswer(first, nullptr), AnswerNoJob) << "the slots are free";
    ticks(300);
    EXPECT_EQ(line.bytesToPeer(), 0u);

    // Opened before the next poll: a job posted for the call goes out.
    const JobNumber call = post(DeviceCommand::GetSerialNumber);
    // Opening the gate before the poll lets the job posted for the call go out. Only one request
    // arrives, so the two refused jobs are not sent late.
    rd->SetLinkGate(true);
    ps = PollJobsToSend;
    tick();
    flushLink();
    const auto requests = far.takeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].job, call);
}

TEST_F(LinkGate, PortChangesCloseAGateTheOwnerHasTaken) {
    struct Action {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Action> actions = {
        {"open in modem mode", [this] { rd->OpenPort(&sink, 0); }},
        {"open in direct mode", [this] { rd->OpenPort(&sink, 1); }},
        {"reconfigure to modem", [this] { rd->ReconfigurePort(0); }},
        {"reconfigure to direct", [this] { rd->ReconfigurePort(1); }},
        {"close", [this] { rd->ClosePort(); }},
        {"line watch: CTS lost",
         [this] {
             // Loss of CTS is seen only by the line watch, which runs in the poll; the tick is
             // needed for this action to take effect.
             line.setCts(false);
             tick();
         }},
    };
    // Without an owner, no action closes the gate. Once it is owned, each of the six actions
    // leaves it closed, and the owner must open it again for the next call.
    for (bool owned : {false, true}) {
        for (const Action& a : actions) {
            SCOPED_TRACE(std::string(a.name) + (owned ? ", owned" : ", bare engine"));
            openModem();
            if (owned) ownGate();
            ASSERT_TRUE(rd->LinkGateOpen());
            a.run();
            EXPECT_EQ(rd->LinkGateOpen(), !owned);
            // The port is closed after each action so every case starts from openModem with an
            // open gate.
            rd->ClosePort();
            sink.take();
        }
    }
}

TEST_F(LinkGate, ADumpBehindAClosedGateStopsBeforeItsFirstRequest) {
    setLines(true, false, false);
    // The second argument 1 is direct mode, as in the PortChanges actions. The first tick reports
    // the direct logger line.
    ASSERT_EQ(rd->OpenPort(&sink, 1), V24_OK);
    tick();
    ASSERT_EQ(sink.take(), (Events{{CE_LineDirectLogger, 0}}));
    rd->SetLinkGate(false);
    // Asking for a dump behind the closed gate fails at the first tick. No request is written and
    // the poll state returns to idle.
    ps = PollStartDump;
    tick();
    EXPECT_EQ(sink.take(), (Events{{CE_DumpFailed, 0}}));
    EXPECT_EQ(ps, PollIdle);
    EXPECT_EQ(line.bytesToPeer(), 0u);

    // Closed in the middle of a dump: it stops at the next tick, told.
    rd->SetLinkGate(true);
    ps = PollStartDump;
    // Six ticks with the gate open let the dump's first requests reach the line before the gate is
    // closed in the middle of it.
    ticks(6);
    ASSERT_GT(line.bytesToPeer(), 0u) << "requests went out while it was open";
    sink.take();
    rd->SetLinkGate(false);
    const uint64_t bytes = line.bytesToPeer();
    // The dump notices the closed gate at the next tick and reports CE_DumpFailed once; the 100
    // ticks that follow write nothing more.
    tick();
    EXPECT_EQ(sink.take(), (Events{{CE_DumpFailed, 0}}));
    EXPECT_EQ(ps, PollIdle);
    ticks(100);
    EXPECT_EQ(line.bytesToPeer(), bytes);
}

// An answer that came in behind an earlier, unanswered job is that job's
// answer; when the jobs are dropped it reaches its sender as it is.
TEST_F(LinkGate, AHeldAnswerIsDeliveredAsTheAnswerItIsWhenTheJobsAreDropped) {
    struct Case {
        const char* name;
        std::function<void()> drop;
        Events after;  // events that follow the jobs'
    };
    // A CTS loss adds its own line event after the two job events. Closing the gate adds no event
    // of its own.
    const std::vector<Case> cases = {
        {"line switch",
         [this] {
             line.setCts(false);
             tick();
         },
         {{CE_LineCtsLost, 0}}},
        {"gate closed", [this] { rd->SetLinkGate(false); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        far.nextSeq = 0;
        openModem();
        ownGate();
        std::vector<std::pair<AnswerStatus, uint16_t>> fetched;
        sink.onEvent = [&](uint32_t code, uint32_t job) {
            // Line events carry no job and are skipped; only command events are fetched.
            if (!IsCommandEvent(code)) return;
            uint8_t data[JobPayloadMax] = {};
            const AnswerStatus st = rd->FetchAnswer(job, data);
            // The first two answer bytes are read as a big-endian 16-bit value, so the payload
            // 0x12, 0x34 gives 0x1234.
            fetched.emplace_back(st, static_cast<uint16_t>(data[0] << 8 | data[1]));
        };
        const JobNumber first = post(DeviceCommand::GetSerialNumber);
        const JobNumber second = post(DeviceCommand::GetBatteryVoltage);
        ps = PollJobsToSend;
        tick();
        flushLink();
        ASSERT_EQ(far.takeRequests().size(), 2u);
        // Only the second job is answered. The engine hands answers over in the order the jobs
        // were posted, so this one waits behind the first.
        answer(DeviceCommand::GetBatteryVoltage, static_cast<uint16_t>(second), 0, {0x12, 0x34});
        clock.advance(1);
        tick();
        ASSERT_EQ(sink.take(), Events{}) << "held behind the first";
        c.drop();
        Events expected{{DeviceCommand::GetSerialNumber, first}, {DeviceCommand::GetBatteryVoltage, second}};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(sink.take(), expected);
        // The unanswered first job gets AnswerTimeout with its data left at zero. The held second
        // answer comes out as AnswerOk with the 0x1234 it carried.
        EXPECT_EQ(fetched,
                  (std::vector<std::pair<AnswerStatus, uint16_t>>{{AnswerTimeout, 0}, {AnswerOk, 0x1234}}));
        sink.onEvent = nullptr;
        rd->ClosePort();
        // CTS is raised again because the line-switch case dropped it, and openModem in the next
        // case needs it back.
        line.setCts(true);
    }
}

// Reading the lines changes nothing: a dial's call is forgotten only by the
// line watch, not by whoever asks for the carrier.
TEST_F(LinkGate, AskingForTheCarrierChangesNothing) {
    // This peer answers any host write that contains ATD with a CONNECT line, so DialSite succeeds
    // without a modem emulation. It never raises the carrier.
    struct Connecting : LinePeer {
        EmulatedLine* line = nullptr;
        void onHostBytes(int64_t, const uint8_t* d, size_t n) override {
            if (std::string(reinterpret_cast<const char*>(d), n).find("ATD") != std::string::npos)
                line->sendToHost(std::string("\r\nCONNECT 9600\r\n"));
        }
    } modem;
    modem.line = &line;
    openModem();
    // The peer replaces the far end for this test and is swapped back at the end.
    line.attach(&modem);
    std::string reply;
    ASSERT_EQ(rd->DialSite("ATDT", "0301234", reply), 0);
    ASSERT_TRUE(rd->DialledCallOnLine());
    // The carrier query answers false, yet the dialled call must still be on record afterwards.
    EXPECT_FALSE(rd->CarrierPresent());
    EXPECT_TRUE(rd->DialledCallOnLine()) << "the question cleared the answer";
    // The tick runs the line watch, which sees no carrier and forgets the call.
    tick();
    EXPECT_FALSE(rd->DialledCallOnLine()) << "the line watch saw no carrier";
    line.attach(&far);
}

// ---- with the emulated modem: a call that ends under a request --------------

// The far end of the call hears the request and never answers it.
struct SilentEndpoint : RemoteEndpoint {
    // Everything the modem passes through during the call collects here; the test checks it to
    // prove the request went into the call as data.
    std::string got;
    void fromModem(int64_t, const uint8_t* d, size_t n) override {
        got.append(reinterpret_cast<const char*>(d), n);
    }
};

// The engine talks to the emulated modem on port 4, which is bound to a line on a simulated clock.
// Each tick is one poll followed by 100 ms.
class GateOnTheModem : public ::testing::Test {
  protected:
    static constexpr int kPort = 4;
    SimClock clock;
    EmulatedLine line{clock, "gate-modem"};
    SilentEndpoint remote;
    SimModem modem{line};
    RecordingSink sink;
    FixedComSettings com;
    std::unique_ptr<ReadData> rd;
    PollState ps = PollIdle;

    void SetUp() override {
        // The app clock is set so the engine's own waits, the modem dialogue's among them, run on
        // simulated time.
        setAppClock(&clock);
        bindPortToLine(kPort, &line);
        com.s.port.portNumber = kPort;
        modem.attach();
        DialScript s;
        s.outcome = DialOutcome::Connect;
        // A dial to this number connects after 3000 ms with the silent endpoint on the far end.
        s.delayMs = 3000;
        s.endpoint = &remote;
        modem.scriptDial("0301234", s);
        rd = std::make_unique<ReadData>(&sink);
        rd->SetComSettingsSource(&com);
    }
    void TearDown() override {
        rd.reset();
        bindPortToLine(kPort, nullptr);
        setAppClock(nullptr);
    }
    void tick() {
        rd->Poll(ps);
        clock.advance(100);
    }
};

TEST_F(GateOnTheModem, ARequestHoldingADialNeverReachesTheModemsCommandMode) {
    for (bool gated : {true, false}) {
        SCOPED_TRACE(gated ? "the owner closes the gate when the call ends" : "no gate (the fault)");
        // A fresh engine for each case keeps the gate state of the previous case from carrying
        // over.
        rd = std::make_unique<ReadData>(&sink);
        rd->SetComSettingsSource(&com);
        remote.got.clear();
        // The gate is closed before OpenPort, which makes it owned. The AT command and the dial
        // are not link traffic, so they go out behind it. The gate is opened only once the call is
        // up.
        if (gated) rd->SetLinkGate(false);
        ASSERT_EQ(rd->OpenPort(&sink, 0), V24_OK);
        tick();
        std::string reply;
        ASSERT_EQ(rd->SendAtCommand(5000, "AT", reply), 0);
        ASSERT_EQ(rd->DialSite("ATDT", "0301234", reply), 0);
        if (gated) rd->SetLinkGate(true);
        // The owner's rule: the call's end closes the gate.
        sink.onEvent = [&](uint32_t code, uint32_t job) {
            // When the carrier is lost, the owner closes the gate; that closing answers the
            // outstanding download job at once.
            if (code == CE_LineCarrierLost && gated) rd->SetLinkGate(false);
            if (IsCommandEvent(code)) rd->FetchAnswer(job, nullptr);
        };
        // The 66-byte block is spaces with a dial command copied in from offset 2. Inside a call
        // it is only data. Sent again after the call has dropped, it reaches a modem back in
        // command mode.
        std::vector<uint8_t> block(66, 0x20);
        const std::string site = "ATD5550\r";
        std::copy(site.begin(), site.end(), block.begin() + 2);
        JobNumber job = 0;
        // PostJob returns 1 when the job is queued, and fills in the job number.
        ASSERT_EQ(rd->PostJob(DeviceCommand::DownloadDataBlock, 66, job, block.data()), 1);
        ps = PollJobsToSend;
        for (int i = 0; i < 5; ++i) tick();
        ASSERT_NE(remote.got.find("ATD5550"), std::string::npos) << "the request went into the call";
        sink.take();
        const size_t dials = modem.dialLog().size();
        // Two ticks after the remote hang-up give the line watch time to see the carrier loss and
        // the handler time to react.
        modem.remoteHangup();
        tick();
        tick();
        if (gated) {
            // The carrier loss is told first. The job is then answered from inside that event's
            // handler, and the sender is told once.
            EXPECT_EQ(sink.take(), (Events{{CE_LineCarrierLost, 0}, {DeviceCommand::DownloadDataBlock, job}}))
                << "the sender told once, at once";
        }
        // 900 ticks of 100 ms are 90 s of simulated time, long enough for any resend or retry to
        // reach the modem.
        for (int i = 0; i < 900; ++i) tick();
        if (gated) {
            // With the gate closed, no non-AT byte, no stray command and no new dial reach the
            // modem after the call ends.
            EXPECT_EQ(modem.nonAtBytes(), 0u);
            EXPECT_TRUE(modem.strayCommandLog().empty());
            EXPECT_EQ(modem.dialLog().size(), dials);
            EXPECT_EQ(sink.take(), Events{});
        } else {
            EXPECT_GT(modem.nonAtBytes(), 0u);
            ASSERT_FALSE(modem.strayCommandLog().empty());
            EXPECT_EQ(modem.strayCommandLog()[0].text, "ATD5550");
            EXPECT_GT(modem.dialLog().size(), dials) << "the modem dialled out of the block";
        }
        sink.onEvent = nullptr;
        // Closing the port and re-attaching the modem resets it for the next case.
        rd->ClosePort();
        modem.detach();
        modem.attach();
    }
}

}  // namespace
