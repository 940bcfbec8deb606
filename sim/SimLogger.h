#pragma once
// An emulated remote wind logger on the telegram side: answers every device
// command over the packet link, keeps the settings the connection chain reads
// and writes, serves its 64 KiB data memory block by block and appends interval
// records to the ring. Byte level only; a modem endpoint or an emulated line
// carries the bytes (SimLoggerLinePeer does the latter).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "sim/SimLinkPeer.h"

namespace tavrel {

// ---- data memory ---------------------------------------------------------------

// The logger's 64 KiB data memory: 1,024 blocks of 64 bytes, big-endian words,
// the interval ring from 0 and fifteen 512-byte period headers from 0xE000.
class SimLoggerMemory {
  public:
    static constexpr size_t kSize = 65536;
    static constexpr size_t kBlockSize = 64;
    static constexpr unsigned kBlockCount = 1024;
    static constexpr uint32_t kRingSize = 57300;
    static constexpr size_t kHeaderBase = 0xE000;
    static constexpr size_t kHeaderSize = 512;
    static constexpr unsigned kPeriods = 14;  // header blocks 1..14

    // Offsets within a period header.
    static constexpr size_t kNAverage = 0xD8;
    static constexpr size_t kSiteName = 0xE0;  // 8 characters
    static constexpr size_t kSerial = 0xE8;
    static constexpr size_t kVaneType1 = 0xEA;
    static constexpr size_t kStartDay = 0xEB;
    static constexpr size_t kStartMonth = 0xEC;
    static constexpr size_t kStartYear = 0xED;
    static constexpr size_t kStartHour = 0xEE;
    static constexpr size_t kStartMinute = 0xEF;
    static constexpr size_t kWindrunA1 = 0xF0;
    static constexpr size_t kOffsetA1 = 0xF2;
    static constexpr size_t kWindrunA3 = 0xF4;  // four-anemometer layout
    static constexpr size_t kOffsetA3 = 0xF6;
    static constexpr size_t kWsl1Two = 0xF5;  // two-anemometer layout
    static constexpr size_t kWsl2Two = 0xF6;
    static constexpr size_t kSectors = 0xF7;
    static constexpr size_t kRingPointerLow = 0xF8;
    static constexpr size_t kMarkFA = 0xFA;
    static constexpr size_t kPeriodIndex = 0xFB;  // block 0 only
    static constexpr size_t kWsl1Four = 0xFC;
    static constexpr size_t kWsl2Four = 0xFD;
    static constexpr size_t kKonfig2 = 0xFE;
    static constexpr size_t kKonfig = 0xFF;
    static constexpr size_t kVaneType2 = 0x1EA;
    static constexpr size_t kWindrunA2 = 0x1F0;
    static constexpr size_t kOffsetA2 = 0x1F2;
    static constexpr size_t kWindrunA4 = 0x1F4;
    static constexpr size_t kOffsetA4 = 0x1F6;
    static constexpr size_t kRingPointerHigh = 0x1F8;
    static constexpr size_t kInterval = 0x1FA;
    static constexpr size_t kAnemometerTypes = 0x1FB;
    static constexpr size_t kWsl1Copy = 0x1FC;
    static constexpr size_t kWsl2Copy = 0x1FD;
    static constexpr size_t kKonfig2Copy = 0x1FE;
    static constexpr size_t kKonfigCopy = 0x1FF;

    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    void clear() { bytes_.fill(0); }

    uint8_t byteAt(size_t offset) const { return bytes_[offset & 0xFFFF]; }
    void setByte(size_t offset, uint8_t v) { bytes_[offset & 0xFFFF] = v; }
    uint16_t wordAt(size_t offset) const {
        return static_cast<uint16_t>(byteAt(offset) << 8 | byteAt(offset + 1));
    }
    void setWord(size_t offset, uint16_t v) {
        setByte(offset, static_cast<uint8_t>(v >> 8));
        setByte(offset + 1, static_cast<uint8_t>(v));
    }
    void readBlock(unsigned block, uint8_t* out64) const;
    void writeBlock(unsigned block, const uint8_t* in64);

