#pragma once
// The one owner of the line. What the line is used for (idle, dialling, a call
// up, a cable dump, lent to a dialog, hanging up) and every change of it go
// through here: Connect and Disconnect Site, the automatic dial, call-ins (the
// sequencer), the dialogs that borrow the engine, the settings that reopen the
// port, a record deleted under its connection, and the program's start and
// end. Whoever takes the line from a connection under way breaks it off and has
// it told; no call is left up that neither a chain nor a dialog serves.
//
// The call is the owner's record, not a reading of the port: the port it is on,
// how it began, the site it serves and the modem's mode. Only the owner begins
// and ends it. The modem lines are events into it (a carrier lost, CTS lost, a
// carrier that came up with no call on the record); a port without modem lines
// (a pty, a 3-wire cable) has none, and the call stands until the owner hangs
// up. The engine's link gate follows the record: open only for a call in data
// mode on the port the call is on, or for a cable dump.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "comm/V24.h"
#include "monitor/SiteIdentity.h"

namespace tavrel {

class Sequencer;

enum class LineUse : uint8_t {
    Idle,       // nothing under way, nothing lent, no call on the record
    Dialling,   // the modem initialised and a number dialled (blocking)
    Call,       // a call or a chain: served for a site, or not identified yet
    CableDump,  // the direct-cable memory dump
    Lent,       // a dialog holds the engine
    HangingUp,  // escape and hang-up string (blocking)
};
const char* LineUseText(LineUse use);

// How a call began.
enum class CallBegan : uint8_t {
    Dialled,           // a dial answered "CONNECT"
    CameIn,            // a carrier came up with no call on the record
    CableDump,         // a logger on the direct cable
    AssumedConnected,  // the modem answered nothing at all: taken as in a call already
};
const char* CallBeganText(CallBegan began);

enum class ModemMode : uint8_t { Command, Data };

struct CallRecord {
    uint64_t number = 0;          // each call its own, so a dialog tells its call from a later one
    uint8_t port = 0;             // the port number it is on
    uint32_t portGeneration = 0;  // the engine's port generation it was last on
    CallBegan began = CallBegan::Dialled;
    SiteIdentity site;  // the site dialled, or the one a chain identified; none for a caller not identified
    ModemMode mode = ModemMode::Data;
    std::string dialledBy;     // "" the view's own; a dialog that dialled for itself ("Modem Test")
    bool carrierSeen = false;  // the port showed its carrier: it has the line, so its loss is told
};

// What Connect Site says when the line is not idle.
inline constexpr const char* LineBusyText = "Connect: a connection is under way: Disconnect Site first";
// What a site's log says of a call that a command or the program's end hung up.
std::string CallHungUpText(const std::string& by);
// What the status field (and the site's log, while it is there) says of a
// chain whose record was deleted, reused or given another serial number.
inline constexpr const char* SiteGoneText =
    "Connection broken off: the site's record was deleted or changed!!!";
// What the status field and the site's log say of a connection whose call ended under it.
inline constexpr const char* CallLostText = "Connection broken off: the call was lost!!!";
// Modem Test's name for the calls it dials itself.
inline constexpr const char* ModemTestName = "Modem Test";

class LineOwner {
  public:
    // The engine's link gate is closed from here until a call opens it.
    explicit LineOwner(Sequencer& sequencer);

    // What the line is used for now.
    LineUse use() const;
    bool idle() const { return use() == LineUse::Idle; }
    // The site a chain has identified on the call; false when none.
    bool servedSite(uint32_t& slot);

    // ---- the call on the record ----------------------------------------------------
    const std::optional<CallRecord>& call() const { return call_; }
    // Each call's number; 0 without a call.
    uint64_t callNumber() const { return call_ ? call_->number : 0; }
    // A call in data mode on the port as it is open now: the only line link bytes go out on.
    bool callInDataMode() const;
    // A call on the record whose site is not the one at slot (none: any call
    // is), the lines looked at first.
    bool ForeignCall(uint32_t slot);
    // The line's events into the record: a carrier that came up with no call is
    // a call that came in (not one that has been there at every look since the
    // port was opened: a modem or port that holds its carrier high shows that);
    // a carrier lost or CTS lost ends the call; a logger on the cable begins a
    // dump's; a modem where a dump's cable was ends the dump's.
    void OnLineEvent(uint32_t code);
    // The lines read once, as an event: a carrier that came up on the port
    // since the line watch last looked, with no call on the record, is a call
    // that came in. Before anything is said to the modem.
    void LookAtLines();
    // The chain has identified the logger on the call.
    void CallServes(const SiteIdentity& site);
    // The port's last connection was a logger on the direct cable, and no modem has shown since.
    bool cableOnPort() const { return cableSeen_; }

    // ---- the operator's commands ----------------------------------------------
    // Connect Site: only on an idle line; otherwise the status field says why.
    void Connect();
    void Disconnect();
    // A connection under way broken off in the name of `by` and told when the
    // line is given back; a call on the line stays.
    void BreakOff(const std::string& by);
    // Delete Site and Delete Region: a connection or call that serves a record
    // going with the one at slot (the region's sites with it) is broken off and
    // hung up in the name of `by`, told in the status field and the site's log,
    // and then the records are freed. True when anything was freed.
    bool RemoveRecord(uint32_t slot, const std::string& by);

