/*
 * Steps a logger connection through its chain of device commands. Each engine event enters
 * EvConnectionEvent, which shows progress, answers name queries for the edit dialog, reacts to
 * line changes or passes a command answer to its handler. A chain begins with GetSerialNumber,
 * identifies or creates the site's record, logs in with the user ID and then the password, and
 * ends with Logout, Bye and a hang-up. Each handler queues the next command through Queue, which
 * records its job number, so only the answer to the last queued job is accepted. The served record
 * is held as an identity and checked with StillThere, so a record deleted or reused under the
 * connection is given to the line owner's SiteGone rather than written.
 */
#include "monitor/Sequencer.h"

#include <cstdio>
#include <cstring>

#include "comm/DeviceCommand.h"
#include "comm/ModemDialogue.h"
#include "datafiles/LoggerImage.h"
#include "monitor/Alarms.h"
#include "monitor/CallSchedule.h"
#include "monitor/Connection.h"
#include "monitor/LineOwner.h"
#include "monitor/SiteLogTimes.h"
#include "monitor/SiteTree.h"

namespace tavrel {

namespace DC = DeviceCommand;

namespace {

// These are time-outs in milliseconds for the "AT" probe, the PIN string and the init string sent
// to the modem.
constexpr uint32_t kModemReadyAtMs = 5000;
constexpr uint32_t kPinStringMs = 30000;
constexpr uint32_t kInitStringMs = 10000;

// Gives, for example, "Alarm raised: Verify Error(<class number>) - text!!!". Any class not listed
// is called Unknown.
std::string alarmLine(uint8_t failureClass, const std::string& text) {
    const char* kind = failureClass == FailConnection || failureClass == FailEnding ? "Connection"
                       : failureClass == FailVerify                                 ? "Verify"
                       : failureClass == FailSystem                                 ? "System"
                                                                                    : "Unknown";
    return std::string("Alarm raised: ") + kind + " Error(" + std::to_string(failureClass) + ") - " + text +
           "!!!";
}

// Clears the Communication entry and recomputes the level from the entries.
void clearCommunicationAlarm(SiteRecordRef r, Clock& clock) {
    const uint8_t severity = r.alarmMask(static_cast<unsigned>(AlarmSource::Communication)).severity();
    r.setAlarm(AlarmAction::Clear, severity, AlarmSource::Communication, clock);
    // Only the level bits are replaced, taking the highest level still raised by any entry, so
    // alarms from other sources keep the state at their level.
    r.setState(static_cast<uint8_t>((r.state() & ~AlarmLevelBits) | r.highestAlarmLevel()));
}

}  // namespace

// At most 8 bytes are copied: shorter text is zero-padded and longer text is cut, so "operator1"
// is sent as "operator" with no terminator.
std::array<uint8_t, 8> LoginBytes(const std::string& text) {
    std::array<uint8_t, 8> out{};
    std::memcpy(out.data(), text.data(), text.size() < out.size() ? text.size() : out.size());
    return out;
}

bool FindRegionRecordByName(const SiteTable& table, std::string_view name, uint32_t& index) {
    for (uint32_t i = 0; i < table.count(); ++i) {
        ConstSiteRecordRef r = table.record(i);
        if (r.isRegion() && r.name() == name) {
            index = i;
            return true;
        }
    }
    // On failure the index is set to the count, which names no slot.
    index = table.count();
    return false;
}

// Compares the candidate in scratch with every in-use record of the same name. A site candidate is
// refused on any match; a region candidate is refused on any match except the slot being edited.
// An empty editedSlot (a new record) differs from every slot, so any match refuses it. Returns 0
// when the name is free.
uint32_t RegionNameQuery(const SiteTable& table, std::optional<uint32_t> editedSlot) {
    const SiteRecord& candidate = table.scratch();
    const std::string name = candidate.name();
    for (uint32_t i = 0; i < table.count(); ++i) {
        ConstSiteRecordRef r = table.record(i);
        if (!r.inUse() || r.name() != name) continue;
        if (candidate.isSite()) return CE_RegionNameUsed;
        if (candidate.isRegion() && editedSlot != i) return CE_RegionNameUsed;
    }
    return 0;
}

uint32_t SiteQuery(const SiteTable& table, std::optional<uint32_t> editedSlot) {
    const SiteRecord& candidate = table.scratch();
    const std::string name = candidate.name();
    for (uint32_t i = 0; i < table.count(); ++i) {
        ConstSiteRecordRef r = table.record(i);
        if (!r.inUse() || r.name() != name) continue;
        if (candidate.isRegion()) return CE_SiteNameUsed;
        if (candidate.isSite() && editedSlot != i) return CE_SiteNameUsed;
    }
    // Only a site candidate is also checked by serial, against every site except the one being
    // edited.
    if (!candidate.isSite()) return 0;
    for (uint32_t i = 0; i < table.count(); ++i) {
        ConstSiteRecordRef r = table.record(i);
        if (r.isSite() && r.serial() == candidate.serial() && editedSlot != i) return CE_SerialNumberUsed;
    }
    return 0;
}

Sequencer::Sequencer(ReadData& engine, SiteTable& table, SiteViewSettings& settings,
                     SequencerDisplay& display, Clock& clock)
    : engine_(engine),
      table_(table),
      settings_(settings),
      display_(display),
      clock_(clock),
      line_(std::make_unique<LineOwner>(*this)) {}

Sequencer::~Sequencer() = default;

// ---- shared steps -----------------------------------------------------------

bool Sequencer::ServedSite(uint32_t& slot) const {
    // The slot is written even when the record is gone, so callers must go by the result.
    slot = state.ServedRecord.slot;
    return StillThere(table_, state.ServedRecord);
}

uint32_t Sequencer::servedSlot() const {
    uint32_t slot = NoServedRecord;
    return ServedSite(slot) ? slot : NoServedRecord;
}

bool Sequencer::StillServing() {
    if (StillThere(table_, state.ServedRecord)) return true;
    line_->SiteGone();
    return false;
}

void Sequencer::ServeSite(uint32_t slot) {
    state.ServedRecord = IdentityOf(table_, slot);
    line_->CallServes(state.ServedRecord);
}

// When PostJob fails, nothing changes and false is returned. Otherwise LastJobNumber moves on, so
// Accept refuses any answer to an earlier job.
bool Sequencer::Queue(uint32_t command, const uint8_t* payload, uint32_t length) {
    JobNumber job = 0;
    if (!engine_.PostJob(command, length, job, payload)) return false;
    state.LastJobNumber = static_cast<int32_t>(job);
    link.pollState = PollJobsToSend;
    return true;
}

void Sequencer::BeginChain(uint32_t called) {
    // Nothing of an earlier connection may answer into this one.
    engine_.ClearJobTable();
    // The served record stays empty until the serial number identifies the logger; until then only
    // the called record names the site.
    state.ServedRecord = {};
    state.CalledRecord = IdentityOf(table_, called);
    // A dump or a new site belongs to its own connection.
    if (state.ConnectionMode == ModeDirectDump || state.ConnectionMode == ModeNewSite)
        state.ConnectionMode = ModeNoLine;
    state.WriteCount = 0;
    link.LinkState = LinkUp;
    ReloadKeepAlive();
    Queue(DC::GetSerialNumber);
}

std::string Sequencer::MaskedReply(const std::string& reply) const {
    // Both the modem's PIN and the configured PIN are masked before a reply reaches the status
    // box.
    return MaskSecret(MaskSecret(reply, ModemPinString()), settings_.PINString);
}

void Sequencer::ShowModemReply(const std::string& reply) {
    display_.appendStatus(" --> ");
    display_.appendStatus(MaskedReply(reply));
}

void Sequencer::HangUp() {
    display_.appendStatus("Hangup Modem");
    // Answers still on their way belong to the connection that ends here.
    engine_.ClearJobTable();
    std::string reply = NoCallReply;
    // Only a call on the record: an escape into the modem's command mode is no AT command.
    line_->HangUpRecordedCall(settings_.HangupString, reply);
    ShowModemReply(reply);
    // The scheduler's next tick turns the ended link back to idle.
    link.LinkState = LinkEnded;
}

void Sequencer::ShowPhase(const char* text) {
    ReloadKeepAlive();
    display_.clearStatus();
    display_.appendStatus(text);
}

SequencerAnswer Sequencer::Accept(uint32_t jobNumber, bool successOnly) {
    SequencerAnswer a;
    a.status = engine_.FetchAnswer(jobNumber, a.data.data(), &a.dataValid);
    // With successOnly false, an access-denied answer also passes, but it carries no data.
    const bool statusAcceptable = a.status == AnswerOk || (!successOnly && a.status == AnswerAccessDenied);
    a.accepted = statusAcceptable && static_cast<int32_t>(jobNumber) == state.LastJobNumber;
    return a;
}

void Sequencer::RaiseConnectionAlarm(uint32_t record, uint8_t failureClass, const std::string& text) {
    const std::string line = alarmLine(failureClass, text);
    // An out-of-range record, such as NoServedRecord, gets only the status line, with no log or
    // alarm entry.
    const bool site = record < table_.count() && table_.record(record).isSite();
    if (site) table_.appendSiteLog(record, line);

    display_.clearStatus();
    // A failed Logout or Bye is not queued again: the line is hung up, and the failure goes only
    // to the site's log.
    if (failureClass == FailEnding) {
        HangUp();
        return;
    }
    display_.appendStatus(line);
    if (site) {
        SiteRecordRef r = table_.record(record);
        const uint8_t severity = r.alarmMask(static_cast<unsigned>(AlarmSource::Communication)).severity();
        r.setAlarm(AlarmAction::Raise, severity, AlarmSource::Communication, clock_);
        // The Communication entry is raised, and the state's level bits are set to the highest
        // level among all entries.
        r.setState(static_cast<uint8_t>((r.state() & ~AlarmLevelBits) | r.highestAlarmLevel()));
        r.setFailureClass(failureClass);
    }
    // Later answers of this connection must not fail in turn and queue the ending again.
    engine_.ClearJobTable();
    Queue(DC::Logout);
}

// ---- dispatch ---------------------------------------------------------------

uint32_t Sequencer::EvConnectionEvent(uint32_t code, uint32_t jobNumber) {
    // The saves of one event are made once, when it returns.
    SiteTable::SaveBatch saves(table_);
    if (IsProgressEvent(code)) {
        // For a progress event, the code itself is the gauge value.
        ReloadKeepAlive();
        display_.setGauge(code);
        return 0;
    }
    switch (code) {
        case CE_OpeningPort:
            ShowPhase("Opening port");
            break;
        case CE_DumpStarted:
            ShowPhase("Connecting to site");
            display_.setGauge(0);
            break;
        case CE_DumpSecondStep:
            ShowPhase("Reading site information");
            break;
        case CE_UpdatingSite:
            ShowPhase("Updating site information");
            break;
        case CE_DumpHeaderBlocks:
            ShowPhase("Reading sitename");
            break;
        case CE_DumpHeaderComplete:
            OnImageIdentified();
            break;
        case CE_DumpComplete:
            OnDumpComplete();
            break;
        case CE_DumpFailed:
            OnDumpFailed();
            break;
        case CE_RegionNameQuery:
            // The value returned answers the dialog's query; every other event returns 0.
            return RegionNameQuery(table_, editedSlot_);
        case CE_SiteNameQuery:
            return SiteQuery(table_, editedSlot_);
        case CE_LineModemReady:
            // A modem where the dump's cable was: the dump has lost its logger.
            if (state.ConnectionMode == ModeDirectDump) EndLostConnection(code, LineLostText, true);
            line_->OnLineEvent(code);
            OnModemReady();
            break;
        case CE_LineCarrierLost:
            OnCarrierLost();
            break;
        case CE_LineCarrierDetected:
            line_->OnLineEvent(code);
            OnCarrierDetected();
            break;
        case CE_LineCtsLost:
            // The engine has put the port in direct mode: the call on it has gone.
            EndLostConnection(code, LineLostText, true);
            break;
        case CE_LineDirectLogger:
            line_->OnLineEvent(code);
            StartDump();
            break;
        case CE_KeepAlive:
            ReloadKeepAlive();
            break;
        default:
            if (IsCommandEvent(code)) OnAnswer(code, jobNumber);
            break;
    }
    return 0;
}

void Sequencer::OnModemReady() {
    state.ConnectionMode = ModeModemReady;
    // No "AT" goes into a call.
    line_->LookAtLines();
    if (line_->call()) return;
    SetModemPinString(settings_.PINString);
    std::string reply;
    if (engine_.SendAtCommand(kModemReadyAtMs, "AT", reply) != 0) {
        // A modem that answered, if not "OK", is in its command mode: nothing to read there.
        if (!NothingAnswered(reply)) return;
        // Nothing at all: the line is taken as connected to a logger already.
        line_->BeginCall(CallBegan::AssumedConnected, {});
        BeginChain();
        return;
    }
    // These are sent only after "AT" succeeded, and their replies are not checked.
    engine_.SendAtCommand(kPinStringMs, settings_.PINString, reply);
    engine_.SendAtCommand(kInitStringMs, settings_.InitString, reply);
}

void Sequencer::OnCarrierDetected() {
    // Only a call that came in is served here; a dialled call has its chain already.
    const std::optional<CallRecord>& call = line_->call();
    // A link already up means a chain is under way for this call.
    if (link.LinkState == LinkUp || !call || call->began != CallBegan::CameIn) return;
    ServeCallOnLine();
}

void Sequencer::OnCarrierLost() {
    // A cable dump has no carrier to lose.
    if (state.ConnectionMode == ModeDirectDump) return;
    EndLostConnection(CE_LineCarrierLost, CallLostText, false);
}

void Sequencer::EndLostConnection(uint32_t code, const char* text, bool clearStatus) {
    // A connection under way has lost its call: the operator and the site's log hear of it.
    const bool underWay = link.LinkState == LinkUp && !state.BrokenOff && !link.EngineLent;
    uint32_t slot = servedSlot();
    // Before the serial has identified the site, the called record, if still there, is the one
    // whose log hears of the loss.
    if (slot == NoServedRecord && StillThere(table_, state.CalledRecord)) slot = state.CalledRecord.slot;
    // The record ends and the gate closes: what the chain awaited is answered as a
    // time-out and fails its step, told in the site's log.
    line_->OnLineEvent(code);
    // Only a cable dump has a call window open with the engine.
    if (state.ConnectionMode == ModeDirectDump) engine_.EndCallWindow();
    // The "Logout" that failure queued has no call to go out on, and would end a later connection.
    engine_.ClearJobTable();
    link.pollState = PollIdle;
    state.ConnectionMode = ModeNoLine;
    if (state.BrokenOff) state.BrokenOff->callGone = true;
    // Name and serial number go together, so no stale serial names the next call.
    display_.setServedSiteName("");
    display_.setServedSerial("");
    display_.setGauge(0);
    // When clearStatus is true, as for a lost CTS or a modem found during a dump, the link is
    // ended even if nothing was under way. A carrier lost on an idle link leaves the status and
    // link state as they were.
    if (clearStatus || underWay) display_.clearStatus();
    if (underWay || clearStatus) link.LinkState = LinkEnded;
    if (!underWay) return;
    display_.appendStatus(text);
    if (slot != NoServedRecord) table_.appendSiteLog(slot, text);
}

void Sequencer::StartDump() {
    state.WriteCount = 0;
    // A dump has no called or served record until the image names its site.
    state.ServedRecord = {};
    state.CalledRecord = {};
    link.LinkState = LinkUp;
    ReloadKeepAlive();
    state.ConnectionMode = ModeDirectDump;
    link.pollState = PollStartDump;
}

void Sequencer::ServeCallOnLine() {
    line_->ReconfigurePort(0);
    state.ConnectionMode = ModeCallIn;
    BeginChain();
}

void Sequencer::OnAnswer(uint32_t code, uint32_t jobNumber) {
    switch (code) {
        case DC::GetSerialNumber:
            OnSerialNumber(jobNumber);
            break;
        case DC::LoginUserID:
            OnLoginUserId(jobNumber);
            break;
        case DC::LoginPassword:
            OnLoginPassword(jobNumber);
            break;
        case DC::Logout:
            OnLogout(jobNumber);
            break;
        case DC::Bye:
            OnBye(jobNumber);
            break;
        default:
            // A code not handled above goes to the sync, data and firmware handlers in turn, and
            // the first one that claims it stops the search.
            if (OnSyncAnswer(code, jobNumber)) break;
            if (OnDataAnswer(code, jobNumber)) break;
            OnFirmwareAnswer(code, jobNumber);
            break;
    }
}

bool Sequencer::AcceptStep(uint32_t jobNumber, const char* failText, SequencerAnswer& answer, uint32_t& slot,
                           bool successOnly) {
    display_.clearStatus();
    answer = Accept(jobNumber, successOnly);
    // The record is checked before the answer, so a record that is gone raises no alarm on a slot
    // that may now hold another site.
    if (!ServedSite(slot)) {
        // The served record was deleted, reused or given another serial under the connection.
        line_->SiteGone();
        return false;
    }
    if (!answer.accepted) {
        RaiseConnectionAlarm(slot, FailConnection, failText);
        return false;
    }
    ReloadKeepAlive();
    return true;
}

// ---- identification -----------------------------------------------------------

void Sequencer::OnSerialNumber(uint32_t jobNumber) {
    display_.setGauge(0);
    display_.clearStatus();
    const SequencerAnswer a = Accept(jobNumber, false);
    // An answer without data (access denied) names no logger: like no answer at all.
    if (!a.accepted || !a.dataValid) return;
    ReloadKeepAlive();
    // The serial is big-endian in the first two bytes: 0x12, 0x34 gives 4660.
    const uint16_t serial = static_cast<uint16_t>(a.data[0] << 8 | a.data[1]);
    display_.setServedSerial(std::to_string(serial));
    uint32_t slot = 0;
    if (table_.FindSiteBySerial(serial, slot)) {
        ServeSite(slot);
        IdentifyKnownSite(slot);
    } else {
        IdentifyNewSite(serial);
    }
}

void Sequencer::IdentifyKnownSite(uint32_t slot) {
    {
        SiteRecordRef r = table_.record(slot);
        r.setLastCallTime(CallTimeField(now()));
        clearCommunicationAlarm(r, clock_);
    }
    table_.SaveSiteTable();
    display_.UpdateSiteDisplay();
    ConstSiteRecordRef r = table_.record(slot);
    SetBackSiteLogTimes(r.logFile());
    display_.appendStatus("Get Serial Number");
    state.WriteCount = 0;
    // When entries 0 and 1 of the user ID differ, the login uses userIdInLogger(0); otherwise it
    // uses userId(0). The password step follows the same rule.
    const std::string user = r.userId(0) != r.userId(1) ? r.userIdInLogger(0) : r.userId(0);
    const std::array<uint8_t, 8> payload = LoginBytes(user);
    Queue(DC::LoginUserID, payload.data(), payload.size());
}

bool Sequencer::NewSitesRegion(uint32_t& slot) {
    if (FindRegionRecordByName(table_, NewSitesRegionName, slot)) return true;
    table_.scratch().clear();
    InitRegionRecord(NewSitesRegionName, table_.scratch());
    if (!table_.CreateRegionRecord(slot)) return false;
    if (tree_) tree_->addRecordItem(table_, slot);
    return true;
}

bool Sequencer::PlaceNewSite(uint32_t region) {
    uint32_t index = 0;
    auto apply = [this](SiteTable& t, uint32_t i) { ApplySiteSettings(t, i, settings_); };
    if (!table_.CreateSiteRecord(region, index, apply)) return false;
    if (tree_) tree_->addRecordItem(table_, index);
    return true;
}

void Sequencer::IdentifyNewSite(uint16_t serial) {
    uint32_t region = table_.count();
    // The region starts at the count, so if no region is found or made, it stays a value that
    // names no slot.
    NewSitesRegion(region);
    table_.scratch().clear();
    InitSiteRecord(DeviceType::OrviRc, serial, table_.scratch(), newSiteCredentials(), clock_);
    // Until a chain has taken the whole set-up, every call takes it again.
    table_.scratch().setSetupFromLogger(true);
    PlaceNewSite(region);

    uint32_t slot = 0;
    // The site is found again by serial rather than trusted from the placement. If the record
    // could not be made, the call is hung up with nothing served.
    if (!table_.FindSiteBySerial(serial, slot)) {
        state.ServedRecord = {};
        HangUp();
        return;
    }
    ServeSite(slot);
    table_.record(slot).setLastCallTime(CallTimeField(now()));
    table_.SaveSiteTable();
    display_.UpdateSiteDisplay();
    SetBackSiteLogTimes(table_.record(slot).logFile());
    display_.appendStatus("Get Serial Number");
    table_.appendSiteLog(slot, "New Configuration for new site generated!!!");
    state.ConnectionMode = ModeNewSite;
    const std::array<uint8_t, 8> payload = LoginBytes(newSiteCredentials().userId);
    Queue(DC::LoginUserID, payload.data(), payload.size());
}

void Sequencer::OnImageIdentified() {
    ReloadKeepAlive();
    display_.setGauge(0);
    display_.clearStatus();
    // The buffer is zero-filled, so the name stays terminated as long as at most 8 bytes are
    // written into it.
    char name[9] = {};
    uint16_t serial = 0;
    ReadSiteIdentity(engine_.image(), name, &serial);
    display_.setServedSerial(std::to_string(serial));
    display_.setServedSiteName(name);

    auto takeChannels = [this](SiteRecordRef r) {
        // Only channels 0 and 1 are read from the image.
        for (unsigned channel = 0; channel < 2; ++channel) {
            uint16_t windrun = 0, offset = 0;
            ReadChannelWords(engine_.image(), channel, &windrun, &offset);
            r.setWindrun(channel, windrun);
            r.setOffset(channel, offset);
        }
    };

    uint32_t slot = 0;
    if (table_.FindSiteBySerial(serial, slot)) {
        ServeSite(slot);
        {
            SiteRecordRef r = table_.record(slot);
            takeChannels(r);
            r.setLastCallTime(CallTimeField(now()));
            clearCommunicationAlarm(r, clock_);
        }
        table_.SaveSiteTable();
        display_.appendStatus("Reading data");
        SetBackSiteLogTimes(table_.record(slot).logFile());
    } else {
        uint32_t region = table_.count();
        NewSitesRegion(region);
        table_.scratch().clear();
        InitSiteRecord(DeviceType::OrviPc, serial, table_.scratch(), newSiteCredentials(), clock_);
        PlaceNewSite(region);
        if (table_.FindSiteBySerial(serial, slot)) {
            ServeSite(slot);
            takeChannels(table_.record(slot));
            SetBackSiteLogTimes(table_.record(slot).logFile());
        } else {
            // Without a record, the dump goes on with nothing served, and the status says so.
            state.ServedRecord = {};
            display_.appendStatus("Unknown Site");
        }
    }
    display_.UpdateSiteDisplay();
}

// ---- login --------------------------------------------------------------------

void Sequencer::OnLoginUserId(uint32_t jobNumber) {
    SequencerAnswer a;
    uint32_t slot = 0;
    if (!AcceptStep(jobNumber, "Login UserID", a, slot, true)) return;
    display_.appendStatus("Login UserID");
    std::string password;
    // A new site logs in with the shared new-site credentials, since its record's own ones were
    // only just generated.
    if (state.ConnectionMode == ModeNewSite) {
        password = newSiteCredentials().password;
    } else {
        ConstSiteRecordRef r = table_.record(slot);
        password = r.password(0) != r.password(1) ? r.passwordInLogger(0) : r.password(0);
    }
    const std::array<uint8_t, 8> payload = LoginBytes(password);
    Queue(DC::LoginPassword, payload.data(), payload.size());
}

void Sequencer::OnLoginPassword(uint32_t jobNumber) {
    SequencerAnswer a;
    uint32_t slot = 0;
    if (!AcceptStep(jobNumber, "Login Password", a, slot, true)) return;
    display_.appendStatus("Login Password");
    StartConfiguration();
}


// ---- ending -------------------------------------------------------------------

void Sequencer::EndChain() {
    state.WriteCount = 0;
    Queue(DC::Logout);
}

void Sequencer::OnLogout(uint32_t jobNumber) {
    display_.clearStatus();
    // Access denied counts as accepted here, so a logger that refuses Logout still gets its Bye.
    if (!Accept(jobNumber, false).accepted) {
        RaiseConnectionAlarm(servedSlot(), FailEnding, "Logout");
        return;
    }
    display_.appendStatus("Logout");
    Queue(DC::Bye);
}

void Sequencer::OnBye(uint32_t jobNumber) {
    display_.clearStatus();
    if (!Accept(jobNumber, false).accepted) {
        RaiseConnectionAlarm(servedSlot(), FailEnding, "Hangup Modem");
        return;
    }
    // The hang-up ends the link, which the scheduler's next tick returns to idle.
    HangUp();
}

}  // namespace tavrel
