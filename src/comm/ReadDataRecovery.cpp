// Recovery from a damaged line without waiting for answer timers: requests the
// link lost go out again at once, and an answer that overtook a lost one is
// kept and reported in its turn. Callers still see every answer in posting
// order, each at most once.

#include <algorithm>
#include <cstring>

#include "comm/DeviceCommand.h"
#include "comm/ReadData.h"

namespace tavrel {

size_t ReadData::SentUnanswered() const {
    return static_cast<size_t>(std::count_if(jobs_.begin(), jobs_.end(), [](const JobSlot& s) {
        return s.busy() && s.sendSerial != 0 && !s.waiting && !s.answerStored;
    }));
}

// Every request out and unanswered is a memory read, which the logger answers
// alike when asked again: the link may then give up a damaged answer and leave
// it to the overtaking rule to ask again. An answer to anything else (a write,
// a login, "Bye") is never given up, so no such command runs twice for it.
bool ReadData::RepeatableInFlight() const {
    size_t reads = 0;
    for (const JobSlot& s : jobs_) {
        if (!s.busy() || s.sendSerial == 0 || s.answerStored) continue;
        if (s.code != DeviceCommand::UploadDataBlock && s.code != DeviceCommand::UploadProgramBlock)
            return false;
        ++reads;
    }
    return reads >= 2;
}

// Requests in flight at most: halved at each link reset, grown by one per good
// answer. A damaged answer no longer makes the logger send its whole window
// again (the link gives it up and the job is asked for again), so a damaged
// line keeps the full window: with two readings per block it needs them all.
size_t ReadData::SendLimit() const {
    return sendWindow_;
}

bool ReadData::Requeue(JobSlot& slot) {
    // Bounded, so a line that never carries this request ends in its time-outs.
    if (slot.lineResends >= JobLineResendsMax) return false;
    KermitTimerStop(slot.timer);
    slot.timer = JobNoTimer;
    slot.waiting = true;
    ++slot.lineResends;
    requeued_ = true;
    return true;
}

// A channel reset empties the link's queues: every request sent and not yet
// answered is gone, and so are the peer's answers it had not got through.
bool ReadData::RequeueAfterLinkReset() {
    const uint32_t resets = KermitGetStats(kChannel).resets;
    if (resets == linkResetsSeen_) return false;
    linkResetsSeen_ = resets;
    // Each request in a burst can be the damaged one that makes the logger
    // reset and drop the whole window, so after a reset fewer go at a time,
    // growing again with every good answer.
    sendWindow_ = static_cast<uint8_t>(std::max(1, sendWindow_ / 2));
    bool any = false;
    for (JobSlot& s : jobs_) {
        if (s.busy() && s.sendSerial != 0 && !s.waiting && !s.answerStored) any = Requeue(s) || any;
    }
    return any;
}

// The logger answers in the order it receives, so jobs sent before the one just
// answered and still without an answer were lost. Each is sent again once per
// overtaking: not when it already went out again after that job.
void ReadData::RequeueOvertaken(const JobSlot& answered) {
    for (JobSlot& s : jobs_) {
        if (!s.busy() || s.sendSerial == 0 || s.waiting || s.answerStored) continue;
        if (s.postSequence < answered.postSequence && s.sendSerial < answered.sendSerial) Requeue(s);
    }
}

void ReadData::DeliverHeld() {
    const uint32_t generation = portGeneration_;
    for (;;) {
        JobSlot* next = nullptr;
        for (JobSlot& s : jobs_) {
            if (s.busy() && s.held && (next == nullptr || s.postSequence < next->postSequence)) next = &s;
        }
        if (next == nullptr || !JobsInOrder(next->jobNumber)) return;
        next->held = false;
        next->reported = true;
        SendEvent(next->code, next->jobNumber);
        if (portGeneration_ != generation || directLink_) return;
    }
}

bool ReadData::MismatchJournaled(uint32_t jobCode, uint32_t answerCode) {
    const uint32_t key = (jobCode & 0xFFFF) << 16 | (answerCode & 0xFFFF);
    if (std::find(mismatchesJournaled_.begin(), mismatchesJournaled_.end(), key) !=
        mismatchesJournaled_.end())
        return true;
    if (mismatchesJournaled_.size() < 256) mismatchesJournaled_.push_back(key);
    return false;
}

// The check byte is an exclusive-or, so two errors in one packet can cancel.
// On a line that damages packets often enough for that to matter, a memory
// block is taken only when two readings agree; a clean line reads once.
uint32_t ReadData::LinkDamage() const {
    const KermitStats st = KermitGetStats(kChannel);
    return st.naksSent + st.outOfSequence + st.receiveTimeouts + st.resets;
}

void ReadData::TrackLineDamage() {
    const uint32_t damage = LinkDamage();
    const bool damaged = damage != damageSeen_;
    damageSeen_ = damage;
    constexpr double kWeight = 1.0 / 64;
    damageRate_ = damageRate_ * (1 - kWeight) + (damaged ? kWeight : 0);
}

// A damaged request can also bring a refusal or a misread block, so on such a
// line the status must agree as well.
bool ReadData::LineDamaged() const {
    // More than one answer in fifty with damage around it: two errors that
    // cancel in one packet are then likely enough within a read to matter.
    return damageRate_ > 1.0 / 50;
}

int ReadData::VerifyReading(JobSlot& slot, uint32_t code, ::tavrel::AnswerStatus status) {
    if (code != DeviceCommand::UploadDataBlock && code != DeviceCommand::UploadProgramBlock) return 1;
    if (!slot.candidate && !LineDamaged()) return 1;
    if (slot.candidate && slot.firstStatus == status &&
        std::memcmp(slot.firstReading.data(), answerBuffer_.data(), AnswerDataSize) == 0) {
        slot.candidate = false;
        return 1;
    }
    if (slot.verifyRounds >= JobVerifyRoundsMax) {
        slot.candidate = false;
        return 2;
    }
    std::memcpy(slot.firstReading.data(), answerBuffer_.data(), AnswerDataSize);
    slot.firstStatus = status;
    slot.candidate = true;
    ++slot.verifyRounds;
    KermitTimerStop(slot.timer);
    slot.timer = JobNoTimer;
    slot.waiting = true;
    requeued_ = true;
    return 0;
}

}  // namespace tavrel
