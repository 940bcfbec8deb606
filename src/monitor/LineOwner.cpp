#include "monitor/LineOwner.h"

#include "comm/ModemDialogue.h"
#include "monitor/Connection.h"
#include "monitor/Sequencer.h"

namespace tavrel {

namespace {

constexpr uint32_t kAtMs = 5000;
constexpr uint32_t kPinMs = 30000;
constexpr uint32_t kInitMs = 10000;
// A hang-up string sent in the modem's command mode: an ordinary command.
constexpr uint32_t kHangUpCommandMs = 10000;

}  // namespace

const char* LineUseText(LineUse use) {
    switch (use) {
        case LineUse::Idle:
            return "idle";
        case LineUse::Dialling:
            return "dialling";
        case LineUse::Call:
            return "a call";
        case LineUse::CableDump:
            return "a cable dump";
        case LineUse::Lent:
            return "lent to a dialog";
        case LineUse::HangingUp:
            return "hanging up";
    }
    return "?";
}

const char* CallBeganText(CallBegan began) {
    switch (began) {
        case CallBegan::Dialled:
            return "dialled";
        case CallBegan::CameIn:
            return "came in";
        case CallBegan::CableDump:
            return "a cable dump";
        case CallBegan::AssumedConnected:
            return "taken as connected";
    }
    return "?";
}

std::string CallHungUpText(const std::string& by) {
    return "Call hung up by " + by + "!!!";
}

LineOwner::LineOwner(Sequencer& sequencer) : s_(sequencer) {
    // Nothing of the link leaves before a call is on the record.
    s_.engine().SetLinkGate(false);
}

LineUse LineOwner::use() const {
    if (transition_) return *transition_;
    if (s_.link.EngineLent) return LineUse::Lent;
    if (s_.link.LinkState == LinkUp)
        return s_.state.ConnectionMode == ModeDirectDump ? LineUse::CableDump : LineUse::Call;
    // Jobs between a chain's answers, or a dump about to start.
    if (s_.link.pollState != PollIdle) return LineUse::Call;
    if (call_) return call_->began == CallBegan::CableDump ? LineUse::CableDump : LineUse::Call;
    return LineUse::Idle;
}

bool LineOwner::servedSite(uint32_t& slot) {
    return s_.link.LinkState == LinkUp && s_.ServedSite(slot);
}

// ---- the record -------------------------------------------------------------------

bool LineOwner::onPort() const {
    const ReadData& engine = s_.engine();
    return call_ && call_->port == engine.portSettings().portNumber &&
           call_->portGeneration == engine.portGeneration();
}

bool LineOwner::callInDataMode() const {
    return onPort() && call_->began != CallBegan::CableDump && call_->mode == ModemMode::Data &&
           !s_.engine().directLink();
}

void LineOwner::updateGate() {
    ReadData& engine = s_.engine();
    bool open = false;
    if (onPort()) open = call_->began == CallBegan::CableDump ? engine.directLink() : callInDataMode();
    if (engine.LinkGateOpen() != open) engine.SetLinkGate(open);
}

void LineOwner::noteCarrier(bool present) {
    // Each port's own: another port is another modem.
    const uint8_t port = s_.engine().portSettings().portNumber;
    if (!present && port < carrierSeenAbsent_.size()) carrierSeenAbsent_[port] = true;
}

void LineOwner::portChanged() {
    ReadData& engine = s_.engine();
    noteCarrier(engine.CarrierPresent());
    // The owner's own reopening of the call's port: the call is still on that modem.
    if (call_ && call_->port == engine.portSettings().portNumber)
        call_->portGeneration = engine.portGeneration();
    updateGate();
}

V24_Result LineOwner::OpenPort(uint8_t direct) {
    const V24_Result r = s_.engine().OpenPort(s_.receiver(), direct);
    if (!direct) cableSeen_ = false;
    portChanged();
    return r;
}

void LineOwner::ClosePort() {
    s_.engine().ClosePort();
    updateGate();
}

V24_Result LineOwner::ReconfigurePort(uint8_t direct) {
    const V24_Result r = s_.engine().ReconfigurePort(direct);
    if (!direct) cableSeen_ = false;
    portChanged();
    return r;
}

void LineOwner::BeginCall(CallBegan began, const SiteIdentity& site, const std::string& dialledBy) {
    const ReadData& engine = s_.engine();
    CallRecord c;
    c.number = ++lastCallNumber_;
    c.port = engine.portSettings().portNumber;
    c.portGeneration = engine.portGeneration();
    c.began = began;
    c.site = site;
    c.mode = ModemMode::Data;
    c.dialledBy = dialledBy;
    c.carrierSeen = began == CallBegan::CameIn;
    if (began == CallBegan::CableDump) cableSeen_ = true;
    call_ = c;
    updateGate();
}

void LineOwner::EndCall() {
    call_.reset();
    updateGate();
}

void LineOwner::CallServes(const SiteIdentity& site) {
    if (call_) call_->site = site;
}

SiteIdentity LineOwner::callSite() const {
    if (!call_ || !StillThere(s_.table(), call_->site)) return {};
    return call_->site;
}

bool LineOwner::ForeignCall(uint32_t slot) {
    LookAtLines();
    if (!call_) return false;
    const SiteIdentity site = callSite();
    return slot == NoServedRecord || site.none() || site != IdentityOf(s_.table(), slot);
}

bool LineOwner::carrierHeld() const {
    // A carrier that has been there at every look at the port cannot be told
    // from one a modem or port holds high; one that was absent before has come
    // up since: a call.
    const uint8_t port = s_.engine().portSettings().portNumber;
    return port >= carrierSeenAbsent_.size() || !carrierSeenAbsent_[port];
}

void LineOwner::OnLineEvent(uint32_t code) {
    switch (code) {
        case CE_LineCarrierDetected:
            if (call_) {
                call_->carrierSeen = true;
            } else if (!carrierHeld()) {
                BeginCall(CallBegan::CameIn, {});
            }
            break;
        case CE_LineCarrierLost:
            noteCarrier(false);
            if (call_ && call_->began != CallBegan::CableDump) EndCall();
            break;
        case CE_LineCtsLost:
            // The modem has gone, its carrier with it.
            noteCarrier(false);
            EndCall();
            break;
        case CE_LineDirectLogger:
            // A cable where a modem's call was: that call is gone.
            BeginCall(CallBegan::CableDump, {});
            break;
        case CE_LineModemReady:
            // A modem where a dump's cable was.
            noteCarrier(s_.engine().CarrierPresent());
            cableSeen_ = false;
            if (call_ && call_->began == CallBegan::CableDump) EndCall();
            break;
        default:
            break;
    }
}

void LineOwner::LookAtLines() {
    if (call_) return;
    ReadData& engine = s_.engine();
    // A carrier the line watch has seen was taken for what it is then.
    if (engine.lineStatusBefore()[LS_DCD] == 0) return;
    const bool present = engine.CarrierPresent();
    noteCarrier(present);
    // One that came up since is a caller's; one held high is none.
    if (present && !carrierHeld()) BeginCall(CallBegan::CameIn, {});
}

// ---- commands -----------------------------------------------------------------------

void LineOwner::Connect() {
    LookAtLines();
    if (!idle()) {
        s_.display().clearStatus();
        s_.display().appendStatus(LineBusyText);
        return;
    }
    Transition dialling(*this, LineUse::Dialling);
    CmConnectSite(s_);
}

void LineOwner::Disconnect() {
    LookAtLines();
    CmDisconnectSite(s_);
}

void LineOwner::BreakOff(const std::string& by) {
    BreakOffConnection(s_, by);
}

bool LineOwner::RemoveRecord(uint32_t slot, const std::string& by) {
    SiteTable& table = s_.table();
    if (slot >= table.count() || !table.record(slot).inUse()) return false;
    // The records RemoveRecord frees: the one at slot, and a region's sites with it.
    auto goes = [&](const SiteIdentity& site) {
        if (!StillThere(table, site)) return false;
        return site.slot == slot || table.record(site.slot).parentId() == slot;
    };
    SiteIdentity chain = s_.state.ServedRecord;
    if (!StillThere(table, chain)) chain = s_.state.CalledRecord;
    const bool connection = s_.link.LinkState == LinkUp && !s_.state.BrokenOff && goes(chain);
    const bool call = call_ && goes(call_->site);
    if (connection) BreakOffConnection(s_, by);
    // A call whose site goes has nothing left to serve.
    if (connection || call) {
        HangUpCall(by);
        TellBrokenOff(s_);
    }
    return table.RemoveRecord(slot);
}

void LineOwner::SiteGone() {
    // Nothing of this chain may answer into another record.
    s_.engine().ClearJobTable();
    s_.link.pollState = PollIdle;
    s_.state.ServedRecord = {};
    s_.state.CalledRecord = {};
    if (s_.state.ConnectionMode == ModeNewSite) s_.state.ConnectionMode = ModeNoLine;
    if (call_ && call_->began != CallBegan::CableDump) HangUpLine(s_);
    if (s_.link.LinkState == LinkUp) s_.link.LinkState = LinkEnded;
    SequencerDisplay& display = s_.display();
    display.setServedSiteName("");
    display.setServedSerial("");
    display.clearStatus();
    display.appendStatus(SiteGoneText);
    display.setGauge(0);
}

// ---- dialling ---------------------------------------------------------------------------

LineOwner::DialOutcome LineOwner::Dial(const std::string& phone, const SiteIdentity& site,
                                       bool quietWithoutModem) {
    // No "AT" goes into a call.
    LookAtLines();
    if (call_) return DialOutcome::Busy;
    Transition dialling(*this, LineUse::Dialling);
    ReadData& engine = s_.engine();
    SequencerDisplay& display = s_.display();
    ClosePort();
    if (OpenPort(0) != V24_OK && !engine.PortFailure().empty()) {
        // No modem to talk to: the status box says why.
        display.clearStatus();
        display.appendStatus(engine.PortFailure());
        return DialOutcome::PortFailed;
    }
    // A caller that came up meanwhile: its call is served, nothing said into it.
    LookAtLines();
    if (call_) return DialOutcome::Busy;
    std::string reply;
    const ModemInitResult init = InitialiseModem(s_, reply);
    DialOutcome outcome = DialOutcome::NotReady;
    if (init == ModemInitResult::NoAnswerToAt) {
        if (quietWithoutModem) return DialOutcome::NoModem;
        outcome = DialOutcome::NoModem;
    } else if (init == ModemInitResult::Ready) {
        display.clearStatus();
        display.appendStatus("Dialing " + phone);
        if (engine.DialSite(s_.settings().DialString, phone, reply) == 0) {
            BeginCall(CallBegan::Dialled, site);
            outcome = DialOutcome::Dialled;
        } else {
            outcome = DialOutcome::NoConnect;
        }
    }
    s_.ShowModemReply(reply);
    return outcome;
}

// ---- dialogs ------------------------------------------------------------------------------

void LineOwner::Lend(const std::string& by) {
    BreakOffConnection(s_, by);
    s_.link.EngineLent = true;
}

bool LineOwner::lent() const {
    return s_.link.EngineLent;
}

void LineOwner::ModemModeForLoan() {
    if (!lent()) return;
    ClosePort();
    OpenPort(0);
}

void LineOwner::RestartLinkForLoan() {
    if (lent()) ReconfigurePort(s_.engine().directLink() ? 1 : 0);
}

void LineOwner::EndLoan() {
    s_.link.EngineLent = false;
    // The dialog's jobs go with this.
    s_.engine().AttachWindow(s_.receiver());
}

void LineOwner::TakeBack() {
    TakeLineBack(s_);
}

// ---- Modem Test's own call --------------------------------------------------------------

uint8_t LineOwner::TestDial(const std::string& prefix, const std::string& number, std::string& reply) {
    if (call_) {
        reply = "ERROR";
        return 8;
    }
    Transition dialling(*this, LineUse::Dialling);
    const uint8_t r = s_.engine().DialSite(prefix, number, reply);
    if (r == 0) BeginCall(CallBegan::Dialled, {}, ModemTestName);
    return r;
}

uint8_t LineOwner::TestCommandInCall(const std::string& command, std::string& reply) {
    if (!testsOwnCall()) return 8;
    // The escape first, unless the modem is in its command mode already.
    if (call_->mode == ModemMode::Command) return s_.engine().SendAtCommand(kAtMs, command, reply);
    call_->mode = ModemMode::Command;
    updateGate();
    return s_.engine().HangupModem(command, reply);
}

uint8_t LineOwner::TestBackToCall(std::string& reply) {
    // Another's call is no business of the test's.
    if (call_ && !testsOwnCall()) return 8;
    const uint8_t r = s_.engine().SendAtCommand(kAtMs, "ATO", reply);
    // A modem back in its call says "CONNECT" to it.
    if ((r == 0 || reply.find("CONNECT") != std::string::npos) && testsOwnCall()) {
        call_->mode = ModemMode::Data;
        updateGate();
    }
    return r;
}

void LineOwner::TestHangUp(const std::string& hangupString, std::string& reply) {
    if (call_ && !testsOwnCall()) return;
    if (!call_) {
        // A dial that failed: ended all the same, in case the line is up.
        s_.engine().HangupModem(hangupString, reply);
        return;
    }
    const bool inCommandMode = call_->mode == ModemMode::Command;
    call_->mode = ModemMode::Command;
    updateGate();
    Transition hangingUp(*this, LineUse::HangingUp);
    ReadData& engine = s_.engine();
    const uint8_t r = inCommandMode ? engine.SendAtCommand(kHangUpCommandMs, hangupString, reply)
                                    : engine.HangupModem(hangupString, reply);
    // A carrier still there says the call is: it stays on the record as the
    // test's own, for the program's own hang-up when the test closes.
    if (r == 0 && !engine.CarrierPresent()) EndCall();
}

bool LineOwner::testsOwnCall() const {
    return call_ && call_->dialledBy == ModemTestName;
}

// ---- the port -----------------------------------------------------------------------------

bool LineOwner::HangUpRecordedCall(const std::string& command, std::string& reply) {
    if (!call_ || call_->began == CallBegan::CableDump) return false;
    Transition hangingUp(*this, LineUse::HangingUp);
    ReadData& engine = s_.engine();
    // The escape and the hang-up string reach the modem only in modem mode.
    if (engine.directLink()) ReconfigurePort(0);
    const bool inCall = call_->mode == ModemMode::Data;
    // From the escape on the modem listens for commands: nothing of the link goes out.
    call_->mode = ModemMode::Command;
    updateGate();
    SetModemPinString(s_.settings().PINString);
    // The hang-up holds the thread for seconds: what this event changed goes first.
    s_.table().flushPendingSave();
    if (inCall)
        engine.HangupModem(command, reply);
    else
        engine.SendAtCommand(kHangUpCommandMs, command, reply);
    EndCall();
    return true;
}

bool LineOwner::HangUpCall(const std::string& by) {
    if (!call_ || call_->began == CallBegan::CableDump) return false;
    const SiteIdentity site = callSite();
    HangUpLine(s_);
    if (!site.none()) s_.table().appendSiteLog(site.slot, CallHungUpText(by));
    return true;
}

void LineOwner::Reinitialise(const std::string& by, bool modemStrings) {
    BreakOffConnection(s_, by);
    LookAtLines();
    if (call_ && call_->began != CallBegan::CableDump) {
        // A caller on the port that stays, with the modem's strings as they were: served, not cut.
        if (!modemStrings && call_->began == CallBegan::CameIn && call_->port == s_.settings().PortNumber) {
            ReopenDirect();
            return;
        }
        // On its own port, before the port or the modem's strings change: no "AT" goes into it.
        HangUpCall(by);
    }
    ClosePort();
    OpenPort(0);
    LookAtLines();
    std::string reply;
    if (!call_) {
        InitialiseModem(s_, reply);  // shows each step; the PIN masked
        s_.ShowModemReply(reply);
    }
    ReopenDirect();
}

void LineOwner::ReopenDirect() {
    ClosePort();
    OpenPort(1);
    // The reopening took any chain's jobs: a call still up is hung up or served.
    TakeBack();
}

void LineOwner::KeepAliveHangUp() {
    Transition hangingUp(*this, LineUse::HangingUp);
    ReadData& engine = s_.engine();
    // The chain's jobs end with it; a dialog holding the engine hears of its own.
    if (engine.receiver() == s_.receiver())
        engine.ClearJobTable();
    else
        engine.AnswerJobsAsTimedOut();
    std::string reply;
    // A silent link without a call on the record has nothing to hang up.
    HangUpRecordedCall(s_.settings().HangupString, reply);
}

void LineOwner::ModemReset() {
    const SiteViewSettings& settings = s_.settings();
    s_.link.LinkState = LinkIdle;
    s_.link.KeepAliveTicks = 0;
    SetModemPinString(settings.PINString);
    ReadData& engine = s_.engine();
    ClosePort();
    OpenPort(0);
    LookAtLines();
    std::string reply;
    if (!call_ && engine.SendAtCommand(kAtMs, "AT", reply) == 0) {
        engine.SendAtCommand(kPinMs, settings.PINString, reply);
        engine.SendAtCommand(kInitMs, settings.InitString, reply);
    }
    ClosePort();
    OpenPort(1);
}

// ---- the program's end ------------------------------------------------------------------------

void LineOwner::ReleaseAtExit() {
    if (released_) return;
    released_ = true;
    // A caller's carrier the line watch has not reported yet is a call all the same.
    LookAtLines();
    BreakOffConnection(s_, "Exit");
    if (call_ && call_->began != CallBegan::CableDump) {
        // Once, and bounded whatever the modem answers, or does not.
        ModemDeadline bounded(ExitHangUpMs, s_.clock());
        HangUpCall("Exit");
    }
    call_.reset();
    s_.link.EngineLent = false;
    // No call is left to serve: what was broken off is told as ended.
    TellBrokenOff(s_);
    s_.engine().ClearJobTable();
    s_.link.pollState = PollIdle;
    updateGate();
}

}  // namespace tavrel
