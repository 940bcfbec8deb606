#pragma once
// The connection sequencer: the site view's receiver of connection events.
// It turns every answer into the next request, so that one connection runs as
// a chain: identify the logger by its serial number, log in, bring every
// setting in line (SequencerSync.cpp), read the data blocks and write the files
// (SequencerData.cpp), update the firmware when one is pending
// (SequencerFirmware.cpp), and end with "Logout", "Bye" and the hang-up.
// Failures end the connection through RaiseConnectionAlarm. The view forwards
// its events here and shows what the sequencer writes to its display.

#include <array>
#include <cstdint>
#include <deque>  // data read and firmware
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>  // data read and firmware

#include "comm/ConnectionEvent.h"
#include "comm/ReadData.h"
#include "monitor/Settings.h"
#include "monitor/SiteIdentity.h"
#include "monitor/SiteTable.h"
#include "platform/Clock.h"

namespace tavrel {

class LineOwner;
class SiteTree;

// 120 s of 100 ms ticks.
inline constexpr int32_t KeepAliveReload = 1200;

// LinkState.
enum : uint8_t { LinkIdle = 0, LinkUp = 1, LinkEnded = 2 };

// ConnectionMode.
enum : uint8_t {
    ModeNoLine = 0,
    ModeModemReady = 1,
    ModeCallIn = 2,
    ModeDirectDump = 3,
    ModeNewSite = 4,
};

// Failure classes: the record's failure class byte and the number in the log line.
enum : uint8_t {
    FailConnection = 16,
    FailEnding = 17,
    FailVerify = 18,
    FailSystem = 19,
    FailNoExpectedCall = 20,
};

inline constexpr uint32_t NoServedRecord = SiteTable::NoRecord;
inline constexpr const char* NewSitesRegionName = "NewSites";
// What the status field and the site's log say when the modem's lines drop under a connection.
inline constexpr const char* LineLostText = "Connection broken off: the line was lost!!!";
// The reply shown after "Hangup Modem" when no call was on the record: nothing was sent.
inline constexpr const char* NoCallReply = "no call";

// What the sequencer, the commands and the scheduler show in the view's
// "Site Connection" group.
class SequencerDisplay {
  public:
    virtual ~SequencerDisplay() = default;
    // "Site Name :" (edit 112) and "Serial Number :" (edit 118) of the site served; "" empties.
    virtual void setServedSiteName(const std::string& text) = 0;
    virtual void setServedSerial(const std::string& text) = 0;
    // "Connection Status :" (edit 113): emptied, then appended to.
    virtual void clearStatus() = 0;
    virtual void appendStatus(const std::string& text) = 0;
    // "Upload Status :" gauge, 0..100.
    virtual void setGauge(uint32_t percent) = 0;
    // The panels of the selected record.
    virtual void UpdateSiteDisplay() = 0;
};

// State shared by the scheduler, the commands and the sequencer.
struct ConnectionState {
    uint8_t LinkState = LinkIdle;
    int32_t KeepAliveTicks = 0;
    PollState pollState = PollIdle;  // the view's byte, passed to every ReadData::Poll
    // A device dialog holds the engine: the tick neither reopens the port nor dials.
    bool EngineLent = false;
};

// A place in the logger's data memory for the data read: part 0 header
// blocks, 1 ring blocks before the wrap, 2 ring blocks from block 0 on.
struct BlockPosition {
    uint8_t part = 0;
    uint16_t block = 0;
    auto operator<=>(const BlockPosition&) const = default;
};

struct DataReadState {
    BlockPosition BlockCursor;
    uint16_t ImageBlock = 0;
    std::optional<BlockPosition> RingStart;  // empty with RingEnd while the starting image was read
    std::optional<BlockPosition> RingEnd;
    uint32_t LoggerRingPosition = 0;
    uint32_t RingBlocksTotal = 0;
    uint32_t BlocksReceived = 0;
};

// A connection that a command stopped to take the line for a dialog; it is
// told when the dialog gives the line back.
struct BrokenOffConnection {
    SiteIdentity record;               // the site it served or called; none for a caller not identified
    std::string by;                    // the command that took the line
    bool callGone = false;             // its call has ended since, so it cannot be served again
};

struct SequencerState {
    uint8_t ConnectionMode = ModeNoLine;
    // The site the chain identified, by identity: a record deleted or its slot
    // reused under the connection is no longer it.
    SiteIdentity ServedRecord;
    // The site that Connect Site or the automatic dial called for the current
    // connection; none for a call that came in.
    SiteIdentity CalledRecord;
    std::optional<BrokenOffConnection> BrokenOff;
    int32_t LastJobNumber = -1;
    uint8_t WriteCount = 0;
    uint8_t ListIndex = 0;
    uint8_t TargetBank = 0;
    // A set-up taken from the logger in this chain had a step that brought
    // neither data nor a refusal: not all of it is in.
    bool SetupGap = false;
    DataReadState dataRead;
};

// An answer as the acceptance rule sees it.
struct SequencerAnswer {
    AnswerStatus status = AnswerTimeout;
    bool accepted = false;   // acceptable status and the awaited job
    bool dataValid = false;  // data of a full-length success; never use data otherwise
    std::array<uint8_t, JobPayloadMax> data{};
};

class Sequencer : public ConnectionEventSink {
  public:
    // All references must outlive the sequencer. settings is the view's copy,
    // read again by the view after its settings dialogs.
    Sequencer(ReadData& engine, SiteTable& table, SiteViewSettings& settings, SequencerDisplay& display,
              Clock& clock = appClock());
    ~Sequencer() override;

