/*
 * Emulates a Hayes-style modem on an emulated serial line. Host bytes come in through onHostBytes:
 * in command mode they are echoed, gathered into lines and executed, and the modem answers with
 * result codes. Online, the bytes go to the remote endpoint while the modem watches for a guarded
 * "+++" escape. Dialing, ringing, answering, ring pulses and escapes are held as due times (kNever
 * when unset) that runUntil fires in time order. attach must come before any traffic. Command and
 * dial scripts take the place of built-in answers, and the modem keeps counts and logs of non-AT
 * bytes, commands, stray commands, dials and escapes.
 */
#include "sim/SimModem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace tavrel {

namespace {

// The cast to unsigned char keeps toupper defined for bytes above 127; commands and patterns are
// compared in this uppercased form.
std::string upper(const std::string& s) {
    std::string u = s;
    for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// "AT" or "at", as a Hayes modem takes it (not "At" or "aT").
size_t findAt(const std::string& s, size_t from) {
    // Stops one short of the end so that both characters exist; returns the position of the 'A'.
    for (size_t i = from; i + 1 < s.size(); ++i) {
        if ((s[i] == 'A' && s[i + 1] == 'T') || (s[i] == 'a' && s[i + 1] == 't')) return i;
    }
    return std::string::npos;
}

constexpr size_t kEscapeLength = 3;

// Leading '+' of a line that form (or may still form) the escape.
size_t escapePrefix(const std::string& line) {
    // Counts at most three leading '+': "++++AT" gives 3 and "+x" gives 1.
    size_t n = 0;
    while (n < line.size() && n < kEscapeLength && line[n] == '+') ++n;
    return n;
}

// Lets "ATH 0" and "ATH0" compare equal.
std::string withoutBlanks(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t') out += c;
    return out;
}

}  // namespace

SimModem::SimModem(EmulatedLine& line) : line_(line) {
    // Gives S0 its default at construction, as ATZ later does.
    resetSettings();
}

SimModem::~SimModem() {
    if (attached_) detach();
}

// Repeated calls do nothing. A fresh attach starts in command mode with an empty line, raises DSR
// and CTS, and drops RI and DCD unless the carrier is forced.
void SimModem::attach() {
    if (attached_) return;
    attached_ = true;
    state_ = State::Command;
    lineBuf_.clear();
    lineOverflowed_ = false;
    lineBytes_ = 0;
    line_.attach(this);
    setCarrier(false);
    line_.setRing(false);
    line_.setDsr(true);
    line_.setCts(true);
}

void SimModem::detach() {
    if (!attached_) return;
    // Ends any call (telling the remote), stops any ringing call and aborts a dial before it
    // lowers every signal.
    endCall();
    cancelIncomingCall();
    dialDueMs_ = SimTimed::kNever;
    state_ = State::Command;
    lineBuf_.clear();
    lineOverflowed_ = false;
    lineBytes_ = 0;
    line_.setCts(false);
    line_.setDsr(false);
    line_.setDcd(false);
    line_.setRing(false);
    // Unhooks the line only if this modem is still its peer, so a peer attached since is left in
    // place.
    if (line_.peer() == this) line_.attach(nullptr);
    attached_ = false;
}

void SimModem::scriptCommand(const std::string& pattern, CommandOutcome outcome, const std::string& text) {
    Script s;
    // A trailing '*' makes a prefix pattern: "AT+CPIN*" matches every command that begins with
    // AT+CPIN. executeLine scans the scripts newest first, so a later script wins.
    s.prefix = !pattern.empty() && pattern.back() == '*';
    s.pattern = upper(s.prefix ? pattern.substr(0, pattern.size() - 1) : pattern);
    s.outcome = outcome;
    s.text = text;
    commandScripts_.push_back(std::move(s));
}

void SimModem::scriptDial(const std::string& number, const DialScript& script) {
    // Keyed by the normalised number, so "0 12-34" and "01234" share one script.
    dialScripts_[normaliseNumber(number)] = script;
}

void SimModem::setHangupCommands(const std::set<std::string>& commands) {
    hangupCommands_.clear();
    // Stored in the same uppercase, blank-free form that executeLine looks up.
    for (const auto& c : commands) hangupCommands_.insert(withoutBlanks(upper(c)));
}

void SimModem::setCarrierAlwaysOn(bool on) {
    carrierForced_ = on;
    // Brings DCD up to date at once when attached.
    if (attached_) setCarrier(callUp());
}

void SimModem::setCarrier(bool on) {
    line_.setDcd(on || carrierForced_);
}

void SimModem::setAutoAnswerRings(int rings) {
    // Sets both the value ATZ restores and the current S0.
    autoAnswerDefault_ = rings;
    sregs_[0] = rings;
}

int SimModem::sRegister(int n) const {
    auto it = sregs_.find(n);
    // Registers never set read as 0.
    return it == sregs_.end() ? 0 : it->second;
}

void SimModem::resetSettings() {
    echo_ = true;
    sregs_.clear();
    // ATZ turns echo on and clears every S-register except S0, which goes back to its default.
    sregs_[0] = autoAnswerDefault_;
}

std::string SimModem::normaliseNumber(const std::string& number) {
    std::string out;
    // Keeps digits, '+', '*' and '#', so "T 0049-30,12" becomes "00493012".
    for (char c : number)
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '*' || c == '#') out += c;
    return out;
}

