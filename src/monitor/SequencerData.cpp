// The data read on top of the site's saved image, and its completion: the
// statistics area, then the ring blocks the logger wrote since the last read,
// up to a full queue of requests at a time; then the data files, the saved
// image, the statistics, the dial time and the ending. Also the end of the
// direct-cable dump.

#include <cstring>
#include <ctime>
#include <filesystem>

#include "comm/DeviceCommand.h"
#include "datafiles/HexDump.h"
#include "datafiles/LoggerImage.h"
#include "monitor/Alarms.h"
#include "monitor/CallSchedule.h"
#include "monitor/LineOwner.h"
#include "monitor/Sequencer.h"

namespace tavrel {

namespace DC = DeviceCommand;

namespace {

constexpr uint16_t kHeaderFirst = PeriodBlockFirst;  // 896
constexpr uint16_t kBlockEnd = LoggerBlockCount;     // 1024
constexpr uint16_t kRingLastBlock = PeriodBlockFirst - 1;
constexpr uint32_t kRingBlocks = PeriodBlockFirst;
constexpr uint32_t kRingBlockBytes = kRingBlocks * LoggerBlockSize;  // 57,344
constexpr uint8_t kHeaderPart = 0;
constexpr uint8_t kBeforeWrap = 1;
constexpr uint8_t kFromBlockZero = 2;
constexpr uint32_t kFirstBatchEnd = kHeaderFirst + JobTableSize;  // 908

constexpr const char* kReadingData = "Reading Data";

// Six bytes of a logger time: second, minute, hour, day, month (1-12), year byte.
int64_t DialTimeSeconds(const uint8_t* t) {
    return localTimeToSeconds(loggerClockYear(t[5]), t[4], t[3], t[2], t[1], t[0]);
}

std::array<uint8_t, 6> DialTimeBytes(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    std::array<uint8_t, 6> out{};
    if (!localtime_r(&t, &local)) return out;
    const int year = local.tm_year + 1900;
    out = {static_cast<uint8_t>(local.tm_sec),
           static_cast<uint8_t>(local.tm_min),
           static_cast<uint8_t>(local.tm_hour),
           static_cast<uint8_t>(local.tm_mday),
           static_cast<uint8_t>(local.tm_mon + 1),
           static_cast<uint8_t>(year <= 2000 ? year - 1900 : year - 2000)};
    return out;
}

}  // namespace

std::string Sequencer::WinFilePath(const std::string& winFile) const {
    if (winFile.empty()) return {};
    namespace fs = std::filesystem;
    // A relative name is the site's file in the data directory, for reading and
    // writing alike; the writer would otherwise put it into the date directory.
    fs::path p(winFile);
    if (p.is_relative() && !dataDirectory_.empty()) p = fs::path(dataDirectory_) / p;
    std::error_code ec;
    const fs::path absolute = fs::absolute(p, ec);
    return ec ? std::string() : absolute.string();
}

uint8_t Sequencer::WriteDataFiles(uint8_t fileType, uint8_t mxrLayout, FileWriteFailure* failure) const {
    uint8_t failed = 0;
    if (fileType & 0x01) failed |= engine_.WriteTvdFiles(mxrLayout, dataDirectory_, failure) != 0 ? 0x01 : 0;
    if (fileType & 0x02) failed |= engine_.WriteStaFiles(mxrLayout, dataDirectory_, failure) != 0 ? 0x02 : 0;
    if (fileType & 0x04) failed |= engine_.WriteTxtFiles(mxrLayout, dataDirectory_, failure) != 0 ? 0x04 : 0;
    if (fileType & 0x08)
        failed |= engine_.WriteHexDump(std::nullopt, mxrLayout, dataDirectory_, failure) != 0 ? 0x08 : 0;
    return failed;
}

void Sequencer::ReportDataFiles(const FileWriteFailure& failure, bool served, uint32_t slot) {
    display_.clearStatus();
    if (!failure.any()) {
        display_.appendStatus("Data successfully read");
        return;
    }
    // The data arrived but did not reach the disk: no success to report.
    const std::string text = describeWriteFailure(failure, dataDirectory_);
    display_.appendStatus(text);
    if (served) table_.appendSiteLog(slot, text);
}

// ---- start --------------------------------------------------------------------

bool Sequencer::QueueBlock(uint16_t block) {
    const uint8_t payload[2] = {static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
    JobNumber job = 0;
    if (!engine_.PostJob(DC::UploadDataBlock, sizeof payload, job, payload)) return false;
    // The oldest outstanding request is the one whose answer is awaited.
    if (pendingBlocks_.empty()) state.LastJobNumber = static_cast<int32_t>(job);
    pendingBlocks_.push_back({job, block});
    link.pollState = PollJobsToSend;
    return true;
}

void Sequencer::StartDataRead() {
    uint32_t slot = 0;
    if (!ServedSite(slot)) {
        line_->SiteGone();
        return;
    }
    DataReadState& d = state.dataRead;
    pendingBlocks_.clear();
    d = DataReadState{};

    ConstSiteRecordRef r = table_.record(slot);
    bool haveStart = engine_.ReadHexDump(WinFilePath(r.winFile())) == HexReadOk;
    if (haveStart) {
        // New records share one default file name: another logger's image must
        // not become this one's starting image.
        uint16_t serial = 0;
        engine_.ReadSiteIdentity(nullptr, &serial);
        if (serial != r.serial()) {
            engine_.image().clear();
            haveStart = false;
        }
    }
    // A saved position outside the ring cannot be continued from.
    if (r.ringPosition() >= IntervalRingSize) haveStart = false;
    if (!haveStart) {
        d.RingStart = BlockPosition{kBeforeWrap, 0};
        d.RingEnd = BlockPosition{kFromBlockZero, 0};
    }

    state.WriteCount = 0;
    d.BlockCursor = BlockPosition{kHeaderPart, kHeaderFirst};
    d.ImageBlock = kHeaderFirst;
    while (d.BlockCursor.block < kFirstBatchEnd && QueueBlock(d.BlockCursor.block)) ++d.BlockCursor.block;
    if (pendingBlocks_.empty()) {
        RaiseConnectionAlarm(slot, FailConnection, kReadingData);
        return;
    }
    link.pollState = PollJobsToSend;
}

// ---- blocks -------------------------------------------------------------------

void Sequencer::AdvanceRingCursor() {
    BlockPosition& c = state.dataRead.BlockCursor;
    if (c.block < kRingLastBlock) {
        ++c.block;
    } else if (c.part == kBeforeWrap) {
        c = BlockPosition{kFromBlockZero, 0};
    } else {
        // Past the last ring block after the wrap: nothing follows.
        c.block = static_cast<uint16_t>(kRingBlocks);
    }
}

void Sequencer::OnDataBlock(uint32_t jobNumber) {
    DataReadState& d = state.dataRead;
    const bool headerPhase = d.BlockCursor.part == kHeaderPart;
    if (headerPhase && d.BlockCursor.block > kHeaderFirst && d.BlockCursor.block <= kFirstBatchEnd) {
        display_.clearStatus();
        display_.appendStatus("Reading HEB");
    }
    const SequencerAnswer a = Accept(jobNumber, true);
    if (!StillServing()) return;
    if (!a.accepted || !a.dataValid || pendingBlocks_.empty() || pendingBlocks_.front().job != jobNumber) {
        pendingBlocks_.clear();
        RaiseConnectionAlarm(servedSlot(), FailConnection, kReadingData);
        return;
    }
    ReloadKeepAlive();
    const uint16_t block = pendingBlocks_.front().block;
    pendingBlocks_.pop_front();
    if (!pendingBlocks_.empty()) state.LastJobNumber = static_cast<int32_t>(pendingBlocks_.front().job);

    // Each answer goes into the block it asked for.
    std::memcpy(engine_.image().data() + LoggerBlockSize * block, a.data.data(), LoggerBlockSize);
    d.ImageBlock = static_cast<uint16_t>(block + 1);
    ++d.BlocksReceived;
    if (!headerPhase && d.ImageBlock >= kRingBlocks) d.ImageBlock = 0;

    if (headerPhase) {
        const uint32_t b = d.BlockCursor.block;
        display_.setGauge(b > kFirstBatchEnd ? (b - kFirstBatchEnd) * 100 / 128 : 0);
        if (b < kBlockEnd) {
            if (QueueBlock(static_cast<uint16_t>(b))) ++d.BlockCursor.block;
        } else if (pendingBlocks_.empty()) {
            StartRingPhase();
        }
        return;
    }

    const uint32_t gauge = d.BlocksReceived * 100 / (d.RingBlocksTotal + 1);
    display_.setGauge(gauge > 100 ? 100 : gauge);
    const BlockPosition last{kFromBlockZero,
                             static_cast<uint16_t>(d.LoggerRingPosition / LoggerBlockSize + 1)};
    if (d.BlockCursor < last) {
        if (QueueBlock(d.BlockCursor.block)) AdvanceRingCursor();
    } else if (pendingBlocks_.empty()) {
        CompleteDataRead();
    }
}

void Sequencer::StartRingPhase() {
    DataReadState& d = state.dataRead;
    display_.clearStatus();
    display_.appendStatus(kReadingData);
    uint32_t p = 0;
    if (engine_.ReadRingPointers(&p) != 0) {
        // A write position outside the ring: the header blocks are not the logger's.
        RaiseConnectionAlarm(servedSlot(), FailConnection, kReadingData);
        return;
    }
    d.LoggerRingPosition = p;
    state.WriteCount = 0;

    uint32_t slot = 0;
    const uint32_t s = ServedSite(slot) ? table_.record(slot).ringPosition() : 0;
    const auto pBlock = static_cast<uint16_t>(p / LoggerBlockSize);
    if (!d.RingStart) {
        const auto sBlock = static_cast<uint16_t>(s / LoggerBlockSize);
        if (s <= p) {
            d.RingStart = BlockPosition{kFromBlockZero, sBlock};
            d.RingBlocksTotal = (p - s) / LoggerBlockSize;
        } else {
            // The ring has wrapped since the last read.
            d.RingStart = BlockPosition{kBeforeWrap, sBlock};
            d.RingBlocksTotal = (kRingBlockBytes - s + p) / LoggerBlockSize;
        }
        d.RingEnd = BlockPosition{kFromBlockZero, pBlock};
        d.BlockCursor = *d.RingStart;
    } else {
        d.BlockCursor = BlockPosition{kBeforeWrap, 0};
        d.RingBlocksTotal = kRingBlocks;
    }
    d.BlocksReceived = 0;
    d.ImageBlock = d.BlockCursor.block;

    while (d.BlockCursor <= *d.RingEnd && QueueBlock(d.BlockCursor.block)) AdvanceRingCursor();
    if (pendingBlocks_.empty()) {
        RaiseConnectionAlarm(servedSlot(), FailConnection, kReadingData);
        return;
    }
    link.pollState = PollJobsToSend;
}

// ---- completion ---------------------------------------------------------------

void Sequencer::CompleteDataRead() {
    // The files go to the record's names: only while it is still the site read.
    uint32_t slot = 0;
    if (!ServedSite(slot)) {
        line_->SiteGone();
        return;
    }
    display_.setGauge(100);
    state.WriteCount = 0;
    Queue(DC::GetDialTime);

    const uint8_t fileType = table_.record(slot).fileType();
    const std::string winFile = WinFilePath(table_.record(slot).winFile());
    FileWriteFailure failure;
    bool written = WriteDataFiles(fileType, 0, &failure) == 0;
    written = engine_.WriteHexDump(winFile, 0, dataDirectory_, &failure) == HexWriteOk && written;
    ReportDataFiles(failure, true, slot);

    SiteRecordRef r = table_.record(slot);
    engine_.BuildStatistics(r.statisticsBytes(), false);
    uint32_t next = 0;
    NextCallTime(slot, next, settings_, clock_);
    r.setNextCallTime(next);
    r.setAlarm(AlarmAction::Clear, r.alarmMask(static_cast<unsigned>(AlarmSource::Heartbeat)).severity(),
               AlarmSource::Heartbeat, clock_);
    r.setState(static_cast<uint8_t>(r.highestAlarmLevel() | UnreadDataBit));
    r.setDialAttempts(0);
    // Only once the files and the starting image of the next read hold what was
    // read; otherwise the next read fetches the same blocks again.
    if (written) r.setRingPosition(state.dataRead.LoggerRingPosition);
    table_.SaveSiteTable();
    display_.UpdateSiteDisplay();
}

// ---- dial time ----------------------------------------------------------------

void Sequencer::OnDialTime(uint32_t jobNumber) {
    SequencerAnswer a;
    uint32_t slot = 0;
    if (!AcceptStep(jobNumber, "Get Dial Time", a, slot)) return;
    ConstSiteRecordRef r = table_.record(slot);
    // An answer without data (access denied) cannot agree.
    const bool agrees = a.dataValid && DialTimeSeconds(a.data.data()) == r.nextCallTime();
    display_.appendStatus("Get Dial Time");
    if (!agrees && state.WriteCount != 4) {
        if (state.WriteCount == 3) {
            RaiseConnectionAlarm(slot, FailVerify, "Get Dial Time");
            return;
        }
        const std::array<uint8_t, 6> payload = DialTimeBytes(r.nextCallTime());
        Queue(DC::SetDialTime, payload.data(), payload.size());
        return;
    }
    if (r.firmwareUpdate() == 1) {
        state.WriteCount = 5;
        Queue(DC::GetActiveBank);
        return;
    }
    EndChain();
}

void Sequencer::OnSetDialTime(uint32_t jobNumber) {
    display_.clearStatus();
    const SequencerAnswer a = Accept(jobNumber, false);
    if (!StillServing()) return;
    if (!a.accepted) {
        RaiseConnectionAlarm(servedSlot(), FailConnection, "Set Dial Time");
        return;
    }
    ReloadKeepAlive();
    display_.appendStatus("Set Dial Time");
    uint32_t slot = 0;
    if (ServedSite(slot)) table_.appendSiteLog(slot, "Configuration updated: Dial Time!!!");
    state.WriteCount = a.status == AnswerAccessDenied ? 4 : static_cast<uint8_t>(state.WriteCount + 1);
    Queue(DC::GetDialTime);
}

bool Sequencer::OnDataAnswer(uint32_t code, uint32_t jobNumber) {
    switch (code) {
        case DC::UploadDataBlock:
            OnDataBlock(jobNumber);
            return true;
        case DC::GetDialTime:
            OnDialTime(jobNumber);
            return true;
        case DC::SetDialTime:
            OnSetDialTime(jobNumber);
            return true;
        default:
            return false;
    }
}

// ---- direct-cable dump --------------------------------------------------------

void Sequencer::EndDump() {
    // The dump's connection ends with it.
    if (line_->call() && line_->call()->began == CallBegan::CableDump) line_->EndCall();
    // A cable has no call: left up, the link would have the keep-alive hang up
    // a modem that is not there, holding the thread for seconds.
    if (link.LinkState == LinkUp) link.LinkState = LinkEnded;
    state.ConnectionMode = ModeNoLine;
}

void Sequencer::OnDumpComplete() {
    // The engine only fills the image; the files of a dump are written here.
    FileWriteFailure failure;
    WriteDataFiles(engine_.fileType(), 1, &failure);

    uint32_t slot = 0;
    const bool served = ServedSite(slot);
    if (served) {
        SiteRecordRef r = table_.record(slot);
        r.setLastCallTime(CallTimeField(now()));
        uint32_t next = 0;
        NextCallTime(slot, next, settings_, clock_);
        r.setNextCallTime(next);
        // Cable images carry no Konfig2 channels in their records.
        engine_.BuildStatistics(r.statisticsBytes(), true);
        r.setAlarm(AlarmAction::Clear, r.alarmMask(static_cast<unsigned>(AlarmSource::Heartbeat)).severity(),
                   AlarmSource::Heartbeat, clock_);
        r.setState(static_cast<uint8_t>(r.highestAlarmLevel() | UnreadDataBit));
        table_.SaveSiteTable();
    }
    ReportDataFiles(failure, served, slot);
    EndDump();
}

void Sequencer::OnDumpFailed() {
    display_.clearStatus();
    display_.appendStatus("Connection failed. Can not read data!!!");
    EndDump();
    uint32_t slot = 0;
    if (!ServedSite(slot)) return;
    SiteRecordRef r = table_.record(slot);
    r.setAlarm(AlarmAction::Raise, r.alarmMask(static_cast<unsigned>(AlarmSource::Communication)).severity(),
               AlarmSource::Communication, clock_);
    r.setState(static_cast<uint8_t>((r.state() & ~AlarmLevelBits) | r.highestAlarmLevel()));
    r.setFailureClass(FailConnection);
    table_.SaveSiteTable();
    table_.appendSiteLog(slot, "Alarm raised: Connection Error!!!");
}

}  // namespace tavrel