    static size_t headerOffset(unsigned headerBlock) { return kHeaderBase + kHeaderSize * headerBlock; }
    uint8_t headerByte(unsigned hb, size_t off) const { return byteAt(headerOffset(hb) + off); }
    uint16_t headerWord(unsigned hb, size_t off) const { return wordAt(headerOffset(hb) + off); }
    void setHeaderByte(unsigned hb, size_t off, uint8_t v) { setByte(headerOffset(hb) + off, v); }
    void setHeaderWord(unsigned hb, size_t off, uint16_t v) { setWord(headerOffset(hb) + off, v); }

    // Block 0's write position: low word +0xF8, high word +0x1F8.
    uint32_t ringPosition() const;
    void setRingPosition(uint32_t position);
    uint8_t currentPeriodIndex() const { return headerByte(0, kPeriodIndex); }
    // Header block of the current period (index + 1), or 0 when the index is not 0..13.
    unsigned currentPeriodBlock() const;
    uint8_t konfig() const { return headerByte(0, kKonfig); }
    uint8_t konfig2() const { return headerByte(0, kKonfig2); }
    // Bytes per interval record from block 0's configuration; without Konfig2 channels
    // for a direct-cable logger.
    size_t recordSize(bool mxr) const;
    // Record interval from block 0 (1..60 minutes, anything else 10).
    unsigned intervalMinutes() const;

  private:
    std::array<uint8_t, kSize> bytes_{};
};

// Channel values of one interval record; only the channels of the configuration are written.
struct IntervalValues {
    uint16_t a1 = 0, a2 = 0, a3 = 0;  // tenths of m/s, 9 bits (the ninth in the status byte)
    uint8_t a1s = 0, a2s = 0, a3s = 0;
    uint8_t v1 = 0, v2 = 0;  // direction sectors
    int8_t t1 = 0;           // degrees Celsius
    uint8_t p1 = 0;          // pressure - 850 mbar
    uint8_t flags = 0;       // 0x80 Sync, 0x40 Sector, 0x20 Low Bat, 0x10 Sector2
};

// ---- fault injection -------------------------------------------------------------

struct CommandFault {
    bool noAnswer = false;               // request acknowledged on the link, never answered
    std::optional<uint8_t> status;       // device status to answer with (a non-zero one carries nothing out)
    std::optional<size_t> answerLength;  // answer data length sent (cut, or padded with zeros)
    int64_t delayMs = 0;                 // answer this much later
    bool carryOut = true;                // false: answered as asked, the state stays unchanged
    int remaining = -1;                  // requests still affected; -1 every one
    int skip = 0;                        // requests answered as usual before the fault applies

