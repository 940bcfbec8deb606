/*
 * Simulates the data logger behind the link: its settings, a 64 KiB program memory with two
 * application banks and a base bank, and a data memory of period headers and a ring of interval
 * records. Bytes pass to link_; each assembled message reaches onRequest, which reads the six-byte
 * header, applies any injected fault, runs execute and queues the answer in pending_ with a
 * latency. runUntil advances link timers, sends answers as they fall due, performs a scheduled
 * reboot and appends the interval records that are due. SimLoggerLinePeer joins a logger to an
 * emulated line and starts a new session when the line is opened or its settings change.
 */
#include "sim/SimLogger.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>

namespace tavrel {

// ---- data memory ---------------------------------------------------------------

void SimLoggerMemory::readBlock(unsigned block, uint8_t* out64) const {
    // The block index wraps modulo kBlockCount, so no index reads past the memory; execute rejects
    // out-of-range blocks before this is reached.
    std::memcpy(out64, bytes_.data() + kBlockSize * (block % kBlockCount), kBlockSize);
}

void SimLoggerMemory::writeBlock(unsigned block, const uint8_t* in64) {
    std::memcpy(bytes_.data() + kBlockSize * (block % kBlockCount), in64, kBlockSize);
}

uint32_t SimLoggerMemory::ringPosition() const {
    // Two 16-bit words of header block 0 form the position: high word 1 and low word 0x0010 give
    // 0x10010.
    return static_cast<uint32_t>(headerWord(0, kRingPointerHigh)) << 16 | headerWord(0, kRingPointerLow);
}

void SimLoggerMemory::setRingPosition(uint32_t position) {
    setHeaderWord(0, kRingPointerLow, static_cast<uint16_t>(position));
    setHeaderWord(0, kRingPointerHigh, static_cast<uint16_t>(position >> 16));
}

unsigned SimLoggerMemory::currentPeriodBlock() const {
    const uint8_t i = currentPeriodIndex();
    // Period index i lives in header block i + 1; an index of kPeriods or more yields 0, which
    // countRecord takes as no period block.
    return i < kPeriods ? i + 1u : 0u;
}

size_t SimLoggerMemory::recordSize(bool mxr) const {
    // One byte per set bit of konfig, plus konfig2's bits unless mxr, matching buildRecord: konfig
    // 0x1D with konfig2 0x03 gives 4 + 2 = 6 bytes.
    size_t n = static_cast<size_t>(std::popcount(konfig()));
    if (!mxr) n += static_cast<size_t>(std::popcount(konfig2()));
    return n;
}

unsigned SimLoggerMemory::intervalMinutes() const {
    const uint8_t m = headerByte(0, kInterval);
    // Only 1 to 60 minutes is accepted; 0 or 61 reads as 10.
    return m >= 1 && m <= 60 ? m : 10u;
}

std::string textOf(const uint8_t* bytes, size_t max) {
    std::string s;
    // Stops at the first zero byte or at max: "AB", 0, "C" gives "AB".
    for (size_t i = 0; i < max && bytes[i] != 0; ++i) s.push_back(static_cast<char>(bytes[i]));
    return s;
}

// ---- command table ------------------------------------------------------------------

namespace {

// Each entry gives the code, the minimum request payload length, the answer data length
// (zero-filled before execute) and whether a login is needed.
constexpr SimLogger::CommandInfo kCommands[] = {
    // Firmware, Bye, serial number and the login itself need no login.
    {0x8000, 66, 0, false},  // Download Program Block
    {0x8001, 2, 64, false},  // Upload Program Block
    {0x8002, 1, 0, false},   // Set Active Bank
    {0x8003, 0, 1, false},   // Get Active Bank
    {0x8004, 0, 0, false},   // Boot
    {0x8005, 0, 0, false},   // Bye
    {0x8006, 1, 2, false},   // Get Firmware Checksum
    {0x8007, 1, 20, false},  // Get Firmware Version
    {0x8008, 0, 2, false},   // Get Serial Number
    {0x8009, 0, 8, true},    // GetResetStatus
    {0x800A, 0, 6, true},    // GetFrequency
    {0x8010, 0, 0, false},   // Logout
    {0x8011, 8, 0, false},   // Login UserID
    {0x8012, 8, 0, false},   // Login Password
    {0x8013, 9, 0, true},    // Set UserID
    {0x8014, 1, 8, true},    // Get UserID
    {0x8017, 9, 0, true},    // Set Password
    {0x8018, 1, 8, true},    // Get Password
    {0x8020, 64, 0, true},   // Set Initstring
    {0x8021, 0, 64, true},   // Get Initstring
    {0x8022, 16, 0, true},   // Set Dialstring
    {0x8023, 0, 16, true},   // Get Dialstring
    {0x8024, 16, 0, true},   // Set Hangupstring
    {0x8025, 0, 16, true},   // Get Hangupstring
    {0x8026, 33, 0, true},   // Set Phonenumber
    {0x8027, 1, 32, true},   // Get Phonenumber
    {0x8028, 16, 0, true},   // Set Sitename
    {0x8029, 0, 16, true},   // Get Sitename
    {0x802A, 6, 0, true},    // Set Actual Time
    {0x802B, 0, 6, true},    // Get Actual Time
    {0x802C, 6, 0, true},    // Set Dial Time
    {0x802D, 0, 6, true},    // Get Dial Time
    {0x802E, 2, 0, true},    // Set Modemmode
    {0x802F, 0, 2, true},    // Get Modemmode
    {0x8030, 1, 0, true},    // Set Repetition Cycle
    {0x8031, 0, 1, true},    // Get Repetition Cycle
    {0x8032, 8, 0, true},    // Set Windrun
    {0x8033, 0, 8, true},    // Get Windrun
    {0x8034, 8, 0, true},    // Set Offset
    {0x8035, 0, 8, true},    // Get Offset
    {0x8036, 2, 0, true},    // Set Windvane Type
    {0x8037, 0, 2, true},    // Get Windvane Type
    {0x8038, 1, 0, true},    // Set Average Time
    {0x8039, 0, 1, true},    // Get Average Time
    {0x803A, 2, 0, true},    // Set Config Byte
    {0x803B, 0, 2, true},    // Get Config Byte
    {0x803C, 66, 0, true},   // Download Data Block
    {0x803D, 2, 64, true},   // Upload Data Block
    {0x803E, 4, 0, true},    // Set Anemometer Type
    {0x803F, 0, 4, true},    // Get Anemometer Type (4 zero bytes or none)
    {0x8040, 9, 0, true},    // SetAlarmMask
    {0x8041, 1, 8, true},    // GetAlarmMask
    {0x8042, 0, 0, true},    // Clear Alarm History
    {0x8043, 1, 16, true},   // Get Alarm History
    {0x8050, 0, 2, true},    // Get Battery Voltage
    {0x8051, 0, 16, true},   // Get Windspeed
    {0x8052, 0, 8, true},    // Get Winddirection
    {0x8053, 0, 16, true},   // ReadWindvane
    {0x8054, 0, 16, true},   // SampleWindvane
    {0x8055, 16, 0, true},   // WriteWindvane
    {0x8056, 0, 2, true},    // Get Temperature
    {0x8057, 0, 2, true},    // Get Pressure
};

// Device status values.
constexpr uint8_t kOk = 0;
// Also the status for a request whose length field disagrees with its size.
constexpr uint8_t kOutOfRange = 1;
constexpr uint8_t kLoginError = 3;
constexpr uint8_t kAccessDenied = 4;
constexpr uint8_t kUnknownCommand = 5;

constexpr uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
void putBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Index character "1" or "2" of the user ID, password and phone number commands.
int entryIndex(uint8_t c) {
    return c == '1' ? 0 : c == '2' ? 1 : -1;
}

std::tm localTm(int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    // localtime_r is the POSIX reentrant form; t is in seconds.
    localtime_r(&tt, &tm);
    return tm;
}

// Six bytes second, minute, hour, day, month, year byte in local time.
std::array<uint8_t, 6> encodeTime(int64_t t) {
    const std::tm tm = localTm(t);
    const int year = tm.tm_year + 1900;
    // Years up to and including 2000 store year - 1900, later ones year - 2000; decodeTime reads
    // bytes below 50 as 2000 + byte and the rest as 1900 + byte, so both encodings decode back to
    // the same year.
    return {
        static_cast<uint8_t>(tm.tm_sec),     static_cast<uint8_t>(tm.tm_min),
        static_cast<uint8_t>(tm.tm_hour),    static_cast<uint8_t>(tm.tm_mday),
        static_cast<uint8_t>(tm.tm_mon + 1), static_cast<uint8_t>(year <= 2000 ? year - 1900 : year - 2000)};
}

bool validTime(const uint8_t* p) {
    // Ranges only: day 31 passes for any month, and mktime then rolls it into the following month.
    return p[0] < 60 && p[1] < 60 && p[2] < 24 && p[3] >= 1 && p[3] <= 31 && p[4] >= 1 && p[4] <= 12;
}

bool decodeTime(const uint8_t* p, int64_t& out) {
    if (!validTime(p)) return false;
    std::tm tm{};
    tm.tm_sec = p[0];
    tm.tm_min = p[1];
    tm.tm_hour = p[2];
    tm.tm_mday = p[3];
    tm.tm_mon = p[4] - 1;
    tm.tm_year = (p[5] < 50 ? 2000 + p[5] : 1900 + p[5]) - 1900;
    // -1 lets mktime decide whether daylight saving applies at that local time.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return false;
    out = static_cast<int64_t>(t);
    return true;
}

// Defaults of the logger's sixteen alarm sources (Login .. External Input 2).
constexpr uint8_t kDefaultAlarmMasks[16][8] = {
    {4, 1, 1, 0, 5, 0, 0, 0},     {1, 1, 0, 1, 0, 0, 0, 0},     {4, 1, 0, 1, 0, 0, 0, 0},
    {4, 1, 0, 1, 0, 0, 0, 0},     {4, 0, 32, 35, 0, 0, 0, 0},   {4, 0, 100, 120, 0, 0, 0, 0},
    {4, 1, 70, 80, 0, 0, 0, 0},   {0, 0, 232, 132, 0, 0, 0, 0}, {0, 3, 200, 210, 0, 0, 0, 0},
    {0, 3, 200, 210, 0, 0, 0, 0}, {0, 3, 200, 210, 0, 0, 0, 0}, {0, 3, 200, 210, 0, 0, 0, 0},
    {3, 7, 36, 35, 0, 0, 0, 0},   {3, 7, 36, 35, 0, 0, 0, 0},   {0, 1, 0, 1, 0, 0, 0, 0},
    {0, 1, 0, 1, 0, 0, 0, 0},
};

template <size_t N>
void copyOut(std::vector<uint8_t>& data, const std::array<uint8_t, N>& a) {
    // Copies the whole array into the front of data, so data must be at least N bytes; each
    // caller's table answer length covers its array.
    std::copy(a.begin(), a.end(), data.begin());
}

}  // namespace

const SimLogger::CommandInfo* SimLogger::commandInfo(uint16_t code) {
    // Linear search; a code not in the table gives null.
    for (const auto& c : kCommands)
        if (c.code == code) return &c;
    return nullptr;
}

uint32_t SimLogger::bankBase(uint8_t bank) {
    // Banks 0 and 1 are the application banks; any other number, the base bank 2 included, starts
    // at 0.
    return bank == 0 ? 0x0800u : bank == 1 ? 0x8800u : 0u;
}

// MSB-first CRC with polynomial 0x1021 and no final XOR; run over data followed by its own CRC
// stored big-endian, it yields 0, which is how bankChecksum tests an image for soundness.
uint16_t SimLogger::crc16(const uint8_t* data, size_t count, uint16_t crc) {
    for (size_t i = 0; i < count; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x8000) ? static_cast<uint16_t>(crc << 1 ^ 0x1021) : crc << 1;
    }
    return crc;
}

