#pragma once
// The one owner of the line. What the line is used for (idle, dialling, a call
// up, a cable dump, lent to a dialog, hanging up) and every change of it go
// through here: Connect and Disconnect Site, the automatic dial, call-ins (the
// sequencer), the dialogs that borrow the engine, the settings that reopen the
// port, and the program's end. Whoever takes the line from a connection under
// way breaks it off and has it told; no call is left up that neither a chain
// nor a dialog serves.

#include <cstdint>
#include <optional>
#include <string>

#include "comm/V24.h"

namespace tavrel {

class Sequencer;

enum class LineUse : uint8_t {
    Idle,       // nothing under way, nothing lent, no call on the line
    Dialling,   // the modem initialised and a number dialled (blocking)
    Call,       // a call or a chain: served for a site, or not identified yet
    CableDump,  // the direct-cable memory dump
    Lent,       // a dialog holds the engine
    HangingUp,  // escape and hang-up string (blocking)
};
const char* LineUseText(LineUse use);

// What Connect Site says when the line is not idle.
inline constexpr const char* LineBusyText = "Connect: a connection is under way: Disconnect Site first";
// What a site's log says of a call that a command or the program's end hung up.
std::string CallHungUpText(const std::string& by);

class LineOwner {
  public:
    explicit LineOwner(Sequencer& sequencer) : s_(sequencer) {}

    // What the line is used for now; a carrier on the line counts as a call
    // even before the line watch has seen it.
    LineUse use();
    bool idle() { return use() == LineUse::Idle; }
    // The site a chain has identified on the call; false when none.
    bool servedSite(uint32_t& slot);

    // ---- the operator's commands ----------------------------------------------
    // Connect Site: only on an idle line; otherwise the status field says why.
    void Connect();
    void Disconnect();
    // A connection under way broken off in the name of `by` and told when the
    // line is given back; a call on the line stays.
    void BreakOff(const std::string& by);

    // ---- dialling -----------------------------------------------------------------
    enum class DialOutcome : uint8_t {
        PortFailed,  // the status field says why
        NoModem,     // no answer to "AT"
        NotReady,    // the PIN or the init string failed
        NoConnect,   // dialled, no connection
        Dialled,
    };
    // The port opened in modem mode, the modem initialised and `phone` dialled,
    // each step shown, marked Dialling throughout. The modem's last reply is
    // shown, but after a modem that did not answer "AT" when `quietWithoutModem`.
    DialOutcome Dial(const std::string& phone, bool quietWithoutModem = false);

    // ---- dialogs ----------------------------------------------------------------
    // A connection under way is broken off in the name of `by` (told when the
    // line is given back); the tick neither reopens the port nor dials until then.
    void Lend(const std::string& by);
    bool lent() const;
    // The port as a dialog holding the loan needs it: closed while the dialog
    // is open, in modem mode for a dialog that speaks to the modem itself, or
    // its link started afresh (a request it still holds would go out again).
    // Nothing happens unless the line is lent.
    void CloseForLoan();
    void ModemModeForLoan();
    void RestartLinkForLoan();
    // The loan ends: the view receives the engine's events again.
    void EndLoan();
    // The look at the line after a loan or a reopening: a dialled call hung up,
    // a call that came in served, a connection broken off told.
    void TakeBack();
    // EndLoan, then TakeBack.
    void GiveBack() {
        EndLoan();
        TakeBack();
    }
    // Whether the call on the line is not the one of the site at slot.
    bool ForeignCall(uint32_t slot);

    // ---- the port ---------------------------------------------------------------
    // A call on the line hung up (escape and hang-up string) and the site's log
    // saying so, in the name of `by`. False when there was no call.
    bool HangUpCall(const std::string& by);
    // Settings that reopen the port: a call on the line hung up (the AT commands
    // would go into it), the modem initialised with each step shown, then the
    // port in direct mode and the look at the line.
    void Reinitialise(const std::string& by);
    // The port back in direct mode, then the look at the line.
    void ReopenDirect();
    // The keep-alive's hang-up of a silent link: no site log line, no status.
    void KeepAliveHangUp();

    // ---- the program's end ------------------------------------------------------
    // A connection under way broken off and told, a call on the line hung up.
    void ReleaseAtExit();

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
    // The site a call belongs to: served, called, or the one broken off.
    uint32_t callSite();

    Sequencer& s_;
    std::optional<LineUse> transition_;
};

}  // namespace tavrel