    static CommandFault dropAnswer() {
        CommandFault f;
        f.noAnswer = true;
        return f;
    }
    static CommandFault withStatus(uint8_t s) {
        CommandFault f;
        f.status = s;
        return f;
    }
    static CommandFault shortAnswer(size_t length) {
        CommandFault f;
        f.answerLength = length;
        return f;
    }
    static CommandFault delayed(int64_t ms) {
        CommandFault f;
        f.delayMs = ms;
        return f;
    }
    static CommandFault refusedWrite(uint8_t s = 4) {
        CommandFault f;
        f.status = s;
        f.carryOut = false;
        return f;
    }
    static CommandFault ignoredWrite() {
        CommandFault f;
        f.carryOut = false;
        return f;
    }
    CommandFault& times(int n) {
        remaining = n;
        return *this;
    }
    CommandFault& after(int n) {
        skip = n;
        return *this;
    }
};

// ---- settings and state ---------------------------------------------------------

struct SimLoggerConfig {
    uint16_t serialNumber = 12345;
    std::string siteName = "SIMSITE";
    std::string firmwareName = "ORVI-RC SIM";
    std::array<uint8_t, 4> firmwareVersion{1, 30, 0, 0};
    std::string userId1 = "LodmXE0";
    std::string userId2 = "LodmXE0";
    std::string password1 = "Brombeer";
    std::string password2 = "Brombeer";
    // The service account of the set-up, windvane and actual-data dialogs.
    std::string serviceUserId = "47250613";
    std::string servicePassword = "72584420";
    bool requireLogin = true;
    // ConfigByte, low byte (Konfig2) first: A1, A2, V1 with T1, P1 and a status byte.
    std::array<uint8_t, 2> configByte{0x83, 0x19};
    uint8_t averageTime = 10;
    // Direct-cable logger: records carry no Konfig2 channels.
    bool mxrRecords = false;
    // The logger closes its statistic period and begins the next this many days (on its
    // own clock) after the period began; 0 keeps one period open for good.
    int periodDays = 7;
    int64_t answerLatencyMs = 0;   // processing time before each answer
    int64_t rebootDelayMs = 2000;  // from the answer to "Boot" to the restart
    // Program memory: the base bank's boot program, and the firmware of the
    // second application bank (none when its name is empty; the bank then reads corrupted).
    std::string bootName = "ORVI-RC BOOT";
    std::array<uint8_t, 4> bootVersion{1, 0, 0, 0};
    std::string secondBankName;
    std::array<uint8_t, 4> secondBankVersion{1, 20, 0, 0};
    SimLinkConfig link;
};

struct SimLoggerState {
    uint16_t serialNumber = 0;
    std::array<uint8_t, 16> siteName{};
    std::array<std::array<uint8_t, 8>, 2> userIds{};
    std::array<std::array<uint8_t, 8>, 2> passwords{};
    std::array<uint8_t, 64> initString{};
    std::array<uint8_t, 16> dialString{};
    std::array<uint8_t, 16> hangupString{};
    std::array<std::array<uint8_t, 32>, 2> phoneNumbers{};
    int64_t clockOffsetSeconds = 0;     // logger clock = clock wall time + offset
    std::array<uint8_t, 6> dialTime{};  // second, minute, hour, day, month, year byte
    uint8_t modemMode = 0x01;
    uint8_t standbyTime = 15;
    uint8_t repetitionCycle = 5;
    std::array<uint16_t, 4> windrun{};
    std::array<uint16_t, 4> offset{};
    std::array<uint8_t, 2> windvaneTypes{};
    uint8_t averageTime = 10;
    std::array<uint8_t, 2> configByte{};  // low byte first
    std::array<uint8_t, 4> anemometerTypes{};
    std::array<std::array<uint8_t, 8>, 16> alarmMasks{};
    std::array<std::array<uint8_t, 16>, 16> alarmHistory{};
    uint8_t calmThreshold1 = 30;
    uint8_t calmThreshold2 = 40;
    // Live values, answered as stored.
    std::array<uint8_t, 16> windspeed{};
    std::array<uint8_t, 8> winddirection{};
    std::array<uint8_t, 2> temperature{};
    std::array<uint8_t, 2> pressure{};
    std::array<uint8_t, 2> battery{};
    std::array<uint8_t, 8> resetStatus{};
    std::array<uint8_t, 6> frequency{};
    std::array<uint8_t, 16> windvaneRead{};
    std::array<uint8_t, 16> windvaneSample{};
    std::array<uint8_t, 16> windvaneWritten{};
    // Program banks: 0 and 1 the application banks, 2 the base bank.
    uint8_t runningBank = 0;
    uint8_t selectedBank = 0;
};

// Zero-padded fixed-width text as the logger holds it.
template <size_t N>
std::array<uint8_t, N> fixedText(const std::string& s) {
    std::array<uint8_t, N> a{};
    for (size_t i = 0; i < N && i < s.size(); ++i) a[i] = static_cast<uint8_t>(s[i]);
    return a;
}
// Text up to the first zero byte.
std::string textOf(const uint8_t* bytes, size_t max);

// The digital windvane behind the logger (SimLoggerService.cpp): which of the
// four answer layouts it speaks and what a write telegram may change.
enum class SimVaneLayout : uint8_t { Full, SecondGeneration, FirstGeneration, Other };
struct SimVane {
    SimVaneLayout layout = SimVaneLayout::Full;
    uint8_t direction = 27;  // units of 10 degrees
    uint8_t type = 3;        // 2 SEK-12, 3 SEK-36
    uint8_t firmware = 0x21;
    uint16_t serialNumber = 1234;
    uint8_t min0 = 10, max0 = 240, min1 = 12, max1 = 238;
    uint8_t an0 = 128, an1 = 130;
    // The bytes a write telegram must begin with; a vane of another series has others.
    std::array<uint8_t, 5> writeGuard{0xA5, 0x5A, 0x3C, 0xC3, 0x69};
    // Sampling answers before the one of the layout other that ends a sampling run.
    unsigned samplesPerRun = 5;
    unsigned samplesGiven = 0;
    uint64_t acceptedWrites = 0;
    uint64_t refusedWrites = 0;  // wrong guard, CRC or kind
};

struct SimLoggerRequest {
    int64_t atMs;
    uint16_t code;
    uint16_t job;
    std::vector<uint8_t> payload;
};

struct SimLoggerCounters {
    std::map<uint16_t, uint64_t> requests;   // per command code
    std::vector<uint16_t> uploadedBlocks;    // "Upload Data Block" requests, in order
    std::vector<uint16_t> downloadedBlocks;  // "Download Data Block" requests, in order
    std::vector<uint16_t> programWrites;     // addresses of "Download Program Block", in order
    std::vector<uint16_t> programReads;      // addresses of "Upload Program Block", in order
    std::vector<SimLoggerRequest> log;       // every request with its payload
    uint64_t answers = 0;
    uint64_t malformed = 0;  // messages too short to be a request
    uint64_t reboots = 0;
    uint64_t count(uint16_t code) const {
        auto it = requests.find(code);
        return it == requests.end() ? 0 : it->second;
    }
};

// ---- the logger -----------------------------------------------------------------

struct SimPeriodStatistics;
struct SimPeriodStatisticsDelete {
    void operator()(SimPeriodStatistics* p) const;
};

class SimLogger final : public SimTimed {
  public:
    // Command codes the logger knows (the program's table), with the answer data length.
    struct CommandInfo {
        uint16_t code;
        uint8_t requestLength;  // payload bytes the logger needs
        uint8_t answerLength;
        bool needsLogin;
    };
    static const CommandInfo* commandInfo(uint16_t code);