std::vector<uint8_t> SimLogger::makeFirmwareImage(const std::string& name,
                                                  const std::array<uint8_t, 4>& version) {
    // Bytes at even offsets count 0..199 repeatedly; bytes at odd offsets are 0x0E.
    std::vector<uint8_t> image(kFirmwareSize);
    // A plain instruction pattern; no CALL or GOTO words, so either bank takes it unchanged.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i % 2 == 0 ? i / 2 % 200 : 0x0E);
    const auto n = fixedText<16>(name);
    // The 16-byte name at 512 and the 4-byte version at 528 form the 20 bytes that Get Firmware
    // Version reads.
    std::copy(n.begin(), n.end(), image.begin() + 512);
    std::copy(version.begin(), version.end(), image.begin() + 528);
    // Stores the CRC of everything before it, so the checksum of the whole image comes out 0.
    putBe16(image.data() + kFirmwareSize - 2, crc16(image.data(), kFirmwareSize - 2));
    return image;
}

// ---- construction ---------------------------------------------------------------

SimLogger::SimLogger(Clock& clock, SimLoggerConfig config)
    : clock_(clock), config_(std::move(config)), program_(65536, 0xFF), link_(config_.link) {
    SimLoggerState& s = state_;
    s.serialNumber = config_.serialNumber;
    s.siteName = fixedText<16>(config_.siteName);
    s.userIds[0] = fixedText<8>(config_.userId1);
    s.userIds[1] = fixedText<8>(config_.userId2);
    s.passwords[0] = fixedText<8>(config_.password1);
    s.passwords[1] = fixedText<8>(config_.password2);
    s.initString = fixedText<64>("AT&F");
    s.dialString = fixedText<16>("ATDT");
    s.hangupString = fixedText<16>("ATH");
    s.phoneNumbers[0] = fixedText<32>("0");
    s.dialTime = {0, 0, 0, 1, 1, 0};
    s.windrun = {742, 742, 742, 742};
    s.offset = {636, 636, 636, 636};
    s.windvaneTypes = {1, 0};
    s.averageTime = config_.averageTime;
    s.configByte = config_.configByte;
    for (unsigned i = 0; i < 16; ++i)
        std::copy(kDefaultAlarmMasks[i], kDefaultAlarmMasks[i] + 8, s.alarmMasks[i].begin());
    // Live values: 5.2, 4.8 and 6.1 m/s (averages a little lower), vanes at 270 and 90 degrees.
    s.windspeed = {0x14, 0x50, 0x12, 0xC0, 0x17, 0xD4, 0, 0, 0x13, 0x88, 0x11, 0x94, 0x16, 0xA8, 0, 0};
    s.winddirection = {27, 9, 0, 0, 26, 10, 0, 0};
    s.temperature = {15, 14};
    s.pressure = {163, 160};
    s.battery = {125, 100};
    s.resetStatus = {0x1B, 0x00, 0, 0, 8, 1, 1, 27};
    s.frequency = {0x7A, 0x12, 0, 0, 0, 0};
    s.windvaneRead = {27, 0x2D, 0x00, 3, 0x21, 0x04, 0xD2, 10, 240, 12, 238, 128, 130, 0, 0, 0};
    // Layout "other": ends a sampling run.
    s.windvaneSample = {27, 0x01, 0x55, 0x02, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    s.runningBank = 0;
    s.selectedBank = 0;
    setUpProgramMemory();

    // Forwards through the logger's own output at sending time, so output can be set or cleared
    // later, as SimLoggerLinePeer does.
    link_.output = [this](const uint8_t* p, size_t n) {
        if (output) output(p, n);
    };
    link_.onMessage = [this](int64_t now, const std::vector<uint8_t>& m) { onRequest(now, m); };
    // A connect or disconnect from the other end logs out and drops every answer not yet sent.
    link_.onConnect = [this](int64_t) {
        login_ = Login::Out;
        pending_.clear();
    };
    link_.onDisconnect = link_.onConnect;
    // Runs last because the first period header takes site name, serial number and configuration
    // from the state filled in above.
    formatMemory();
}

uint16_t SimLogger::bankChecksum(uint8_t bank) const {
    const uint32_t base = bankBase(bank);
    // 0 means the bank holds an image with a matching CRC in its last two bytes.
    return crc16(program_.data() + base, kFirmwareSize);
}

uint8_t SimLogger::bankStatus() const {
    // 0x80 an application bank runs, 0x40 it is bank 1, 0x20 and 0x10 bank 1 or bank 0 not sound,
    // 0x01 bank 1 selected; running bank 0 with both sound and bank 1 selected gives 0x81.
    uint8_t s = 0;
    if (state_.runningBank <= 1) s |= 0x80;
    if (state_.runningBank == 1) s |= 0x40;
    if (bankChecksum(1) != 0) s |= 0x20;
    if (bankChecksum(0) != 0) s |= 0x10;
    if (state_.selectedBank == 1) s |= 0x01;
    return s;
}

// ---- bytes and time -------------------------------------------------------------

void SimLogger::onBytes(int64_t nowMs, const uint8_t* data, size_t count) {
    // A restart that fell due comes first; the logger's other timers after the bytes.
    if (rebootAtMs_ <= nowMs) reboot(nowMs);
    // Bytes arrive after any due reboot, so they meet the fresh session.
    link_.onBytes(nowMs, data, count);
    runUntil(nowMs);
}

void SimLogger::resetSession(int64_t /*nowMs*/) {
    // The link reset drops unread bytes and queued packets; the logger logs out and drops queued
    // answers.
    link_.reset();
    login_ = Login::Out;
    pending_.clear();
}

int64_t SimLogger::nextEventMs() const {
    // The logger's next event is the earliest of link timers, reboot, next record and any queued
    // answer.
    int64_t next = std::min({link_.nextEventMs(), rebootAtMs_, recordAtMs_});
    for (const auto& a : pending_) next = std::min(next, a.atMs);
    return next;
}

void SimLogger::runUntil(int64_t nowMs) {
    // The link comes first so requests it completes join pending_ before sendDue looks for answers
    // that fall due.
    link_.runUntil(nowMs);
    sendDue(nowMs);
    if (rebootAtMs_ <= nowMs) reboot(nowMs);
    while (recordAtMs_ <= nowMs) {
        // The interval that ended when the record fell due, also when time jumped past it.
        const int64_t ended = loggerTime() - (nowMs - recordAtMs_) / 1000;
        const IntervalValues values = generator_ ? generator_(recordIndex_) : patternValues(recordIndex_);
        appendIntervalAt(ended - static_cast<int64_t>(memory_.intervalMinutes()) * 60, values);
        ++recordIndex_;
        // Advancing from the due time rather than from now keeps records on their original grid.
        recordAtMs_ += static_cast<int64_t>(memory_.intervalMinutes()) * 60000;
    }
}

void SimLogger::sendDue(int64_t nowMs) {
    while (true) {
        auto best = pending_.end();
        // Picks the earliest due answer, ties broken by queueing order, and repeats until none is
        // due.
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->atMs > nowMs) continue;
            if (best == pending_.end() || it->atMs < best->atMs ||
                (it->atMs == best->atMs && it->order < best->order))
                best = it;
        }
        if (best == pending_.end()) return;
        PendingAnswer a = std::move(*best);
        pending_.erase(best);
        ++counters_.answers;
        link_.send(nowMs, a.bytes);
        // onBye is called only after the Bye answer has been handed to the link.
        if (a.after == After::Bye && onBye) onBye(nowMs);
    }
}

