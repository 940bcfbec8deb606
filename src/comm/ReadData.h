#pragma once
// The communication engine: port modes, the 12-slot job queue, the request and
// answer telegrams and the 100 ms poll. One instance, owned by the site view
// and lent to the dialogs that talk to the logger.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comm/ConnectionEvent.h"
#include "comm/Kermit.h"
#include "comm/V24.h"
#include "datafiles/LoggerImage.h"
#include "datafiles/WriteFailure.h"

namespace tavrel {

// ---- settings -------------------------------------------------------------

// Section "COM" as indices; the last four form the PortFrame.
struct PortSettings {
    uint8_t portNumber = 1;
    uint32_t baudIndex = 5;
    uint8_t dataBits = 4;
    uint8_t stopBits = 0;
    uint8_t parity = 0;
    uint8_t flow = 0;
    PortFrame frame() const { return PortFrame{dataBits, stopBits, parity, flow}; }
};

// What the engine reads of section "COM".
struct ComSettings {
    PortSettings port;
    uint8_t fileType = 15;  // 1 ".tvd", 2 ".sta", 4 ".txt", 8 hex dump
};

class ComSettingsSource {
  public:
    virtual ~ComSettingsSource() = default;
    virtual ComSettings readCom() = 0;
};

// Every key at its reader's default.
class DefaultComSettings final : public ComSettingsSource {
  public:
    ComSettings readCom() override { return ComSettings{}; }
};

// Section "COM" of a settings file, read whole at each call; a missing key or
// file gives the default. The path is asked for at each read, since the file
// may be found in another place after a settings dialog.
class IniComSettings final : public ComSettingsSource {
  public:
    explicit IniComSettings(std::string path);
    explicit IniComSettings(std::function<std::string()> pathOf);
    ComSettings readCom() override;

  private:
    std::function<std::string()> pathOf_;
};

// ---- jobs and telegrams ---------------------------------------------------

using JobNumber = uint32_t;  // 0..0xFFFE, 16 bits on the wire
using PollState = uint8_t;
using AnswerStatus = uint8_t;

enum : AnswerStatus {
    AnswerOk = 0,
    AnswerParameterOutOfRange = 1,
    AnswerI2cBusError = 2,
    AnswerLoginError = 3,
    AnswerAccessDenied = 4,
    AnswerLengthOutOfRange = 5,
    AnswerDeviceError = 6,
    AnswerNoJob = 7,
    AnswerTimeout = 8,
    AnswerVerifyError = 12,  // the dialogs' own
};

// Values of the caller's PollState byte. In telegram mode 7 means jobs wait to
// be sent and 0 nothing. In direct mode 2 starts the cable dump, which then
// keeps its steps in the same byte as PollDumpStep | step (never 7, so a job
// posted in direct mode cannot start or steer a dump); 0 stops it.
enum : PollState {
    PollIdle = 0,
    PollStartDump = 2,
    PollJobsToSend = 7,
    PollDumpStep = 0x80,
};

constexpr size_t JobTableSize = 12;
constexpr size_t JobPayloadMax = 66;
constexpr size_t AnswerDataSize = 64;
constexpr uint32_t JobSlotFree = 0xFFFF;    // command and job number of a free slot
constexpr uint32_t JobWaitingBit = 0x4000;  // in command(): waiting to be sent
constexpr KermitTimerId JobNoTimer = 0xFFFF;
constexpr uint32_t AnswerTimeoutMs = 10000;
constexpr uint8_t JobRetries = 3;
constexpr JobNumber JobNumberLast = 0xFFFE;
constexpr uint8_t JobLineResendsMax = 16;
constexpr uint8_t JobVerifyRoundsMax = 6;
constexpr uint8_t JobExtensionsMax = 6;
// Largest message the link assembles for the engine: the largest telegram is
// 72 bytes, so two full packets leave a wide margin.
constexpr uint32_t LinkMessageMax = 256;

struct JobSlot {
    uint32_t code = JobSlotFree;  // device command code; JobSlotFree = slot free
    bool waiting = false;         // posted or re-queued, not yet (re)sent
    JobNumber jobNumber = JobSlotFree;
    AnswerStatus status = AnswerTimeout;
    uint32_t payloadLength = 0;
    KermitTimerId timer = JobNoTimer;  // answer timer
    uint8_t triesLeft = 0;
    std::array<uint8_t, JobPayloadMax> payload{};  // the request, kept for resends
    std::array<uint8_t, AnswerDataSize> answer{};  // data of the stored answer
    bool answerStored = false;
    bool answerValid = false;   // the stored answer was a full-length success
    uint64_t postSequence = 0;  // order of posting; jobs go out oldest first
    uint64_t sendSerial = 0;    // order of the last sending; 0 = never sent
    uint8_t lineResends = 0;    // sent again for a line fault, without spending a try
    bool held = false;          // answer stored ahead of an earlier job, not yet reported
    bool reported = false;      // its answer or its time-out has gone to the receiver
    bool dropped = false;       // being answered as a time-out after a reconfiguration
    bool candidate = false;     // a block answer kept until a second reading agrees
    uint8_t verifyRounds = 0;
    AnswerStatus firstStatus = 0;
    uint32_t acceptedAtTimer = 0;  // link data packets accepted when the answer timer started
    uint8_t extensions = 0;        // answer timer restarted while the link was busy
    std::array<uint8_t, AnswerDataSize> firstReading{};