    static constexpr uint32_t kFirmwareSize = 30720;  // 480 blocks of 64 bytes
    // Program-memory address of a bank's first byte (bank 0 and 1 application, 2 base).
    static uint32_t bankBase(uint8_t bank);
    static uint16_t crc16(const uint8_t* data, size_t count, uint16_t crc = 0);
    // A valid image: name at 512, version at 528, CRC-16 of the rest in the last two bytes.
    static std::vector<uint8_t> makeFirmwareImage(const std::string& name,
                                                  const std::array<uint8_t, 4>& version);

    // The clock gives the wall time of the logger's own clock; it must outlive the logger.
    explicit SimLogger(Clock& clock, SimLoggerConfig config = {});

    // ---- bytes -----------------------------------------------------------------
    std::function<void(const uint8_t*, size_t)> output;
    void onBytes(int64_t nowMs, const uint8_t* data, size_t count);
    // A new call (or the line was opened): link numbering from 0, login dropped,
    // answers not yet sent dropped.
    void resetSession(int64_t nowMs);

    // Called after the answer to "Bye" went out, and when the logger restarts after "Boot".
    std::function<void(int64_t nowMs)> onBye;
    std::function<void(int64_t nowMs)> onReboot;

    int64_t nextEventMs() const override;
    void runUntil(int64_t nowMs) override;

