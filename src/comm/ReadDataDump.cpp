// Direct-cable memory dump, run by ReadData::Poll while the port is in direct
// mode. Its steps live in the caller's PollState byte as PollDumpStep | step,
// started by PollStartDump and stopped by PollIdle; PollJobsToSend is never a
// dump step.
//
// The dump reads the eight header blocks 896..903 (so the receiver can identify
// the logger), then blocks 0..1023, one 5-byte request and one 68-byte answer
// per block, straight over the serial layer. The receiver writes the data files
// when it gets CE_DumpComplete; the engine only fills the image.

#include <algorithm>
#include <cstring>

#include "comm/ReadData.h"
#include "platform/XH.h"

namespace tavrel {

namespace {

constexpr uint16_t kComponent = 103;

constexpr uint32_t kHeaderFirstBlock = 896;
constexpr uint32_t kHeaderEndBlock = 904;  // one past the running period header
constexpr uint32_t kBlockCount = LoggerBlockCount;
constexpr uint32_t kBlockBytes = LoggerBlockSize;

constexpr uint32_t kAnswerBytes = 68;  // 64 data, 16-bit sum, echoed address
constexpr uint8_t kWaitTicks = 3;      // an answer must be in by the fourth tick
constexpr uint32_t kDrainBytes = 500;
constexpr uint8_t kMaxFailures = 80;

// Steps as kept in the caller's byte.
constexpr PollState Step(uint8_t step) {
    return static_cast<PollState>(PollDumpStep | step);
}
constexpr PollState kSecondStep = Step(3);
constexpr PollState kHeaderStart = Step(4);
constexpr PollState kDataStart = Step(5);
constexpr PollState kDataRequest = Step(7);
constexpr PollState kHeaderRequest = Step(8);
constexpr PollState kHeaderCollect = Step(9);
constexpr PollState kDataCollect = Step(11);

static_assert(kDataRequest != PollJobsToSend && kDataRequest != PollStartDump);

inline uint16_t ReadBe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

}  // namespace

uint8_t ReadData::CheckDumpBlock(uint32_t blockAddress, const uint8_t* answer) {
    uint16_t sum = 0;
    for (uint32_t i = 0; i < kBlockBytes; ++i) sum = static_cast<uint16_t>(sum + answer[i]);
    const bool sumOk = ReadBe16(answer + 64) == sum;
    const bool echoOk = ReadBe16(answer + 66) == static_cast<uint16_t>(blockAddress);
    return sumOk && echoOk ? 1 : 0;
}

void ReadData::DumpStep(PollState& pollState) {
    switch (pollState) {
        case PollStartDump:
            // A dump is a call of its own for the journal's repeats.
            XH_BeginCall();
            dumpWindow_ = true;
            DumpEvent(pollState, kSecondStep, CE_DumpStarted);
            break;
        case kSecondStep:
            DumpEvent(pollState, kHeaderStart, CE_DumpSecondStep);
            break;
        case kHeaderStart:
            dumpBlockCounter_ = kHeaderFirstBlock;
            DumpEvent(pollState, kHeaderRequest, CE_DumpHeaderBlocks);
            break;
        case kDataStart:
            // The second identification: a logger met for the first time now finds its record.
            dumpBlockCounter_ = 0;
            DumpEvent(pollState, kDataRequest, CE_DumpHeaderComplete);
            break;
        case kHeaderRequest:
            DumpRequest(pollState, true);
            break;
        case kDataRequest:
            DumpRequest(pollState, false);
            break;
        case kHeaderCollect:
            DumpCollect(pollState, true);
            break;
        case kDataCollect:
            DumpCollect(pollState, false);
            break;
        default:
            // Idle, or a telegram-mode value: no dump, but jobs posted meanwhile run out.
            if (!JobQueueEmpty()) RunOutJobsOnCable(pollState);
            break;
    }
}

// The next step is stored before the receiver runs, so whatever the receiver
// writes into the same byte (0 to stop, 2 to start again) wins. False when the
// receiver took the byte over or changed the port: this tick then does no more.
bool ReadData::DumpEvent(PollState& pollState, PollState next, uint32_t code) {
    pollState = next;
    const uint32_t generation = portGeneration_;
    SendEvent(code, 0);
    return pollState == next && portGeneration_ == generation && directLink_ != 0;
}

void ReadData::DumpRequest(PollState& pollState, bool header) {
    const uint16_t address = static_cast<uint16_t>(dumpBlockCounter_ * kBlockBytes);
    const uint8_t frame[5] = {0x02, 0x01, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                              0x03};
    if (V24_Result r = V24_Write(settings_.portNumber, sizeof frame, frame); r != V24_OK) {
        // The missing answer counts as a failed attempt later.
        XH_LOG(kComponent, r, "Can not write to COM!!!");
    }
    dumpMissing_ = kAnswerBytes;
    dumpWaitCount_ = kWaitTicks;
    pollState = header ? kHeaderCollect : kDataCollect;
}

void ReadData::DumpCollect(PollState& pollState, bool header) {
    static_assert(kAnswerBytes <= std::tuple_size_v<decltype(dumpBuffer_)>);
    static_assert(kDrainBytes <= std::tuple_size_v<decltype(dumpBuffer_)>);
    uint8_t* answer = dumpBuffer_.data();
    const int port = settings_.portNumber;

    // Never more than the answer's own bytes, so a talkative logger cannot push
    // the frame past its place; what follows it stays on the port until a drain.
    const uint32_t missing = std::min(dumpMissing_, kAnswerBytes);
    dumpMissing_ = missing;
    if (missing > 0) {
        uint32_t count = 0;
        if (V24_Result r = V24_Read(port, missing, count, answer + (kAnswerBytes - missing)); r != V24_OK) {
            XH_LOG(kComponent, r, "Can not read from COM!!!");
            DumpAttemptFailed(pollState, header);
            return;
        }
        dumpMissing_ = missing - std::min(count, missing);
    }

    // A counter past the last block (a step byte set from outside) is never copied.
    if (dumpMissing_ == 0 && dumpBlockCounter_ < kBlockCount &&
        CheckDumpBlock(dumpBlockCounter_ * kBlockBytes, answer)) {
        std::memcpy(image_.data() + dumpBlockCounter_ * kBlockBytes, answer, kBlockBytes);
        ++dumpBlockCounter_;
        if (header) {
            if (dumpBlockCounter_ >= kHeaderEndBlock) {
                dumpBlockCounter_ = 0;
                DumpEvent(pollState, kDataStart, CE_DumpHeaderComplete);
            } else {
                DumpRequest(pollState, true);
            }
        } else if (dumpBlockCounter_ < kBlockCount) {
            const uint32_t progress = dumpBlockCounter_ * 100 / kBlockCount;
            if (DumpEvent(pollState, kDataRequest, progress)) DumpRequest(pollState, false);
        } else {
            // The image is complete whatever the receiver does with the progress.
            pollState = PollIdle;
            EndCallWindow();
            SendEvent(CE_ProgressLast, 0);
            SendEvent(CE_DumpComplete, 0);
        }
        return;
    }

    if (dumpWaitCount_ > 0) {
        --dumpWaitCount_;
        return;
    }
    uint32_t drained = 0;
    if (V24_Result r = V24_Read(port, kDrainBytes, drained, answer); r != V24_OK) {
        XH_LOG(kComponent, r, "Can not read from COM!!!");
    }
    DumpAttemptFailed(pollState, header);
}

void ReadData::DumpAttemptFailed(PollState& pollState, bool header) {
    // Counted over the whole dump. Held at the limit, so a dump started again
    // without a reset ends at its first failure instead of wrapping the count.
    if (dumpErrorCount_ < kMaxFailures) ++dumpErrorCount_;
    if (dumpErrorCount_ >= kMaxFailures) {
        pollState = PollIdle;
        EndCallWindow();
        SendEvent(CE_DumpFailed, 0);
        return;
    }
    DumpRequest(pollState, header);
}

}  // namespace tavrel
