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
// sit in the modem's command line (a telegram sent while no call was up) are
// ended as a line of their own and do not swallow the "AT". What the modem
// answers to that line is read for up to this long and dropped; the time-out
// of the "AT" itself starts after it.
inline constexpr uint32_t ModemClearLineMs = 200;
uint8_t ModemSendAtCommand(int port, uint32_t timeoutMs, const std::string& command, std::string& reply,
                           Clock& clock = appClock());
uint8_t ModemDialSite(int port, const std::string& prefix, const std::string& number, std::string& reply,
                      Clock& clock = appClock());
uint8_t ModemHangup(int port, const std::string& command, std::string& reply, Clock& clock = appClock());

// The PIN string never appears in clear: every occurrence of secret in text is
// replaced by asterisks of the same length (an empty secret changes nothing).
std::string MaskSecret(const std::string& text, const std::string& secret);

// The site-wide PIN string, so that every reply shown or journaled can be masked.
void SetModemPinString(const std::string& pin);
const std::string& ModemPinString();

}  // namespace tavrel
