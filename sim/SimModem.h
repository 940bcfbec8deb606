#pragma once
// An emulated Hayes-style AT modem (also standing in for a GSM modem) at the far
// end of an EmulatedLine. Command mode with echo and verbose result codes, a
// scriptable dial, data mode that passes bytes unchanged to a RemoteEndpoint,
// the "+++" escape with guard times, hang-up, incoming calls with RING and
// auto-answer, and a few fault modes for tests.
//
// All timing runs on the line's clock: the line calls nextEventMs()/runUntil().

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/EmulatedLine.h"

namespace tavrel {

class SimModem;

// The far end of a call (a logger's modem side, a test's recorder).
//
// The modem calls onConnect when the call is up (a dial it answered with
// "CONNECT", or an incoming call it answered), then fromModem with every byte
// the host sends in data mode, unchanged and at the moment it reaches the
// modem. The endpoint answers by calling modem.fromRemote(); the bytes reach the
// host while the modem is in data mode and are dropped while it is in command
// mode within the call (after "+++"). The endpoint ends the call from its side
// with modem.remoteHangup() ("NO CARRIER", DCD off). onHangup is called when
// the PC side ends the call (hang-up command, modem detached). onBusy is called
// when the modem refuses the endpoint's incoming call as busy: the host took the
// line (a dial, a call) while it rang. No further ring comes; it may call again.
//
// While it is the current caller or the party of the call, the modem also runs
// the endpoint's own timed work, so the endpoint need not register with the clock.
class RemoteEndpoint {
  public:
    virtual ~RemoteEndpoint() = default;
    virtual void onConnect(int64_t /*nowMs*/, SimModem& /*modem*/) {}
    virtual void fromModem(int64_t nowMs, const uint8_t* data, size_t count) = 0;
    virtual void onHangup(int64_t /*nowMs*/) {}
    virtual void onBusy(int64_t /*nowMs*/) {}
    virtual int64_t nextEventMs() const { return SimTimed::kNever; }
    virtual void runUntil(int64_t /*nowMs*/) {}
};

enum class DialOutcome {
    Connect,    // "CONNECT <rate>", DCD on, data mode with the endpoint
    Busy,       // "BUSY"
    NoCarrier,  // "NO CARRIER"
    NoAnswer,   // "NO ANSWER"
    Silence,    // nothing at all; the modem is back in command mode after the delay
    Text,       // the script's raw text, as it stands (e.g. a word cut short)
};

struct DialScript {
    DialOutcome outcome = DialOutcome::NoCarrier;
    int delayMs = 5000;  // from the dial command's CR to the result
    uint32_t rate = 9600;
    RemoteEndpoint* endpoint = nullptr;
    std::string text;  // for DialOutcome::Text
};

// Scripted answer to a command in command mode.
enum class CommandOutcome { Ok, Error, Silent, Text };

class SimModem final : public LinePeer {
  public:
    enum class State { Command, Dialing, Online, OnlineCommand };
    // The command line holds this many characters; a line that outgrows it is
    // thrown away whole at its CR, without a word (its "AT" is lost with it).
    static constexpr size_t CommandLineMax = 256;

    struct Record {
        int64_t atMs;
        std::string text;
    };

    explicit SimModem(EmulatedLine& line);
    ~SimModem() override;
    SimModem(const SimModem&) = delete;
    SimModem& operator=(const SimModem&) = delete;

    // Powers the modem on the line (CTS and DSR on) or takes it away (all lines
    // off, a call dropped).
    void attach();
    void detach();
    bool attached() const { return attached_; }