// ---- output -------------------------------------------------------------------

void SimModem::flushEcho() {
    // Pending echo goes out before any other output, so the host sees its own bytes before the
    // result code.
    if (!echoBuf_.empty()) {
        if (attached_) line_.sendToHost(echoBuf_);
        echoBuf_.clear();
    }
}

void SimModem::send(const std::string& text) {
    flushEcho();
    if (attached_ && !text.empty()) line_.sendToHost(text);
}

void SimModem::result(const std::string& code) {
    // Frames a result code in CR LF, e.g. "\r\nOK\r\n".
    send("\r\n" + code + "\r\n");
}

// ---- input --------------------------------------------------------------------

void SimModem::onHostBytes(int64_t nowMs, const uint8_t* data, size_t count) {
    if (!attached_) return;
    if (state_ == State::Online) {
        dataBytes(nowMs, data, count);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        // Executing a line such as "ATO" can switch to Online partway through one write; the rest
        // of that write is then data.
        if (state_ == State::Online) {
            // "ATO" switched back to data mode in the middle of this write.
            flushEcho();
            dataBytes(nowMs, data + i, count - i);
            return;
        }
        commandByte(nowMs, data[i]);
    }
    flushEcho();
}

void SimModem::commandByte(int64_t now, uint8_t b) {
    // Whether a guard time of silence came before this byte; a line's first byte keeps it in
    // escapeGuarded_.
    const bool quietBefore = now - lastHostByteMs_ >= guardMs_;
    lastHostByteMs_ = now;
    const bool afterCr = std::exchange(afterCr_, b == '\r');
    // The byte that aborts a dial is not echoed and counts as non-AT traffic.
    if (state_ == State::Dialing) {
        // Any key aborts a dial in progress, as on a real modem.
        ++nonAt_;
        dialDueMs_ = SimTimed::kNever;
        state_ = State::Command;
        if (!silent_) result("NO CARRIER");
        return;
    }
    if (!silent_ && echo_) echoBuf_ += static_cast<char>(b);
    if (b == '\r') {
        std::string line;
        line.swap(lineBuf_);
        const size_t bytes = std::exchange(lineBytes_, 0);
        const bool overflowed = lineOverflowed_;
        lineOverflowed_ = false;
        size_t atPos = std::string::npos;
        // For "xxATZ" junk is 2 and the CR is not counted. For "hello" it is 5 plus 1 for the CR.
        // An empty line adds 0.
        const size_t junk = lineJunk(line, bytes, true, &atPos);
        // The CR of a line without a command ends junk; that of an empty line or a command is AT traffic.
        nonAt_ += junk + (junk > 0 && atPos == std::string::npos ? 1 : 0);
        // An overflowed line is counted whole as junk and never executed.
        if (!overflowed && atPos != std::string::npos) executeLine(now, line, atPos);
    } else if (b == '\n') {
        // A line feed after the CR belongs to no command.
        if (!afterCr) ++nonAt_;
    } else if (b == 0x08) {
        // The backspace itself counts as non-AT; it removes a buffered byte only while the line
        // has not overflowed.
        ++nonAt_;
        if (!lineBuf_.empty() && !lineOverflowed_) {
            lineBuf_.pop_back();
            --lineBytes_;
        }
    } else {
        if (lineBytes_ == 0) escapeGuarded_ = quietBefore;
        // Every byte is counted, but only CommandLineMax are kept; lineBytes_ > line.size() then
        // marks the line as outgrown.
        ++lineBytes_;
        if (lineBuf_.size() < CommandLineMax)
            lineBuf_ += static_cast<char>(b);
        else
            lineOverflowed_ = true;
    }
}

