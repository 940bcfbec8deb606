#include "monitor/Connection.h"

#include <utility>

#include "comm/DeviceCommand.h"
#include "comm/ModemDialogue.h"
#include "monitor/LineOwner.h"

namespace tavrel {

namespace {

constexpr uint32_t kAtMs = 5000;
constexpr uint32_t kPinMs = 30000;
constexpr uint32_t kInitMs = 10000;
// What the modem dialogue leaves in the reply when nothing came.
constexpr const char* kNoReply = "TIMEOUT";

void showStep(SequencerDisplay& display, const std::string& text) {
    display.clearStatus();
    display.appendStatus(text);
}

std::string initialising(const std::string& what) {
    return "Initialising ( " + what + " )";
}

}  // namespace

bool HasPhoneNumber(const std::string& phone) {
    // New records hold "0" until a number is entered.
    return !phone.empty() && phone != "0";
}

bool NothingAnswered(const std::string& reply) {
    return reply == kNoReply;
}

ModemInitResult InitialiseModem(Sequencer& s, std::string& reply) {
    ReadData& engine = s.engine();
    SequencerDisplay& display = s.display();
    const SiteViewSettings& settings = s.settings();
    SetModemPinString(settings.PINString);

    showStep(display, initialising("AT"));
    if (engine.SendAtCommand(kAtMs, "AT", reply) != 0) return ModemInitResult::NoAnswerToAt;
    // An empty string is not sent (the dialogue skips it); the step says so.
    auto skipped = [&] {
        if (reply == ModemSkippedReply) display.appendStatus(std::string(" --> ") + ModemSkippedReply);
    };
    showStep(display, initialising(std::string(settings.PINString.size(), '*')));
    if (engine.SendAtCommand(kPinMs, settings.PINString, reply) != 0) return ModemInitResult::NoAnswerToPin;
    skipped();
    showStep(display, initialising(settings.InitString));
    if (engine.SendAtCommand(kInitMs, settings.InitString, reply) != 0)
        return ModemInitResult::NoAnswerToInit;
    skipped();
    return ModemInitResult::Ready;
}

void CmConnectSite(Sequencer& s) {
    SiteTable& table = s.table();
    const uint32_t selected = table.selectedIndex();
    SequencerDisplay& display = s.display();
    // A region, an empty table or a stale selection: nothing to connect, and
    // starting the chain on an undialled line would only wait for a time-out.
    if (selected >= table.count() || !table.record(selected).isSite()) {
        showStep(display, NoSiteToConnectText);
        return;
    }
    if (table.record(selected).deviceType() != static_cast<uint8_t>(DeviceType::OrviPc) &&
        !HasPhoneNumber(table.record(selected).phoneNumber())) {
        // A site made by a call-in has no number until the operator enters one.
        showStep(display, NoPhoneNumberText);
        return;
    }

    ReadData& engine = s.engine();
    LineOwner& line = s.line();
    display.setServedSiteName("");
    display.setServedSerial("");
    display.clearStatus();
    display.setGauge(0);

    ConstSiteRecordRef r = table.record(selected);
    const SiteIdentity site = IdentityOf(table, selected);
    // A port that does not open has nothing to talk to: say why instead of starting.
    auto portFailed = [&](V24_Result opened) {
        if (opened == V24_OK || engine.PortFailure().empty()) return false;
        showStep(display, engine.PortFailure());
        return true;
    };
    if (r.deviceType() == static_cast<uint8_t>(DeviceType::OrviPc)) {
        line.ClosePort();
        if (portFailed(line.OpenPort(1))) return;
        s.state.ServedRecord = {};
        s.link.LinkState = LinkUp;
        s.ReloadKeepAlive();
        line.BeginCall(CallBegan::CableDump, site);
        s.link.pollState = PollStartDump;
        return;
    }

    const bool modemSite = r.deviceType() == static_cast<uint8_t>(DeviceType::OrviRc);
    const std::string phone = r.phoneNumber();
    line.ClosePort();
    if (portFailed(line.OpenPort(0))) return;
    // A caller that came up meanwhile is served, not dialled over.
    line.LookAtLines();
    if (line.call()) {
        showStep(display, LineBusyText);
        return;
    }
    std::string reply;
    bool start = true;
    CallBegan began = CallBegan::AssumedConnected;
    if (InitialiseModem(s, reply) == ModemInitResult::Ready) {
        showStep(display, "Dialing " + phone);
        if (modemSite) {
            if (engine.DialSite(s.settings().DialString, phone, reply) == 0) {
                began = CallBegan::Dialled;
            } else {
                s.link.LinkState = LinkIdle;
                start = false;
            }
        }
    } else if (!NothingAnswered(reply)) {
        // "ERROR" and the like: the modem is in its command mode, and would take
        // the telegrams as command lines. Nothing to start.
        s.link.LinkState = LinkIdle;
        start = false;
    }
    if (start) {
        line.BeginCall(began, site);
        s.BeginChain(selected);
    }
    s.ShowModemReply(reply);
}

void CmDisconnectSite(Sequencer& s) {
    s.display().clearStatus();
    s.display().appendStatus("Disconnecting");
    if (s.state.ConnectionMode == ModeDirectDump) {
        s.link.pollState = PollIdle;
        // A stopped dump reports nothing, and its line is no call the keep-alive
        // should hang up: end it here and say so.
        s.state.ConnectionMode = ModeNoLine;
        if (s.link.LinkState == LinkUp) s.link.LinkState = LinkEnded;
        s.line().EndCall();
        s.engine().EndCallWindow();
        s.display().setGauge(0);
        s.display().appendStatus(" --> Dump stopped!!!");
        return;
    }
    if (s.link.LinkState != LinkUp) {
        // A call no chain serves (a dialog dialled it, say) has no Logout to end it.
        if (s.line().call()) {
            HangUpLine(s);
            return;
        }
        // Without a call a Logout would only run out on a silent line.
        s.display().appendStatus(" --> No connection!!!");
        return;
    }
    s.engine().ClearJobTable();
    s.Queue(DeviceCommand::Logout);
}

void HangUpLine(Sequencer& s) {
    if (s.state.BrokenOff) s.state.BrokenOff->callGone = true;
    // The carrier's loss may reach a dialog and not the view: no field keeps the logger that was on.
    s.display().setServedSiteName("");
    s.display().setServedSerial("");
    s.display().clearStatus();
    // Into modem mode first (the escape reaches the modem only there): the owner's hang-up does it.
    s.HangUp();
}

std::string BrokenOffText(const std::string& by) {
    // Short enough for the connection status box with the longest command name.
    return "Connection broken off by " + by + "!!!";
}

void BreakOffConnection(Sequencer& s, const std::string& by) {
    // LinkState 1 from the chain's first request to its hang-up, and through a dump.
    if (s.link.LinkState != LinkUp || s.state.BrokenOff) return;
    SiteIdentity record = s.state.ServedRecord;
    if (!StillThere(s.table(), record)) record = s.state.CalledRecord;
    BrokenOffConnection broken{record, by, false};
    // Its answers would fail into the dialog's run, or be taken for the dialog's.
    s.engine().ClearJobTable();
    s.link.pollState = PollIdle;
    if (s.state.ConnectionMode == ModeDirectDump) {
        // A dump's events would go to the dialog: it stops here, as Disconnect Site stops it.
        s.state.ConnectionMode = ModeNoLine;
        s.link.LinkState = LinkEnded;
        s.line().EndCall();
        s.engine().EndCallWindow();
        broken.callGone = true;
    }
    s.state.BrokenOff = std::move(broken);
}

void TellBrokenOff(Sequencer& s) {
    const std::optional<BrokenOffConnection> broken = std::exchange(s.state.BrokenOff, std::nullopt);
    if (!broken) return;
    const std::string text = BrokenOffText(broken->by);
    SiteTable& table = s.table();
    if (StillThere(table, broken->record)) table.appendSiteLog(broken->record.slot, text);
    SequencerDisplay& display = s.display();
    display.setServedSiteName("");
    display.setServedSerial("");
    display.clearStatus();
    display.appendStatus(text);
    display.setGauge(0);
}

void TakeLineBack(Sequencer& s) {
    LineOwner& line = s.line();
    // A carrier that came up while nobody watched is a call that came in.
    line.LookAtLines();
    const std::optional<CallRecord>& call = line.call();
    if (!call || call->began == CallBegan::CableDump) {
        // A link left up has lost its call; a dump keeps its own.
        if (!call && s.link.LinkState == LinkUp) s.link.LinkState = LinkEnded;
        TellBrokenOff(s);
        // A logger that came onto the cable while the line was lent is dumped now.
        if (call && s.state.ConnectionMode != ModeDirectDump) s.StartDump();
        return;
    }
    if (call->began != CallBegan::CameIn) {
        // The program's own call (dialled, or taken as connected): nothing serves it now.
        HangUpLine(s);
        // After the hang-up, so the status field ends with it.
        TellBrokenOff(s);
        return;
    }
    // The call that came in is served again from its start, unless the one broken off had lost its call.
    if (s.state.BrokenOff && s.state.BrokenOff->callGone)
        TellBrokenOff(s);
    else
        s.state.BrokenOff.reset();
    s.ServeCallOnLine();
}

}  // namespace tavrel