    bool busy() const { return code != JobSlotFree; }
    // The command field as a combined word: code with the waiting bit.
    uint32_t command() const { return busy() && waiting ? (code | JobWaitingBit) : code; }
};

// Request: length (payload + 4), code, job number, payload; all big-endian.
// Answer: a word not evaluated, code, job number, device status, data.
namespace Telegram {
constexpr size_t RequestHeadSize = 6;
constexpr size_t AnswerHeadSize = 7;
constexpr size_t TransmitBufferSize = RequestHeadSize + JobPayloadMax;

inline uint16_t ReadBe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline void WriteBe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
// Writes the request into out (room for length + 6 bytes); returns its length.
size_t BuildRequest(uint32_t code, JobNumber jobNumber, const uint8_t* payload, size_t length, uint8_t* out);
inline uint16_t AnswerCode(const uint8_t* m) {
    return ReadBe16(m + 2);
}
inline uint16_t AnswerJobNumber(const uint8_t* m) {
    return ReadBe16(m + 4);
}
inline uint8_t AnswerDeviceStatus(const uint8_t* m) {
    return m[6];
}
inline const uint8_t* AnswerData(const uint8_t* m) {
    return m + AnswerHeadSize;
}
}  // namespace Telegram

// ---- the engine -----------------------------------------------------------

class ReadData {
  public:
    explicit ReadData(ConnectionEventSink* receiver = nullptr);
    virtual ~ReadData();
    ReadData(const ReadData&) = delete;
    ReadData& operator=(const ReadData&) = delete;

    // Settings: the source is not owned; nullptr gives the defaults.
    void SetComSettingsSource(ComSettingsSource* source) { settingsSource_ = source; }
    void ReadComSettings();

    // Port. direct: 1 direct cable (19,200 8N1, DTR off), 0 modem ("COM" settings, DTR on).
    V24_Result OpenPort(ConnectionEventSink* receiver, uint8_t direct);
    // The caller's own jobs go with the old mode unanswered; see AnswerJobsAsTimedOut.
    V24_Result ReconfigurePort(uint8_t direct);
    void ClosePort();
    void AttachWindow(ConnectionEventSink* receiver);

    // Job queue. payload may be nullptr when payloadLength is 0; lengths above 66 are refused.
    // ClearJobTable drops every job unanswered: for a caller emptying its own.
    void ClearJobTable();
    // Every job not yet answered reaches the receiver as a time-out (its command
    // code and job number; FetchAnswer gives 8), oldest first; then the table is
    // empty, save for jobs the receiver posted meanwhile. For jobs dropped under
    // a sender that did not ask for it.
    void AnswerJobsAsTimedOut();
    uint8_t PostJob(uint32_t command, uint32_t payloadLength, JobNumber& jobNumber, const uint8_t* payload);
    // data: 66 bytes (answer data first) or nullptr; dataValid tells whether they
    // are a full-length successful answer.
    ::tavrel::AnswerStatus FetchAnswer(JobNumber jobNumber, uint8_t* data, bool* dataValid = nullptr);
    uint8_t NextJobToSend(size_t& slotIndex);
    uint8_t JobsInOrder(JobNumber jobNumber) const;
    uint8_t JobQueueEmpty() const;
    // data: 64 bytes, or nullptr for none.
    uint8_t StoreAnswer(JobNumber jobNumber, ::tavrel::AnswerStatus status, const uint8_t* data);
    static ::tavrel::AnswerStatus AnswerStatus(uint32_t receivedLength, uint32_t expectedLength,
                                               uint32_t code, uint8_t deviceStatus);
    // Direct-cable dump: 1 when a 68-byte answer carries the sum of its 64 data
    // bytes and echoes the low 16 bits of blockAddress (both big-endian), else 0.
    static uint8_t CheckDumpBlock(uint32_t blockAddress, const uint8_t* answer);