// Counts the bytes of a command line that are not AT traffic. With final false (the line still
// open), a tail that could still become "AT" or an escape is not counted yet.
size_t SimModem::lineJunk(const std::string& line, size_t lineBytes, bool final, size_t* atPos) const {
    if (atPos) *atPos = std::string::npos;
    if (lineBytes > line.size()) return lineBytes;  // outgrew the command line: thrown away whole
    // Guarded "+++ATH": from is 3 and the AT is found at 3, so junk is 0. Guarded "++x": from
    // falls back to 0 and junk is 3. An open "++" returns 0 and a finished "++" gives 2.
    size_t from = escapeGuarded_ ? escapePrefix(line) : 0;
    // "+" or "++" alone may still become the escape; followed by anything else they are junk.
    if (from < kEscapeLength && from < line.size()) from = 0;
    if (from == line.size() && from < kEscapeLength && !final) return 0;
    if (from < kEscapeLength) from = 0;
    const size_t at = findAt(line, from);
    if (at != std::string::npos) {
        if (atPos) *atPos = at;
        return at - from;
    }
    size_t junk = line.size() - from;
    // A last "A" or "a" may still begin a command.
    if (!final && junk > 0 && (line.back() == 'A' || line.back() == 'a')) --junk;
    return junk;
}

uint64_t SimModem::nonAtBytes() const {
    // Online, the line buffer is not in use, so only the running count applies.
    if (state_ == State::Online) return nonAt_;
    return nonAt_ + lineJunk(lineBuf_, lineBytes_, false);
}

void SimModem::dataBytes(int64_t now, const uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (data[i] == '+') {
            // A first '+' counts only after a guard time of silence. Each further '+' within
            // guardMs of the one before adds one, and the third sets the escape due one guard time
            // later. Any other byte, or a fourth '+', cancels it.
            if (plusCount_ > 0 && plusCount_ < 3 && now - lastPlusMs_ <= guardMs_)
                ++plusCount_;
            else
                plusCount_ = (now - lastHostByteMs_ >= guardMs_) ? 1 : 0;
            lastPlusMs_ = now;
            escapeDueMs_ = plusCount_ == 3 ? now + guardMs_ : SimTimed::kNever;
        } else {
            plusCount_ = 0;
            escapeDueMs_ = SimTimed::kNever;
        }
        lastHostByteMs_ = now;
    }
    // The '+' go out as data too; only the silence after them makes them an escape.
    if (remote_) remote_->fromModem(now, data, count);
}

void SimModem::executeLine(int64_t now, const std::string& line, size_t atPos) {
    // The command is logged as typed, from its AT on.
    const std::string cmd = line.substr(atPos);
    const std::string up = upper(cmd);
    commandLog_.push_back({now, cmd});
    // Anything before the "AT" but the escape: the host did not send this line as a command.
    const size_t escape = escapeGuarded_ ? escapePrefix(line) : 0;
    // Guarded "+++ATH" is not stray. Unguarded "+++ATH", guarded "++ATH" and "xATH" are.
    if (atPos > (escape == kEscapeLength ? kEscapeLength : 0)) strayCommandLog_.push_back({now, cmd});
    if (silent_) return;
    // While flooding, every command is answered with floodBytes_ fill bytes instead.
    if (floodBytes_ > 0) {
        send(std::string(floodBytes_, floodFill_));
        return;
    }
    for (auto it = commandScripts_.rbegin(); it != commandScripts_.rend(); ++it) {
        bool match = it->prefix ? up.compare(0, it->pattern.size(), it->pattern) == 0 : up == it->pattern;
        if (!match) continue;
        switch (it->outcome) {
            case CommandOutcome::Ok:
                result("OK");
                break;
            case CommandOutcome::Error:
                result("ERROR");
                break;
            case CommandOutcome::Silent:
                break;
            case CommandOutcome::Text:
                send(it->text);
                break;
        }
        return;
    }
    // A command from the hangup set, e.g. "ath 0" against "ATH0", ends the call and answers OK
    // before the built-in parser sees it.
    if (hangupCommands_.count(withoutBlanks(up))) {
        endCall();
        result("OK");
        return;
    }
    executeBody(now, up.substr(2));
}

