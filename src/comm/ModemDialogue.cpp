#include "comm/ModemDialogue.h"

#include <algorithm>
#include <cctype>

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

enum class WaitFor { Command, Dial, Hangup };

bool contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

// A line end from the third character on: the reply line after an echo is complete.
bool lineEndFromThird(const std::string& text) {
    return text.size() > 2 && text.find_first_of("\r\n", 2) != std::string::npos;
}

bool replyComplete(WaitFor what, const std::string& text) {
    if (what == WaitFor::Dial) {
        bool word = contains(text, "CONNECT") || contains(text, "CARRIER") || contains(text, "BUSY");
        return word && !text.empty() && (text.back() == '\r' || text.back() == '\n');
    }
    if (contains(text, "ERROR")) return true;
    if (contains(text, "OK") && lineEndFromThird(text)) return true;
    return what == WaitFor::Hangup && contains(text, "NO CARRIER") && lineEndFromThird(text);
}

// Collects the modem's reply into text until it is complete, the time-out has
// passed since start, a read fails or the buffer is full. Returns the result of
// the last read (0 when every read worked).
V24_Result collectReply(int port, WaitFor what, int64_t start, uint32_t timeoutMs, Clock& clock,
                        std::string& text) {
    V24_Result last = V24_OK;
    while (true) {
        int64_t elapsed = clock.nowMs() - start;
        if (elapsed >= static_cast<int64_t>(timeoutMs)) break;
        if (text.size() > kReplyLimit) break;
        if (replyComplete(what, text)) break;
        // The window is served between the pieces of the wait.
        ServeWait();
        int step = static_cast<int>(std::min<int64_t>(WaitStepMs, timeoutMs - elapsed));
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

bool opensDialogue(const std::string& command) {
    const size_t first = command.find_first_not_of(" \t");
    const size_t last = command.find_last_not_of(" \t");
    if (first == std::string::npos || last - first != 1) return false;
    return std::toupper(static_cast<unsigned char>(command[first])) == 'A' &&
           std::toupper(static_cast<unsigned char>(command[last])) == 'T';
}

// Ends a half-filled command line; its answer (an "ERROR" for junk) goes nowhere.
V24_Result clearCommandLine(int port, Clock& clock) {
    if (V24_Result r = writeText(port, "\r"); r != V24_OK) return r;
    std::string dropped;
    collectReply(port, WaitFor::Command, clock.nowMs(), ModemClearLineMs, clock, dropped);
    return V24_OK;
}

}  // namespace

uint8_t ModemSendAtCommand(int port, uint32_t timeoutMs, const std::string& command, std::string& reply,
                           Clock& clock) {
    if (command.find_first_not_of(" \t") == std::string::npos) {
        // Nothing to send: waiting for an answer to it would only run out.
        reply = ModemSkippedReply;
        return 0;
    }
    reply = kTimeoutReply;
    const ServedWait wait("the modem's answer");
    if (opensDialogue(command)) {
        if (V24_Result r = clearCommandLine(port, clock); r != V24_OK) return r;
    }
    int64_t start = clock.nowMs();
    if (V24_Result r = writeText(port, command + "\r"); r != V24_OK) return r;
    std::string text;
    collectReply(port, WaitFor::Command, start, timeoutMs, clock, text);
    if (text.empty()) return 8;
    reply = shownReply(text);
    return contains(text, "OK") ? 0 : 8;
}

uint8_t ModemDialSite(int port, const std::string& prefix, const std::string& number, std::string& reply,
                      Clock& clock) {
    reply = kTimeoutReply;
    const ServedWait wait("the modem's connection to " + number);
    int64_t start = clock.nowMs();
    if (V24_Result r = writeText(port, prefix + number + "\r"); r != V24_OK) return r;
    std::string text;
    collectReply(port, WaitFor::Dial, start, kDialTimeoutMs, clock, text);
    if (text.empty()) return 8;
    reply = shownReply(text);
    return contains(text, "CONNECT") ? 0 : 8;
}

uint8_t ModemHangup(int port, const std::string& command, std::string& reply, Clock& clock) {
    reply = kTimeoutReply;
    const ServedWait wait("the modem to hang up");
    SleepServed(clock, kGuardBeforeMs);
    if (V24_Result r = writeText(port, "+++"); r != V24_OK) return r;
    SleepServed(clock, kGuardAfterMs);
    // The modem's answer to the escape is not judged.
    uint8_t discard[kReadPiece];
    uint32_t got = 0;
    V24_Result last = V24_Read(port, kReadPiece, got, discard);
    if (last != V24_OK) XH_LOG(103, last, "Can not read from COM!!!");
    if (V24_Result r = writeText(port, command + "\r"); r != V24_OK) return r;
    std::string text;
    last = collectReply(port, WaitFor::Hangup, clock.nowMs(), kHangupTimeoutMs, clock, text);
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
