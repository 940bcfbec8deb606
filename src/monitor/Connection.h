#pragma once
// Connect Site and Disconnect Site, and the modem steps they share with the
// scheduler's automatic dial and the view's start-up: the building blocks of
// the line's owner (LineOwner). Each runs on the caller's thread and blocks in
// the modem waits.

#include <cstdint>
#include <string>

#include "monitor/Sequencer.h"

namespace tavrel {

enum class ModemInitResult : uint8_t {
    Ready = 0,         // "OK" to AT, the PIN string and the init string
    NoAnswerToAt = 1,  // the reply is in the out-parameter
    NoAnswerToPin = 2,
    NoAnswerToInit = 3,
};

// "AT" (5 s), the PIN string (30 s) and the init string (10 s), each shown as
// "Initialising ( %s )" after emptying the status field (the PIN masked);
// stops at the first step without "OK". reply: the modem's last reply.
ModemInitResult InitialiseModem(Sequencer& sequencer, std::string& reply);
// The reply of a modem step that received nothing at all. A modem that
// answered anything, "ERROR" say, is in its command mode; only one that gave
// no answer may be taken as already in a call.
bool NothingAnswered(const std::string& reply);

inline constexpr const char* NoSiteToConnectText = "Connect: select a site first";
inline constexpr const char* NoPhoneNumberText =
    "No phone number for this site: enter it in Edit Site, ORVI-RC";
// A number that can be dialled: not empty and not the "0" of a new record.
bool HasPhoneNumber(const std::string& phone);

// Command 20 on the selected record: the direct-cable dump for an "ORVI PC"
// site; otherwise the modem initialised, a modem site dialled, and the chain
// started (a step that the modem did not answer at all takes the line as
// connected; one it answered otherwise than "OK" ends the attempt). Without a
// site selected, or for a modem site without a number, the status field says
// why and nothing else happens.
void CmConnectSite(Sequencer& sequencer);
// Command 11850: stops a running dump; during a link empties the job queue and
// queues "Logout"; otherwise hangs up a call that is on the record all the same.
void CmDisconnectSite(Sequencer& sequencer);

// The call on the record hung up (the port put in modem mode first), the status
// field showing it, the site name and serial fields emptied; LinkState 2.
void HangUpLine(Sequencer& sequencer);

// What the status field and the site's log say of a connection broken off.
std::string BrokenOffText(const std::string& by);
// Before a command takes the line for a dialog (a device dialog, the modem
// test, new COM or modem settings): a connection under way (a chain, or a cable
// dump) loses its jobs or its dump here and is kept as broken off by `by`, for
// TakeLineBack to tell. The operator's own act, not a line fault: no alarm.
// Nothing when none runs or one is already kept.
void BreakOffConnection(Sequencer& sequencer, const std::string& by);
// The connection broken off told as ended unfinished: in the status field and
// the site's log (while it is still that site), the site name and serial
// fields emptied. Nothing when none was kept.
void TellBrokenOff(Sequencer& sequencer);
// The view's look at the line when a dialog has given the engine back or the
// port was reopened (its jobs, and with them any chain's, are gone). A call the
// program dialled (for a dialog, a chain the dialog cut short, the modem test)
// or took as connected is hung up; a call that came in is served by its chain;
// a link without a call has ended. A connection broken off whose call is not
// served again is told as ended unfinished.
void TakeLineBack(Sequencer& sequencer);

}  // namespace tavrel