void SimLogger::reboot(int64_t nowMs) {
    rebootAtMs_ = kNever;
    ++counters_.reboots;
    // The base bank starts the selected application bank when it is sound.
    state_.runningBank = bankChecksum(state_.selectedBank) == 0 ? state_.selectedBank : 2;
    // A reboot also ends the link session and the login.
    resetSession(nowMs);
    if (onReboot) onReboot(nowMs);
}

// ---- telegrams -------------------------------------------------------------------

void SimLogger::onRequest(int64_t nowMs, const std::vector<uint8_t>& m) {
    // Without the six header bytes (length, code, job) the message is counted and gets no answer.
    if (m.size() < 6) {
        ++counters_.malformed;
        return;
    }
    const uint16_t length = be16(m.data());
    const uint16_t code = be16(m.data() + 2);
    const uint16_t job = be16(m.data() + 4);
    const uint8_t* payload = m.data() + 6;
    const size_t payloadLength = m.size() - 6;

    // Counts and logs every well-formed request before faults or validity are considered.
    ++counters_.requests[code];
    counters_.log.push_back({nowMs, code, job, std::vector<uint8_t>(payload, payload + payloadLength)});
    if (payloadLength >= 2 && code == 0x803D) counters_.uploadedBlocks.push_back(be16(payload));
    if (payloadLength >= 2 && code == 0x803C) counters_.downloadedBlocks.push_back(be16(payload));
    noteProgramRequest(code, payload, payloadLength);

    CommandFault* fault = nullptr;
    // skip lets that many requests pass untouched; after that, remaining counts down faulted
    // requests, and a negative value applies the fault every time since only positive counts are
    // decremented.
    if (auto it = faults_.find(code); it != faults_.end() && it->second.skip > 0) {
        --it->second.skip;
    } else if (it != faults_.end() && it->second.remaining != 0) {
        fault = &it->second;
        if (fault->remaining > 0) --fault->remaining;
    }
    // A no-answer fault still counted the request and used up the fault, but queues nothing.
    if (fault && fault->noAnswer) return;

    const CommandInfo* info = commandInfo(code);
    // An unknown code answers with no data bytes.
    std::vector<uint8_t> data(info ? info->answerLength : 0, 0);
    After after = After::Nothing;
    uint8_t status;
    // The length field counts the bytes after itself: six header bytes and two payload bytes make
    // an 8-byte message with length 6.
    if (length != m.size() - 2) {
        status = kOutOfRange;  // length field and message disagree
    } else {
        // execute still runs without carrying out the request, so it still yields a status and
        // reads answer data; only state changes are held back.
        const bool carryOut = !fault || (fault->carryOut && (!fault->status || *fault->status == kOk));
        status = execute(nowMs, code, payload, payloadLength, carryOut, data, after);
    }
    if (fault && fault->status) status = *fault->status;
    // A fault's length pads with zeros or truncates the data.
    if (fault && fault->answerLength) data.resize(*fault->answerLength, 0);

    std::vector<uint8_t> answer(7 + data.size());
    // Code, job and status add 5 to the data length, counted as in the request.
    putBe16(answer.data(), static_cast<uint16_t>(data.size() + 5));
    putBe16(answer.data() + 2, code);
    putBe16(answer.data() + 4, job);
    answer[6] = status;
    std::copy(data.begin(), data.end(), answer.begin() + 7);
    // An injected delay adds to the configured latency; order keeps same-time answers in arrival
    // order.
    const int64_t at = nowMs + config_.answerLatencyMs + (fault ? fault->delayMs : 0);
    pending_.push_back({at, answerOrder_++, std::move(answer), after});
}

