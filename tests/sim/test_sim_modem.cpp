/*
 * Tests drive a SimModem from the host side of an EmulatedLine whose timing follows a SimClock.
 * Bytes the host writes reach the modem, and clock.advance lets replies and timed events (dial
 * outcomes, rings, answers, escape guard times) fall due before read drains what the modem sent.
 * Recorder stands in for the far end of a call: it receives data-mode bytes and counts connects,
 * hang-ups and busy signals, and keeps the modem pointer so a test can push bytes back or hang up
 * from that side. The cases cover command echo and replies, scripted command and dial outcomes,
 * the "+++" escape, incoming calls, counting of non-AT command-mode bytes, and the carrier, silent
 * and flood settings.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "monitor/Settings.h"
#include "monitor/SiteRecord.h"
#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "sim/SimModem.h"

using namespace tavrel;

namespace {

// The far end of a call: records what the host sent and when.
struct Recorder : RemoteEndpoint {
    // Set on connect, so a test can answer through fromRemote or end the call with remoteHangup.
    SimModem* modem = nullptr;
    std::string got;
    // One timestamp per delivery, not per byte.
    std::vector<int64_t> arrivals;
    int connects = 0;
    int hangups = 0;
    int busy = 0;
    void onConnect(int64_t, SimModem& m) override {
        modem = &m;
        ++connects;
    }
    void fromModem(int64_t now, const uint8_t* data, size_t count) override {
        got.append(reinterpret_cast<const char*>(data), count);
        arrivals.push_back(now);
    }
    void onHangup(int64_t) override { ++hangups; }
    void onBusy(int64_t) override { ++busy; }
};

// Declaration order matters: the clock, the line and both far ends are built before the modem and
// destroyed after it.
class SimModemTest : public ::testing::Test {
  protected:
    SimClock clock;
    EmulatedLine line{clock, "sim-modem"};
    Recorder remote;  // the far ends outlive the modem, which tells them of a hang-up
    Recorder caller;
    SimModem modem{line};
    std::unique_ptr<SerialDevice> host;

    // Opens the host side, powers the modem, and advances 1 ms. The tests advance the clock after
    // attach or detach before they look at the lines.
    void SetUp() override {
        DevError e = DevError::Ok;
        host = line.openHost(e);
        ASSERT_TRUE(host) << static_cast<int>(e);
        modem.attach();
        clock.advance(1);
    }
    void TearDown() override { host.reset(); }

    void write(const std::string& s) {
        ASSERT_EQ(host->write(reinterpret_cast<const uint8_t*>(s.data()), s.size()), DevError::Ok);
    }
    // Reads until a read returns no bytes, so everything buffered so far is collected in 256-byte
    // chunks.
    std::string read() {
        std::string out;
        uint8_t buf[256];
        size_t got = 0;
        do {
            got = 0;
            EXPECT_EQ(host->read(buf, sizeof buf, got), DevError::Ok);
            out.append(reinterpret_cast<const char*>(buf), got);
        } while (got > 0);
        return out;
    }
    // The default 10 ms is long enough for command replies here. Dials and escapes pass a longer
    // wait.
    std::string exchange(const std::string& s, int64_t ms = 10) {
        write(s);
        clock.advance(ms);
        return read();
    }
    ModemLines lines() {
        ModemLines l;
        EXPECT_EQ(host->getModemLines(l), DevError::Ok);
        return l;
    }
    // Dials a number scripted to connect at once; leaves the modem in data mode.
    void connectTo(Recorder& remote, const std::string& number = "0123") {
        DialScript s;
        s.outcome = DialOutcome::Connect;
        s.delayMs = 100;
        s.endpoint = &remote;
        modem.scriptDial(number, s);
        EXPECT_EQ(exchange("ATD" + number + "\r", 200), "ATD" + number + "\r\r\nCONNECT 9600\r\n");
        ASSERT_TRUE(modem.callUp());
    }
};

// A powered modem holds CTS and DSR but neither DCD nor RING. Once detached, both lines drop and
// an AT gets no answer.
TEST_F(SimModemTest, LinesFollowPower) {
    ModemLines l = lines();
    EXPECT_TRUE(l.cts);
    EXPECT_TRUE(l.dsr);
    EXPECT_FALSE(l.dcd);
    EXPECT_FALSE(l.ring);
    modem.detach();
    clock.advance(1);
    l = lines();
    EXPECT_FALSE(l.cts);
    EXPECT_FALSE(l.dsr);
    EXPECT_EQ(exchange("AT\r"), "");  // nobody there
}

TEST_F(SimModemTest, CommandRepliesWithEcho) {
    // Sets the two numbers every +CSQ reply reports until changed.
    modem.setSignal(17, 99);
    struct Case {
        const char* sent;
        const char* expected;
    } cases[] = {
        {"AT\r", "AT\r\r\nOK\r\n"},
        {"at\r", "at\r\r\nOK\r\n"},
        {"AT&F V1 X4 S0=0\r", "AT&F V1 X4 S0=0\r\r\nOK\r\n"},  // an init string
        {"AT\\Q0\\N3\r", "AT\\Q0\\N3\r\r\nOK\r\n"},            // flow control, error correction
        {"AT\\\r", "AT\\\r\r\nERROR\r\n"},
        {"AT+CSQ\r", "AT+CSQ\r\r\n+CSQ: 17,99\r\n\r\nOK\r\n"},
        {"AT+CPIN=1234\r", "AT+CPIN=1234\r\r\nOK\r\n"},
        {"ATE0\r", "ATE0\r\r\nOK\r\n"},  // echoed: echo was on when it came
        {"AT\r", "\r\nOK\r\n"},
        {"AT+CSQ\r", "\r\n+CSQ: 17,99\r\n\r\nOK\r\n"},
        {"AT#\r", "\r\nERROR\r\n"},
        {"hello\r", ""},  // no AT: a modem says nothing
        {"ATZ\r", "\r\nOK\r\n"},
        {"AT\r", "AT\r\r\nOK\r\n"},  // ATZ brought echo back
        {"ATXY\bZ\r", "ATXY\bZ\r\r\nOK\r\n"},
        {"ATO\r", "ATO\r\r\nNO CARRIER\r\n"},  // no call to return to
    };
    // The cases share the modem's state in order. ATE0 turns echo off for the lines after it, and
    // ATZ turns it back on. The command log stores the last line without its CR.
    for (const auto& c : cases) EXPECT_EQ(exchange(c.sent), c.expected) << c.sent;
    EXPECT_EQ(modem.commandLog().back().text, "ATO");
}

// Bytes that are no command (link packets sent while no call is up) fill the
// command line; a line that outgrows it is thrown away whole at its CR, and a
// CR on its own ends it so the next "AT" is heard.
TEST_F(SimModemTest, CommandLineOverflowsAndACrClearsIt) {
    // With echo off, each expected string is the reply alone.
    modem.setEcho(false);
    // junk is CommandLineMax - 1 characters. The first case sends CommandLineMax - 2 characters
    // before its CR and is answered. The second sends CommandLineMax + 1 and gets nothing back.
    const std::string junk(SimModem::CommandLineMax - 1, '~');
    struct Case {
        const char* what;
        std::string sent;
        const char* expected;
    } cases[] = {
        {"a full line still holds its AT", junk.substr(3) + "AT\r", "\r\nOK\r\n"},
        {"one character too many: the AT is lost", junk + "AT\r", ""},
        {"the CR after it found an empty line", "AT\r", "\r\nOK\r\n"},
        {"junk ended by a CR of its own", junk + "~~~~\r", ""},
        {"then heard", "AT\r", "\r\nOK\r\n"},
        {"a half-filled line swallows nothing once a CR ends it", "AT#1", ""},
        {"its CR", "\r", "\r\nERROR\r\n"},
        {"and the next line", "AT\r", "\r\nOK\r\n"},
    };
    // Each case starts from the line state the previous one left. "AT#1" stays pending until the
    // following lone CR ends it with ERROR.
    for (const auto& c : cases) EXPECT_EQ(exchange(c.sent), c.expected) << c.what;
}

// Only the last six bytes are compared, so replies with text before the final OK pass. The min
// keeps substr valid for replies shorter than six bytes.
TEST_F(SimModemTest, TakesEveryModemStringThisProgramUsesByDefault) {
    modem.setEcho(false);
    SiteRecord site;
    SimClock recordClock(0);
    InitSiteRecord(DeviceType::OrviRc, 1, site, recordClock);
    const SiteViewSettings program;
    const std::string strings[] = {
        program.PINString,  program.InitString,  site.initString1(),
        site.initString2(), site.hangupString(), "AT+CSQ",
    };
    for (const std::string& s : strings) {
        const std::string reply = exchange(s + "\r");
        EXPECT_EQ(reply.substr(reply.size() - std::min<size_t>(reply.size(), 6)), "\r\nOK\r\n") << s << reply;
    }
}

TEST_F(SimModemTest, SignalQualityFollowsSettings) {
    modem.setEcho(false);
    modem.setSignal(5, 3);
    EXPECT_EQ(exchange("AT+CSQ\r"), "\r\n+CSQ: 5,3\r\n\r\nOK\r\n");
    modem.setSignal(99, 99);  // not known
    EXPECT_EQ(exchange("AT+CSQ\r"), "\r\n+CSQ: 99,99\r\n\r\nOK\r\n");
    // Lines as a faulty modem gives them; a new signal setting replaces them.
    for (const char* line : {"+CSQ: 1", "+CSQ:", "+CSQ: x,y", ""}) {
        modem.setCsqLine(line);
        EXPECT_EQ(exchange("AT+CSQ\r"), "\r\n" + std::string(line) + "\r\n\r\nOK\r\n");
    }
    modem.setSignal(30, 0);
    EXPECT_EQ(exchange("AT+CSQ\r"), "\r\n+CSQ: 30,0\r\n\r\nOK\r\n");
}

// "*" matches the rest of a command, and the lower-case pattern matches the upper-case command. A
// Text outcome sends its text exactly, with no CR LF added, and Silent sends nothing. Once the
// scripts are cleared, the plain OK is back.
TEST_F(SimModemTest, ScriptedCommandOutcomes) {
    modem.setEcho(false);
    modem.scriptCommand("AT+CPIN=*", CommandOutcome::Error);
    modem.scriptCommand("at+cpin=0000", CommandOutcome::Ok);  // later and exact: wins
    modem.scriptCommand("ATI", CommandOutcome::Text, "\r\nGSM\r\nOK");
    modem.scriptCommand("AT+SILENT", CommandOutcome::Silent);
    EXPECT_EQ(exchange("AT+CPIN=1234\r"), "\r\nERROR\r\n");
    EXPECT_EQ(exchange("AT+CPIN=0000\r"), "\r\nOK\r\n");
    EXPECT_EQ(exchange("ATI\r"), "\r\nGSM\r\nOK");
    EXPECT_EQ(exchange("AT+SILENT\r"), "");
    modem.clearCommandScripts();
    EXPECT_EQ(exchange("AT+CPIN=1234\r"), "\r\nOK\r\n");
}

// Each outcome falls due exactly at the 20 000 ms delay: nothing at 19 999 ms while the state is
// Dialing, then the reply at 20 000 ms. The scripted number with spaces, brackets and hyphen is
// matched by the dialled "+493012345". Only a real connect raises DCD.
TEST_F(SimModemTest, DialOutcomesAfterTheirDelay) {
    modem.setEcho(false);
    struct Case {
        DialOutcome outcome;
        std::string text;
        const char* expected;
        bool dcd;
    } cases[] = {
        {DialOutcome::Connect, "", "\r\nCONNECT 19200\r\n", true},
        {DialOutcome::Busy, "", "\r\nBUSY\r\n", false},
        {DialOutcome::NoCarrier, "", "\r\nNO CARRIER\r\n", false},
        {DialOutcome::NoAnswer, "", "\r\nNO ANSWER\r\n", false},
        {DialOutcome::Silence, "", "", false},
        {DialOutcome::Text, "\r\nCONN", "\r\nCONN", false},
    };
    for (const auto& c : cases) {
        DialScript s;
        s.outcome = c.outcome;
        s.delayMs = 20'000;
        s.rate = 19200;
        s.text = c.text;
        s.endpoint = &remote;
        modem.scriptDial("+49 (30) 123-45", s);
        write("ATDT+493012345\r");
        clock.advance(19'999);
        EXPECT_EQ(read(), "");
        EXPECT_EQ(modem.state(), SimModem::State::Dialing);
        clock.advance(1);
        EXPECT_EQ(read(), c.expected);
        EXPECT_EQ(lines().dcd, c.dcd);
        EXPECT_EQ(modem.callUp(), c.dcd);
        if (modem.callUp()) {
            exchange("x", 10);  // data, not a command
            modem.remoteHangup();
            clock.advance(1);
            EXPECT_EQ(read(), "\r\nNO CARRIER\r\n");
        }
    }
    // Only the Connect case reaches the far end. Its hang-up came from that side, so onHangup is
    // not called.
    EXPECT_EQ(remote.connects, 1);
    EXPECT_EQ(remote.got, "x");
    EXPECT_EQ(remote.hangups, 0);  // the far end hung up itself
    // All six dials are logged, with the number as the dial log keeps it, without the T after ATD.
    ASSERT_EQ(modem.dialLog().size(), 6u);
    EXPECT_EQ(modem.dialLog()[0].text, "+493012345");
}

// Unknown numbers take the default script. A CR sent 1000 ms into the second dial aborts it with
// NO CARRIER, and the BUSY that would have come at 3000 ms never arrives.
TEST_F(SimModemTest, UnknownNumberUsesDefaultAndAKeyAbortsTheDial) {
    modem.setEcho(false);
    DialScript def;
    def.outcome = DialOutcome::Busy;
    def.delayMs = 3000;
    modem.setDefaultDial(def);
    EXPECT_EQ(exchange("ATD999\r", 3000), "\r\nBUSY\r\n");
    write("ATD999\r");
    clock.advance(1000);
    EXPECT_EQ(exchange("\r", 10), "\r\nNO CARRIER\r\n");
    clock.advance(5000);
    EXPECT_EQ(read(), "");
    EXPECT_EQ(exchange("ATD\r"), "\r\nERROR\r\n");  // no number
}

// All 256 byte values, and text that looks like commands or an escape without guard times, reach
// the far end unchanged. The call stays up, and nothing is echoed back.
TEST_F(SimModemTest, DataPassesUnchangedBothWays) {
    connectTo(remote);
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    write(all + "ATH\r+++AT\r");
    clock.advance(5000);
    EXPECT_EQ(remote.got, all + "ATH\r+++AT\r");
    EXPECT_TRUE(modem.callUp());
    EXPECT_EQ(read(), "");  // no echo, no reply in data mode
    remote.modem->fromRemote(all);
    clock.advance(1);
    EXPECT_EQ(read(), all);
}

// With the default guard time of 1000 ms, each failed attempt is passed on as data and leaves the
// call Online. The failures are: "+++" 999 ms after data, a byte 999 ms after "+++", '+' signs
// 1001 ms apart, and four '+' signs.
TEST_F(SimModemTest, EscapeNeedsGuardTimeOnBothSides) {
    connectTo(remote);
    // Too soon after data: "+++" is data.
    write("abc");
    clock.advance(999);
    EXPECT_EQ(exchange("+++", 3000), "");
    EXPECT_EQ(modem.state(), SimModem::State::Online);
    // Silence before, but a byte follows within the guard time.
    clock.advance(1500);
    write("+++");
    clock.advance(999);
    EXPECT_EQ(exchange("z", 3000), "");
    EXPECT_EQ(modem.state(), SimModem::State::Online);
    // The three '+' too far apart.
    clock.advance(1500);
    write("+");
    clock.advance(1001);
    write("+");
    clock.advance(10);
    EXPECT_EQ(exchange("+", 3000), "");
    EXPECT_EQ(modem.state(), SimModem::State::Online);
    // A fourth '+' spoils it.
    clock.advance(1500);
    EXPECT_EQ(exchange("++++", 3000), "");
    EXPECT_EQ(modem.state(), SimModem::State::Online);
    EXPECT_EQ(remote.got,
              "abc+++"
              "+++z"
              "+++"
              "++++");

    // With the guard times: "OK" exactly one guard time after the last '+'.
    clock.advance(1000);
    write("+++");
    int64_t sentAt = clock.nowMs();
    clock.advance(999);
    EXPECT_EQ(read(), "");
    clock.advance(1);
    EXPECT_EQ(read(), "\r\nOK\r\n");
    EXPECT_EQ(modem.state(), SimModem::State::OnlineCommand);
    ASSERT_EQ(modem.escapeLog().size(), 1u);
    EXPECT_EQ(modem.escapeLog()[0].atMs, sentAt + 1000);
    EXPECT_TRUE(lines().dcd);

    // Commands within the call; the far end's bytes are dropped meanwhile.
    EXPECT_EQ(exchange("AT+CSQ\r"), "AT+CSQ\r\r\n+CSQ: 17,99\r\n\r\nOK\r\n");
    remote.modem->fromRemote("lost");
    clock.advance(1);
    EXPECT_EQ(read(), "");
    EXPECT_EQ(modem.droppedFromRemote(), 4u);
    // Back to the call.
    EXPECT_EQ(exchange("ATO\r"), "ATO\r\r\nCONNECT 9600\r\n");
    EXPECT_EQ(modem.state(), SimModem::State::Online);
    size_t before = remote.got.size();
    EXPECT_EQ(exchange("data", 10), "");
    EXPECT_EQ(remote.got.substr(before), "data");
}

// With a 2000 ms guard time, 1999 ms of silence after data is not enough. 2000 ms before and after
// the '+' signs gives OK.
TEST_F(SimModemTest, EscapeWithALongerGuardTime) {
    modem.setEscapeGuardMs(2000);
    connectTo(remote);
    write("x");
    clock.advance(1999);
    EXPECT_EQ(exchange("+++", 3000), "");
    clock.advance(2000);
    EXPECT_EQ(exchange("+++", 2000), "\r\nOK\r\n");
}

// The default ATH0 ends the call and tells the far end. setHangupCommands replaces the list: ATH
// then only gets OK, and "at+chup" matches the configured "at + chup".
TEST_F(SimModemTest, HangupCommandsAreConfigurable) {
    connectTo(remote);
    clock.advance(1000);
    EXPECT_EQ(exchange("+++", 1000), "\r\nOK\r\n");
    EXPECT_EQ(exchange("ATH0\r"), "ATH0\r\r\nOK\r\n");
    EXPECT_FALSE(modem.callUp());
    EXPECT_FALSE(lines().dcd);
    EXPECT_EQ(remote.hangups, 1);

    modem.setHangupCommands({"at + chup"});
    connectTo(remote, "555");
    clock.advance(1000);
    EXPECT_EQ(exchange("+++", 1000), "\r\nOK\r\n");
    EXPECT_EQ(exchange("ATH\r"), "ATH\r\r\nOK\r\n");  // taken, but no longer a hang-up
    EXPECT_TRUE(modem.callUp());
    EXPECT_TRUE(lines().dcd);
    EXPECT_EQ(exchange("at+chup\r"), "at+chup\r\r\nOK\r\n");
    EXPECT_FALSE(modem.callUp());
    EXPECT_FALSE(lines().dcd);
    EXPECT_EQ(remote.hangups, 2);
    // Only the echo comes back within 10 ms, because the 100 ms dial script for "555" is still in
    // place.
    EXPECT_EQ(exchange("ATD555\r"), "ATD555\r");  // free again: dialling
}

// A far-end hang-up drops DCD, sends NO CARRIER and returns the modem to Command at once.
TEST_F(SimModemTest, LossOfTheFarEnd) {
    connectTo(remote);
    remote.modem->remoteHangup();
    clock.advance(1);
    EXPECT_EQ(read(), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(lines().dcd);
    EXPECT_EQ(modem.state(), SimModem::State::Command);
    EXPECT_EQ(exchange("AT\r"), "AT\r\r\nOK\r\n");  // command mode again at once
}

// S0=2 answers on the second ring. Ring timing 3000/1000 gives RING at 0 ms with the ring line
// high until 1000 ms, and the next RING at 3000 ms. The answer delay puts CONNECT 4800 at 4500 ms.
// A second call is refused while one rings.
TEST_F(SimModemTest, IncomingCallRingsAndAutoAnswers) {
    modem.setEcho(false);
    EXPECT_EQ(exchange("ATS0=2\r"), "\r\nOK\r\n");
    EXPECT_EQ(modem.sRegister(0), 2);
    modem.setRingTiming(3000, 1000);
    modem.setAnswerDelayMs(1500);
    ASSERT_TRUE(modem.incomingCall(caller, 4800));
    EXPECT_FALSE(modem.incomingCall(caller));  // one caller at a time
    clock.advance(0);
    EXPECT_EQ(read(), "\r\nRING\r\n");
    EXPECT_TRUE(lines().ring);
    clock.advance(1000);
    EXPECT_FALSE(lines().ring);
    clock.advance(1999);
    EXPECT_EQ(read(), "");
    clock.advance(1);
    EXPECT_EQ(read(), "\r\nRING\r\n");
    EXPECT_TRUE(lines().ring);
    clock.advance(1499);
    EXPECT_FALSE(lines().dcd);
    clock.advance(1);
    EXPECT_EQ(read(), "\r\nCONNECT 4800\r\n");
    EXPECT_TRUE(lines().dcd);
    EXPECT_FALSE(lines().ring);
    EXPECT_EQ(caller.connects, 1);
    EXPECT_EQ(modem.ringsSent(), 2);
    EXPECT_EQ(exchange("hi", 10), "");
    EXPECT_EQ(caller.got, "hi");
}

// With S0 left at zero, four RINGs come within 60 s and the caller is never connected. The third
// argument of incomingCall answers after three rings regardless of S0.
TEST_F(SimModemTest, IncomingCallWithoutAutoAnswer) {
    modem.setEcho(false);
    modem.setMaxRings(4);
    ASSERT_TRUE(modem.incomingCall(caller));
    clock.advance(60'000);
    std::string rings = read();
    EXPECT_EQ(rings, "\r\nRING\r\n\r\nRING\r\n\r\nRING\r\n\r\nRING\r\n");  // then the caller gave up
    EXPECT_FALSE(lines().dcd);
    EXPECT_EQ(caller.connects, 0);
    // A scripted answer after three rings, whatever S0 says.
    ASSERT_TRUE(modem.incomingCall(caller, 9600, 3));
    clock.advance(10'000);
    EXPECT_EQ(read(), "\r\nRING\r\n\r\nRING\r\n\r\nRING\r\n\r\nCONNECT 9600\r\n");
    EXPECT_EQ(caller.connects, 1);
}

// The host takes the line while a call rings: where the modem would ring again
// or answer, the caller hears busy instead, and the next call rings as ever.
TEST_F(SimModemTest, ACallRingingWhileTheHostDialsIsRefusedAsBusy) {
    // Rings every 3000 ms, answer 1000 ms after the due ring. Case one dials 1000 ms after the
    // first ring, so the second ring at 3000 ms falls inside the dial. Case two dials at 500 ms,
    // before the answer due at 1000 ms. Either way the caller is told busy once.
    struct Case {
        const char* what;
        int answerAfterRings;
        int64_t dialAfterMs;  // after the first ring
    };
    const Case cases[] = {
        {"the next ring falls due while dialling", 2, 1000},
        {"the answer falls due while dialling", 1, 500},
    };
    modem.setEcho(false);
    modem.setRingTiming(3000, 1000);
    modem.setAnswerDelayMs(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int busy = caller.busy, connects = caller.connects;
        ASSERT_TRUE(modem.incomingCall(caller, 9600, c.answerAfterRings));
        clock.advance(c.dialAfterMs);
        EXPECT_EQ(read(), "\r\nRING\r\n");
        write("ATD0123\r");  // no carrier after 5 s
        clock.advance(3000);
        EXPECT_EQ(read(), "");
        EXPECT_EQ(caller.busy, busy + 1);
        EXPECT_EQ(caller.connects, connects);
        EXPECT_FALSE(lines().ring);
        EXPECT_FALSE(modem.incomingCall(caller)) << "still dialling";

        // Free again (a key ends the dial): a call rings and is answered.
        EXPECT_EQ(exchange("ATH\r"), "\r\nNO CARRIER\r\n");
        ASSERT_TRUE(modem.incomingCall(caller, 9600, 1));
        clock.advance(2000);
        EXPECT_EQ(read(), "\r\nRING\r\n\r\nCONNECT 9600\r\n");
        EXPECT_EQ(caller.connects, connects + 1);
        EXPECT_EQ(caller.busy, busy + 1);
        modem.remoteHangup();
        clock.advance(10);
        EXPECT_EQ(read(), "\r\nNO CARRIER\r\n");
    }
}

// What a host sends in command mode, and how much of it is not AT traffic.
TEST_F(SimModemTest, CountsEveryCommandModeByteThatIsNotATraffic) {
    // From the cases: a CR after a line without AT counts as well, but the LF after an AT
    // command's CR does not. A trailing 'A' is held back as the possible start of AT. "+++" is not
    // counted. An AT found after non-AT bytes in the same line is logged as a stray command.
    struct Case {
        const char* name;
        std::vector<std::string> writes;  // each after the guard time of silence
        uint64_t nonAt;
        std::vector<std::string> stray;
    };
    const std::vector<Case> cases = {
        {"a command", {"AT\r"}, 0, {}},
        {"lower case", {"at\r"}, 0, {}},
        {"the lone CR before AT", {"\r", "AT\r"}, 0, {}},
        {"CR LF line end", {"AT\r\n"}, 0, {}},
        {"escape then hang-up", {"+++", "ATH\r"}, 0, {}},
        {"a line without AT, with its CR", {"xyz\r"}, 4, {}},
        {"an open line", {"xyz"}, 3, {}},
        {"an open line ending in A", {"xyzA"}, 3, {}},
        {"mixed case is no command", {"At\r"}, 3, {}},
        {"a stray LF", {"\n"}, 1, {}},
        {"a short escape", {"++", "ATH\r"}, 2, {"ATH"}},
        {"a telegram holding a dial",
         {"!!*T\x01\x02"
          "ATD5550\r"},
         6,
         {"ATD5550"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs on a fresh modem on the same line. The fixture's modem is detached
        // meanwhile so only one modem is attached, and it is re-attached after the case.
        modem.detach();
        SimModem fresh{line};
        fresh.setSilent(true);  // nothing echoed, nothing dialled or answered
        fresh.attach();
        for (const std::string& w : c.writes) {
            clock.advance(2000);
            write(w);
            clock.advance(10);
        }
        EXPECT_EQ(fresh.nonAtBytes(), c.nonAt);
        std::vector<std::string> stray;
        for (const auto& r : fresh.strayCommandLog()) stray.push_back(r.text);
        EXPECT_EQ(stray, c.stray);
        fresh.detach();
        modem.attach();
    }
}

// The two bytes before "ATD5550" are counted. The dial they hide still runs and is logged both as
// a dial and as a stray command. Writing "x" during the dial aborts it, and that byte is counted
// too.
TEST_F(SimModemTest, AStrayDialRunsAndIsRecordedAndBytesDuringADialCount) {
    DialScript noCarrier;
    noCarrier.outcome = DialOutcome::NoCarrier;
    modem.setDefaultDial(noCarrier);
    write(
        "\x21\x21"
        "ATD5550\r");
    clock.advance(100);
    ASSERT_EQ(modem.dialLog().size(), 1u);
    EXPECT_EQ(modem.dialLog()[0].text, "5550");
    ASSERT_EQ(modem.strayCommandLog().size(), 1u);
    EXPECT_EQ(modem.nonAtBytes(), 2u);
    write("x");  // aborts the dial
    clock.advance(10);
    EXPECT_EQ(modem.state(), SimModem::State::Command);
    EXPECT_EQ(modem.nonAtBytes(), 3u);
}

// Bytes in data mode are never counted, even when they spell a dial. After the far-end hang-up the
// modem is back in command mode and counts again.
TEST_F(SimModemTest, DataModeBytesAreNotCounted) {
    connectTo(remote);
    write("ATD5550\rxyz");
    clock.advance(10);
    EXPECT_EQ(remote.got, "ATD5550\rxyz");
    EXPECT_EQ(modem.nonAtBytes(), 0u);
    EXPECT_TRUE(modem.strayCommandLog().empty());
    modem.remoteHangup();
    clock.advance(10);
    write("xy");
    clock.advance(10);
    EXPECT_EQ(modem.nonAtBytes(), 2u) << "after the call the modem is in command mode";
}

// With carrier always on, DCD is high without a call and through hang-ups from either side. It
// drops only when the modem is detached, and follows the call again once the setting is cleared.
TEST_F(SimModemTest, CarrierAlwaysOnHoldsDcdWhateverTheCall) {
    modem.setCarrierAlwaysOn(true);
    clock.advance(1);
    EXPECT_TRUE(lines().dcd);
    connectTo(remote);
    EXPECT_TRUE(lines().dcd);
    modem.remoteHangup();
    clock.advance(10);
    EXPECT_EQ(read(), "\r\nNO CARRIER\r\n");
    EXPECT_TRUE(lines().dcd) << "the far end hung up";
    connectTo(remote);
    clock.advance(2000);
    write("+++");
    clock.advance(2000);
    // The escape's OK has not been read yet, so it arrives together with the echoed ATH and its
    // reply.
    EXPECT_EQ(exchange("ATH\r"),
              "\r\nOK\r\n"
              "ATH\r\r\nOK\r\n");
    EXPECT_FALSE(modem.callUp());
    EXPECT_TRUE(lines().dcd) << "hung up here";
    modem.detach();
    clock.advance(1);
    EXPECT_FALSE(lines().dcd) << "powered off";
    modem.attach();
    modem.setCarrierAlwaysOn(false);
    clock.advance(1);
    EXPECT_FALSE(lines().dcd);
}

// A silent modem answers nothing even after 10 s, yet keeps CTS and DSR high. In flood mode the
// echoed command is followed by 1200 'X' bytes instead of a reply.
TEST_F(SimModemTest, SilentAndFloodModes) {
    modem.setSilent(true);
    EXPECT_EQ(exchange("AT\r", 10'000), "");
    EXPECT_TRUE(lines().cts);
    EXPECT_TRUE(lines().dsr);
    modem.setSilent(false);
    modem.setFlood(1200);
    std::string flood = exchange("AT\r");
    EXPECT_EQ(flood, "AT\r" + std::string(1200, 'X'));
}

}  // namespace