    // ---- dialling -----------------------------------------------------------------
    enum class DialOutcome : uint8_t {
        PortFailed,  // the status field says why
        NoModem,     // no answer to "AT"
        NotReady,    // the PIN or the init string failed
        NoConnect,   // dialled, no connection
        Busy,        // a call is on the record: nothing said to the modem
        Dialled,
    };
    // The port opened in modem mode, the modem initialised and `phone` dialled,
    // each step shown, marked Dialling throughout; a "CONNECT" begins the call,
    // for `site`. The modem's last reply is shown, but after a modem that did
    // not answer "AT" when `quietWithoutModem`.
    DialOutcome Dial(const std::string& phone, const SiteIdentity& site, bool quietWithoutModem = false);

    // ---- dialogs ----------------------------------------------------------------
    // A connection under way is broken off in the name of `by` (told when the
    // line is given back); the tick neither reopens the port nor dials until then.
    void Lend(const std::string& by);
    bool lent() const;
    // The port as a dialog holding the loan needs it: in modem mode for a
    // dialog that speaks to the modem itself, or its link started afresh (a
    // request it still holds would go out again). Nothing happens unless the
    // line is lent.
    void ModemModeForLoan();
    void RestartLinkForLoan();
    // The loan ends: the view receives the engine's events again.
    void EndLoan();
    // The look at the line after a loan or a reopening: a call the program
    // dialled hung up, a call that came in served, a connection broken off told.
    void TakeBack();
    // EndLoan, then TakeBack.
    void GiveBack() {
        EndLoan();
        TakeBack();
    }

    // ---- Modem Test's own call, over its loan ---------------------------------------
    // The dial of the online test; "CONNECT" begins a call the test dialled.
    uint8_t TestDial(const std::string& prefix, const std::string& number, std::string& reply);
    // A command to the modem from within the test's call (the escape first): "AT+CSQ".
    uint8_t TestCommandInCall(const std::string& command, std::string& reply);
    // "ATO": back into the test's call.
    uint8_t TestBackToCall(std::string& reply);
    // The test's call ended with the site's hang-up string; when the modem
    // refuses it, with the program's own. A call the modem still keeps stays
    // on the record as the test's.
    void TestHangUp(const std::string& hangupString, std::string& reply);
    // The call on the record is the one the test dialled.
    bool testsOwnCall() const;

    // ---- the port ---------------------------------------------------------------
    // The call on the record hung up (escape and hang-up string) and the site's
    // log saying so, in the name of `by`. False when there was no call.
    bool HangUpCall(const std::string& by);
    // Settings that reopen the port (COM, Modem, Modem Test): a connection under
    // way broken off, a call on the record hung up first on its own port (a
    // call that came in is served instead when the port and the modem's strings
    // stay: `modemStrings` false and the same port), then the modem initialised
    // with each step shown, the port in direct mode and the look at the line.
    void Reinitialise(const std::string& by, bool modemStrings = false);
    // The port back in direct mode, then the look at the line.
    void ReopenDirect();
    // The keep-alive's hang-up of a silent link: no site log line, no status.
    void KeepAliveHangUp();
    // The start-up's modem reset: no link, no keep-alive; the port in modem
    // mode, "AT" and after its "OK" the PIN and init strings, nothing shown;
    // then direct mode. Nothing is said to a modem with a call on the record.
    void ModemReset();

    // ---- the owner's own steps (Connection.cpp and the sequencer) ------------------
    // Port operations that keep the record on the port and the gate as it must be.
    V24_Result OpenPort(uint8_t direct);
    void ClosePort();
    V24_Result ReconfigurePort(uint8_t direct);
    void BeginCall(CallBegan began, const SiteIdentity& site, const std::string& dialledBy = {});
    void EndCall();
    // The recorded call hung up: in data mode the escape and the command, in
    // the modem's command mode the command alone; the record ends. False (and
    // nothing sent) without a call.
    bool HangUpRecordedCall(const std::string& command, std::string& reply);
    // The chain's site is no longer the record it began with: broken off, the call hung up, told.
    void SiteGone();

    // ---- the program's end ------------------------------------------------------
    // A connection under way broken off and told, a call on the record hung up
    // once with every modem wait capped (at most ExitHangUpMs); nothing is said
    // to the modem without a call. A second call does nothing.
    void ReleaseAtExit();
    bool released() const { return released_; }
    static constexpr int64_t ExitHangUpMs = 10'000;

    // Marks the line dialling or hanging up while a blocking step runs.
    class Transition {
      public:
        Transition(LineOwner& owner, LineUse use) : owner_(owner), before_(owner.transition_) {
            owner_.transition_ = use;
        }
        ~Transition() { owner_.transition_ = before_; }
        Transition(const Transition&) = delete;
        Transition& operator=(const Transition&) = delete;

      private:
        LineOwner& owner_;
        std::optional<LineUse> before_;
    };

  private:
    // The site the call on the record serves, while it is still that record.
    SiteIdentity callSite() const;
    // The record's call is on the port the engine has open now.
    bool onPort() const;
    // The port was changed by the owner itself: a call on the same port number stays on it.
    void portChanged();
    void updateGate();
    // The port's carrier, whenever it was looked at, was there: it may be held
    // high (a modem set so, a virtual machine's port), and shows no call.
    bool carrierHeld() const;
    void noteCarrier(bool present);

    Sequencer& s_;
    std::optional<LineUse> transition_;
    std::optional<CallRecord> call_;
    uint64_t lastCallNumber_ = 0;
    bool cableSeen_ = false;
    // By port number: its carrier was absent at some look.
    std::array<bool, 17> carrierSeenAbsent_{};
    bool released_ = false;
};

}  // namespace tavrel
