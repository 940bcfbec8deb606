// One tick of the engine: line watch, then either a dump step (direct cable) or
// link timers, answers, answer time-outs and waiting requests (modem).
//
// Receivers are called synchronously and may post, fetch, reconfigure or reopen
// the port, or block in a modem wait. So every step re-reads the job table
// after a call, the receive loop ends when the port changed under it, and the
// poll ends when a handler switched to direct mode.

#include <algorithm>
#include <cstring>
#include <vector>

#include "comm/DeviceCommand.h"
#include "comm/ReadData.h"
#include "platform/XH.h"

namespace tavrel {

namespace {

constexpr uint16_t kComponent = 103;
constexpr uint8_t kNotDecoded = 255;
constexpr size_t kTextMax = AnswerDataSize - 1;

struct ReentryGuard {
    bool& flag;
    explicit ReentryGuard(bool& f) : flag(f) { flag = true; }
    ~ReentryGuard() { flag = false; }
};

}  // namespace

void ReadData::Poll(PollState& pollState) {
    if (polling_) return;
    ReentryGuard guard(polling_);

    WatchLines();
    // A line event's handler may have opened or closed the gate.
    if (!linkGateOpen_) {
        GateClosedStep(pollState);
        return;
    }
    if (directLink_) {
        DumpStep(pollState);
        return;
    }

    KermitTimerTick();
    requeued_ = false;
    KermitSetSkipDamaged(kChannel, RepeatableInFlight());
    // A port that did not open has nothing to read; jobs still run out by their timers.
    if (portFailure_.empty() && !ReceiveAnswers(portGeneration_) && (directLink_ || !linkGateOpen_)) return;
    // Requests the line lost go out again now, not when their answer timers run out.
    if (RequeueAfterLinkReset() || requeued_) pollState = PollJobsToSend;
    requeued_ = false;
    if (!ScanTimeouts(pollState)) return;
    SendJobs(pollState);
}

// No call for the link: nothing is written. Jobs posted meanwhile are answered
// as timed out (none may go out later into another call), a dump stops before
// its first request, and what arrives (the modem's own words) is dropped.
void ReadData::GateClosedStep(PollState& pollState) {
    if (portFailure_.empty()) {
        uint8_t buffer[256];
        for (int piece = 0; piece < 8; ++piece) {
            uint32_t got = 0;
            if (V24_Read(settings_.portNumber, sizeof buffer, got, buffer) != V24_OK || got == 0) break;
        }
    }
    const bool dump = pollState == PollStartDump || (pollState & PollDumpStep) != 0;
    if (directLink_ && dump) {
        pollState = PollIdle;
        if (dumpWindow_) EndCallWindow();
        SendEvent(CE_DumpFailed, 0);
        return;
    }
    if (pollState == PollJobsToSend) pollState = PollIdle;
    if (!JobQueueEmpty()) AnswerJobsAsTimedOut();
}

// The logger on a cable answers only the dump: a job posted meanwhile goes
// nowhere (a link packet would only be junk to it) and runs out by its answer
// timers, as on a modem line without a call, so its sender hears of it.
void ReadData::RunOutJobsOnCable(PollState& pollState) {
    KermitTimerTick();
    // After a time-out reported here the receiver may have taken the byte or
    // the port: the rest waits for the next tick.
    if (!ScanTimeouts(pollState)) return;
    size_t index = 0;
    while (NextJobToSend(index)) {
    }
    pollState = PollIdle;
}

void ReadData::WatchLines() {
    const int port = settings_.portNumber;
    if (V24_Result r = V24_GetLineStatus(port, lineNow_); r != V24_OK) {
        lastStatus_ = r;
        // Every tick repeats it: once until the lines can be read again.
        if (!portFailureJournaled_) XH_LOG(kComponent, r, "Can not open COM!!!");
        portFailureJournaled_ = true;
        return;
    }
    if (portFailure_.empty()) portFailureJournaled_ = false;
    lastStatus_ = 0;
    const LineStatus now = lineNow_;
    const LineStatus before = lineBefore_;
    // Whatever was dialled has gone once the carrier is seen absent.
    if (now[LS_DCD] == 1) dialledCall_ = false;
    // Only the first rule that matches fires; 1 = absent.
    // A reconfiguration here comes under the jobs' senders: they hear of their jobs.
    if (now[LS_CTS] == 1 && before[LS_CTS] != 1) {
        ReconfigureUnderJobs(1);
        SendEvent(CE_LineCtsLost, 0);
    } else if (now[LS_DCD] == 0 && before[LS_DCD] != 0) {
        // A call comes in, or the dial's call (begun at its CONNECT) goes on.
        if (!XH_InCall()) XH_BeginCall();
        SendEvent(CE_LineCarrierDetected, 0);
    } else if (now[LS_DCD] == 1 && before[LS_DCD] != 1) {
        EndCallWindow();
        SendEvent(CE_LineCarrierLost, 0);
    } else if (now[LS_CTS] == 0 && before[LS_CTS] != 0) {
        if (now[LS_DSR] == 0) {
            ReconfigureUnderJobs(0);
            SendEvent(CE_LineModemReady, 0);
        } else {
            SendEvent(CE_LineDirectLogger, 0);
        }
    }
    // Also after a reconfiguration above, which marked the lines absent: the
    // change is reported once.
    lineBefore_ = now;
}

// False when a handler changed the port; the loop then stops.
bool ReadData::ReceiveAnswers(uint32_t generation) {
    uint8_t status = KERMIT_STATUS_NONE;
    KermitPoll(kChannel, kOwner, status);
    while (status == KERMIT_STATUS_MESSAGE) {
        uint32_t length = 0;
        uint8_t* buffer = nullptr;
        if (KermitResult r = KermitReceive(kChannel, kOwner, length, buffer); r != KERMIT_OK) {
            XH_LOG(kComponent, r, "Can not receive message!!!");
        } else {
            // Our own copy with the terminating zero, so nothing is read past the message.
            std::vector<uint8_t> message(buffer, buffer + length);
            message.push_back(0);
            KermitFreeBuffer(buffer);
            DecodeAnswer(message.data(), length);
        }
        if (portGeneration_ != generation || !linkGateOpen_) return false;
        KermitPoll(kChannel, kOwner, status);
    }
    return true;
}

void ReadData::DecodeAnswer(const uint8_t* message, uint32_t length) {
    // A message without the whole head cannot be matched to anything.
    if (length < Telegram::AnswerHeadSize) {
        lastStatus_ = kNotDecoded;
        XH_LOG(kComponent, length, "Message too short!!!");
        return;
    }
    const uint32_t code = Telegram::AnswerCode(message);
    const JobNumber jobNumber = Telegram::AnswerJobNumber(message);
    const uint8_t deviceStatus = Telegram::AnswerDeviceStatus(message);

    if (code < 0x400) {
        const char* text = code == 0 ? "All Blocks received" : "Block received";
        answerBuffer_.fill(0);
        std::memcpy(answerBuffer_.data(), text, std::strlen(text));
        return;
    }
    const DeviceCommandInfo* info = FindDeviceCommand(code);
    if (info == nullptr) {
        lastStatus_ = kNotDecoded;
        XH_LOG(kComponent, kNotDecoded, "MEMCOPY Error!!!");
        return;
    }
    // A damaged or stale answer can carry a job number we hold under another
    // command's code: it is not that job's answer, and its handler must never
    // see it. The job's own answer or its retries recover.
    if (int i = FindSlot(jobNumber); i >= 0 && jobs_[i].code != code) {
        lastStatus_ = kNotDecoded;
        if (!MismatchJournaled(jobs_[i].code, code)) XH_LOG(kComponent, code, "Answer to another command!!!");
        return;
    }

    ::tavrel::AnswerStatus status = AnswerStatus(length, info->answerLength, code, deviceStatus);
    TrackLineDamage();
    lastStatus_ = status;
    // Only a full-length success brings data; anything else carries zeros.
    answerBuffer_.fill(0);
    const uint8_t* data = Telegram::AnswerData(message);
    if (status == AnswerOk) {
        if (info->copy == AnswerCopy::Text) {
            // The message is followed by a zero, so the scan stays inside it.
            size_t n = std::min(std::strlen(reinterpret_cast<const char*>(data)), kTextMax);
            std::memcpy(answerBuffer_.data(), data, n);
        } else {
            std::memcpy(answerBuffer_.data(), data, std::min<size_t>(info->answerLength, AnswerDataSize));
        }
    }

    if (int i = FindSlot(jobNumber); i >= 0) {
        // A reading kept until a second one agrees is not lost: nothing to journal yet.
        const int verified = VerifyReading(jobs_[i], code, status);
        if (verified == 0) return;
        if (verified == 2) status = AnswerLengthOutOfRange;
    }
    if (status != AnswerOk) {
        const bool upload =
            code == DeviceCommand::UploadProgramBlock || code == DeviceCommand::UploadDataBlock;
        if (info->answerLength > 0 && !upload) XH_LOG(kComponent, status, "KK Response Error!!!");
        XH_LOG(kComponent, status, "MEMCOPY Error!!!");
    }
    if (!StoreAnswer(jobNumber, status, answerBuffer_.data())) {
        XH_LOG(kComponent, status, "MEMCOPY Error!!!");  // no such job
        return;
    }
    if (status == AnswerOk && sendWindow_ < JobTableSize) ++sendWindow_;
    if (JobsInOrder(jobNumber)) {
        const uint32_t generation = portGeneration_;
        jobs_[FindSlot(jobNumber)].reported = true;
        SendEvent(code, jobNumber);
        if (portGeneration_ == generation && !directLink_) DeliverHeld();
        return;
    }
    // Ahead of an earlier request: kept and reported in its turn, so nothing is
    // lost and nothing journaled. The earlier request or its answer was lost on
    // the line, so it goes out again now.
    JobSlot& slot = jobs_[FindSlot(jobNumber)];
    slot.held = true;
    RequeueOvertaken(slot);
}

// False when a handler switched the port to direct mode.
bool ReadData::ScanTimeouts(PollState& pollState) {
    bool reported = false;
    for (JobSlot& slot : jobs_) {
        if (!slot.busy() || slot.timer == JobNoTimer) continue;
        if (KermitTimerState(slot.timer) != 3) continue;
        if (slot.held) {
            // Its answer is in; it waits for the earlier jobs, not for a resend.
            KermitTimerStop(slot.timer);
            slot.timer = JobNoTimer;
            continue;
        }
        // Answers still coming in: this one waits behind them on a slow or
        // damaged line, and sending its request again would only add to the
        // queue. Lost requests are sent again when the link resets or a later
        // answer overtakes them.
        const uint32_t accepted = KermitGetStats(kChannel).dataPacketsAccepted;
        if (accepted != slot.acceptedAtTimer && slot.extensions < JobExtensionsMax) {
            KermitTimerId id = JobNoTimer;
            KermitTimerStop(slot.timer);
            if (KermitTimerStart(AnswerTimeoutMs, id) == KERMIT_OK) {
                slot.timer = id;
                slot.acceptedAtTimer = accepted;
                ++slot.extensions;
                continue;
            }
            slot.timer = JobNoTimer;
        }
        // A re-queued slot holds no timer, so it loses no try until it is sent again.
        KermitTimerStop(slot.timer);
        slot.timer = JobNoTimer;
        if (slot.triesLeft > 0) {
            --slot.triesLeft;
            slot.waiting = true;
            pollState = PollJobsToSend;
            continue;
        }
        const uint32_t generation = portGeneration_;
        slot.reported = true;
        SendEvent(slot.code, slot.jobNumber);
        if (directLink_ || !linkGateOpen_) return false;
        reported = reported || portGeneration_ == generation;
    }
    if (reported) {
        DeliverHeld();
        if (directLink_ || !linkGateOpen_) return false;
    }
    return true;
}

void ReadData::SendJobs(PollState& pollState) {
    do {
        if (SentUnanswered() >= SendLimit()) {
            // The rest wait for answers; they go out in later polls.
            const bool waiting = std::any_of(jobs_.begin(), jobs_.end(),
                                             [](const JobSlot& s) { return s.busy() && s.waiting; });
            pollState = waiting ? PollJobsToSend : PollIdle;
            break;
        }
        size_t index = 0;
        if (NextJobToSend(index)) {
            const JobSlot& slot = jobs_[index];
            size_t n = Telegram::BuildRequest(slot.code, slot.jobNumber, slot.payload.data(),
                                              slot.payloadLength, transmit_.data());
            KermitSend(kChannel, kOwner, static_cast<uint32_t>(n), transmit_.data());
        } else {
            pollState = PollIdle;
        }
    } while (lastStatus_ == 0 && pollState == PollJobsToSend);
}

}  // namespace tavrel
