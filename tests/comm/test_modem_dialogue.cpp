/*
 * These tests drive ModemSendAtCommand, ModemDialSite and ModemHangup on port 4. The port is bound
 * to an emulated line on a simulated clock, so each time-out and guard time is checked to the
 * millisecond. The far side is either ScriptedPeer, which replies with canned text to each line
 * ending in CR, or SimModem, which emulates command mode, calls, escapes and keeps logs of what it
 * received. The fixture opens the port and a fresh journal directory for each test, and each loop
 * detaches its peer between cases. The calls return 0 for a reply taken as success, 8 for a judged
 * failure, and the serial layer's result when a write fails or a command is refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "comm/ModemDialogue.h"
#include "comm/V24.h"
#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "platform/PortMap.h"
#include "platform/XH.h"
#include "sim/SimModem.h"

using namespace tavrel;

namespace {

// A modem stand-in that answers each line the host ends with CR with the next
// scripted text, and records every write with its arrival time.
struct ScriptedPeer : LinePeer {
    EmulatedLine* line = nullptr;
    std::deque<std::string> replies;
    struct Arrival {
        int64_t atMs;
        std::string bytes;
    };
    std::vector<Arrival> arrivals;
    // Each write is recorded as one arrival. Only a write that contains a CR takes the next reply;
    // a lone CR takes none, so it does not use up the reply meant for the command.
    void onHostBytes(int64_t now, const uint8_t* data, size_t count) override {
        std::string s(reinterpret_cast<const char*>(data), count);
        arrivals.push_back({now, s});
        // A modem says nothing to an empty line.
        if (s == "\r") return;
        if (s.find('\r') != std::string::npos && !replies.empty()) {
            line->sendToHost(replies.front());
            replies.pop_front();
        }
    }
};

// This is the far end of an emulated call. It logs each piece of data with its arrival time and
// counts hang-ups.
struct Recorder : RemoteEndpoint {
    std::vector<std::pair<int64_t, std::string>> got;
    int hangups = 0;
    void fromModem(int64_t now, const uint8_t* data, size_t count) override {
        got.emplace_back(now, std::string(reinterpret_cast<const char*>(data), count));
    }
    void onHangup(int64_t) override { ++hangups; }
};

class ModemDialogueTest : public ::testing::Test {
  protected:
    static constexpr int kPort = 4;
    SimClock clock;
    EmulatedLine line{clock, "dialogue"};
    Recorder rec;  // outlives the modem, which tells it of a hang-up
    SimModem modem{line};
    ScriptedPeer scripted;
    std::filesystem::path journalDir;

    void SetUp() override {
        char tmpl[] = "/tmp/tavrel-dialogue-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        journalDir = tmpl;
        XH_SetDirectory(journalDir.string());
        // The PIN is cleared so masking set by an earlier test does not change the replies here.
        SetModemPinString("");
        bindPortToLine(kPort, &line);
        ASSERT_EQ(V24_Open(kPort, 6, PortFrame{}), V24_OK);
    }
    void TearDown() override {
        V24_Close(kPort);
        bindPortToLine(kPort, nullptr);
        modem.detach();
        line.attach(nullptr);
        SetModemPinString("");
        XH_SetDirectory("");
        std::filesystem::remove_all(journalDir);
    }
    void useModem() {
        modem.attach();
        clock.advance(1);
    }
    // The scripted peer replaces any other peer, and CTS and DSR are raised so the port looks
    // connected.
    void useScript(std::deque<std::string> replies) {
        scripted.line = &line;
        scripted.replies = std::move(replies);
        line.attach(&scripted);
        line.setCts(true);
        line.setDsr(true);
        clock.advance(1);
    }
    // The whole journal file at XH_FilePath is read back, so tests can search it for messages and
    // secrets.
    std::string journal() {
        std::ifstream in(XH_FilePath());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Puts the emulated modem into a call with rec on the far end.
    void callUp() {
        // The emulated modem connects this number after 15 s with rec as the far end. The reply
        // joins the dial echo and the CONNECT text without line ends.
        DialScript s;
        s.outcome = DialOutcome::Connect;
        s.delayMs = 15'000;
        s.endpoint = &rec;
        modem.scriptDial("0301234", s);
        std::string reply;
        ASSERT_EQ(ModemDialSite(kPort, "ATDT", "0301234", reply, clock), 0);
        EXPECT_EQ(reply, "ATDT0301234CONNECT 9600");
        ASSERT_TRUE(modem.callUp());
    }
};

TEST_F(ModemDialogueTest, SendAtCommandJudgesScriptedReplies) {
    struct Case {
        std::string modemSends;
        uint8_t result;
        const char* reply;
        int64_t elapsedMs;  // -1: well before the time-out
    };
    const std::vector<Case> cases = {
        {"AT\r\r\nOK\r\n", 0, "ATOK", -1},
        {"ERROR\r\n", 8, "ERROR", -1},
        {"\r\nERROR", 8, "ERROR", -1},                  // ERROR needs no line end
        {"OK", 0, "OK", 5000},                          // no line end: runs to the time-out
        {"\r\nOK", 0, "OK", 5000},                      // line ends before the third character do not count
        {"\r\nBUSY\r\n", 8, "BUSY", 5000},              // neither OK nor ERROR
        {"AT\r\r\nO\xC5K\x80\r\n", 8, "ATOK", 5000},    // high bytes leave the reply, not the judgement
        {std::string("\r\n\0OK\r\n", 7), 0, "OK", -1},  // a NUL hides nothing after it
        {"", 8, "TIMEOUT", 5000},
    };
    // Each case gets a fresh script. An empty text means no reply at all, so the command runs to
    // its 5000 ms time-out.
    for (const auto& c : cases) {
        useScript(c.modemSends.empty() ? std::deque<std::string>{} : std::deque<std::string>{c.modemSends});
        std::string reply = "junk";
        int64_t start = clock.nowMs();
        EXPECT_EQ(ModemSendAtCommand(kPort, 5000, "AT", reply, clock), c.result) << c.reply;
        EXPECT_EQ(reply, c.reply);
        // The time-out runs from the "AT", after the lone CR's wait; an answer
        // is taken once the line has been quiet after it.
        int64_t elapsed = clock.nowMs() - start - ModemClearLineMs;
        // Quick answers must end within one more quiet period plus 100 ms. The others must end
        // exactly 5000 ms after the "AT", so no quiet period is added on top of a time-out.
        if (c.elapsedMs < 0)
            EXPECT_LE(elapsed, ModemClearLineMs + 100) << c.reply;
        else
            EXPECT_EQ(elapsed, c.elapsedMs) << c.reply;
        // The last two writes are the lone CR and then "AT" with its CR, which shows the command
        // follows a CR of its own.
        ASSERT_GE(scripted.arrivals.size(), 2u);
        EXPECT_EQ(scripted.arrivals[scripted.arrivals.size() - 2].bytes, "\r");
        ASSERT_FALSE(scripted.arrivals.empty());
        EXPECT_EQ(scripted.arrivals.back().bytes, "AT\r");
        scripted.arrivals.clear();
        // The peer is detached so the next case starts with no peer.
        line.attach(nullptr);
    }
}

TEST_F(ModemDialogueTest, ReplyInPiecesIsCollected) {
    useScript({"AT\r\r"});
    // The rest of the reply comes 350 ms later, in a second piece.
    struct Later : SimTimed {
        EmulatedLine* line;
        int64_t at;
        int64_t nextEventMs() const override { return at; }
        void runUntil(int64_t) override {
            line->sendToHost(std::string("\nOK\r\n"));
            at = kNever;
        }
    } later;
    later.line = &line;
    later.at = clock.nowMs() + 350;
    clock.addTimed(&later);
    std::string reply;
    int64_t start = clock.nowMs();
    // "AT\r\r" alone has a line end from the third character, but no OK yet.
    EXPECT_EQ(ModemSendAtCommand(kPort, 5000, "AT", reply, clock), 0);
    EXPECT_EQ(reply, "ATOK");
    EXPECT_GE(clock.nowMs() - start, 350);
    // The upper bound allows one 100 ms read step past the 350 ms, then the quiet period before
    // the reply is taken.
    EXPECT_LE(clock.nowMs() - start, 450 + ModemClearLineMs);  // read at least every 100 ms, then the quiet
    clock.removeTimed(&later);
}

TEST_F(ModemDialogueTest, EmulatedModemCommands) {
    useModem();
    modem.setSignal(17, 99);
    std::string reply;
    EXPECT_EQ(ModemSendAtCommand(kPort, 5000, "AT", reply, clock), 0);
    EXPECT_EQ(reply, "ATOK");
    EXPECT_EQ(ModemSendAtCommand(kPort, 5000, "AT+CSQ", reply, clock), 0);
    EXPECT_EQ(reply, "AT+CSQ+CSQ: 17,99OK");
    // With ATE0 the emulated modem stops echoing, so the following "AT" gets just "OK".
    EXPECT_EQ(ModemSendAtCommand(kPort, 10000, "ATE0", reply, clock), 0);
    EXPECT_EQ(reply, "ATE0OK");
    EXPECT_EQ(ModemSendAtCommand(kPort, 5000, "AT", reply, clock), 0);
    EXPECT_EQ(reply, "OK");
    modem.scriptCommand("AT+CPIN=*", CommandOutcome::Error);
    int64_t start = clock.nowMs();
    EXPECT_EQ(ModemSendAtCommand(kPort, 30000, "AT+CPIN=1234", reply, clock), 8);
    EXPECT_EQ(reply, "ERROR");
    // ERROR ends the wait at once, well under the 30 s time-out of the PIN command.
    EXPECT_LT(clock.nowMs() - start, 200);
}

// Telegrams that reached the modem while no call was up sit in its command
// line. "AT" is sent after a CR of its own, so they do not swallow it.
TEST_F(ModemDialogueTest, LeftoverBytesInTheCommandLineDoNotSwallowTheAt) {
    useModem();
    struct Case {
        const char* what;
        std::string leftover;
    } cases[] = {
        {"more than the command line holds", std::string(SimModem::CommandLineMax + 40, '~')},
        {"a command cut short", "AT+CBST=7,0"},
        {"nothing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.leftover.empty()) {
            // The leftover is written straight to the port with no lone CR in front, as a stray
            // telegram would arrive.
            ASSERT_EQ(V24_Write(kPort, static_cast<uint32_t>(c.leftover.size()),
                                reinterpret_cast<const uint8_t*>(c.leftover.data())),
                      V24_OK);
        }
        clock.advance(50);
        // Their echo went to whoever read the port then.
        uint8_t echo[600];
        uint32_t got = 0;
        // The echo of the leftover is drained, so it cannot show up in the reply being checked.
        V24_Read(kPort, sizeof echo, got, echo);
        std::string reply;
        const int64_t start = clock.nowMs();
        EXPECT_EQ(ModemSendAtCommand(kPort, 5000, "AT", reply, clock), 0);
        EXPECT_EQ(reply, "ATOK");
        ASSERT_FALSE(modem.commandLog().empty());
        EXPECT_EQ(modem.commandLog().back().text, "AT");
        // In each case, including an overlong line and a half-written command, the "AT" is logged
        // on its own and answered within one quiet period plus 200 ms.
        EXPECT_LE(clock.nowMs() - start, static_cast<int64_t>(ModemClearLineMs) + 200);
    }
}

TEST_F(ModemDialogueTest, AnEmptyCommandIsSkippedNotSent) {
    useModem();
    std::string reply;
    for (const char* empty : {"", "  ", "\t"}) {
        SCOPED_TRACE(std::string("\"") + empty + "\"");
        const size_t logged = modem.commandLog().size();
        const int64_t start = clock.nowMs();
        // A modem says nothing to an empty line: sent, it would wait out the 10 s.
        EXPECT_EQ(ModemSendAtCommand(kPort, 10000, empty, reply, clock), 0);
        EXPECT_EQ(reply, "SKIPPED");
        // An empty or all-blank command takes no time, reaches no modem log, and is answered
        // "SKIPPED" with result 0.
        EXPECT_EQ(clock.nowMs(), start);
        EXPECT_EQ(modem.commandLog().size(), logged);
    }
    EXPECT_EQ(ModemSendAtCommand(kPort, 5000, "AT", reply, clock), 0);
    EXPECT_EQ(reply, "ATOK") << "nothing of the skipped lines reached the modem";
}

TEST_F(ModemDialogueTest, PinNeverShownOrJournaled) {
    useModem();
    // The secret can be the bare PIN or the whole PIN command. In both forms it must be masked in
    // the reply and kept out of the journal.
    for (const std::string pin : {"AT+CPIN=1234", "1234"}) {
        SetModemPinString(pin);
        EXPECT_EQ(ModemPinString(), pin);
        std::string reply;
        modem.scriptCommand("AT+CPIN=*", CommandOutcome::Error);
        EXPECT_EQ(ModemSendAtCommand(kPort, 30000, "AT+CPIN=1234", reply, clock), 8);
        EXPECT_EQ(reply.find("1234"), std::string::npos) << reply;
        // A 4-character secret masks only the digits. The 12-character whole command masks
        // everything before "ERROR".
        EXPECT_EQ(reply, pin.size() == 4 ? "AT+CPIN=****ERROR" : "************ERROR");
        modem.clearCommandScripts();
        EXPECT_EQ(ModemSendAtCommand(kPort, 30000, "AT+CPIN=1234", reply, clock), 0);
        EXPECT_EQ(reply.find("1234"), std::string::npos) << reply;
    }
    // A failed write takes the path that writes to the journal; its message must appear there
    // without the PIN.
    line.setWriteFailure(DevError::Other);
    std::string reply;
    EXPECT_NE(ModemSendAtCommand(kPort, 30000, "AT+CPIN=1234", reply, clock), 0);
    EXPECT_EQ(reply, "TIMEOUT");
    line.setWriteFailure(DevError::Ok);
    std::string log = journal();
    EXPECT_NE(log.find("Can not write to COM!!!"), std::string::npos);
    EXPECT_EQ(log.find("1234"), std::string::npos);
}

TEST_F(ModemDialogueTest, MaskSecret) {
    struct Case {
        const char* text;
        const char* secret;
        const char* masked;
    } cases[] = {
        {"AT+CPIN=1234ERROR", "1234", "AT+CPIN=****ERROR"},
        {"AT+CPIN=1234OK", "AT+CPIN=1234", "************OK"},
        {"12341234", "1234", "********"},
        {"123", "1234", "123"},
        {"AT+CPIN=1234", "", "AT+CPIN=1234"},
        {"", "1234", ""},
    };
    // Each occurrence of the secret becomes as many '*' as it has characters, so "12341234" gives
    // eight. A secret longer than the text, an empty secret, or an empty text leaves the text as
    // it was.
    for (const auto& c : cases) EXPECT_EQ(MaskSecret(c.text, c.secret), c.masked) << c.text;
}

TEST_F(ModemDialogueTest, DialJudgesCompleteLines) {
    struct Case {
        const char* modemSends;
        uint8_t result;
        const char* reply;
        int64_t elapsedMs;
    } cases[] = {
        {"BUSY\r\n", 8, "BUSY", -1},
        {"CONNECT 9600\r\n", 0, "CONNECT 9600", -1},
        {"\r\nNO CARRIER\r\n", 8, "NO CARRIER", -1},
        {"CONN", 8, "CONN", 90'000},                  // part of a word, then silence
        {"CONNECT 9600", 0, "CONNECT 9600", 90'000},  // never a line end
        {"\r\nERROR\r\n", 8, "ERROR", 90'000},        // not a dial reply
        {"", 8, "TIMEOUT", 90'000},
    };
    // A dial reply counts only as a complete line. A partial word, CONNECT without a line end, or
    // ERROR, which is not a dial answer, all run to the 90 s dial time-out.
    for (const auto& c : cases) {
        std::string sends = c.modemSends;
        useScript(sends.empty() ? std::deque<std::string>{} : std::deque<std::string>{sends});
        std::string reply;
        int64_t start = clock.nowMs();
        EXPECT_EQ(ModemDialSite(kPort, "ATDT", "0301234", reply, clock), c.result) << c.reply;
        EXPECT_EQ(reply, c.reply);
        int64_t elapsed = clock.nowMs() - start;
        if (c.elapsedMs < 0)
            EXPECT_LT(elapsed, 200) << c.reply;
        else
            EXPECT_EQ(elapsed, c.elapsedMs) << c.reply;
        ASSERT_FALSE(scripted.arrivals.empty());
        // The first write is the prefix and number with a CR; no lone CR goes before a dial.
        EXPECT_EQ(scripted.arrivals.front().bytes, "ATDT0301234\r");
        scripted.arrivals.clear();
        line.attach(nullptr);
    }
}

TEST_F(ModemDialogueTest, DialThroughTheEmulatedModem) {
    useModem();
    DialScript busy;
    busy.outcome = DialOutcome::Busy;
    busy.delayMs = 8000;
    modem.scriptDial("0309999", busy);
    std::string reply;
    int64_t start = clock.nowMs();
    // BUSY comes after the scripted 8000 ms and fails the dial. The reply is the dial echo
    // followed by BUSY, and the call ends within 200 ms of the script.
    EXPECT_EQ(ModemDialSite(kPort, "ATD", "0309999", reply, clock), 8);
    EXPECT_EQ(reply, "ATD0309999BUSY");
    EXPECT_GE(clock.nowMs() - start, 8000);
    EXPECT_LT(clock.nowMs() - start, 8200);

    start = clock.nowMs();
    callUp();
    EXPECT_GE(clock.nowMs() - start, 15'000);
    EXPECT_LT(clock.nowMs() - start, 15'200);
}

TEST_F(ModemDialogueTest, HangupTimelineOnTheLine) {
    useScript({"OK\r\n"});
    int64_t start = clock.nowMs();
    std::string reply;
    EXPECT_EQ(ModemHangup(kPort, "ATH", reply, clock), 0);
    EXPECT_EQ(reply, "OK");
    // Exactly two writes occur. There is 2 s of silence before "+++", and at least 5 s pass before
    // "ATH" with its CR.
    ASSERT_EQ(scripted.arrivals.size(), 2u);
    EXPECT_EQ(scripted.arrivals[0].bytes, "+++");
    EXPECT_GE(scripted.arrivals[0].atMs - start, 2000);  // nothing written in the first 2 s
    EXPECT_EQ(scripted.arrivals[1].bytes, "ATH\r");
    EXPECT_GE(scripted.arrivals[1].atMs - scripted.arrivals[0].atMs, 5000);
}

TEST_F(ModemDialogueTest, HangupEndsTheEmulatedCall) {
    useModem();
    callUp();
    std::string reply;
    // Inside a call, "data" goes to the far end as data, no OK comes back, and the command fails.
    EXPECT_EQ(ModemSendAtCommand(kPort, 5000, "data", reply, clock), 8);  // in a call, only data
    rec.got.clear();
    int64_t start = clock.nowMs();
    EXPECT_EQ(ModemHangup(kPort, "ATH", reply, clock), 0);
    EXPECT_EQ(reply, "ATHOK");
    // The far end saw "+++" after the guard time, and the escape was taken.
    ASSERT_FALSE(rec.got.empty());
    // The far end receives the "+++" after the 2 s guard. The modem logs one escape and takes
    // "ATH" at least 5 s after it, and the call ends with one hang-up told to rec.
    EXPECT_EQ(rec.got[0].second, "+++");
    EXPECT_GE(rec.got[0].first - start, 2000);
    ASSERT_EQ(modem.escapeLog().size(), 1u);
    ASSERT_FALSE(modem.commandLog().empty());
    EXPECT_EQ(modem.commandLog().back().text, "ATH");
    EXPECT_GE(modem.commandLog().back().atMs - rec.got[0].first, 5000);
    EXPECT_FALSE(modem.callUp());
    EXPECT_EQ(rec.hangups, 1);
    LineStatus ls{};
    ASSERT_EQ(V24_GetLineStatus(kPort, ls), V24_OK);
    EXPECT_EQ(ls[LS_DCD], 1);
    EXPECT_EQ(ls[LS_CTS], 0);
}

TEST_F(ModemDialogueTest, WholeCallOverAPacedLineWithLatency) {
    line.setPacing(true);  // 19,200 baud
    line.setLatencyMs(40);
    useModem();
    std::string reply;
    EXPECT_EQ(ModemSendAtCommand(kPort, 5000, "AT", reply, clock), 0);
    EXPECT_EQ(reply, "ATOK");
    callUp();
    // In a call, 300 characters are only link traffic and get no OK, yet the hang-up that follows
    // still escapes and ends the call.
    EXPECT_EQ(ModemSendAtCommand(kPort, 5000, std::string(300, 'd'), reply, clock), 8);  // link traffic
    EXPECT_EQ(ModemHangup(kPort, "ATH", reply, clock), 0);
    EXPECT_EQ(reply, "ATHOK");
    EXPECT_FALSE(modem.callUp());
    ASSERT_EQ(modem.escapeLog().size(), 1u);
}

TEST_F(ModemDialogueTest, HangupAnsweredNoCarrierOrOther) {
    struct Case {
        const char* modemSends;
        uint8_t result;
        const char* reply;
    } cases[] = {
        {"\r\nNO CARRIER\r\n", 0, "NO CARRIER"},
        {"\r\nERROR\r\n", 8, "ERROR"},
    };
    for (const auto& c : cases) {
        useScript({c.modemSends});
        std::string reply;
        int64_t start = clock.nowMs();
        EXPECT_EQ(ModemHangup(kPort, "ATH", reply, clock), c.result);
        EXPECT_EQ(reply, c.reply);
        // NO CARRIER is a successful hang-up and ERROR is not. Either ends the wait within 7200
        // ms: the 2 s guard, the 5 s before "ATH", and the reply.
        EXPECT_LT(clock.nowMs() - start, 7200);
        line.attach(nullptr);
    }
}

TEST_F(ModemDialogueTest, SilentModem) {
    useModem();
    modem.setSilent(true);
    std::string reply;
    int64_t start = clock.nowMs();
    EXPECT_EQ(ModemSendAtCommand(kPort, 5000, "AT", reply, clock), 8);
    EXPECT_EQ(reply, "TIMEOUT");
    // With a silent modem the times add up as follows. "AT" takes the quiet period plus 5000 ms.
    // The hang-up takes 17 000 ms: the guard to 2000, "ATH" at 7000, then 10 s for a reply. Even
    // with no reply the hang-up returns 0. The dial takes 90 000 ms.
    EXPECT_EQ(clock.nowMs() - start, 5000 + ModemClearLineMs);
    start = clock.nowMs();
    EXPECT_EQ(ModemHangup(kPort, "ATH", reply, clock), 0);
    EXPECT_EQ(reply, "TIMEOUT");
    EXPECT_EQ(clock.nowMs() - start, 17'000);
    start = clock.nowMs();
    EXPECT_EQ(ModemDialSite(kPort, "ATD", "1", reply, clock), 8);
    EXPECT_EQ(reply, "TIMEOUT");
    EXPECT_EQ(clock.nowMs() - start, 90'000);
}

// A modem that answers its first line (the lone CR) late, and every later line
// in turn after it, as a modem works through its lines in order.
struct LateFirstAnswer : LinePeer {
    EmulatedLine* line = nullptr;
    bool echo = false;
    int64_t delayMs = 0;
    std::string buf;
    int64_t dueAt = SimTimed::kNever;
    bool firstAnswered = false;
    int pending = 0;
    // Each CR ends a line. The first line starts a timer of delayMs. Lines that arrive while the
    // timer runs are counted. After the timer has fired, each line is answered with OK at once.
    void onHostBytes(int64_t now, const uint8_t* data, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            const char c = static_cast<char>(data[i]);
            if (echo) line->sendToHost(std::string(1, c));
            if (c != '\r') {
                buf += c;
                continue;
            }
            buf.clear();
            if (!firstAnswered && dueAt == SimTimed::kNever) {
                dueAt = now + delayMs;
            } else if (dueAt != SimTimed::kNever) {
                ++pending;
            } else {
                line->sendToHost(std::string("\r\nOK\r\n"));
            }
        }
    }
    int64_t nextEventMs() const override { return dueAt; }
    // When due, the first line, the lone CR, gets ERROR; then each counted line gets OK in order,
    // as a modem works through its lines.
    void runUntil(int64_t now) override {
        if (dueAt > now) return;
        dueAt = SimTimed::kNever;
        firstAnswered = true;
        line->sendToHost(std::string("\r\nERROR\r\n"));
        for (; pending > 0; --pending) line->sendToHost(std::string("\r\nOK\r\n"));
    }
};

TEST_F(ModemDialogueTest, AnAnswerToTheLoneCrIsNotTakenForTheAnswerToAt) {
    for (bool echo : {false, true}) {
        for (int64_t delay : {50, 300, 1500}) {
            SCOPED_TRACE((echo ? "echo, " : "no echo, ") + std::to_string(delay) + " ms");
            LateFirstAnswer late;
            late.line = &line;
            late.echo = echo;
            late.delayMs = delay;
            line.attach(&late);
            std::string reply;
            EXPECT_EQ(ModemSendAtCommand(kPort, 5000, "AT", reply, clock), 0);
            // Whatever the delay and echo, the late ERROR for the lone CR must not be taken for
            // the answer to "AT"; the reply must end in OK.
            EXPECT_EQ(reply.find("ERROR"), std::string::npos) << reply;
            EXPECT_EQ(reply.substr(reply.size() - 2), "OK") << reply;
            // Two more seconds let any late answer arrive, and the read drains it so the next case
            // starts with an empty port.
            clock.advance(2000);
            line.attach(nullptr);
            uint8_t rest[256];
            uint32_t got = 0;
            V24_Read(kPort, sizeof rest, got, rest);
        }
    }
}

// One command is one line: a CR, a line feed or another control byte inside it
// would run the rest as a command of its own.
TEST_F(ModemDialogueTest, ACommandOfMoreThanOneLineIsRefusedUnsent) {
    useScript({"OK\r\n", "OK\r\n"});
    struct Case {
        const char* name;
        std::function<uint8_t(std::string&)> call;
    };
    const std::vector<Case> cases = {
        {"command with a CR",
         [&](std::string& r) { return ModemSendAtCommand(kPort, 5000, "AT&F\rATD5550", r, clock); }},
        {"command with a line feed",
         [&](std::string& r) { return ModemSendAtCommand(kPort, 5000, "ATZ\n", r, clock); }},
        {"command with a control byte",
         [&](std::string& r) { return ModemSendAtCommand(kPort, 5000, "AT\x01", r, clock); }},
        {"number with a CR",
         [&](std::string& r) { return ModemDialSite(kPort, "ATDT", "555\r0", r, clock); }},
        {"dial prefix with a CR",
         [&](std::string& r) { return ModemDialSite(kPort, "ATH\rATDT", "0", r, clock); }},
        {"hang-up string with a CR",
         [&](std::string& r) { return ModemHangup(kPort, "ATH\rATD1", r, clock); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reply;
        const int64_t start = clock.nowMs();
        // A CR, line feed or other control byte in a command, number, dial prefix or hang-up
        // string is refused with V24_INVALID_PARAMETER and ModemRefusedReply. No time passes and
        // nothing is written.
        EXPECT_EQ(c.call(reply), V24_INVALID_PARAMETER);
        EXPECT_EQ(reply, ModemRefusedReply);
        EXPECT_EQ(clock.nowMs(), start);
        clock.advance(100);
        EXPECT_TRUE(scripted.arrivals.empty()) << scripted.arrivals.front().bytes;
    }
    std::string reply;
    // After the refusals, a single-line command goes out and takes the first scripted OK, which
    // shows none of the refused text reached the peer.
    EXPECT_EQ(ModemSendAtCommand(kPort, 5000, "AT&F", reply, clock), 0) << "one line goes out";
}

// ---- deadlines ----------------------------------------------------------------

// A modem that answers nothing on a line whose DCD is always high, as a
// virtual machine's port: a hang-up under a 10 s deadline ends within it.
TEST_F(ModemDialogueTest, HangupUnderADeadlineEndsWithinItGuardKept) {
    for (bool emulated : {true, false}) {
        SCOPED_TRACE(emulated ? "emulated modem, silent, DCD on" : "a line that only listens");
        if (emulated) {
            useModem();
            modem.setSilent(true);
            modem.setCarrierAlwaysOn(true);
        } else {
            useScript({});
            line.setDcd(true);
        }
        clock.advance(3000);
        std::string reply;
        const int64_t start = clock.nowMs();
        {
            // The deadline is scoped. RemainingMs shows the full 10 000 ms right after it is
            // created, and -1 once no deadline is in scope.
            ModemDeadline deadline(10'000, clock);
            EXPECT_EQ(ModemDeadline::RemainingMs(), 10'000);
            EXPECT_EQ(ModemHangup(kPort, "ATH", reply, clock), 0);
        }
        EXPECT_EQ(ModemDeadline::RemainingMs(), -1) << "no deadline left in scope";
        EXPECT_EQ(reply, "TIMEOUT");
        EXPECT_LE(clock.nowMs() - start, 10'000);
        if (emulated) {
            EXPECT_EQ(modem.nonAtBytes(), 0u) << "the escape and the hang-up string are AT traffic";
            ASSERT_FALSE(modem.commandLog().empty());
            EXPECT_EQ(modem.commandLog().back().text, "ATH");
            modem.detach();
        } else {
            ASSERT_EQ(scripted.arrivals.size(), 2u);
            EXPECT_EQ(scripted.arrivals[0].bytes, "+++");
            // The guard and the escape keep their times: "+++" at 2000 and "ATH" at 7000. Only the
            // 10 s reply wait is cut, ending at 10 000 instead of 17 000.
            EXPECT_EQ(scripted.arrivals[0].atMs - start, 2000) << "the guard before the escape kept";
            EXPECT_EQ(scripted.arrivals[1].bytes, "ATH\r");
            EXPECT_EQ(scripted.arrivals[1].atMs - start, 7000);
            EXPECT_EQ(clock.nowMs() - start, 10'000);
            scripted.arrivals.clear();
            line.attach(nullptr);
        }
    }
}

TEST_F(ModemDialogueTest, NestedDeadlinesTakeTheEarlier) {
    useModem();
    modem.setSilent(true);
    auto askMs = [&] {
        std::string reply;
        const int64_t start = clock.nowMs();
        EXPECT_EQ(ModemSendAtCommand(kPort, 5000, "ATI", reply, clock), 8);
        return clock.nowMs() - start;
    };
    EXPECT_EQ(askMs(), 5000) << "no deadline";
    {
        ModemDeadline outer(3000, clock);
        ModemDeadline inner(20'000, clock);
        // With two deadlines in scope, the earlier one (3000) caps the 5000 ms wait, whatever
        // order they were created in.
        EXPECT_EQ(askMs(), 3000);
    }
    {
        ModemDeadline outer(20'000, clock);
        {
            ModemDeadline inner(1000, clock);
            EXPECT_EQ(askMs(), 1000);
        }
        EXPECT_EQ(askMs(), 5000) << "the outer one is far enough";
        clock.advance(12'000);
        // The outer deadline was set to 20 000. About 6000 ms went to the two asks and 12 000 to
        // the advance, so 2000 remain; after that, none.
        EXPECT_EQ(askMs(), 2000) << "the outer one again";
        EXPECT_EQ(askMs(), 0) << "passed: the command still goes, its wait does not";
    }
    clock.advance(1);
    // Six asks are logged, including the one made after the deadline had passed.
    EXPECT_EQ(modem.commandLog().size(), 6u);
}

// A second signal at exit: the waits left are cut, the hang-up's steps all run
// and the guard before the escape stays.
TEST_F(ModemDialogueTest, ShortenedWaitsKeepEveryStepOfTheHangup) {
    struct Case {
        int64_t shortenAtMs;  // from the start of the hang-up
        int64_t commandAtMs;
        int64_t endMs;
    };
    // Shortened at 500: the guard still ends at 2000, "ATH" goes at 3500, and the end comes at
    // 4500. Shortened at 4000: "ATH" goes at once and the end is 1000 ms later. Shortened at 8000:
    // "ATH" kept its normal 7000, and the reply wait ends at 8000.
    for (const Case& c : {Case{500, 3500, 4500}, Case{4000, 4000, 5000}, Case{8000, 7000, 8000}}) {
        SCOPED_TRACE("shortened at " + std::to_string(c.shortenAtMs));
        useScript({});
        clock.advance(3000);
        const int64_t start = clock.nowMs();
        // The hook runs inside the waits, so ShortenWaits takes effect in the middle of the
        // hang-up once the chosen moment has passed.
        setWaitHook([&] {
            if (clock.nowMs() - start >= c.shortenAtMs) ModemDeadline::ShortenWaits();
        });
        std::string reply;
        {
            ModemDeadline deadline(10'000, clock);
            EXPECT_EQ(ModemHangup(kPort, "ATH", reply, clock), 0);
            EXPECT_TRUE(ModemDeadline::WaitsShortened());
        }
        setWaitHook({});
        // The shortened state ends with the deadline's scope and does not reach later waits.
        EXPECT_FALSE(ModemDeadline::WaitsShortened()) << "for the exit's deadline only";
        ASSERT_EQ(scripted.arrivals.size(), 2u);
        EXPECT_EQ(scripted.arrivals[0].bytes, "+++");
        EXPECT_EQ(scripted.arrivals[0].atMs - start, 2000);
        EXPECT_EQ(scripted.arrivals[1].bytes, "ATH\r");
        EXPECT_EQ(scripted.arrivals[1].atMs - start, c.commandAtMs);
        EXPECT_EQ(clock.nowMs() - start, c.endMs);
        scripted.arrivals.clear();
        line.attach(nullptr);
    }
}

TEST_F(ModemDialogueTest, FloodEndsTheWait) {
    useModem();
    // The flooding modem streams bytes after its echo. The wait ends early once about 900 bytes
    // have come in, and the command fails.
    modem.setFlood(1200);
    std::string reply;
    int64_t start = clock.nowMs();
    EXPECT_EQ(ModemSendAtCommand(kPort, 5000, "AT", reply, clock), 8);
    EXPECT_LT(clock.nowMs() - start, 5000);
    EXPECT_GE(reply.size(), 898u);  // more than 899 bytes in, the echo's CR dropped
    EXPECT_LT(reply.size(), 1000u);
    EXPECT_EQ(reply.substr(0, 4), "ATXX");

    // An "OK" beyond the first 900 bytes is never seen.
    modem.detach();
    // 1196 bytes of filler put the "OK" past the first 900 bytes, so it is never seen and the
    // command fails before its time-out.
    useScript({std::string(1196, 'x') + "\r\nOK\r\n"});
    start = clock.nowMs();
    EXPECT_EQ(ModemSendAtCommand(kPort, 5000, "AT", reply, clock), 8);
    EXPECT_LT(clock.nowMs() - start, 5000);
    EXPECT_EQ(reply.find("OK"), std::string::npos);
}

TEST_F(ModemDialogueTest, WriteFailureGivesTheV24Result) {
    useModem();
    line.setWriteFailure(DevError::Other);
    const uint8_t probe = 'A';
    // A probe write yields the exact result the failure produces; each dialogue call must return
    // that same value.
    V24_Result expected = V24_Write(kPort, 1, &probe);
    ASSERT_NE(expected, V24_OK);
    std::string reply;
    EXPECT_EQ(ModemSendAtCommand(kPort, 5000, "AT", reply, clock), expected);
    EXPECT_EQ(reply, "TIMEOUT");
    EXPECT_EQ(ModemDialSite(kPort, "ATD", "123", reply, clock), expected);
    EXPECT_EQ(reply, "TIMEOUT");
    int64_t start = clock.nowMs();
    EXPECT_EQ(ModemHangup(kPort, "ATH", reply, clock), expected);
    EXPECT_EQ(reply, "TIMEOUT");
    // The hang-up waits out its 2 s guard before the failed escape write and stops there, so the
    // modem logs no command.
    EXPECT_EQ(clock.nowMs() - start, 2000);  // the escape's write failed after the guard time
    EXPECT_TRUE(modem.commandLog().empty());
    line.setWriteFailure(DevError::Ok);
    std::string log = journal();
    EXPECT_NE(log.find("Can not write to COM!!!"), std::string::npos);
    uint32_t count = 0;
    ASSERT_EQ(XH_ReadEntryCount(count), 0u);
    EXPECT_GE(count, 3u);  // one per failed call (the serial layer may add its own)
}

TEST_F(ModemDialogueTest, ClosedPortGivesTheWriteResult) {
    useModem();
    V24_Close(kPort);
    std::string reply;
    uint8_t r = ModemSendAtCommand(kPort, 5000, "AT", reply, clock);
    EXPECT_NE(r, 0);
    EXPECT_EQ(reply, "TIMEOUT");
    ASSERT_EQ(V24_Open(kPort, 6, PortFrame{}), V24_OK);
}

}  // namespace

// Every wait of the dialogue, the guard times of the hang-up among them, lets
// the program serve its window between pieces of at most WaitStepMs; the hook
// runs one level deep, so a wait it started would not serve it again.
TEST_F(ModemDialogueTest, TheWaitsServeTheWindowBetweenShortPieces) {
    useScript({});  // a modem that answers nothing: every wait runs to its end
    int64_t last = 0, longest = 0;
    int calls = 0, depth = 0, deepest = 0;
    // The hook records how often it runs and the longest gap between its calls. The nested
    // ServeWait checks that a wait the hook starts does not run the hook again, so the depth never
    // passes 1.
    setWaitHook([&] {
        EXPECT_TRUE(InsideWait());
        ++calls;
        deepest = std::max(deepest, ++depth);
        ServeWait();  // nested: not run again
        --depth;
        longest = std::max(longest, clock.nowMs() - last);
        last = clock.nowMs();
    });
    struct Case {
        const char* what;
        std::function<void(std::string&)> wait;
        int64_t lastsMs;
    };
    const Case cases[] = {
        {"AT", [&](std::string& r) { ModemSendAtCommand(kPort, 5000, "AT", r, clock); }, 5000},
        {"dial", [&](std::string& r) { ModemDialSite(kPort, "ATD", "1", r, clock); }, 90'000},
        {"hang-up", [&](std::string& r) { ModemHangup(kPort, "ATH", r, clock); }, 17'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls = 0;
        longest = 0;
        last = clock.nowMs();
        const int64_t start = clock.nowMs();
        std::string reply;
        c.wait(reply);
        EXPECT_GE(clock.nowMs() - start, c.lastsMs) << "the wait kept its length and order";
        longest = std::max(longest, clock.nowMs() - last);
        // No gap between two serves may exceed WaitStepMs, and the number of serves must come
        // close to the wait's length divided by WaitStepMs.
        EXPECT_LE(longest, WaitStepMs);
        EXPECT_GE(calls, c.lastsMs / WaitStepMs - 1);
    }
    setWaitHook({});
    EXPECT_EQ(deepest, 1);
    EXPECT_FALSE(InsideWait());
}
