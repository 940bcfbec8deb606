#pragma once
// The AT dialogue with the PC's modem on an open port: one command and its
// "OK", a dial and its "CONNECT", the escape and hang-up. The waits block the
// caller (poll() on the port, at most 50 ms at a time) on the given clock and
// call ServeWait between the pieces; they dispatch nothing themselves.
// ReadData's SendAtCommand, DialSite and HangupModem forward here.

#include <cstdint>
#include <string>

#include "platform/Clock.h"

namespace tavrel {

// A modem answers an empty line with nothing at all, so an empty (or blank)
// command, such as a site's unset init string, is not sent: the call returns 0
// at once with the reply ModemSkippedReply.
inline constexpr const char* ModemSkippedReply = "SKIPPED";
// "AT", which opens every dialogue, is sent after a lone CR: whatever bytes
// sit in the modem's command line are ended as a line of their own and do not
// swallow the "AT". What the modem answers to that line is read and dropped
// until the line has been quiet this long (ModemClearLineMaxMs at most); the
// time-out of the "AT" itself starts after it. A modem answers its lines in
// order, so a late answer to the CR's line comes before the answer to "AT":
// once a result is in, the wait reads on until the line is quiet this long
// again, and the last result is the answer to "AT".
inline constexpr uint32_t ModemClearLineMs = 200;
inline constexpr uint32_t ModemClearLineMaxMs = 2000;

// A command is one command line: a command holding a CR, a line feed or any
// other control byte would end the modem's line early and run the rest as a
// second command, so it is not sent. The call returns V24_INVALID_PARAMETER at
// once with the reply ModemRefusedReply.
inline constexpr const char* ModemRefusedReply = "REFUSED";
uint8_t ModemSendAtCommand(int port, uint32_t timeoutMs, const std::string& command, std::string& reply,
                           Clock& clock = appClock());
uint8_t ModemDialSite(int port, const std::string& prefix, const std::string& number, std::string& reply,
                      Clock& clock = appClock());
uint8_t ModemHangup(int port, const std::string& command, std::string& reply, Clock& clock = appClock());

// Caps every modem wait (the command, dial and reply waits, the hang-up's guard
// times) at one moment, msFromNow on the clock, while it is in scope. Nested
// deadlines take the earlier. Every step still runs (a hang-up still writes the
// escape and its command), only its waits are cut. With 10 s a hang-up on a
// modem that answers nothing ends within the 10 s: 2 s guard, "+++", 5 s, the
// command, and what is left for its reply.
class ModemDeadline {
  public:
    explicit ModemDeadline(int64_t msFromNow, Clock& clock = appClock());
    ~ModemDeadline();
    ModemDeadline(const ModemDeadline&) = delete;
    ModemDeadline& operator=(const ModemDeadline&) = delete;

    // Milliseconds to the earliest deadline in scope (never below 0), or -1 without one.
    static int64_t RemainingMs();
    // Shortens the waits that are left, for a second signal at exit: from now
    // on until the outermost deadline ends, the wait after the escape takes
    // ModemHurriedEscapeMs and every reply wait ModemHurriedReplyMs at most. The
    // guard before "+++" is kept, so a hang-up still escapes. Async-signal-safe:
    // it only sets a flag that the waits read.
    static void ShortenWaits();
    static bool WaitsShortened();

  private:
    Clock& clock_;
    int64_t atMs_;
    ModemDeadline* outer_;
};
inline constexpr int64_t ModemHurriedEscapeMs = 1500;
inline constexpr int64_t ModemHurriedReplyMs = 1000;

// The PIN string never appears in clear: every occurrence of secret in text is
// replaced by asterisks of the same length (an empty secret changes nothing).
std::string MaskSecret(const std::string& text, const std::string& secret);

// The site-wide PIN string, so that every reply shown or journaled can be masked.
void SetModemPinString(const std::string& pin);
const std::string& ModemPinString();

}  // namespace tavrel