    // ---- behaviour -----------------------------------------------------------
    // Answer to commands whose text (upper case, as received otherwise) equals
    // pattern, or starts with it when pattern ends in '*' ("AT+CPIN=*").
    // Scripts win over the built-in commands; the latest matching script wins.
    void scriptCommand(const std::string& pattern, CommandOutcome outcome, const std::string& text = {});
    void clearCommandScripts() { commandScripts_.clear(); }
    // Dial outcome per number (digits, '+', '*', '#'; other characters ignored).
    void scriptDial(const std::string& number, const DialScript& script);
    void setDefaultDial(const DialScript& script) { defaultDial_ = script; }
    // Whole command lines that hang up (compared in upper case, blanks ignored).
    void setHangupCommands(const std::set<std::string>& commands);
    void setSignal(int rssi, int ber) { rssi_ = rssi, ber_ = ber, csqLine_.reset(); }
    // The information line of "AT+CSQ" as it stands (a malformed or short one), before "OK".
    void setCsqLine(const std::string& line) { csqLine_ = line; }
    // S0 after power-on and ATZ (0: no auto-answer).
    void setAutoAnswerRings(int rings);
    // Guard time of the escape: silence before the first '+', at most this
    // between the '+' and silence after the third before "OK".
    void setEscapeGuardMs(int ms) { guardMs_ = ms; }
    void setEcho(bool on) { echo_ = on; }
    // Silent: attached, but no echo and no reply at all.
    void setSilent(bool on) { silent_ = on; }
    // DCD held on whatever the call (a modem set so, a virtual machine's port);
    // it goes off only when the modem is detached.
    void setCarrierAlwaysOn(bool on);
    // Flood: every command is answered with this many filler bytes and nothing else (0 = off).
    void setFlood(size_t bytes, char fill = 'X') { floodBytes_ = bytes, floodFill_ = fill; }
    void setRingTiming(int intervalMs, int pulseMs) { ringIntervalMs_ = intervalMs, ringPulseMs_ = pulseMs; }
    // Time from the answering ring to "CONNECT" of an incoming call.
    void setAnswerDelayMs(int ms) { answerDelayMs_ = ms; }
    // Rings after which an unanswered caller gives up.
    void setMaxRings(int rings) { maxRings_ = rings; }

    // ---- the remote side -------------------------------------------------------
    // A call comes in: "RING" and the RING line every ring interval; answered
    // after answerAfterRings rings (or S0 when negative; never when that is 0).
    // False when the modem is not idle in command mode. A ring or the answer
    // that falls due while the host has taken the line refuses the call as busy
    // (RemoteEndpoint::onBusy).
    bool incomingCall(RemoteEndpoint& caller, uint32_t rate = 9600, int answerAfterRings = -1);
    void cancelIncomingCall();
    // Bytes from the endpoint of the call to the host (see RemoteEndpoint).
    void fromRemote(const uint8_t* data, size_t count);
    void fromRemote(const std::string& text);
    // The far end dropped the call: "NO CARRIER", DCD off, command mode.
    void remoteHangup();

    // ---- observation -------------------------------------------------------------
    State state() const { return state_; }
    bool callUp() const { return state_ == State::Online || state_ == State::OnlineCommand; }
    bool echo() const { return echo_; }
    int sRegister(int n) const;
    int ringsSent() const { return ringsSent_; }
    // Command lines as received (without CR), escapes ("+++" when recognised), dials.
    const std::vector<Record>& commandLog() const { return commandLog_; }
    const std::vector<Record>& escapeLog() const { return escapeLog_; }
    const std::vector<Record>& dialLog() const { return dialLog_; }
    uint64_t droppedFromRemote() const { return droppedFromRemote_; }

    // Host bytes in command mode (no call, a call escaped to command mode, a dial
    // under way) that are not AT traffic. AT traffic, as a Hayes modem parses its
    // command line, is:
    // - a command line: "AT" or "at" up to and including its CR; what stands on
    //   the line before the "AT" is thrown away by the modem and counted here;
    // - an empty line's CR (the lone CR sent before "AT" to end a half-filled
    //   line counts 0); the CR ending a line without "AT" counts with that line;
    // - a line feed right after a CR;
    // - the escape: "+++" at the start of a line after the guard time without host
    //   bytes (what follows it on the line is judged as a line of its own).
    // Everything else counts: bytes of a line without "AT" (also one still open),
    // a line that outgrew the command line, any byte during a dial (it aborts it).
    uint64_t nonAtBytes() const;
    // Command lines the modem executed that the host did not send as one: their
    // "AT" came after other bytes on the line (a telegram's "ATD5550" and the like).
    const std::vector<Record>& strayCommandLog() const { return strayCommandLog_; }