uint8_t SimLogger::loginUser(const uint8_t* p, bool carryOut) {
    const std::string user = textOf(p, 8);
    std::array<bool, 3> match{};
    bool any = false;
    // An empty user ID matches nothing, including empty stored entries.
    if (!user.empty()) {
        for (int i = 0; i < 2; ++i) match[i] = user == textOf(state_.userIds[i].data(), 8);
        // Compared with the first 8 characters of the service user ID.
        match[2] = user == config_.serviceUserId.substr(0, 8);
        any = match[0] || match[1] || match[2];
    }
    // Without carrying out, only the result is reported and the login state is untouched.
    if (!carryOut) return any ? kOk : kLoginError;
    login_ = any ? Login::UserGiven : Login::Out;
    // Remembered so the password step checks only the entries whose user ID matched.
    userCandidates_ = match;
    return any ? kOk : kLoginError;
}

uint8_t SimLogger::loginPassword(const uint8_t* p, bool carryOut) {
    // A password without a preceding accepted user ID fails and, when carried out, logs out.
    if (login_ != Login::UserGiven) {
        if (carryOut) login_ = Login::Out;
        return kLoginError;
    }
    const std::string pw = textOf(p, 8);
    bool ok = false;
    if (!pw.empty()) {
        // When several entries share the user ID, any of their passwords is accepted.
        for (int i = 0; i < 2; ++i) ok |= userCandidates_[i] && pw == textOf(state_.passwords[i].data(), 8);
        ok |= userCandidates_[2] && pw == config_.servicePassword.substr(0, 8);
    }
    if (carryOut) login_ = ok ? Login::In : Login::Out;
    return ok ? kOk : kLoginError;
}