    // The owner of the line, through which every command takes and gives back the line.
    LineOwner& line() const { return *line_; }

    uint32_t OnConnectionEvent(uint32_t code, uint32_t jobNumber) override {
        return EvConnectionEvent(code, jobNumber);
    }
    // Result: 0, 9, 10 or 11 for the name queries; 0 otherwise.
    uint32_t EvConnectionEvent(uint32_t code, uint32_t jobNumber);

    // Ends the connection after a failed step (see the failure classes).
    void RaiseConnectionAlarm(uint32_t record, uint8_t failureClass, const std::string& text);

    // The receiver handed to OpenPort: the view that forwards here, or by
    // default the sequencer itself.
    void setReceiver(ConnectionEventSink* receiver) { receiver_ = receiver; }
    ConnectionEventSink* receiver() { return receiver_ ? receiver_ : this; }
    // The tree that receives the items of records the sequencer creates.
    void setTree(SiteTree* tree) { tree_ = tree; }
    // The slot whose record the open region or site dialog edits; none for Add.
    void setEditedSlot(std::optional<uint32_t> slot) { editedSlot_ = slot; }

    // ---- steps shared with the commands and the scheduler ------------------
    // A new connection's chain: the job table emptied, no record served yet,
    // link up, keep-alive reloaded, "Get Serial Number" queued. `called`: the
    // site dialled for it (Connect Site, the automatic dial), none for a call-in.
    void BeginChain(uint32_t called = NoServedRecord);
    // Appends "Hangup Modem", hangs up with the site-wide HangupString and
    // appends " --> " and the reply; the job table is emptied, LinkState 2.
    void HangUp();
    // A call on the line taken as one that came in: the port in modem mode,
    // the connection mode that of a call-in, and the chain begun.
    void ServeCallOnLine();
    // A logger on the direct cable: its memory dump starts at the next poll.
    void StartDump();
    // Queues one request as the awaited job; PollState 7. False when the queue refused it.
    bool Queue(uint32_t command, const uint8_t* payload = nullptr, uint32_t length = 0);
    // " --> " and the modem's reply, with the PIN masked.
    void ShowModemReply(const std::string& reply);
    // The modem's reply as it may be shown: every PIN string masked.
    std::string MaskedReply(const std::string& reply) const;
    void ReloadKeepAlive() { link.KeepAliveTicks = KeepAliveReload; }
    // The served record's slot while it is still the site the chain identified.
    bool ServedSite(uint32_t& slot) const;
    // That slot, or NoServedRecord.
    uint32_t servedSlot() const;
    // Whether the chain's site is still the one it identified; when not, the
    // connection is broken off through the owner and told.
    bool StillServing();
    // The chain serves the site at slot from here on (its identification).
    void ServeSite(uint32_t slot);
    // The site is on the line: a link is up serving it, or dialled for it.
    bool SiteOnLine(uint32_t slot) const {
        auto is = [&](const SiteIdentity& site) { return site.slot == slot && StillThere(table_, site); };
        return link.LinkState == LinkUp && (is(state.ServedRecord) || is(state.CalledRecord));
    }

    ReadData& engine() { return engine_; }
    SiteTable& table() { return table_; }
    const SiteViewSettings& settings() const { return settings_; }
    SequencerDisplay& display() { return display_; }
    Clock& clock() { return clock_; }
    SiteTree* tree() { return tree_; }
    int64_t now() { return clock_.wallSeconds(); }

    ConnectionState link;
    SequencerState state;

  private:
    void ShowPhase(const char* text);
    SequencerAnswer Accept(uint32_t jobNumber, bool successOnly);
    // The answer to a step of the served site: status field emptied, the served
    // record still the site identified (else the connection is broken off),
    // answer accepted (else the connection fails with failText), keep-alive
    // reloaded. successOnly: status 0 alone is acceptable. False when the step
    // goes no further.
    bool AcceptStep(uint32_t jobNumber, const char* failText, SequencerAnswer& answer, uint32_t& slot,
                    bool successOnly = false);