    // ---- LinePeer ------------------------------------------------------------------
    void onHostBytes(int64_t nowMs, const uint8_t* data, size_t count) override;
    int64_t nextEventMs() const override;
    void runUntil(int64_t nowMs) override;

    static std::string normaliseNumber(const std::string& number);

  private:
    struct Script {
        std::string pattern;
        bool prefix;
        CommandOutcome outcome;
        std::string text;
    };

    void flushEcho();
    void send(const std::string& text);
    void result(const std::string& code);  // "\r\n<code>\r\n"
    void commandByte(int64_t now, uint8_t b);
    void dataBytes(int64_t now, const uint8_t* data, size_t count);
    void executeLine(int64_t now, const std::string& line, size_t atPos);
    void setCarrier(bool on);
    // Bytes of the line that are not AT traffic; final: the line has ended.
    size_t lineJunk(const std::string& line, size_t lineBytes, bool final, size_t* atPos = nullptr) const;
    void executeBody(int64_t now, const std::string& body);
    void startDial(int64_t now, const std::string& dialString);
    void finishDial(int64_t now);
    void connect(int64_t now, RemoteEndpoint* endpoint, uint32_t rate);
    void endCall();
    void ring(int64_t now);
    void refuseCaller(int64_t now);
    void resetSettings();
    RemoteEndpoint* timedEndpoint() const;
    int64_t nextOwnEventMs() const;

    EmulatedLine& line_;
    bool attached_ = false;
    State state_ = State::Command;

    // settings
    bool echo_ = true;
    std::map<int, int> sregs_;
    int autoAnswerDefault_ = 0;
    int rssi_ = 17;
    int ber_ = 99;
    std::optional<std::string> csqLine_;
    bool silent_ = false;
    bool carrierForced_ = false;
    size_t floodBytes_ = 0;
    char floodFill_ = 'X';
    int guardMs_ = 1000;
    int ringIntervalMs_ = 3000;
    int ringPulseMs_ = 1000;
    int answerDelayMs_ = 1000;
    int maxRings_ = 10;
    std::vector<Script> commandScripts_;
    std::map<std::string, DialScript> dialScripts_;
    DialScript defaultDial_;
    std::set<std::string> hangupCommands_{"ATH", "ATH0"};

    // command line
    std::string lineBuf_;
    bool lineOverflowed_ = false;
    size_t lineBytes_ = 0;        // bytes of the line, also those past the limit
    bool escapeGuarded_ = false;  // the line began after the guard time: a "+++" is the escape
    bool afterCr_ = false;
    uint64_t nonAt_ = 0;
    std::string echoBuf_;  // echo of this write, sent ahead of any reply

    // dial in progress
    int64_t dialDueMs_ = SimTimed::kNever;
    DialScript pendingDial_;

    // call
    RemoteEndpoint* remote_ = nullptr;
    uint32_t rate_ = 0;

    // escape
    int64_t lastHostByteMs_ = 0;
    int plusCount_ = 0;
    int64_t lastPlusMs_ = 0;
    int64_t escapeDueMs_ = SimTimed::kNever;

    // incoming call
    RemoteEndpoint* caller_ = nullptr;
    uint32_t callerRate_ = 0;
    int answerAfter_ = -1;
    int ringsThisCall_ = 0;
    int ringsSent_ = 0;
    int64_t nextRingMs_ = SimTimed::kNever;
    int64_t ringOffMs_ = SimTimed::kNever;
    int64_t answerDueMs_ = SimTimed::kNever;

    std::vector<Record> commandLog_;
    std::vector<Record> escapeLog_;
    std::vector<Record> dialLog_;
    std::vector<Record> strayCommandLog_;
    uint64_t droppedFromRemote_ = 0;
};

}  // namespace tavrel