uint8_t SimLogger::execute(int64_t nowMs, uint16_t code, const uint8_t* p, size_t n, bool carryOut,
                           std::vector<uint8_t>& data, After& after) {
    const CommandInfo* info = commandInfo(code);
    if (!info) return kUnknownCommand;
    // Checks run in order: unknown code, login, payload length, then the service commands, then
    // the command itself.
    if (config_.requireLogin && info->needsLogin && login_ != Login::In) return kAccessDenied;
    if (n < info->requestLength) return kOutOfRange;
    SimLoggerState& s = state_;
    const bool apply = carryOut;
    if (auto status = executeService(code, p, apply, data)) return *status;

    switch (code) {
        case 0x8000: {  // Download Program Block: address, 64 bytes
            const uint32_t addr = be16(p);
            // The 64 bytes must end inside the 65536-byte memory: address 0xFFC1 reaches 65601 and
            // is rejected.
            if (addr + 64 > program_.size()) return kOutOfRange;
            if (apply) std::copy(p + 2, p + 66, program_.begin() + addr);
            return kOk;
        }
        case 0x8001: {  // Upload Program Block
            const uint32_t addr = be16(p);
            if (addr + 64 > program_.size()) return kOutOfRange;
            std::copy_n(program_.begin() + addr, 64, data.begin());
            return kOk;
        }
        case 0x8002:  // Set Active Bank
            if (p[0] > 1) return kOutOfRange;
            // Only the selection changes; reboot reads it to choose the bank to run.
            if (apply) s.selectedBank = p[0];
            return kOk;
        case 0x8003:  // Get Active Bank: no data, or the bank and a block number
            // The payload must be empty or exactly two bytes; the answer is the same status byte
            // either way.
            if (n != 0 && n != 2) return kOutOfRange;
            data[0] = bankStatus();
            return kOk;
        case 0x8004:
            // The restart happens in onBytes or runUntil once rebootAtMs_ falls due.
            if (apply) rebootAtMs_ = nowMs + config_.rebootDelayMs;
            return kOk;
        case 0x8005:  // Bye
            if (apply) login_ = Login::Out;
            // Marks the answer even when not carried out, so onBye follows its sending.
            after = After::Bye;
            return kOk;
        case 0x8006:    // Get Firmware Checksum: bank selector 0x80 + bank, else the running bank
        case 0x8007: {  // Get Firmware Version
            // 0x81 selects bank 1 and 0x82 the base bank; without bit 7 the running bank is used,
            // and 0x83 is rejected.
            const uint8_t bank = (p[0] & 0x80) ? static_cast<uint8_t>(p[0] & 0x7F) : s.runningBank;
            if (bank > 2) return kOutOfRange;
            if (code == 0x8006) {
                putBe16(data.data(), bankChecksum(bank));
            } else {
                const uint32_t base = bankBase(bank);
                // The 20 bytes at base + 512 hold the name and version where makeFirmwareImage
                // puts them.
                std::copy_n(program_.begin() + base + 512, 20, data.begin());
            }
            return kOk;
        }
        case 0x8008:
            putBe16(data.data(), s.serialNumber);
            return kOk;
        case 0x8009:
            copyOut(data, s.resetStatus);
            return kOk;
        case 0x800A:
            copyOut(data, s.frequency);
            return kOk;
        case 0x8010:
            if (apply) login_ = Login::Out;
            return kOk;
        case 0x8011:
            return loginUser(p, apply);
        case 0x8012:
            return loginPassword(p, apply);
        case 0x8013:    // Set UserID: "1"/"2", 8 characters
        case 0x8017: {  // Set Password
            const int i = entryIndex(p[0]);
            // Only the index characters '1' and '2' are accepted; anything else is out of range.
            if (i < 0) return kOutOfRange;
            auto& target = code == 0x8013 ? s.userIds[i] : s.passwords[i];
            if (apply) std::copy(p + 1, p + 9, target.begin());
            return kOk;
        }
        case 0x8014:
        case 0x8018: {
            const int i = entryIndex(p[0]);
            if (i < 0) return kOutOfRange;
            copyOut(data, code == 0x8014 ? s.userIds[i] : s.passwords[i]);
            return kOk;
        }
        case 0x8020:
            if (apply) std::copy(p, p + 64, s.initString.begin());
            return kOk;
        case 0x8021:
            copyOut(data, s.initString);
            return kOk;
        case 0x8022:
            if (apply) std::copy(p, p + 16, s.dialString.begin());
            return kOk;
        case 0x8023:
            copyOut(data, s.dialString);
            return kOk;
        case 0x8024:
            if (apply) std::copy(p, p + 16, s.hangupString.begin());
            return kOk;
        case 0x8025:
            copyOut(data, s.hangupString);
            return kOk;
        case 0x8026: {  // Set Phonenumber: "1"/"2", 32 characters
            const int i = entryIndex(p[0]);
            if (i < 0) return kOutOfRange;
            if (apply) std::copy(p + 1, p + 33, s.phoneNumbers[i].begin());
            return kOk;
        }
        case 0x8027: {
            const int i = entryIndex(p[0]);
            if (i < 0) return kOutOfRange;
            copyOut(data, s.phoneNumbers[i]);
            return kOk;
        }
        case 0x8028:
            if (apply) std::copy(p, p + 16, s.siteName.begin());
            return kOk;
        case 0x8029:
            copyOut(data, s.siteName);
            return kOk;
        case 0x802A: {  // Set Actual Time, local time
            int64_t t;
            // The time is validated and converted from local time before it is applied.
            if (!decodeTime(p, t)) return kOutOfRange;
            if (apply) setLoggerTime(t);
            return kOk;
        }
        case 0x802B:
            copyOut(data, encodeTime(loggerTime()));
            return kOk;
        case 0x802C:
            if (!validTime(p)) return kOutOfRange;
            // Validated like a clock time, but stored as the six raw bytes.
            if (apply) std::copy(p, p + 6, s.dialTime.begin());
            return kOk;
        case 0x802D:
            copyOut(data, s.dialTime);
            return kOk;
        case 0x802E:
            if (apply) s.modemMode = p[0], s.standbyTime = p[1];
            return kOk;
        case 0x802F:
            data[0] = s.modemMode;
            data[1] = s.standbyTime;
            return kOk;
        case 0x8030:
            if (apply) s.repetitionCycle = p[0];
            return kOk;
        case 0x8031:
            data[0] = s.repetitionCycle;
            return kOk;
        case 0x8032:
        case 0x8034: {  // Set Windrun / Set Offset: four big-endian words
            auto& words = code == 0x8032 ? s.windrun : s.offset;
            if (apply)
                for (int i = 0; i < 4; ++i) words[i] = be16(p + 2 * i);
            return kOk;
        }
        case 0x8033:
        case 0x8035: {
            const auto& words = code == 0x8033 ? s.windrun : s.offset;
            for (int i = 0; i < 4; ++i) putBe16(data.data() + 2 * i, words[i]);
            return kOk;
        }
        case 0x8036:
            if (apply) s.windvaneTypes = {p[0], p[1]};
            return kOk;
        case 0x8037:
            copyOut(data, s.windvaneTypes);
            return kOk;
        case 0x8038:
            if (apply) s.averageTime = p[0];
            return kOk;
        case 0x8039:
            data[0] = s.averageTime;
            return kOk;
        case 0x803A:  // low byte first, kept as sent
            if (apply) s.configByte = {p[0], p[1]};
            return kOk;
        case 0x803B:
            copyOut(data, s.configByte);
            return kOk;
        case 0x803C: {  // Download Data Block
            const uint16_t block = be16(p);
            // Blocks are range-checked here, so readBlock and writeBlock never wrap for these
            // requests.
            if (block >= SimLoggerMemory::kBlockCount) return kOutOfRange;
            if (apply) memory_.writeBlock(block, p + 2);
            return kOk;
        }
        case 0x803D: {  // Upload Data Block
            const uint16_t block = be16(p);
            if (block >= SimLoggerMemory::kBlockCount) return kOutOfRange;
            memory_.readBlock(block, data.data());
            return kOk;
        }
        case 0x803E:
            if (apply) std::copy(p, p + 4, s.anemometerTypes.begin());
            return kOk;
        case 0x803F:
            copyOut(data, s.anemometerTypes);
            return kOk;
        case 0x8040:  // SetAlarmMask: logger index, 8 bytes
            // Sixteen alarm sources, indices 0 to 15.
            if (p[0] > 15) return kOutOfRange;
            if (apply) std::copy(p + 1, p + 9, s.alarmMasks[p[0]].begin());
            return kOk;
        case 0x8041:
            if (p[0] > 15) return kOutOfRange;
            copyOut(data, s.alarmMasks[p[0]]);
            return kOk;
        case 0x8042:
            if (apply)
                for (auto& h : s.alarmHistory) h.fill(0);
            return kOk;
        case 0x8043:
            if (p[0] > 15) return kOutOfRange;
            copyOut(data, s.alarmHistory[p[0]]);
            return kOk;
        case 0x8050:
            copyOut(data, s.battery);
            return kOk;
        case 0x8051:
            copyOut(data, s.windspeed);
            return kOk;
        case 0x8052:
            copyOut(data, s.winddirection);
            return kOk;
        case 0x8053:
            copyOut(data, s.windvaneRead);
            return kOk;
        case 0x8054:
            copyOut(data, s.windvaneSample);
            return kOk;
        case 0x8055:
            if (apply) std::copy(p, p + 16, s.windvaneWritten.begin());
            return kOk;
        case 0x8056:
            copyOut(data, s.temperature);
            return kOk;
        case 0x8057:
            copyOut(data, s.pressure);
            return kOk;
        default:
            return kUnknownCommand;
    }
}