// Works through the body command by command. Query answers collect in info and go out before the
// final OK. An ERROR stops parsing and drops info unsent.
void SimModem::executeBody(int64_t now, const std::string& body) {
    std::string info;
    size_t i = 0;
    auto number = [&]() {
        // Reads decimal digits and gives 0 when there are none.
        int v = 0;
        while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i])))
            v = v * 10 + (body[i++] - '0');
        return v;
    };
    while (i < body.size()) {
        char c = body[i++];
        switch (c) {
            case ' ':
                break;
            case 'E':
                // A bare "E" reads 0 and so turns echo off.
                echo_ = number() != 0;
                break;
            case 'Z':
                number();
                resetSettings();
                break;
            case 'S': {
                int reg = number();
                if (i < body.size() && body[i] == '=') {
                    ++i;
                    // "S7=60" sets a register and "S0?" reports it as three digits, e.g. "002".
                    // "S7" alone is an ERROR.
                    sregs_[reg] = number();
                } else if (i < body.size() && body[i] == '?') {
                    ++i;
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "%03d", sRegister(reg));
                    info += "\r\n" + std::string(buf) + "\r\n";
                } else {
                    result("ERROR");
                    return;
                }
                break;
            }
            // The rest of the body is the dial string. Pending info is sent first, and no OK
            // follows.
            case 'D':
                send(info);
                startDial(now, body.substr(i));
                return;
            case 'O':
                number();
                // Data mode resumes only from online command mode, with the escape count
                // restarted.
                if (state_ == State::OnlineCommand) {
                    state_ = State::Online;
                    lastHostByteMs_ = now;
                    plusCount_ = 0;
                    send(info);
                    result(rate_ ? "CONNECT " + std::to_string(rate_) : "CONNECT");
                } else {
                    result("NO CARRIER");
                }
                return;
            case '+': {
                // An extended command runs up to ';' or the end. Only +CSQ answers, with csqLine_
                // when set, otherwise "+CSQ: rssi,ber".
                size_t end = body.find(';', i);
                std::string ext = body.substr(i, end == std::string::npos ? std::string::npos : end - i);
                i = end == std::string::npos ? body.size() : end + 1;
                if (ext == "CSQ")
                    info += "\r\n" +
                            csqLine_.value_or("+CSQ: " + std::to_string(rssi_) + "," + std::to_string(ber_)) +
                            "\r\n";
                // other extended commands (a PIN, an operator choice) are taken as they are
                break;
            }
            case '&':
                // Skips one letter and its digits, as in &F or &D2.
                if (i < body.size()) ++i;
                number();
                break;
            case '\\':  // \Q0 (flow control), \N3 (error correction): taken as they are
                if (i >= body.size() || !std::isalpha(static_cast<unsigned char>(body[i]))) {
                    result("ERROR");
                    return;
                }
                ++i;
                number();
                break;
            default:
                // An unknown non-letter such as '#' is an ERROR.
                if (!std::isalpha(static_cast<unsigned char>(c))) {
                    result("ERROR");
                    return;
                }
                number();  // basic commands we take without acting on them (V1, X4, Q0, H, M, L ...)
                break;
        }
    }
    send(info);
    result("OK");
}

// ---- dial and call --------------------------------------------------------------