    // One tick of service; see ReadDataPoll.cpp. A call made from inside a
    // handler that Poll is running does nothing.
    void Poll(PollState& pollState);

    // The link gate, set by the line's owner: open only for a call in data mode
    // on the port. Every link byte (a job's first sending, its retries and
    // resends, the link's own ACKs, NAKs and go-back-N) and every dump request
    // passes it; closed, none leaves the engine and the link does not run.
    // Closing it answers every job still outstanding at once, oldest first, as
    // AnswerJobsAsTimedOut does, and forgets what the link had in flight, so
    // nothing is sent later into the modem's command mode. While it is closed a
    // poll answers jobs posted meanwhile the same way, drops what arrives at the
    // port, and a dump stops with CE_DumpFailed before it writes anything.
    // Open by default (a bare engine); once closed, every open, reconfiguration
    // and close of the port, the line watch's included, closes it again: a port
    // in a new mode carries no call until the owner opens the gate, last, for it.
    void SetLinkGate(bool open);
    bool LinkGateOpen() const { return linkGateOpen_; }

    // AT dialogue on the open port (blocking).
    uint8_t SendAtCommand(uint32_t timeoutMs, const std::string& command, std::string& reply);
    uint8_t DialSite(const std::string& prefix, const std::string& number, std::string& reply);
    uint8_t HangupModem(const std::string& command, std::string& reply);

    // The error journal's call window (see XH_BeginCall): begun at a dial's
    // CONNECT, a carrier that comes up and a dump's start; ended at a hang-up,
    // the carrier's loss, a dump's end and whenever the port is opened, closed or
    // leaves a dump's mode. The owner of a dump it stops ends the window here.
    void EndCallWindow();

    // Whether the port's lines, read now, show a carrier (DCD); false when they
    // cannot be read, and always on a port without modem lines (a pty). Changes
    // nothing: the line watch's own memory of the lines is left alone.
    bool CarrierPresent();
    // Whether the port's lines, read now, show a modem (DSR on); false when they cannot be read.
    bool ModemOnLine();
    // The call on the line was dialled here (DialSite got "CONNECT"), not one
    // that came in: from that dial until the line watch sees the carrier absent.
    bool DialledCallOnLine() const { return dialledCall_; }

    // Image access and the files made from it (forward to the data-file layer).
    // ReadHexDump: 0 read, 1 cannot be opened, 2 malformed; the image is zero unless 0.
    uint8_t ReadHexDump(const std::string& path, std::string* titleWord = nullptr);
    static uint16_t SwapBytes16(uint16_t word);
    void ReadSiteIdentity(char* name9, uint16_t* serial) const;
    uint8_t ReadChannelWords(unsigned channel, uint16_t* first, uint16_t* second) const;
    uint8_t ReadRingPointers(uint32_t* position) const;
    // failure, when given, is told which file was not written.
    uint8_t WriteHexDump(const std::optional<std::string>& path, uint8_t mxrLayout,
                         const std::string& baseDirectory = {}, FileWriteFailure* failure = nullptr) const;
    uint8_t WriteTvdFiles(uint8_t mxrFlag, const std::string& baseDirectory = {},
                          FileWriteFailure* failure = nullptr) const;
    uint8_t WriteStaFiles(uint8_t mxrFlag, const std::string& baseDirectory = {},
                          FileWriteFailure* failure = nullptr) const;
    uint8_t WriteTxtFiles(uint8_t mxrFlag, const std::string& baseDirectory = {},
                          FileWriteFailure* failure = nullptr) const;
    uint8_t BuildStatistics(std::span<uint8_t, 63142> statisticsBlock, bool mxrLayout = false) const;

    // State for callers and tests.
    ConnectionEventSink* receiver() const { return receiver_; }
    const PortSettings& portSettings() const { return settings_; }
    uint8_t fileType() const { return fileType_; }
    bool directLink() const { return directLink_ != 0; }
    LoggerImage& image() { return image_; }
    const LoggerImage& image() const { return image_; }
    uint8_t lastStatus() const { return lastStatus_; }
    // "" while the port opens; otherwise a status text with the device path and the
    // reason, for the connection status box.
    const std::string& PortFailure() const { return portFailure_; }
    const JobSlot& jobSlot(size_t index) const { return jobs_[index]; }
    JobNumber jobCounter() const { return jobCounter_; }
    // Advances at every open, reconfiguration and close of the port.
    uint32_t portGeneration() const { return portGeneration_; }
    const LineStatus& lineStatusBefore() const { return lineBefore_; }
    uint32_t dumpBlockCounter() const { return dumpBlockCounter_; }
    uint8_t dumpErrorCount() const { return dumpErrorCount_; }
    // Text or data of the answer decoded last.
    const std::array<uint8_t, AnswerDataSize>& answerBuffer() const { return answerBuffer_; }