// ---- ring writer -------------------------------------------------------------------

void SimLogger::writePeriodHeader(unsigned hb, uint32_t ringPointer, int64_t startTime) {
    // The whole header is zeroed first, so fields not written below read 0.
    const size_t base = SimLoggerMemory::headerOffset(hb);
    for (size_t i = 0; i < SimLoggerMemory::kHeaderSize; ++i) memory_.setByte(base + i, 0);
    const SimLoggerState& s = state_;
    using M = SimLoggerMemory;
    // Only the first 8 of the 16 site-name bytes go into the header.
    for (size_t i = 0; i < 8; ++i) memory_.setHeaderByte(hb, M::kSiteName + i, s.siteName[i]);
    memory_.setHeaderWord(hb, M::kSerial, s.serialNumber);
    memory_.setHeaderByte(hb, M::kVaneType1, s.windvaneTypes[0]);
    memory_.setHeaderByte(hb, M::kVaneType2, s.windvaneTypes[1]);
    const std::tm start = localTm(startTime);
    memory_.setHeaderByte(hb, M::kStartDay, static_cast<uint8_t>(start.tm_mday));
    memory_.setHeaderByte(hb, M::kStartMonth, static_cast<uint8_t>(start.tm_mon + 1));
    memory_.setHeaderByte(hb, M::kStartYear, static_cast<uint8_t>(start.tm_year % 100));
    memory_.setHeaderByte(hb, M::kStartHour, static_cast<uint8_t>(start.tm_hour));
    memory_.setHeaderByte(hb, M::kStartMinute, static_cast<uint8_t>(start.tm_min));
    memory_.setHeaderWord(hb, M::kWindrunA1, s.windrun[0]);
    memory_.setHeaderWord(hb, M::kOffsetA1, s.offset[0]);
    memory_.setHeaderWord(hb, M::kWindrunA2, s.windrun[1]);
    memory_.setHeaderWord(hb, M::kOffsetA2, s.offset[1]);
    // configByte keeps the bytes as sent, low byte first: byte 0 is konfig2, byte 1 konfig.
    const uint8_t konfig2 = s.configByte[0];
    const uint8_t konfig = s.configByte[1];
    if ((konfig2 & 0x80) || (konfig & 0x20)) {  // four-anemometer layout
        memory_.setHeaderWord(hb, M::kWindrunA3, s.windrun[2]);
        memory_.setHeaderWord(hb, M::kOffsetA3, s.offset[2]);
        memory_.setHeaderWord(hb, M::kWindrunA4, s.windrun[3]);
        memory_.setHeaderWord(hb, M::kOffsetA4, s.offset[3]);
        memory_.setHeaderByte(hb, M::kWsl1Four, s.calmThreshold1);
        memory_.setHeaderByte(hb, M::kWsl2Four, s.calmThreshold2);
        memory_.setHeaderByte(hb, M::kWsl1Copy, s.calmThreshold1);
        memory_.setHeaderByte(hb, M::kWsl2Copy, s.calmThreshold2);
    } else {
        memory_.setHeaderByte(hb, M::kWsl1Two, s.calmThreshold1);
        memory_.setHeaderByte(hb, M::kWsl2Two, s.calmThreshold2);
        memory_.setHeaderByte(hb, M::kSectors, 0);  // 12 sectors
    }
    memory_.setHeaderWord(hb, M::kRingPointerLow, static_cast<uint16_t>(ringPointer));
    // Only the low word of the ring pointer is written; the high word is always 0.
    memory_.setHeaderWord(hb, M::kRingPointerHigh, 0);
    memory_.setHeaderByte(hb, M::kMarkFA, 28);
    memory_.setHeaderByte(hb, M::kPeriodIndex, 13);
    memory_.setHeaderByte(hb, M::kKonfig2, konfig2);
    memory_.setHeaderByte(hb, M::kKonfig, konfig);
    memory_.setHeaderByte(hb, M::kKonfig2Copy, konfig2);
    memory_.setHeaderByte(hb, M::kKonfigCopy, konfig);
    // The header interval comes from averageTime; intervalMinutes reads values outside 1..60 as
    // 10.
    memory_.setHeaderByte(hb, M::kInterval, s.averageTime);
    memory_.setHeaderByte(hb, M::kAnemometerTypes, s.anemometerTypes[0]);
}

