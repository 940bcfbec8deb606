#include "monitor/Connection.h"

#include <utility>

#include "comm/DeviceCommand.h"
#include "comm/ModemDialogue.h"

namespace tavrel {

namespace {

constexpr uint32_t kAtMs = 5000;
constexpr uint32_t kPinMs = 30000;
constexpr uint32_t kInitMs = 10000;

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

void ModemReset(Sequencer& s) {
    ReadData& engine = s.engine();
    const SiteViewSettings& settings = s.settings();
    s.link.LinkState = LinkIdle;
    s.link.KeepAliveTicks = 0;
    SetModemPinString(settings.PINString);
    engine.ClosePort();
    engine.OpenPort(s.receiver(), 0);
    std::string reply;
    if (engine.SendAtCommand(kAtMs, "AT", reply) == 0) {
        engine.SendAtCommand(kPinMs, settings.PINString, reply);
        engine.SendAtCommand(kInitMs, settings.InitString, reply);
    }
    engine.ClosePort();
    engine.OpenPort(s.receiver(), 1);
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
    display.setServedSiteName("");
    display.setServedSerial("");
    display.clearStatus();
    display.setGauge(0);

    ConstSiteRecordRef r = table.record(selected);
    // A port that does not open has nothing to talk to: say why instead of starting.
    auto portFailed = [&](V24_Result opened) {
        if (opened == V24_OK || engine.PortFailure().empty()) return false;
        showStep(display, engine.PortFailure());
        return true;
    };
    if (r.deviceType() == static_cast<uint8_t>(DeviceType::OrviPc)) {
        engine.ClosePort();
        if (portFailed(engine.OpenPort(s.receiver(), 1))) return;
        s.state.ServedRecord = NoServedRecord;
        s.link.LinkState = LinkUp;
        s.ReloadKeepAlive();
        s.link.pollState = PollStartDump;
        return;
    }

    const bool modemSite = r.deviceType() == static_cast<uint8_t>(DeviceType::OrviRc);
    const std::string phone = r.phoneNumber();
    engine.ClosePort();
    if (portFailed(engine.OpenPort(s.receiver(), 0))) return;
    std::string reply;
    bool start = true;
    if (InitialiseModem(s, reply) == ModemInitResult::Ready) {
        showStep(display, "Dialing " + phone);
        if (modemSite && engine.DialSite(s.settings().DialString, phone, reply) != 0) {
            s.link.LinkState = LinkIdle;
            start = false;
        }
    }
    if (start) s.BeginChain(selected);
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
        s.engine().EndCallWindow();
        s.display().setGauge(0);
        s.display().appendStatus(" --> Dump stopped!!!");
        return;
    }
    if (s.link.LinkState != LinkUp) {
        // A call no chain serves (a dialog dialled it, say) has no Logout to end it.
        if (s.engine().CarrierPresent()) {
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
    // The escape and the hang-up string reach the modem only in modem mode.
    if (s.engine().directLink()) s.engine().ReconfigurePort(0);
    if (s.state.BrokenOff) s.state.BrokenOff->callGone = true;
    // The carrier's loss may reach a dialog and not the view: no field keeps the logger that was on.
    s.display().setServedSiteName("");
    s.display().setServedSerial("");
    s.display().clearStatus();
    s.HangUp();
}

std::string BrokenOffText(const std::string& by) {
    // Short enough for the connection status box with the longest command name.
    return "Connection broken off by " + by + "!!!";
}

void BreakOffConnection(Sequencer& s, const std::string& by) {
    // LinkState 1 from the chain's first request to its hang-up, and through a dump.
    if (s.link.LinkState != LinkUp || s.state.BrokenOff) return;
    uint32_t record = NoServedRecord;
    if (!s.ServedSite(record)) record = s.state.CalledRecord;
    BrokenOffConnection broken{record, by, false};
    // Its answers would fail into the dialog's run, or be taken for the dialog's.
    s.engine().ClearJobTable();
    s.link.pollState = PollIdle;
    if (s.state.ConnectionMode == ModeDirectDump) {
        // A dump's events would go to the dialog: it stops here, as Disconnect Site stops it.
        s.state.ConnectionMode = ModeNoLine;
        s.link.LinkState = LinkEnded;
        s.engine().EndCallWindow();
        broken.callGone = true;
    }
    s.state.BrokenOff = std::move(broken);
}

namespace {

// No carrier: a link left up has lost its call. A port in direct mode has no
// call to look at; its link is a cable dump's.
void endLinkWithoutCall(Sequencer& s) {
    if (!s.engine().directLink() && s.link.LinkState == LinkUp) s.link.LinkState = LinkEnded;
}

}  // namespace

bool ForeignCallOnLine(Sequencer& s, uint32_t slot) {
    if (!s.engine().CarrierPresent()) {
        endLinkWithoutCall(s);
        return false;
    }
    // Only a chain's identification tells whose logger is on the line.
    return slot == NoServedRecord || s.link.LinkState != LinkUp || s.state.ServedRecord != slot;
}

void TakeLineBack(Sequencer& s) {
    ReadData& engine = s.engine();
    const std::optional<BrokenOffConnection> broken = std::exchange(s.state.BrokenOff, std::nullopt);
    auto tell = [&] {
        if (!broken) return;
        const std::string text = BrokenOffText(broken->by);
        SiteTable& table = s.table();
        if (broken->record < table.count() && table.record(broken->record).isSite())
            table.appendSiteLog(broken->record, text);
        SequencerDisplay& display = s.display();
        display.setServedSiteName("");
        display.setServedSerial("");
        display.clearStatus();
        display.appendStatus(text);
        display.setGauge(0);
    };
    if (!engine.CarrierPresent()) {
        endLinkWithoutCall(s);
        tell();
        return;
    }
    if (engine.DialledCallOnLine()) {
        HangUpLine(s);
        // After the hang-up, so the status field ends with it.
        tell();
        return;
    }
    // The call that came in is served again from its start, unless the one broken off had lost its call.
    if (broken && broken->callGone) tell();
    s.ServeCallOnLine();
}

}  // namespace tavrel
