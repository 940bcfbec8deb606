#include "comm/ModemDialogue.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <vector>

#include "comm/V24.h"
#include "platform/XH.h"

namespace tavrel {

namespace {

constexpr size_t kReplyLimit = 899;   // reading stops once more than this is in
constexpr uint32_t kReadPiece = 100;  // bytes per read, and the longest wait between reads
constexpr uint32_t kDialTimeoutMs = 90'000;
constexpr uint32_t kHangupTimeoutMs = 10'000;
constexpr int64_t kGuardBeforeMs = 2'000;
constexpr int64_t kGuardAfterMs = 5'000;
const char* const kTimeoutReply = "TIMEOUT";

std::string gPinString;

ModemDeadline* gInnermost = nullptr;
volatile std::sig_atomic_t gShortened = 0;

// What a wait is for: the guard before the escape is never shortened, since
// the escape would not work without it.
enum class WaitKind { Reply, GuardBefore, AfterEscape };

// One wait: its own length from its start, cut by the deadlines in scope and,
// once the waits are shortened, by the shortened length.
struct Wait {
    Clock& clock;
    int64_t startMs;
    int64_t lengthMs;
    WaitKind kind = WaitKind::Reply;

    int64_t leftMs() const {
        const int64_t now = clock.nowMs();
        int64_t end = startMs + lengthMs;
        if (kind != WaitKind::GuardBefore && ModemDeadline::WaitsShortened()) {
            end = std::min(
                end, startMs + (kind == WaitKind::AfterEscape ? ModemHurriedEscapeMs : ModemHurriedReplyMs));
        }
        if (const int64_t deadline = ModemDeadline::RemainingMs(); deadline >= 0)
            end = std::min(end, now + deadline);
        return end - now;
    }
};

Wait waitFor(Clock& clock, int64_t lengthMs, WaitKind kind = WaitKind::Reply) {
    return Wait{clock, clock.nowMs(), lengthMs, kind};
}

// Lets the wait pass, serving the window between its pieces.
void pause(const Wait& wait) {
    for (int64_t left = wait.leftMs(); left > 0; left = wait.leftMs()) {
        wait.clock.sleepMs(std::min(left, WaitStepMs));
        ServeWait();
    }
}

// Opener: the "AT" sent after the lone CR (see ModemClearLineMs).
enum class WaitFor { Command, Opener, Dial, Hangup };

bool contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

// A line end from the third character on: the reply line after an echo is complete.
bool lineEndFromThird(const std::string& text) {
    return text.size() > 2 && text.find_first_of("\r\n", 2) != std::string::npos;
}

// Where each complete final result line ("OK", "ERROR") of text ends, one past its line end.
std::vector<size_t> resultLineEnds(const std::string& text) {
    std::vector<size_t> out;
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t stop = text.find_first_of("\r\n", begin);
        if (stop == std::string::npos) break;
        const std::string line = text.substr(begin, stop - begin);
        if (line == "OK" || line == "ERROR") out.push_back(stop + 1);
        begin = stop + 1;
    }
    return out;
}

bool replyComplete(WaitFor what, const std::string& text, int64_t quietMs) {
    if (what == WaitFor::Dial) {
        bool word = contains(text, "CONNECT") || contains(text, "CARRIER") || contains(text, "BUSY");
        return word && !text.empty() && (text.back() == '\r' || text.back() == '\n');
    }
    bool complete = contains(text, "ERROR") || (contains(text, "OK") && lineEndFromThird(text)) ||
                    (what == WaitFor::Hangup && contains(text, "NO CARRIER") && lineEndFromThird(text));
    // A late answer to the CR's line may still be followed by the answer to "AT".
    if (what == WaitFor::Opener) complete = complete && quietMs >= ModemClearLineMs;
    return complete;
}

// Collects the modem's reply into text until it is complete, the wait is over,
// a read fails or the buffer is full. Returns the result of the last read (0
// when every read worked).
V24_Result collectReply(int port, WaitFor what, const Wait& wait, std::string& text) {
    Clock& clock = wait.clock;
    V24_Result last = V24_OK;
    int64_t lastByteMs = clock.nowMs();
    while (true) {
        if (wait.leftMs() <= 0) break;
        if (text.size() > kReplyLimit) break;
        if (replyComplete(what, text, clock.nowMs() - lastByteMs)) break;
        // The window is served between the pieces of the wait; it may shorten the wait.
        ServeWait();
        const int64_t left = wait.leftMs();
        if (left <= 0) break;
        int step = static_cast<int>(std::min<int64_t>(WaitStepMs, left));
        int64_t before = clock.nowMs();
        // A port that cannot wait (closed, broken) must not turn this into a busy loop.
        if (!V24_WaitReadable(port, step) && clock.nowMs() == before) clock.sleepMs(step);
        uint8_t buffer[kReadPiece];
        uint32_t got = 0;
        last = V24_Read(port, kReadPiece, got, buffer);
        if (last != V24_OK) {
            XH_LOG(103, last, "Can not read from COM!!!");
            break;
        }
        if (got > 0) lastByteMs = clock.nowMs();
        text.append(reinterpret_cast<const char*>(buffer), got);
    }
    return last;
}

// The reply as callers show it: no line ends, no bytes of 0x80 and above (and
// no NUL, which would cut the text short), the PIN masked.
std::string shownReply(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b == '\r' || b == '\n' || b == 0 || b >= 0x80) continue;
        out += c;
    }
    return MaskSecret(out, gPinString);
}