void SimModem::startDial(int64_t now, const std::string& dialString) {
    // No dial while a call is up.
    if (callUp()) {
        result("ERROR");
        return;
    }
    std::string number = normaliseNumber(dialString);
    // "ATDT" alone normalises to an empty number and gets ERROR.
    if (number.empty()) {
        result("ERROR");
        return;
    }
    dialLog_.push_back({now, number});
    auto it = dialScripts_.find(number);
    // The number's own script, otherwise defaultDial_. A negative delay counts as 0.
    pendingDial_ = it == dialScripts_.end() ? defaultDial_ : it->second;
    state_ = State::Dialing;
    dialDueMs_ = now + std::max(0, pendingDial_.delayMs);
}

void SimModem::finishDial(int64_t now) {
    dialDueMs_ = SimTimed::kNever;
    // Back in command mode before the outcome is reported; only Connect moves on to Online.
    state_ = State::Command;
    switch (pendingDial_.outcome) {
        case DialOutcome::Connect:
            connect(now, pendingDial_.endpoint, pendingDial_.rate);
            break;
        case DialOutcome::Busy:
            result("BUSY");
            break;
        case DialOutcome::NoCarrier:
            result("NO CARRIER");
            break;
        case DialOutcome::NoAnswer:
            result("NO ANSWER");
            break;
        case DialOutcome::Silence:
            break;
        case DialOutcome::Text:
            send(pendingDial_.text);
            break;
    }
}

void SimModem::connect(int64_t now, RemoteEndpoint* endpoint, uint32_t rate) {
    state_ = State::Online;
    remote_ = endpoint;
    rate_ = rate;
    plusCount_ = 0;
    escapeDueMs_ = SimTimed::kNever;
    lastHostByteMs_ = now;
    // E.g. "CONNECT 9600", or a bare "CONNECT" when the rate is 0. DCD rises after the result, and
    // the endpoint is told last.
    result(rate ? "CONNECT " + std::to_string(rate) : "CONNECT");
    setCarrier(true);
    if (endpoint) endpoint->onConnect(now, *this);
}

void SimModem::endCall() {
    if (!callUp()) return;
    // remote_ is cleared before onHangup, so the endpoint's callback already sees no call. No NO
    // CARRIER here, since the hangup command answers OK itself.
    RemoteEndpoint* ep = remote_;
    remote_ = nullptr;
    state_ = State::Command;
    plusCount_ = 0;
    escapeDueMs_ = SimTimed::kNever;
    setCarrier(false);
    if (ep) ep->onHangup(line_.clock().nowMs());
}

void SimModem::remoteHangup() {
    if (!callUp()) return;
    remote_ = nullptr;
    state_ = State::Command;
    plusCount_ = 0;
    escapeDueMs_ = SimTimed::kNever;
    // The remote ended the call: a half-typed command line is dropped, and the remote is not told
    // again.
    lineBuf_.clear();
    lineOverflowed_ = false;
    lineBytes_ = 0;
    setCarrier(false);
    if (!silent_) result("NO CARRIER");
}

void SimModem::fromRemote(const uint8_t* data, size_t count) {
    // Bytes from the remote reach the host only in data mode; in online command mode they are
    // counted as dropped.
    if (attached_ && state_ == State::Online)
        line_.sendToHost(data, count);
    else
        droppedFromRemote_ += count;
}