void SimLogger::formatMemory() {
    // Clears the memory, builds period block 1 with ring pointer 0, copies it to block 0 and gives
    // block 0 period index 0, so block 1 is the current period block.
    memory_.clear();
    const int64_t now = loggerTime();
    writePeriodHeader(1, 0, now);
    std::copy_n(memory_.data() + SimLoggerMemory::headerOffset(1), SimLoggerMemory::kHeaderSize,
                memory_.data() + SimLoggerMemory::headerOffset(0));
    memory_.setHeaderByte(0, SimLoggerMemory::kPeriodIndex, 0);
    resetPeriodStatistics();
    setPeriodStart(now);
}

void SimLogger::startNewPeriod() {
    // beginPeriod leaves the period end alone, so setPeriodStart follows to restart it from now.
    beginPeriod(loggerTime());
    setPeriodStart(loggerTime());
}

void SimLogger::beginPeriod(int64_t startTime) {
    // The closing period keeps its header as its records left it; the next block gets a
    // fresh one at the write position, and the running block becomes its copy.
    const uint32_t w = memory_.ringPosition() % SimLoggerMemory::kRingSize;
    const uint8_t i = memory_.currentPeriodIndex();
    // The index wraps modulo kPeriods, and an invalid current index starts again at 0: index
    // kPeriods - 1 moves on to 0, that is header block 1.
    const uint8_t next =
        i < SimLoggerMemory::kPeriods ? static_cast<uint8_t>((i + 1) % SimLoggerMemory::kPeriods) : 0;
    const unsigned hb = next + 1u;
    // The new header records the write position, so the period's records start there.
    writePeriodHeader(hb, w, startTime);
    std::copy_n(memory_.data() + SimLoggerMemory::headerOffset(hb), SimLoggerMemory::kHeaderSize,
                memory_.data() + SimLoggerMemory::headerOffset(0));
    memory_.setHeaderByte(0, SimLoggerMemory::kPeriodIndex, next);
    resetPeriodStatistics();
}

void SimLogger::setPeriodStart(int64_t startTime) {
    periodStart_ = startTime;
    // periodDays of 0 or less gives periods that never end.
    periodEnd_ = config_.periodDays > 0 ? startTime + int64_t(config_.periodDays) * 86400 : kNever;
}

void SimLogger::setPeriodDays(int days) {
    config_.periodDays = days;
    // Keeps the start and recomputes only the end for the new length.
    setPeriodStart(periodStart_);
}

bool SimLogger::appendIntervalAt(int64_t intervalStart, const IntervalValues& values) {
    // With periodDays 1, start 0 and end 86400, an interval starting at 302400 opens a period
    // there and moves the end through 172800 and 259200 to 345600.
    if (intervalStart >= periodEnd_) {
        beginPeriod(intervalStart);
        // The periods keep their rhythm; a logger that was off for longer skips the ones missed.
        const int64_t length = int64_t(config_.periodDays) * 86400;
        periodStart_ = intervalStart;
        while (length > 0 && periodEnd_ <= intervalStart) periodEnd_ += length;
    }
    return appendInterval(values);
}