V24_Result writeText(int port, const std::string& text) {
    V24_Result r =
        V24_Write(port, static_cast<uint32_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data()));
    if (r != V24_OK) XH_LOG(103, r, "Can not write to COM!!!");
    return r;
}

// One command line: no CR, line feed or other control byte inside it.
bool oneLine(const std::string& command) {
    return std::none_of(command.begin(), command.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

bool opensDialogue(const std::string& command) {
    const size_t first = command.find_first_not_of(" \t");
    const size_t last = command.find_last_not_of(" \t");
    if (first == std::string::npos || last - first != 1) return false;
    return std::toupper(static_cast<unsigned char>(command[first])) == 'A' &&
           std::toupper(static_cast<unsigned char>(command[last])) == 'T';
}

// Drops what waits at the port now, without waiting.
void dropWaiting(int port) {
    uint8_t buffer[kReadPiece];
    for (int piece = 0; piece < 10; ++piece) {
        uint32_t got = 0;
        if (V24_Read(port, kReadPiece, got, buffer) != V24_OK || got == 0) return;
    }
}

// Ends a half-filled command line; its answer (an "ERROR" for junk) goes nowhere:
// read until the line has been quiet a while.
V24_Result clearCommandLine(int port, Clock& clock) {
    if (V24_Result r = writeText(port, "\r"); r != V24_OK) return r;
    const Wait wait = waitFor(clock, ModemClearLineMaxMs);
    int64_t lastByteMs = clock.nowMs();
    while (true) {
        const int64_t quiet = clock.nowMs() - lastByteMs;
        const int64_t left = std::min<int64_t>(wait.leftMs(), ModemClearLineMs - quiet);
        if (left <= 0) break;
        ServeWait();
        const int step = static_cast<int>(std::min<int64_t>(WaitStepMs, left));
        const int64_t before = clock.nowMs();
        if (!V24_WaitReadable(port, step) && clock.nowMs() == before) clock.sleepMs(step);
        uint8_t buffer[kReadPiece];
        uint32_t got = 0;
        if (V24_Read(port, kReadPiece, got, buffer) != V24_OK) break;
        if (got > 0) lastByteMs = clock.nowMs();
    }
    return V24_OK;
}

// The answer to "AT" after the CR: the last result line and what led to it
// (the echo), not an answer to the CR's line that came before it.
std::string openerReply(const std::string& text) {
    const std::vector<size_t> ends = resultLineEnds(text);
    return ends.size() < 2 ? text : text.substr(ends[ends.size() - 2]);
}

}  // namespace

ModemDeadline::ModemDeadline(int64_t msFromNow, Clock& clock)
    : clock_(clock), atMs_(clock.nowMs() + std::max<int64_t>(msFromNow, 0)), outer_(gInnermost) {
    gInnermost = this;
}

ModemDeadline::~ModemDeadline() {
    if (gInnermost == this) {
        gInnermost = outer_;
    } else {
        for (ModemDeadline* d = gInnermost; d != nullptr; d = d->outer_) {
            if (d->outer_ == this) {
                d->outer_ = outer_;
                break;
            }
        }
    }
    if (gInnermost == nullptr) gShortened = 0;
}

int64_t ModemDeadline::RemainingMs() {
    int64_t left = -1;
    for (const ModemDeadline* d = gInnermost; d != nullptr; d = d->outer_) {
        const int64_t mine = std::max<int64_t>(d->atMs_ - d->clock_.nowMs(), 0);
        left = left < 0 ? mine : std::min(left, mine);
    }
    return left;
}

void ModemDeadline::ShortenWaits() {
    gShortened = 1;
}

bool ModemDeadline::WaitsShortened() {
    return gShortened != 0;
}

uint8_t ModemSendAtCommand(int port, uint32_t timeoutMs, const std::string& command, std::string& reply,
                           Clock& clock) {
    if (command.find_first_not_of(" \t") == std::string::npos) {
        // Nothing to send: waiting for an answer to it would only run out.
        reply = ModemSkippedReply;
        return 0;
    }
    if (!oneLine(command)) {
        reply = ModemRefusedReply;
        return V24_INVALID_PARAMETER;
    }
    reply = kTimeoutReply;
    const ServedWait served("the modem's answer");
    const bool opener = opensDialogue(command);
    if (opener) {
        if (V24_Result r = clearCommandLine(port, clock); r != V24_OK) return r;
        // Only what comes after the "AT" is written counts as its answer.
        dropWaiting(port);
    }
    const Wait wait = waitFor(clock, timeoutMs);
    if (V24_Result r = writeText(port, command + "\r"); r != V24_OK) return r;
    std::string text;
    collectReply(port, opener ? WaitFor::Opener : WaitFor::Command, wait, text);
    if (text.empty()) return 8;
    if (opener) text = openerReply(text);
    reply = shownReply(text);
    return contains(text, "OK") ? 0 : 8;
}

uint8_t ModemDialSite(int port, const std::string& prefix, const std::string& number, std::string& reply,
                      Clock& clock) {
    if (!oneLine(prefix + number)) {
        reply = ModemRefusedReply;
        return V24_INVALID_PARAMETER;
    }
    reply = kTimeoutReply;
    const ServedWait served("the modem's connection to " + number);
    const Wait wait = waitFor(clock, kDialTimeoutMs);
    if (V24_Result r = writeText(port, prefix + number + "\r"); r != V24_OK) return r;
    std::string text;
    collectReply(port, WaitFor::Dial, wait, text);
    if (text.empty()) return 8;
    reply = shownReply(text);
    return contains(text, "CONNECT") ? 0 : 8;
}

uint8_t ModemHangup(int port, const std::string& command, std::string& reply, Clock& clock) {
    if (!oneLine(command)) {
        reply = ModemRefusedReply;
        return V24_INVALID_PARAMETER;
    }
    reply = kTimeoutReply;
    const ServedWait served("the modem to hang up");
    pause(waitFor(clock, kGuardBeforeMs, WaitKind::GuardBefore));
    if (V24_Result r = writeText(port, "+++"); r != V24_OK) return r;
    pause(waitFor(clock, kGuardAfterMs, WaitKind::AfterEscape));
    // The modem's answer to the escape is not judged.
    uint8_t discard[kReadPiece];
    uint32_t got = 0;
    V24_Result last = V24_Read(port, kReadPiece, got, discard);
    if (last != V24_OK) XH_LOG(103, last, "Can not read from COM!!!");
    if (V24_Result r = writeText(port, command + "\r"); r != V24_OK) return r;
    std::string text;
    last = collectReply(port, WaitFor::Hangup, waitFor(clock, kHangupTimeoutMs), text);
    if (text.empty()) return last;
    reply = shownReply(text);
    return contains(text, "OK") || contains(text, "NO CARRIER") ? 0 : 8;
}

std::string MaskSecret(const std::string& text, const std::string& secret) {
    if (secret.empty()) return text;
    std::string out = text;
    for (size_t pos = out.find(secret); pos != std::string::npos; pos = out.find(secret, pos + secret.size()))
        out.replace(pos, secret.size(), secret.size(), '*');
    return out;
}

void SetModemPinString(const std::string& pin) {
    gPinString = pin;
}

const std::string& ModemPinString() {
    return gPinString;
}

}  // namespace tavrel
