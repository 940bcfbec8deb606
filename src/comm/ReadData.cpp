#include "comm/ReadData.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "comm/ModemDialogue.h"
#include "platform/Ini.h"
#include "platform/XH.h"

namespace tavrel {

namespace {

constexpr uint16_t kComponent = 103;

// Direct cable: 19,200 baud, 8 data bits, one stop bit, no parity, no flow control.
constexpr uint32_t kDirectBaudIndex = 6;
constexpr PortFrame kDirectFrame{4, 0, 0, 0};

// The link as the engine opens it: window 12, 128-byte packets, 4 s time-out.
constexpr uint8_t kLinkWindow = 12;
constexpr uint16_t kLinkPacketSize = 128;
constexpr uint32_t kLinkTimeoutMs = 4000;

// Control line selectors of V24_SetControlLines.
constexpr uint8_t kLineOn = 0;
constexpr uint8_t kLineOff = 1;

}  // namespace

// ---- settings -------------------------------------------------------------

IniComSettings::IniComSettings(std::string path) : pathOf_([p = std::move(path)] { return p; }) {}

IniComSettings::IniComSettings(std::function<std::string()> pathOf) : pathOf_(std::move(pathOf)) {}

ComSettings IniComSettings::readCom() {
    ComSettings s;
    const IniDocument doc = IniDocument::load(pathOf_ ? pathOf_() : std::string());
    auto byteOf = [&](const char* key, uint8_t def) {
        return static_cast<uint8_t>(doc.getInt("COM", key, def));
    };
    s.port.portNumber = byteOf("PortNumber", s.port.portNumber);
    s.port.baudIndex = doc.getInt("COM", "Baudrate", s.port.baudIndex);
    s.port.dataBits = byteOf("Databits", s.port.dataBits);
    s.port.parity = byteOf("Parity", s.port.parity);
    s.port.stopBits = byteOf("Stopbits", s.port.stopBits);
    s.port.flow = byteOf("Protocol", s.port.flow);
    s.fileType = byteOf("FileType", s.fileType);
    return s;
}

// ---- telegrams ------------------------------------------------------------

size_t Telegram::BuildRequest(uint32_t code, JobNumber jobNumber, const uint8_t* payload, size_t length,
                              uint8_t* out) {
    WriteBe16(out, static_cast<uint32_t>(length + 4));
    WriteBe16(out + 2, code);
    WriteBe16(out + 4, jobNumber);
    if (length > 0) std::memcpy(out + RequestHeadSize, payload, length);
    return length + RequestHeadSize;
}

// ---- object and port ------------------------------------------------------

ReadData::ReadData(ConnectionEventSink* receiver) : receiver_(receiver) {
    lineNow_.fill(1);
    lineBefore_.fill(1);
}

ReadData::~ReadData() {
    // Only a port this object opened is closed; a never-opened object would
    // otherwise close whatever COM1 is and journal its failure at every exit.
    if (!portUsed_ || !V24_IsOpen(settings_.portNumber)) return;
    if (V24_Result r = V24_Close(settings_.portNumber); r != V24_OK) {
        XH_LOG(kComponent, r, "Unknown COM Error");
    }
    XH_EndCall();
}

void ReadData::ReadComSettings() {
    DefaultComSettings defaults;
    ComSettings s = settingsSource_ ? settingsSource_->readCom() : defaults.readCom();
    settings_ = s.port;
    fileType_ = s.fileType;
}

V24_Result ReadData::OpenPort(ConnectionEventSink* receiver, uint8_t direct) {
    receiver_ = receiver;
    ClearJobTable();
    directLink_ = direct ? 1 : 0;
    jobCounter_ = 0;
    ReadComSettings();
    portUsed_ = true;
    return EnterMode(true);
}

V24_Result ReadData::ReconfigurePort(uint8_t direct) {
    directLink_ = direct ? 1 : 0;
    // Job numbers start again, so jobs of the old numbering must go with them.
    ClearJobTable();
    jobCounter_ = 0;
    return EnterMode(false);
}

V24_Result ReadData::ReconfigureUnderJobs(uint8_t direct) {
    directLink_ = direct ? 1 : 0;
    // The old jobs stay until they are answered in the new mode; new jobs
    // pass over their numbers (PostJob).
    jobCounter_ = 0;
    const V24_Result result = EnterMode(false);
    AnswerJobsAsTimedOut();
    return result;
}

namespace {
// The path and the reason, and what to do about a permission the user lacks.
std::string PortFailureText(int port) {
    std::string text = "Can not open COM" + std::to_string(port);
    const std::string path = V24_LastOpenPath(port);
    if (!path.empty()) text += " (" + path + ")";
    const int error = V24_LastOpenErrno(port);
    if (error != 0) {
        text += ": ";
        text += std::strerror(error);
        if (error == EACCES || error == EPERM) text += " - add your user to the group \"dialout\" and log in again";
    } else if (port < 1 || port > V24_MaxPort) {
        text += ": no such port";
    }
    return text + "!!!";
}
}  // namespace

V24_Result ReadData::EnterMode(bool open) {
    ++portGeneration_;
    DropLinkGate();
    const int port = settings_.portNumber;
    const bool direct = directLink_ != 0;
    // The journal's call is the call on the line, not the port's mode: a port
    // opened afresh or switched to the cable has none. A call-in's switch to
    // modem mode keeps the call its carrier began.
    if (open || direct || dumpWindow_) EndCallWindow();
    const uint32_t baud = direct ? kDirectBaudIndex : settings_.baudIndex;
    const PortFrame frame = direct ? kDirectFrame : settings_.frame();

    V24_Result result = open ? V24_Open(port, baud, frame) : V24_Configure(port, baud, frame);
    const bool repeated = portFailureJournaled_;
    if (result != V24_OK) {
        if (!repeated) XH_LOG(kComponent, result, "Can not open COM!!!");
        portFailure_ = PortFailureText(port);
    } else {
        portFailure_.clear();
        portFailureJournaled_ = false;
        if (V24_Result r = V24_SetTimeouts(port); r != V24_OK) {
            XH_LOG(kComponent, r, "Can not set COM timeouts!!!");
            result = r;
        }
    }

    // The next line watch then reports every line that is present.
    lineBefore_[LS_CTS] = 1;
    lineBefore_[LS_DSR] = 1;
    lineBefore_[LS_DCD] = 1;

    if (V24_Result r = V24_SetControlLines(port, kLineOn, direct ? kLineOff : kLineOn); r != V24_OK) {
        // Of a port that did not open this says nothing new.
        if (!(repeated && !portFailure_.empty())) XH_LOG(kComponent, r, "Can not set COM status!!!");
        if (result == V24_OK) result = r;
    }
    if (!portFailure_.empty()) portFailureJournaled_ = true;

    if (!direct) {
        // Channel numbers are the link's own; the port travels in the parameters.
        KermitTimerInit();
        KermitInit();
        KermitParams p{kLinkWindow, kLinkPacketSize, kLinkTimeoutMs, 0, 0, static_cast<uint8_t>(port),
                       LinkMessageMax};
        KermitOpen(kChannel, kOwner, p);
    }
    linkResetsSeen_ = 0;
    mismatchesJournaled_.clear();
    damageSeen_ = 0;
    damageRate_ = 0;
    sendWindow_ = JobTableSize;

    dumpErrorCount_ = 0;
    dumpBlockCounter_ = 0;
    return result;
}

void ReadData::ClosePort() {
    ++portGeneration_;
    // Jobs left go at the next poll, under the closed gate.
    DropLinkGate();
    KermitClose(kChannel, kOwner);
    EndCallWindow();
    // Only an open port is closed: one never opened, or closed already, has nothing to close.
    if (!V24_IsOpen(settings_.portNumber)) return;
    if (V24_Result r = V24_Close(settings_.portNumber); r != V24_OK) {
        XH_LOG(kComponent, r, "Unknown COM Error");
    }
}

void ReadData::SetLinkGate(bool open) {
    if (!open) linkGateOwned_ = true;
    if (open == linkGateOpen_) return;
    if (open) {
        linkGateOpen_ = true;
        return;
    }
    DropLinkGate();
    // Their senders hear of them now, not after retries that could only go into command mode.
    AnswerJobsAsTimedOut();
}

void ReadData::DropLinkGate() {
    if (!linkGateOwned_ || !linkGateOpen_) return;
    linkGateOpen_ = false;
    // What the link had queued, in flight or half received belongs to the call that ended.
    KermitResetChannel(kChannel);
    linkResetsSeen_ = KermitGetStats(kChannel).resets;
    damageSeen_ = LinkDamage();
}

void ReadData::EndCallWindow() {
    XH_EndCall();
    dumpWindow_ = false;
}

void ReadData::AttachWindow(ConnectionEventSink* receiver) {
    receiver_ = receiver;
    ClearJobTable();
    dumpErrorCount_ = 0;
    dumpBlockCounter_ = 0;
}

uint32_t ReadData::SendEvent(uint32_t code, JobNumber jobNumber) {
    return receiver_ ? receiver_->OnConnectionEvent(code, jobNumber) : 0;
}

// ---- job queue ------------------------------------------------------------

void ReadData::FreeSlot(JobSlot& slot) {
    KermitTimerStop(slot.timer);
    slot = JobSlot{};
}

void ReadData::ClearJobTable() {
    for (JobSlot& slot : jobs_) FreeSlot(slot);
}

void ReadData::AnswerJobsAsTimedOut() {
    // Taken before the first report: what the receiver posts meanwhile is not ours to drop.
    std::vector<uint64_t> dropped;
    for (JobSlot& slot : jobs_) {
        if (!slot.busy()) continue;
        if (slot.reported) {
            // Told already; its answer waits to be fetched or is gone with the line.
            FreeSlot(slot);
            continue;
        }
        KermitTimerStop(slot.timer);
        slot.timer = JobNoTimer;
        slot.waiting = false;
        slot.sendSerial = 0;  // holds no place in the order of the jobs that follow
        slot.dropped = true;
        dropped.push_back(slot.postSequence);
        // An answer that came in and waited behind an earlier job is delivered as
        // it is; a reading still waiting for its second is not an answer yet.
        if (slot.held && !slot.candidate) {
            slot.held = false;
            continue;
        }
        slot.held = false;
        slot.candidate = false;
        slot.answerStored = false;
        slot.answerValid = false;
        slot.status = AnswerTimeout;
    }
    std::sort(dropped.begin(), dropped.end());
    auto slotOf = [this](uint64_t sequence) -> JobSlot* {
        for (JobSlot& s : jobs_)
            if (s.busy() && s.postSequence == sequence) return &s;
        return nullptr;
    };
    for (uint64_t sequence : dropped) {
        JobSlot* slot = slotOf(sequence);
        if (slot == nullptr) continue;  // fetched by the receiver during an earlier report
        slot->reported = true;
        SendEvent(slot->code, slot->jobNumber);
    }
    for (uint64_t sequence : dropped) {
        if (JobSlot* slot = slotOf(sequence)) FreeSlot(*slot);
    }
}

int ReadData::FindSlot(JobNumber jobNumber) const {
    for (size_t i = 0; i < jobs_.size(); ++i) {
        if (jobs_[i].busy() && jobs_[i].jobNumber == jobNumber) return static_cast<int>(i);
    }
    return -1;
}

uint8_t ReadData::PostJob(uint32_t command, uint32_t payloadLength, JobNumber& jobNumber,
                          const uint8_t* payload) {
    // Codes travel as 16 bits, and 0xFFFF marks a free slot.
    if (command >= JobSlotFree || payloadLength > JobPayloadMax) return 0;
    if (payloadLength > 0 && payload == nullptr) return 0;
    auto it = std::find_if(jobs_.begin(), jobs_.end(), [](const JobSlot& s) { return !s.busy(); });
    if (it == jobs_.end()) return 0;

    auto advance = [this] { jobCounter_ = jobCounter_ >= JobNumberLast ? 0 : jobCounter_ + 1; };
    // A number still held by a job of the old numbering, being answered as a
    // time-out, is passed over; otherwise numbers follow on (callers count on it).
    auto heldByDropped = [this] {
        const int i = FindSlot(jobCounter_);
        return i >= 0 && jobs_[i].dropped;
    };
    while (heldByDropped()) advance();
    JobSlot& slot = *it;
    slot = JobSlot{};
    slot.code = command;
    slot.waiting = true;
    slot.jobNumber = jobCounter_;
    jobNumber = jobCounter_;
    advance();
    slot.payloadLength = payloadLength;
    slot.triesLeft = JobRetries;
    slot.status = AnswerTimeout;
    if (payloadLength > 0) std::memcpy(slot.payload.data(), payload, payloadLength);
    slot.postSequence = ++postCounter_;
    return 1;
}

::tavrel::AnswerStatus ReadData::FetchAnswer(JobNumber jobNumber, uint8_t* data, bool* dataValid) {
    if (dataValid) *dataValid = false;
    int i = FindSlot(jobNumber);
    if (i < 0) return AnswerNoJob;
    JobSlot& slot = jobs_[i];
    const ::tavrel::AnswerStatus status = slot.status;
    if (data) {
        std::memcpy(data, slot.payload.data(), JobPayloadMax);
        if (slot.answerStored) std::memcpy(data, slot.answer.data(), AnswerDataSize);
    }
    if (dataValid) *dataValid = slot.answerValid;
    FreeSlot(slot);
    return status;
}

uint8_t ReadData::NextJobToSend(size_t& slotIndex) {
    int best = -1;
    for (size_t i = 0; i < jobs_.size(); ++i) {
        const JobSlot& s = jobs_[i];
        if (!s.busy() || !s.waiting) continue;
        if (best < 0 || s.postSequence < jobs_[best].postSequence) best = static_cast<int>(i);
    }
    if (best < 0) return 0;
    JobSlot& slot = jobs_[best];
    KermitTimerStop(slot.timer);
    slot.timer = JobNoTimer;
    KermitTimerId id = JobNoTimer;
    if (KermitTimerStart(AnswerTimeoutMs, id) != KERMIT_OK) return 0;
    slot.timer = id;
    slot.waiting = false;
    slot.sendSerial = ++sendCounter_;
    slot.acceptedAtTimer = KermitGetStats(kChannel).dataPacketsAccepted;
    slotIndex = static_cast<size_t>(best);
    return 1;
}

uint8_t ReadData::JobsInOrder(JobNumber jobNumber) const {
    // Posting order, not the number: numbers wrap after 0xFFFE. A job waiting
    // to go out again still holds its place, so no answer passes it.
    int i = FindSlot(jobNumber);
    const uint64_t sequence = i >= 0 ? jobs_[i].postSequence : std::numeric_limits<uint64_t>::max();
    for (const JobSlot& s : jobs_) {
        if (s.busy() && s.sendSerial != 0 && s.postSequence < sequence) return 0;
    }
    return 1;
}

uint8_t ReadData::JobQueueEmpty() const {
    return std::none_of(jobs_.begin(), jobs_.end(), [](const JobSlot& s) { return s.busy(); }) ? 1 : 0;
}

uint8_t ReadData::StoreAnswer(JobNumber jobNumber, ::tavrel::AnswerStatus status, const uint8_t* data) {
    int i = FindSlot(jobNumber);
    if (i < 0) return 0;
    JobSlot& slot = jobs_[i];
    slot.status = status;
    if (data) {
        std::memcpy(slot.answer.data(), data, AnswerDataSize);
    } else {
        slot.answer.fill(0);
    }
    slot.answerStored = true;
    slot.answerValid = status == AnswerOk;
    return 1;
}

::tavrel::AnswerStatus ReadData::AnswerStatus(uint32_t receivedLength, uint32_t expectedLength,
                                              uint32_t /*code*/, uint8_t deviceStatus) {
    // Device status 1..4 are ours as they stand; anything above is another device error.
    ::tavrel::AnswerStatus s = deviceStatus <= 4 ? deviceStatus : static_cast<uint8_t>(AnswerDeviceError);
    if (receivedLength != expectedLength + Telegram::AnswerHeadSize &&
        (s == AnswerOk || s == AnswerDeviceError)) {
        s = AnswerLengthOutOfRange;
    }
    return s;
}

// ---- modem dialogue -------------------------------------------------------

uint8_t ReadData::SendAtCommand(uint32_t timeoutMs, const std::string& command, std::string& reply) {
    // The port did not open: journaled and shown already, nothing to write to.
    if (!portFailure_.empty()) {
        reply = portFailure_;
        return V24_NOT_AVAILABLE;
    }
    return ModemSendAtCommand(settings_.portNumber, timeoutMs, command, reply);
}

uint8_t ReadData::DialSite(const std::string& prefix, const std::string& number, std::string& reply) {
    if (!portFailure_.empty()) {
        reply = portFailure_;
        return V24_NOT_AVAILABLE;
    }
    const uint8_t result = ModemDialSite(settings_.portNumber, prefix, number, reply);
    if (result == 0) {
        dialledCall_ = true;
        XH_BeginCall();
        dumpWindow_ = false;
    }
    return result;
}

uint8_t ReadData::HangupModem(const std::string& command, std::string& reply) {
    uint8_t result = V24_NOT_AVAILABLE;
    if (!portFailure_.empty()) {
        reply = portFailure_;
    } else {
        result = ModemHangup(settings_.portNumber, command, reply);
    }
    // The call ends with its hang-up.
    EndCallWindow();
    return result;
}

bool ReadData::CarrierPresent() {
    LineStatus lines;
    if (!portFailure_.empty() || V24_GetLineStatus(settings_.portNumber, lines) != V24_OK) return false;
    return lines[LS_DCD] == 0;
}

bool ReadData::ModemOnLine() {
    LineStatus lines;
    if (!portFailure_.empty() || V24_GetLineStatus(settings_.portNumber, lines) != V24_OK) return false;
    return lines[LS_DSR] == 0;
}

}  // namespace tavrel
