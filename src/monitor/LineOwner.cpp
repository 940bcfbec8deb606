#include "monitor/LineOwner.h"

#include "comm/ModemDialogue.h"
#include "monitor/Connection.h"
#include "monitor/Sequencer.h"

namespace tavrel {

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

std::string CallHungUpText(const std::string& by) {
    return "Call hung up by " + by + "!!!";
}

LineUse LineOwner::use() {
    if (transition_) return *transition_;
    if (s_.link.EngineLent) return LineUse::Lent;
    if (s_.link.LinkState == LinkUp)
        return s_.state.ConnectionMode == ModeDirectDump ? LineUse::CableDump : LineUse::Call;
    // Jobs between a chain's answers, or a dump about to start.
    if (s_.link.pollState != PollIdle) return LineUse::Call;
    // A logger that called in and that the line watch has not seen yet.
    if (s_.engine().CarrierPresent()) return LineUse::Call;
    return LineUse::Idle;
}

bool LineOwner::servedSite(uint32_t& slot) {
    return s_.link.LinkState == LinkUp && s_.ServedSite(slot);
}

uint32_t LineOwner::callSite() {
    uint32_t slot = NoServedRecord;
    if (s_.ServedSite(slot) && s_.link.LinkState == LinkUp) return slot;
    if (s_.state.CalledRecord != NoServedRecord) return s_.state.CalledRecord;
    if (s_.state.BrokenOff) return s_.state.BrokenOff->record;
    return NoServedRecord;
}

void LineOwner::Connect() {
    if (!idle()) {
        s_.display().clearStatus();
        s_.display().appendStatus(LineBusyText);
        return;
    }
    Transition dialling(*this, LineUse::Dialling);
    CmConnectSite(s_);
}

void LineOwner::Disconnect() {
    CmDisconnectSite(s_);
}

void LineOwner::BreakOff(const std::string& by) {
    BreakOffConnection(s_, by);
}

LineOwner::DialOutcome LineOwner::Dial(const std::string& phone, bool quietWithoutModem) {
    Transition dialling(*this, LineUse::Dialling);
    ReadData& engine = s_.engine();
    SequencerDisplay& display = s_.display();
    engine.ClosePort();
    if (engine.OpenPort(s_.receiver(), 0) != V24_OK && !engine.PortFailure().empty()) {
        // No modem to talk to: the status box says why.
        display.clearStatus();
        display.appendStatus(engine.PortFailure());
        return DialOutcome::PortFailed;
    }
    std::string reply;
    const ModemInitResult init = InitialiseModem(s_, reply);
    DialOutcome outcome = DialOutcome::NotReady;
    if (init == ModemInitResult::NoAnswerToAt) {
        if (quietWithoutModem) return DialOutcome::NoModem;
        outcome = DialOutcome::NoModem;
    } else if (init == ModemInitResult::Ready) {
        display.clearStatus();
        display.appendStatus("Dialing " + phone);
        outcome = engine.DialSite(s_.settings().DialString, phone, reply) == 0 ? DialOutcome::Dialled
                                                                               : DialOutcome::NoConnect;
    }
    s_.ShowModemReply(reply);
    return outcome;
}

void LineOwner::Lend(const std::string& by) {
    BreakOffConnection(s_, by);
    s_.link.EngineLent = true;
}

bool LineOwner::lent() const {
    return s_.link.EngineLent;
}

void LineOwner::CloseForLoan() {
    if (lent()) s_.engine().ClosePort();
}

void LineOwner::ModemModeForLoan() {
    if (!lent()) return;
    ReadData& engine = s_.engine();
    engine.ClosePort();
    engine.OpenPort(s_.receiver(), 0);
}

void LineOwner::RestartLinkForLoan() {
    ReadData& engine = s_.engine();
    if (lent()) engine.ReconfigurePort(engine.directLink() ? 1 : 0);
}

void LineOwner::EndLoan() {
    s_.link.EngineLent = false;
    // The dialog's jobs go with this.
    s_.engine().AttachWindow(s_.receiver());
}

void LineOwner::TakeBack() {
    TakeLineBack(s_);
}

bool LineOwner::ForeignCall(uint32_t slot) {
    return ForeignCallOnLine(s_, slot);
}

bool LineOwner::HangUpCall(const std::string& by) {
    if (!s_.engine().CarrierPresent()) return false;
    const uint32_t site = callSite();
    HangUpLine(s_);
    SiteTable& table = s_.table();
    if (site < table.count() && table.record(site).isSite()) table.appendSiteLog(site, CallHungUpText(by));
    return true;
}

void LineOwner::Reinitialise(const std::string& by) {
    BreakOffConnection(s_, by);
    ReadData& engine = s_.engine();
    if (engine.CarrierPresent() && !engine.DialledCallOnLine()) {
        // A logger called in meanwhile: served, not cut; every dial initialises the modem anew.
        ReopenDirect();
        return;
    }
    HangUpCall(by);
    engine.ClosePort();
    engine.OpenPort(s_.receiver(), 0);
    std::string reply;
    InitialiseModem(s_, reply);  // shows each step; the PIN masked
    s_.ShowModemReply(reply);
    ReopenDirect();
}

void LineOwner::ReopenDirect() {
    ReadData& engine = s_.engine();
    engine.ClosePort();
    engine.OpenPort(s_.receiver(), 1);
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
    // The escape and the hang-up string reach the modem only in modem mode.
    if (engine.directLink() && engine.CarrierPresent()) engine.ReconfigurePort(0);
    SetModemPinString(s_.settings().PINString);
    s_.table().flushPendingSave();  // before the thread blocks in the hang-up
    std::string reply;
    engine.HangupModem(s_.settings().HangupString, reply);
}

void LineOwner::ReleaseAtExit() {
    BreakOffConnection(s_, "Exit");
    HangUpCall("Exit");
    s_.link.EngineLent = false;
    // No call is left to serve: what was broken off is told as ended. A call
    // that would not hang up is not served again at the end.
    if (!s_.engine().CarrierPresent()) TakeLineBack(s_);
    s_.engine().ClearJobTable();
    s_.link.pollState = PollIdle;
}

}  // namespace tavrel