    void OnModemReady();
    void OnCarrierDetected();
    void OnCarrierLost();
    // A connection under way whose call is gone (carrier or CTS lost, `code`):
    // the record ends, what it awaited fails, nothing of it is left in the
    // table, and it is told (`text`) when it was under way.
    void EndLostConnection(uint32_t code, const char* text, bool clearStatus);
    void OnAnswer(uint32_t code, uint32_t jobNumber);
    void OnSerialNumber(uint32_t jobNumber);
    void IdentifyKnownSite(uint32_t slot);
    void IdentifyNewSite(uint16_t serial);
    void OnLoginUserId(uint32_t jobNumber);
    void OnLoginPassword(uint32_t jobNumber);
    void OnLogout(uint32_t jobNumber);
    void OnBye(uint32_t jobNumber);
    void OnImageIdentified();
    // The configuration synchronisation begins here (SequencerSync.cpp).
    void StartConfiguration();
    // Answers of the configuration steps; false when the code is none of theirs.
    bool OnSyncAnswer(uint32_t code, uint32_t jobNumber);
    // configuration synchronisation
    void QueueSyncGet(uint8_t step);
    void QueueSyncSet(uint8_t step, uint32_t slot);
    void OnSyncGet(uint8_t step, uint32_t jobNumber);
    void OnSyncSet(uint8_t step, uint32_t jobNumber);
    void NextSyncValue(uint8_t step, uint32_t slot);
    // end of configuration synchronisation
    // The data read and its completion (SequencerData.cpp).
    void StartDataRead();
    bool OnDataAnswer(uint32_t code, uint32_t jobNumber);
    void OnDumpComplete();
    void OnDumpFailed();
    // The dump's line has no call left to it.
    void EndDump();
    // The firmware branch (SequencerFirmware.cpp); false when the code is none of its own.
    bool OnFirmwareAnswer(uint32_t code, uint32_t jobNumber);
    // "Logout" queued: the ending of a chain.
    void EndChain();

    // The "NewSites" region, created when missing; false when it cannot be had.
    bool NewSitesRegion(uint32_t& slot);
    // The scratch record, made a new site by the caller, placed under region.
    bool PlaceNewSite(uint32_t region);

    ReadData& engine_;
    SiteTable& table_;
    SiteViewSettings& settings_;
    SequencerDisplay& display_;
    Clock& clock_;
    ConnectionEventSink* receiver_ = nullptr;
    SiteTree* tree_ = nullptr;
    std::optional<uint32_t> editedSlot_;
    std::unique_ptr<LineOwner> line_;

    // data read and firmware
  public:
    // Where the data files go and where a relative WinFile lies ("" the current directory).
    void setDataDirectory(std::string directory) { dataDirectory_ = std::move(directory); }
    const std::string& dataDirectory() const { return dataDirectory_; }

  private:
    friend struct SequencerDataAccess;  // tests
    // A block request on its way: its job and the memory block it asks for.
    struct PendingBlock {
        JobNumber job;
        uint16_t block;
    };
    bool QueueBlock(uint16_t block);
    void AdvanceRingCursor();
    void OnDataBlock(uint32_t jobNumber);
    void StartRingPhase();
    void CompleteDataRead();
    void OnDialTime(uint32_t jobNumber);
    void OnSetDialTime(uint32_t jobNumber);
    // The site's hex dump file as an absolute path, so that it is read and written in one place.
    std::string WinFilePath(const std::string& winFile) const;
    uint8_t WriteDataFiles(uint8_t fileType, uint8_t mxrLayout, FileWriteFailure* failure) const;
    // The end of a read or a dump: "Data successfully read", or which file could
    // not be written (status field and site log).
    void ReportDataFiles(const FileWriteFailure& failure, bool served, uint32_t slot);
    void StartFirmwareBranch(const SequencerAnswer& bank);
    bool QueueFirmwareBlock();
    void OnFirmwareBlock(uint32_t jobNumber);
    void OnFirmwareChecksum(uint32_t jobNumber);
    void OnSetActiveBank(uint32_t jobNumber);
    void OnActiveBank(uint32_t jobNumber);
    void OnBoot(uint32_t jobNumber);

    std::string dataDirectory_;
    // Oldest first; the answers come in this order.
    std::deque<PendingBlock> pendingBlocks_;
    // The validated firmware image of the branch; the blocks are sent from it.
    std::vector<uint8_t> firmwareImage_;
    // end of data read and firmware
};

// First region (not site) of that name.
bool FindRegionRecordByName(const SiteTable& table, std::string_view name, uint32_t& index);

// The uniqueness queries of the region (0x600) and site (0x601) dialogs, for
// the candidate in the scratch record; editedSlot is the record it came from
// (none for a new one), which does not count as a clash.
uint32_t RegionNameQuery(const SiteTable& table, std::optional<uint32_t> editedSlot);
uint32_t SiteQuery(const SiteTable& table, std::optional<uint32_t> editedSlot);

// A text as the 8 bytes of a login telegram: its first 8 characters, zeros after.
std::array<uint8_t, 8> LoginBytes(const std::string& text);

// configuration synchronisation
// Whether the logger clock (second, minute, hour, day, month, year byte; local
// time) lies within 30 s of now. A reading in the repeated hour of a
// daylight-saving change agrees when either of its meanings does.
bool LoggerClockAgrees(const uint8_t* clock6, int64_t now);
// end of configuration synchronisation

}  // namespace tavrel