    // ---- state -----------------------------------------------------------------
    SimLoggerState& state() { return state_; }
    const SimLoggerState& state() const { return state_; }
    SimLoggerMemory& memory() { return memory_; }
    const SimLoggerMemory& memory() const { return memory_; }
    std::vector<uint8_t>& programMemory() { return program_; }
    bool loggedIn() const { return login_ == Login::In; }
    // The logger's own clock.
    int64_t loggerTime() const { return clock_.wallSeconds() + state_.clockOffsetSeconds; }
    void setLoggerTime(int64_t wallSeconds) {
        state_.clockOffsetSeconds = wallSeconds - clock_.wallSeconds();
    }
    // Bank status byte of "Get Active Bank".
    uint8_t bankStatus() const;
    uint16_t bankChecksum(uint8_t bank) const;
    // Writes an image into a bank as the program would send it: relocated for bank 1.
    void installFirmware(uint8_t bank, const std::vector<uint8_t>& image);
    // The bank's 30,720 bytes as they stand in program memory.
    std::vector<uint8_t> bankContents(uint8_t bank) const;
    // The image relocated as it must stand in bank 1 (CRC trailer recomputed).
    static std::vector<uint8_t> relocatedImage(const std::vector<uint8_t>& image);

    // ---- ring writer -------------------------------------------------------------
    // Empty memory with a fresh current period (index 0, header block 1) at ring position 0.
    void formatMemory();
    // Closes the current period and begins the next one at the present write position,
    // with the settings now in force.
    void startNewPeriod();
    // Appends one record of exactly recordSize() bytes to the current period; false when
    // the size does not fit.
    bool appendRecord(const std::vector<uint8_t>& record);
    bool appendInterval(const IntervalValues& values) { return appendRecord(buildRecord(values)); }
    // The record of the interval that began at intervalStart (logger time), as the logger
    // writes it: when that interval lies past the current period's end, the period is
    // closed first and the next begins with this interval.
    bool appendIntervalAt(int64_t intervalStart, const IntervalValues& values);
    // Period length from now on; the current period ends that long after it began.
    void setPeriodDays(int days);
    // Logger time at which the current period ends (kNever when periods do not close).
    int64_t periodEnd() const { return periodEnd_; }
    std::vector<uint8_t> buildRecord(const IntervalValues& values) const;
    size_t recordSize() const { return memory_.recordSize(config_.mxrRecords); }
    // Appends a record every interval of block 0 from nowMs on, values from the generator
    // (a plain pattern when none is given).
    void startRecording(int64_t nowMs, std::function<IntervalValues(uint64_t index)> generator = {});
    void stopRecording() { recordAtMs_ = kNever; }
    static IntervalValues patternValues(uint64_t index);

    // ---- faults and counters -------------------------------------------------------
    void setFault(uint16_t code, const CommandFault& fault) { faults_[code] = fault; }
    void clearFault(uint16_t code) { faults_.erase(code); }
    void clearFaults() { faults_.clear(); }
    const SimLoggerCounters& counters() const { return counters_; }
    void clearCounters() { counters_ = {}; }

    SimLinkPeer& link() { return link_; }
    const SimLoggerConfig& config() const { return config_; }

    // ---- service side (SimLoggerService.cpp) --------------------------------------
    SimVane& vane() { return vane_; }
    // Live values (0x8050-0x8057, 0x8009, 0x800A) follow the logger's clock;
    // off, they are answered as the state holds them.
    void setLiveValues(bool on) { liveValues_ = on; }
    bool liveValues() const { return liveValues_; }
    // One half of statistic n's parameter block (blocks 899 + 8n and 903 + 8n).
    std::array<uint8_t, 64> parameterHalf(unsigned statistic, bool second) const;
    static uint16_t parameterBlock(unsigned statistic, bool second) {
        return static_cast<uint16_t>(statistic * 8 + (second ? 0x387 : 0x383));
    }