void SimModem::fromRemote(const std::string& text) {
    fromRemote(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool SimModem::incomingCall(RemoteEndpoint& caller, uint32_t rate, int answerAfterRings) {
    // Taken only while attached, idle in command mode and with no other caller; the first ring is
    // due at once.
    if (!attached_ || state_ != State::Command || caller_) return false;
    caller_ = &caller;
    callerRate_ = rate;
    answerAfter_ = answerAfterRings;
    ringsThisCall_ = 0;
    nextRingMs_ = line_.clock().nowMs();
    return true;
}

void SimModem::cancelIncomingCall() {
    caller_ = nullptr;
    nextRingMs_ = SimTimed::kNever;
    answerDueMs_ = SimTimed::kNever;
    // RI is lowered only if a pulse is still on.
    if (ringOffMs_ != SimTimed::kNever) {
        ringOffMs_ = SimTimed::kNever;
        line_.setRing(false);
    }
}

// The host took the line while the call rang: the caller hears busy, and the
// modem is free for the next call.
void SimModem::refuseCaller(int64_t now) {
    RemoteEndpoint* ep = caller_;
    // caller_ is cleared before onBusy, so the endpoint may call again at once.
    cancelIncomingCall();
    if (ep) ep->onBusy(now);
}

void SimModem::ring(int64_t now) {
    ++ringsThisCall_;
    ++ringsSent_;
    if (!silent_) result("RING");
    line_.setRing(true);
    ringOffMs_ = now + ringPulseMs_;
    // A non-negative answerAfter_ from incomingCall takes precedence over S0. With S0=2, ring 1
    // schedules the next ring and ring 2 schedules the answer. 0 never answers.
    int answerAfter = answerAfter_ >= 0 ? answerAfter_ : sRegister(0);
    if (answerAfter > 0 && ringsThisCall_ >= answerAfter) {
        nextRingMs_ = SimTimed::kNever;
        answerDueMs_ = now + answerDelayMs_;
    } else if (ringsThisCall_ >= maxRings_) {
        nextRingMs_ = SimTimed::kNever;
        // The endpoint is not told that it gave up.
        caller_ = nullptr;  // the caller gives up
    } else {
        nextRingMs_ = now + ringIntervalMs_;
    }
}

// ---- time ---------------------------------------------------------------------

RemoteEndpoint* SimModem::timedEndpoint() const {
    // The endpoint whose timers count: the connected remote, then a ringing caller, then the
    // endpoint of a pending dial.
    if (remote_) return remote_;
    if (caller_) return caller_;
    if (state_ == State::Dialing) return pendingDial_.endpoint;
    return nullptr;
}

int64_t SimModem::nextOwnEventMs() const {
    return std::min({ringOffMs_, escapeDueMs_, dialDueMs_, nextRingMs_, answerDueMs_});
}

int64_t SimModem::nextEventMs() const {
    int64_t next = nextOwnEventMs();
    if (RemoteEndpoint* ep = timedEndpoint()) next = std::min(next, ep->nextEventMs());
    return next;
}

void SimModem::runUntil(int64_t nowMs) {
    // Fires own events up to nowMs, at most 1000 per call. When due times tie, the ring-off is
    // handled first and the answer last.
    for (int guard = 0; guard < 1000; ++guard) {
        int64_t t = nextOwnEventMs();
        if (t > nowMs) break;
        if (ringOffMs_ == t) {
            ringOffMs_ = SimTimed::kNever;
            line_.setRing(false);
        } else if (escapeDueMs_ == t) {
            escapeDueMs_ = SimTimed::kNever;
            plusCount_ = 0;
            // An escape takes effect only if still online; it also drops any buffered command
            // bytes.
            if (state_ == State::Online) {
                state_ = State::OnlineCommand;
                lineBuf_.clear();
                lineOverflowed_ = false;
                lineBytes_ = 0;
                escapeLog_.push_back({t, "+++"});
                if (!silent_) result("OK");
            }
        } else if (dialDueMs_ == t) {
            finishDial(t);
        } else if (nextRingMs_ == t) {
            nextRingMs_ = SimTimed::kNever;
            // If the host has dialed or gone online by ring time, the caller hears busy.
            if (caller_ && state_ == State::Command)
                ring(t);
            else if (caller_)
                refuseCaller(t);
        } else if (answerDueMs_ == t) {
            answerDueMs_ = SimTimed::kNever;
            if (state_ != State::Command) {
                refuseCaller(t);
            } else {
                RemoteEndpoint* ep = caller_;
                caller_ = nullptr;
                // RI is lowered before the call connects.
                if (ringOffMs_ != SimTimed::kNever) {
                    ringOffMs_ = SimTimed::kNever;
                    line_.setRing(false);
                }
                if (ep) connect(t, ep, callerRate_);
            }
        }
    }
    // The endpoint runs after the modem's own events, and only when one of its events is due.
    if (RemoteEndpoint* ep = timedEndpoint(); ep && ep->nextEventMs() <= nowMs) ep->runUntil(nowMs);
}

}  // namespace tavrel