  private:
    static constexpr uint8_t kChannel = 0;
    static constexpr int kOwner = 0;

    V24_Result EnterMode(bool open);
    // Closes an owned gate without a word: the link's queues and timers go.
    void DropLinkGate();
    // Poll with the gate closed: nothing leaves.
    void GateClosedStep(PollState& pollState);
    uint32_t LinkDamage() const;
    // The line watch's reconfiguration: the jobs of the old mode are answered.
    V24_Result ReconfigureUnderJobs(uint8_t direct);
    uint32_t SendEvent(uint32_t code, JobNumber jobNumber);
    int FindSlot(JobNumber jobNumber) const;
    void FreeSlot(JobSlot& slot);

    // Poll steps.
    void WatchLines();
    bool ReceiveAnswers(uint32_t generation);
    void DecodeAnswer(const uint8_t* message, uint32_t length);
    bool ScanTimeouts(PollState& pollState);
    void SendJobs(PollState& pollState);
    // Recovery from a damaged line (ReadDataRecovery.cpp).
    bool RequeueAfterLinkReset();
    void RequeueOvertaken(const JobSlot& answered);
    bool Requeue(JobSlot& slot);
    void DeliverHeld();
    bool MismatchJournaled(uint32_t jobCode, uint32_t answerCode);
    void TrackLineDamage();
    size_t SentUnanswered() const;
    bool RepeatableInFlight() const;
    size_t SendLimit() const;
    bool LineDamaged() const;
    // 1 verified (go on), 0 kept until a second reading (stop), 2 never agreed.
    int VerifyReading(JobSlot& slot, uint32_t code, ::tavrel::AnswerStatus status);
    // Direct mode: one step of the cable dump, or the time-outs of jobs posted there.
    void DumpStep(PollState& pollState);
    void RunOutJobsOnCable(PollState& pollState);
    bool DumpEvent(PollState& pollState, PollState next, uint32_t code);
    void DumpRequest(PollState& pollState, bool header);
    void DumpCollect(PollState& pollState, bool header);
    void DumpAttemptFailed(PollState& pollState, bool header);

    ComSettingsSource* settingsSource_ = nullptr;
    uint32_t dumpBlockCounter_ = 0;
    uint8_t fileType_ = 15;
    uint8_t directLink_ = 0;
    LoggerImage image_;
    PortSettings settings_;
    JobNumber jobCounter_ = 0;
    uint64_t postCounter_ = 0;
    uint64_t sendCounter_ = 0;
    uint32_t linkResetsSeen_ = 0;
    bool requeued_ = false;  // jobs were set waiting again inside the receive step
    uint8_t sendWindow_ = JobTableSize;  // requests in flight at most; halved at each link reset
    uint32_t damageSeen_ = 0;  // link damage counters at the last answer
    double damageRate_ = 0;    // share of recent answers with damage on the line around them
    std::vector<uint32_t> mismatchesJournaled_;  // job code << 16 | answer code
    uint8_t dumpErrorCount_ = 0;
    uint8_t dumpWaitCount_ = 0;
    uint32_t dumpMissing_ = 0;
    std::array<JobSlot, JobTableSize> jobs_;
    std::array<uint8_t, AnswerDataSize> answerBuffer_{};
    ConnectionEventSink* receiver_ = nullptr;
    LineStatus lineNow_;
    LineStatus lineBefore_;
    std::array<uint8_t, 1280> dumpBuffer_{};
    std::array<uint8_t, Telegram::TransmitBufferSize> transmit_{};
    uint8_t lastStatus_ = 0;
    uint32_t portGeneration_ = 0;
    bool portUsed_ = false;  // OpenPort was called at least once
    // A port that cannot be opened fails at every retry and every tick: journaled
    // once until it opens or its lines can be read again.
    bool portFailureJournaled_ = false;
    std::string portFailure_;
    bool polling_ = false;
    bool dialledCall_ = false;
    bool linkGateOpen_ = true;
    bool linkGateOwned_ = false;  // closed once: port changes close it again
    bool dumpWindow_ = false;  // the journal's call window is a dump's
};

}  // namespace tavrel