  private:
    enum class Login { Out, UserGiven, In };
    enum class After { Nothing, Bye };
    struct PendingAnswer {
        int64_t atMs;
        uint64_t order;
        std::vector<uint8_t> bytes;
        After after;
    };

    void onRequest(int64_t nowMs, const std::vector<uint8_t>& message);
    uint8_t execute(int64_t nowMs, uint16_t code, const uint8_t* p, size_t n, bool carryOut,
                    std::vector<uint8_t>& data, After& after);
    uint8_t loginUser(const uint8_t* p, bool carryOut);
    uint8_t loginPassword(const uint8_t* p, bool carryOut);
    void sendDue(int64_t nowMs);
    void reboot(int64_t nowMs);
    // A fresh header in the block for a period that began at startTime (logger time).
    void writePeriodHeader(unsigned headerBlock, uint32_t ringPointer, int64_t startTime);
    void beginPeriod(int64_t startTime);
    // The current period's start, and its end by the period length.
    void setPeriodStart(int64_t startTime);
    // Program memory at power-up (SimLoggerFirmware.cpp).
    void setUpProgramMemory();
    void noteProgramRequest(uint16_t code, const uint8_t* payload, size_t length);
    // The windvane and live-value commands; nothing when the code is none of theirs.
    std::optional<uint8_t> executeService(uint16_t code, const uint8_t* p, bool apply, std::vector<uint8_t>& data);
    void refreshLiveValues();
    void countRecord();
    // The current period's statistics, kept as a real logger keeps them from the
    // records it writes (SimLoggerStatistics.cpp).
    void resetPeriodStatistics();
    void addToPeriodStatistics(const std::vector<uint8_t>& record);

    Clock& clock_;
    SimLoggerConfig config_;
    SimLoggerState state_;
    SimLoggerMemory memory_;
    std::vector<uint8_t> program_;
    SimLinkPeer link_;
    Login login_ = Login::Out;
    std::array<bool, 3> userCandidates_{};  // user 1, user 2, service account
    std::vector<PendingAnswer> pending_;
    uint64_t answerOrder_ = 0;
    int64_t rebootAtMs_ = kNever;
    int64_t recordAtMs_ = kNever;
    int64_t periodStart_ = 0;  // logger time
    int64_t periodEnd_ = kNever;
    uint64_t recordIndex_ = 0;
    std::function<IntervalValues(uint64_t)> generator_;
    std::map<uint16_t, CommandFault> faults_;
    SimLoggerCounters counters_;
    std::unique_ptr<SimPeriodStatistics, SimPeriodStatisticsDelete> period_;
    SimVane vane_;
    bool liveValues_ = false;
};

// Puts a logger straight on an emulated line (no modem): host bytes in, answers out.
// Opening or configuring the host port starts a new session, as the program's
// link layer starts its numbering again there.
class SimLoggerLinePeer final : public LinePeer {
  public:
    SimLoggerLinePeer(SimLogger& logger, EmulatedLine& line);
    ~SimLoggerLinePeer() override;
    SimLoggerLinePeer(const SimLoggerLinePeer&) = delete;
    SimLoggerLinePeer& operator=(const SimLoggerLinePeer&) = delete;

    void onHostBytes(int64_t nowMs, const uint8_t* data, size_t count) override;
    void onLineSettings(int64_t nowMs, const LineSettings& settings) override;
    void onHostOpen(int64_t nowMs, bool open) override;
    int64_t nextEventMs() const override { return logger_.nextEventMs(); }
    void runUntil(int64_t nowMs) override { logger_.runUntil(nowMs); }

  private:
    SimLogger& logger_;
    EmulatedLine& line_;
};

}  // namespace tavrel