void SimLogger::countRecord() {
    auto bump = [this](unsigned hb) {
        const uint16_t n = memory_.headerWord(hb, SimLoggerMemory::kNAverage);
        // The count stops at 0xFFFF instead of wrapping to 0.
        if (n < 0xFFFF) memory_.setHeaderWord(hb, SimLoggerMemory::kNAverage, static_cast<uint16_t>(n + 1));
    };
    bump(0);
    if (const unsigned c = memory_.currentPeriodBlock(); c != 0) bump(c);
}

bool SimLogger::appendRecord(const std::vector<uint8_t>& record) {
    const size_t size = recordSize();
    // A layout with no channel bits has size 0 and accepts no record.
    if (size == 0 || record.size() != size) return false;
    // Byte for byte around the ring: a record may straddle its end.
    uint32_t w = memory_.ringPosition() % SimLoggerMemory::kRingSize;
    for (uint8_t b : record) {
        memory_.setByte(w, b);
        w = (w + 1) % SimLoggerMemory::kRingSize;
    }
    // The stored position is already wrapped into the ring.
    memory_.setRingPosition(w);
    countRecord();
    addToPeriodStatistics(record);
    return true;
}

std::vector<uint8_t> SimLogger::buildRecord(const IntervalValues& v) const {
    const uint8_t k = memory_.konfig();
    const uint8_t k2 = memory_.konfig2();
    const bool mxr = config_.mxrRecords;
    // The status byte exists only outside mxr records and when konfig2 bit 7 is set.
    const bool statusByte = !mxr && (k2 & 0x80);
    std::vector<uint8_t> r;
    // The 9-bit anemometer values keep their low 8 bits here; bit 8 goes to the status byte, so a1
    // = 0x12C gives 0x2C and status bit 0.
    if (k & 0x10) r.push_back(static_cast<uint8_t>(v.a1));
    if (k & 0x08) r.push_back(static_cast<uint8_t>(v.a2));
    if (k & 0x04) r.push_back(v.a1s);
    if (k & 0x02) r.push_back(v.a2s);
    if (k & 0x20) r.push_back(static_cast<uint8_t>(v.a3));
    if (k & 0x40) r.push_back(v.a3s);
    if (k & 0x01) {
        // Without a status byte the vane byte carries Sync, Sector and Low Bat itself.
        r.push_back(statusByte ? static_cast<uint8_t>(v.v1 & 0x3F)
                               : static_cast<uint8_t>((v.v1 & 0x0F) | (v.flags & 0xE0)));
    }
    // Byte order follows these checks, not the bit order: 0x10, 0x08, 0x04, 0x02, 0x20, 0x40,
    // 0x01, 0x80, then konfig2's bits.
    if (k & 0x80) r.push_back(static_cast<uint8_t>(v.v2 & 0x3F));
    if (!mxr) {
        if (k2 & 0x01) r.push_back(static_cast<uint8_t>(v.t1));
        if (k2 & 0x02) r.push_back(v.p1);
        // Bits 2 to 6 carry no channel but take a byte each.
        for (int bit = 2; bit <= 6; ++bit)
            if (k2 & (1u << bit)) r.push_back(0);
        if (statusByte) {
            uint8_t st = static_cast<uint8_t>(v.flags & 0xF0);
            if (v.a1 & 0x100) st |= 0x01;
            if (v.a2 & 0x100) st |= 0x02;
            if (v.a3 & 0x100) st |= 0x04;
            r.push_back(st);
        }
    }
    return r;
}

IntervalValues SimLogger::patternValues(uint64_t n) {
    IntervalValues v;
    // n = 0 gives a1 20, a2 18, a3 25, a1s 3, a2s 2, a3s 4, v1 0, v2 6, t1 -10 and p1 150; n = 5
    // gives a1 20 + 185 % 180 = 25.
    v.a1 = static_cast<uint16_t>(20 + (n * 37) % 180);
    v.a2 = static_cast<uint16_t>(v.a1 * 9 / 10);
    v.a3 = static_cast<uint16_t>(v.a1 + 5);
    v.a1s = static_cast<uint8_t>(3 + n % 9);
    v.a2s = static_cast<uint8_t>(2 + n % 7);
    v.a3s = static_cast<uint8_t>(4 + n % 5);
    // Each vane sector lasts three records.
    v.v1 = static_cast<uint8_t>((n / 3) % 12);
    v.v2 = static_cast<uint8_t>((n / 3 + 6) % 12);
    v.t1 = static_cast<int8_t>(static_cast<int>(n % 30) - 10);
    v.p1 = static_cast<uint8_t>(150 + n % 20);
    return v;
}

void SimLogger::startRecording(int64_t nowMs, std::function<IntervalValues(uint64_t)> generator) {
    generator_ = std::move(generator);
    // The first record falls one interval after nowMs; an empty generator means runUntil uses
    // patternValues.
    recordAtMs_ = nowMs + static_cast<int64_t>(memory_.intervalMinutes()) * 60000;
}

// ---- line adapter -------------------------------------------------------------------

SimLoggerLinePeer::SimLoggerLinePeer(SimLogger& logger, EmulatedLine& line) : logger_(logger), line_(line) {
    // Captures this, so the destructor must clear output before the peer goes away.
    logger_.output = [this](const uint8_t* p, size_t n) { line_.sendToHost(p, n); };
    line_.attach(this);
}

SimLoggerLinePeer::~SimLoggerLinePeer() {
    // Detaches only if the line still points at this peer.
    if (line_.peer() == this) line_.attach(nullptr);
    logger_.output = nullptr;
}

void SimLoggerLinePeer::onHostBytes(int64_t nowMs, const uint8_t* data, size_t count) {
    logger_.onBytes(nowMs, data, count);
}

void SimLoggerLinePeer::onLineSettings(int64_t nowMs, const LineSettings&) {
    // A change of line settings starts a new session.
    logger_.resetSession(nowMs);
}

void SimLoggerLinePeer::onHostOpen(int64_t nowMs, bool) {
    // Opening the line from the host side also starts a new session.
    logger_.resetSession(nowMs);
}

}  // namespace tavrel
