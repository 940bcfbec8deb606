#pragma once
// The 64 KiB memory image of one logger: big-endian words, the interval ring and
// fifteen period headers from 0xE000. Read only through named accessors.
//
// Everything that interprets the image (writers, statistics, charts, the sequencer)
// goes through this header: LoggerImage for the running block and raw access,
// PeriodHeaderView for one 512-byte period block, RecordLayout and
// IntervalRecordView for the ring records, RingWalk for which records belong to
// which period. No accessor reads outside the 65,536 bytes, and no ring accessor
// reads outside the 57,300-byte ring (positions are reduced or rejected).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel {

constexpr size_t LoggerImageSize = 65536;
constexpr size_t LoggerBlockSize = 64;
constexpr unsigned LoggerBlockCount = 1024;

constexpr uint32_t IntervalRingSize = 57300;  // ring positions 0..57,299
constexpr size_t PeriodHeaderBase = 0xE000;   // block k at 0xE000 + 512k
constexpr size_t PeriodHeaderSize = 512;
constexpr size_t PeriodHeaderHalfSize = 256;  // first half A1 (and A3), second half A2 (and A4)
constexpr unsigned PeriodHeaderCount = 15;    // block 0 running, blocks 1..14 the periods S1..S14
constexpr unsigned PeriodCount = 14;
constexpr unsigned PeriodBlockFirst = 896;  // memory block of header block 0

// Offsets inside a period header block. A2's fields stand 0x100 after A1's.
namespace hdr {
constexpr size_t SpeedClasses = 0x00;     // 28 x 16-bit, per half
constexpr size_t DirectionCounts = 0x38;  // 12 x 16-bit, first half only
constexpr size_t SectorMean = 0x58;       // 12 bytes, per half
constexpr size_t SectorMax = 0x68;        // 12 bytes, per half
constexpr size_t CalmWsl1 = 0x78;         // 12 x 16-bit, per half
constexpr size_t CalmWsl2 = 0x90;         // 12 x 16-bit, per half
constexpr size_t HourlyMean = 0xA8;       // 24 bytes, per half
constexpr size_t HourlyStdDev = 0xC0;     // 24 bytes, per half
constexpr size_t NAverage = 0xD8;         // 16-bit
constexpr size_t StoredMean = 0xDA;       // per half (0x1DA for A2)
constexpr size_t Battery = 0xDB;
constexpr size_t LastValue = 0xDC;  // LastA1, LastA2 at 0x1DC
constexpr size_t LastDir = 0xDD;
constexpr size_t SiteName = 0xE0;      // 8 chars, no terminator
constexpr size_t Serial = 0xE8;        // 16-bit
constexpr size_t WindvaneType = 0xEA;  // per half
constexpr size_t StartDay = 0xEB;
constexpr size_t StartMonth = 0xEC;
constexpr size_t StartYear = 0xED;
constexpr size_t StartHour = 0xEE;
constexpr size_t StartMinute = 0xEF;
constexpr size_t Windrun = 0xF0;      // 16-bit, per half (A1, A2)
constexpr size_t Offset = 0xF2;       // 16-bit, per half
constexpr size_t WindrunHigh = 0xF4;  // four-anemometer layout: A3, A4
constexpr size_t OffsetHigh = 0xF6;   // four-anemometer layout: A3, A4
constexpr size_t Wsl1Two = 0xF5;      // two-anemometer layout
constexpr size_t Wsl2Two = 0xF6;
constexpr size_t SectorCount = 0xF7;
constexpr size_t RingPointer = 0xF8;  // low word; high word at 0x1F8
constexpr size_t PeriodIndex = 0xFB;  // block 0 only
constexpr size_t Wsl1Four = 0xFC;     // four-anemometer layout
constexpr size_t Wsl2Four = 0xFD;
constexpr size_t Konfig2 = 0xFE;
constexpr size_t Konfig = 0xFF;
constexpr size_t RingPointerHigh = 0x1F8;
constexpr size_t Interval = 0x1FA;
constexpr size_t AnemometerTypes = 0x1FB;
}  // namespace hdr

// Konfig (+0xFF): one bit per record channel.
namespace konfigBit {
constexpr uint8_t V1 = 0x01;
constexpr uint8_t A2s = 0x02;
constexpr uint8_t A1s = 0x04;
constexpr uint8_t A2 = 0x08;
constexpr uint8_t A1 = 0x10;
constexpr uint8_t A3 = 0x20;
constexpr uint8_t A3s = 0x40;
constexpr uint8_t V2 = 0x80;
}  // namespace konfigBit

// Konfig2 (+0xFE).
namespace konfig2Bit {
constexpr uint8_t T1 = 0x01;
constexpr uint8_t P1 = 0x02;
constexpr uint8_t Status = 0x80;
}  // namespace konfig2Bit

// The layout of a period block (and of a parameter block, its last 64 bytes of
// each half) by its two configuration bytes: four anemometers when Konfig2 has
// its status bit or Konfig has A3. It decides how +0xF4..+0xF7 and +0xFC/+0xFD read.
constexpr bool IsFourAnemometerLayout(uint8_t konfig2, uint8_t konfig) {
    return (konfig2 & konfig2Bit::Status) != 0 || (konfig & konfigBit::A3) != 0;
}

// Status byte of a record (and, without one, the flag bits of V1).
namespace statusBit {
constexpr uint8_t Sync = 0x80;
constexpr uint8_t Sector = 0x40;
constexpr uint8_t LowBat = 0x20;
constexpr uint8_t Sector2 = 0x10;
constexpr uint8_t NinthA1 = 0x01;
constexpr uint8_t NinthA2 = 0x02;
constexpr uint8_t NinthA3 = 0x04;
}  // namespace statusBit

// Two-digit year of a period header start: above 50 is 19xx, so byte 50 is 2050.
int imageYear(uint8_t yearByte);
// Year byte of the logger clock and dial time: below 50 is 20xx, so byte 50 is 1950.
int loggerClockYear(uint8_t yearByte);
// Local calendar time to seconds since the epoch, daylight saving as in effect then.
// 64-bit, so 2038 and later do not overflow; -1 when the platform cannot convert.
int64_t localTimeToSeconds(int year, int month, int day, int hour, int minute, int second);

// The 8-character site name rule: bytes cut to 7 bits, anything but A-Z, a-z, 0-9 becomes "_".
std::string cleanSiteName(const uint8_t* raw8);

class LoggerImage;

// One 512-byte period header block. Offsets are relative to the block; half 0 is the
// first 256 bytes (A1, A3), half 1 the second (A2, A4).
class PeriodHeaderView {
  public:
    PeriodHeaderView(const LoggerImage& image, unsigned block) : image_(&image), block_(block) {}

    unsigned block() const { return block_; }
    size_t imageOffset() const { return PeriodHeaderBase + PeriodHeaderSize * block_; }
    inline uint8_t byte(size_t offset) const;
    inline uint16_t word(size_t offset) const;
    uint8_t halfByte(unsigned half, size_t offset) const {
        return byte((half & 1) * PeriodHeaderHalfSize + offset);
    }
    uint16_t halfWord(unsigned half, size_t offset) const {
        return word((half & 1) * PeriodHeaderHalfSize + offset);
    }

    // Statistics of the period (per half: 0 = A1, 1 = A2).
    uint16_t speedClass(unsigned half, unsigned cls) const {
        return halfWord(half, hdr::SpeedClasses + 2 * cls);
    }
    uint16_t directionCount(unsigned sector) const { return word(hdr::DirectionCounts + 2 * sector); }
    uint8_t sectorMean(unsigned half, unsigned sector) const {
        return halfByte(half, hdr::SectorMean + sector);
    }
    uint8_t sectorMax(unsigned half, unsigned sector) const {
        return halfByte(half, hdr::SectorMax + sector);
    }
    uint16_t calmWsl1(unsigned half, unsigned cls) const { return halfWord(half, hdr::CalmWsl1 + 2 * cls); }
    uint16_t calmWsl2(unsigned half, unsigned cls) const { return halfWord(half, hdr::CalmWsl2 + 2 * cls); }
    uint8_t hourlyMean(unsigned half, unsigned hour) const { return halfByte(half, hdr::HourlyMean + hour); }
    uint8_t hourlyStdDev(unsigned half, unsigned hour) const {
        return halfByte(half, hdr::HourlyStdDev + hour);
    }
    uint16_t nAverage() const { return word(hdr::NAverage); }
    uint8_t storedMean(unsigned half) const { return halfByte(half, hdr::StoredMean); }
    uint8_t lastValue(unsigned half) const { return halfByte(half, hdr::LastValue); }
    uint8_t lastDirection() const { return byte(hdr::LastDir); }
    uint8_t batteryRaw() const { return byte(hdr::Battery); }
    double batteryVolts() const;

    // Identity. Empty is decided on the raw first name byte.
    bool isEmpty() const { return byte(hdr::SiteName) == 0; }
    std::string siteName() const;
    uint16_t serialNumber() const { return word(hdr::Serial); }
    uint8_t windvaneType(unsigned half) const { return halfByte(half, hdr::WindvaneType); }

    // Start of the period, raw bytes and as local time.
    uint8_t startDay() const { return byte(hdr::StartDay); }
    uint8_t startMonth() const { return byte(hdr::StartMonth); }
    uint8_t startYearByte() const { return byte(hdr::StartYear); }
    uint8_t startHour() const { return byte(hdr::StartHour); }
    uint8_t startMinute() const { return byte(hdr::StartMinute); }
    int startYear() const { return imageYear(startYearByte()); }
    int64_t startTime() const;

    // Configuration.
    uint8_t konfig() const { return byte(hdr::Konfig); }
    uint8_t konfig2() const { return byte(hdr::Konfig2); }
    // Low byte Konfig, high byte Konfig2.
    uint16_t configWord() const { return static_cast<uint16_t>(konfig2() << 8 | konfig()); }
    bool isFourAnemometerLayout() const { return IsFourAnemometerLayout(konfig2(), konfig()); }
    // Set bits of Konfig, plus those of Konfig2 unless the image came over the direct cable.
    unsigned recordSize(bool mxrLayout) const;
    // +0x1FA when 1..60, else 10.
    unsigned intervalMinutes() const;
    uint8_t intervalRaw() const { return byte(hdr::Interval); }
    // Step between records: 600 s for MXR images, else the interval.
    int64_t stepSeconds(bool mxrLayout) const { return mxrLayout ? 600 : 60 * int64_t(intervalMinutes()); }
    // Anemometer type of A1..A3 (channel 0..2), two bits each; 2 is digital.
    uint8_t anemometerType(unsigned channel) const {
        return static_cast<uint8_t>(byte(hdr::AnemometerTypes) >> (2 * (channel % 3)) & 0x03);
    }

    // Anemometer constants of channel 0..3 (A1, A2, A3, A4); A3/A4 only mean something
    // in the four-anemometer layout.
    uint16_t windrun(unsigned channel) const;
    uint16_t offset(unsigned channel) const;
    // Calm thresholds of the first half, by the layout rule.
    uint8_t wsl1() const { return byte(isFourAnemometerLayout() ? hdr::Wsl1Four : hdr::Wsl1Two); }
    uint8_t wsl2() const { return byte(isFourAnemometerLayout() ? hdr::Wsl2Four : hdr::Wsl2Two); }
    // +0xF7 as stored, and with 0 meaning 12.
    uint8_t sectorCountRaw() const { return byte(hdr::SectorCount); }
    unsigned sectorCount() const { return sectorCountRaw() == 0 ? 12u : sectorCountRaw(); }

    // Ring position: block 0 the write position, blocks 1..14 the period's first record.
    uint16_t ringPointer() const { return word(hdr::RingPointer); }
    uint16_t ringPointerHigh() const { return word(hdr::RingPointerHigh); }
    bool ringPointerValid() const { return ringPointer() < IntervalRingSize; }

  private:
    const LoggerImage* image_;
    unsigned block_;
};

class LoggerImage {
  public:
    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    std::array<uint8_t, LoggerImageSize>& bytes() { return bytes_; }
    const std::array<uint8_t, LoggerImageSize>& bytes() const { return bytes_; }
    void clear() { bytes_.fill(0); }

    uint8_t byteAt(size_t offset) const { return bytes_[offset & 0xFFFF]; }
    uint16_t wordAt(size_t offset) const {
        return static_cast<uint16_t>(byteAt(offset) << 8 | byteAt(offset + 1));
    }

    // Ring byte; positions wrap modulo 57,300 so a read never leaves the ring.
    uint8_t ringByte(uint32_t position) const { return bytes_[position % IntervalRingSize]; }

    // Header block k (0..14; larger values still stay inside the image).
    PeriodHeaderView header(unsigned block) const { return PeriodHeaderView(*this, block); }
    PeriodHeaderView running() const { return header(0); }

    // Block 0: +0xFB, 0..13 for a valid image.
    uint8_t currentPeriodIndex() const { return running().byte(hdr::PeriodIndex); }
    bool hasCurrentPeriod() const { return currentPeriodIndex() <= 13; }
    // Index + 1; block 0 when the index is above 13 (the rule the hex writer uses).
    unsigned currentPeriodBlock() const { return hasCurrentPeriod() ? currentPeriodIndex() + 1u : 0u; }
    // The period before block b, newest first: block 1 is followed by block 14.
    static unsigned previousBlock(unsigned block) { return block <= 1 ? PeriodCount : block - 1; }

    // Block 0's write position: the low word, and the 32-bit form (high word at +0x1F8).
    uint16_t ringWritePosition() const { return running().ringPointer(); }
    uint32_t ringPosition32() const {
        return uint32_t(running().ringPointerHigh()) << 16 | running().ringPointer();
    }
    // A position of 57,300 or more is not a ring position.
    bool ringPositionValid() const { return ringPosition32() < IntervalRingSize; }

    // Block 0's identity.
    std::string siteName() const { return running().siteName(); }
    uint16_t serialNumber() const { return running().serialNumber(); }

  private:
    std::array<uint8_t, LoggerImageSize> bytes_{};
};

inline uint8_t PeriodHeaderView::byte(size_t offset) const {
    return image_->byteAt(imageOffset() + offset);
}
inline uint16_t PeriodHeaderView::word(size_t offset) const {
    return image_->wordAt(imageOffset() + offset);
}

// The channels of an interval record, in record order.
enum class Channel : uint8_t { A1, A2, A1s, A2s, A3, A3s, V1, V2, T1, P1, Status };
constexpr unsigned ChannelCount = 11;

// Which bytes a record holds and where. T1 and P1 follow the Konfig channels; the
// status byte is the record's last byte. MXR images have no Konfig2 channels.
class RecordLayout {
  public:
    RecordLayout() { offsets_.fill(-1); }
    RecordLayout(uint8_t konfig, uint8_t konfig2, bool mxrLayout);
    static RecordLayout of(const PeriodHeaderView& header, bool mxrLayout) {
        return RecordLayout(header.konfig(), header.konfig2(), mxrLayout);
    }

    unsigned size() const { return size_; }
    bool has(Channel c) const { return offsets_[static_cast<unsigned>(c)] >= 0; }
    // Byte offset of the channel in the record, -1 when absent.
    int offset(Channel c) const { return offsets_[static_cast<unsigned>(c)]; }
    bool hasStatusByte() const { return has(Channel::Status); }
    bool mxrLayout() const { return mxr_; }
    uint8_t konfig() const { return konfig_; }
    uint8_t konfig2() const { return konfig2_; }
    // Most records the ring can hold; 0 for a size of 0.
    uint32_t maxRecords() const { return size_ == 0 ? 0 : IntervalRingSize / size_; }

  private:
    std::array<int8_t, ChannelCount> offsets_{};
    unsigned size_ = 0;
    uint8_t konfig_ = 0;
    uint8_t konfig2_ = 0;
    bool mxr_ = false;
};

// How a record that would cross the ring end is read: bytes taken modulo 57,300
// (the statistics), or read on past the end with only the next record restarting at 0
// (the time series).
enum class RingStep : uint8_t { Modulo, RestartAtZero };

struct RecordFlags {
    bool sync = false;
    bool sector = false;
    bool lowBat = false;
    bool sector2 = false;
};

// One interval record at a ring position.
class IntervalRecordView {
  public:
    IntervalRecordView(const LoggerImage& image, uint32_t start, const RecordLayout& layout,
                       RingStep step = RingStep::Modulo);

    uint32_t start() const { return start_; }
    const RecordLayout& layout() const { return layout_; }
    // Byte i of the record (i < size).
    uint8_t byte(unsigned i) const;
    uint8_t lastByte() const { return layout_.size() == 0 ? 0 : byte(layout_.size() - 1); }
    // The channel's byte, 0 when the channel is absent.
    uint8_t raw(Channel c) const;
    // A1, A2, A3 in tenths of m/s, with the ninth bit from the status byte when there is one.
    unsigned speed(Channel c) const;
    // V1 or V2 sector: V1 & 0x3F with a status byte, V1 & 0x0F without; V2 & 0x3F.
    uint8_t direction(Channel c) const;
    int temperature() const { return static_cast<int8_t>(raw(Channel::T1)); }
    unsigned pressure() const { return raw(Channel::P1) + 850u; }
    // From the status byte; without one Sync, Sector and Low Bat come from V1's own bits.
    RecordFlags flags() const;

  private:
    const LoggerImage* image_;
    RecordLayout layout_;
    uint32_t start_;
    RingStep step_;
};

enum class PeriodState : uint8_t {
    Complete,  // every record of the period is in the ring
    Partial,   // the ring overwrote its beginning: survivors from the write position
    Lost,      // overwritten, no records
    Invalid,   // a ring position of 57,300 or more here or in a newer block: not located
};

// Where one period's records lie.
struct PeriodVisit {
    unsigned block = 0;
    PeriodState state = PeriodState::Lost;
    uint16_t firstPosition = 0;
    uint32_t recordCount = 0;  // never more than the ring holds
    uint32_t lostCount = 0;    // records lost at the beginning (partial periods)
    unsigned recordSize = 0;

    bool found() const { return state == PeriodState::Complete || state == PeriodState::Partial; }
    bool hasRecords() const { return found() && recordCount > 0; }
    // Start of record n, modulo the ring.
    uint32_t recordPosition(uint32_t n) const {
        return static_cast<uint32_t>((uint64_t(firstPosition) + uint64_t(n) * recordSize) % IntervalRingSize);
    }
};

// The walk from the current period back through the fourteen periods. Gives no
// visits when the period index is above 13 or the write position is not in the ring.
// A period whose nAverage records take the whole ring or more (a short interval, a long
// period) covered all of it when it ended: it keeps the records from the write position
// up to its end, its first ones counted as lost, and every older period is lost.
class RingWalk {
  public:
    // mxrLayout selects the record size rule (statistics pass false: they always count Konfig2).
    RingWalk(const LoggerImage& image, bool mxrLayout);

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const PeriodVisit& operator[](size_t j) const { return visits_[j]; }
    const PeriodVisit* begin() const { return visits_.data(); }
    const PeriodVisit* end() const { return visits_.data() + count_; }
    // The visit of header block 1..14, or nullptr.
    const PeriodVisit* find(unsigned block) const;
    uint16_t writePosition() const { return writePosition_; }

  private:
    std::array<PeriodVisit, PeriodCount> visits_{};
    size_t count_ = 0;
    uint16_t writePosition_ = 0;
};

// Steps through the records of one visited period, with the period block's own layout.
// With extendOnSync (the time series) every Sync record of a complete period adds one
// row; rows never exceed what the ring holds, so an all-Sync ring still ends.
class PeriodRecordCursor {
  public:
    PeriodRecordCursor(const LoggerImage& image, const PeriodVisit& visit, bool mxrLayout, RingStep step,
                       bool extendOnSync);
    // Advances to the next record; false when the period has no further record.
    bool next();
    // The current record (valid after next() returned true).
    IntervalRecordView record() const { return IntervalRecordView(*image_, position_, layout_, step_); }
    // Rows given so far (1 after the first next()).
    uint32_t row() const { return row_; }
    const RecordLayout& layout() const { return layout_; }

  private:
    const LoggerImage* image_;
    RecordLayout layout_;
    RingStep step_;
    bool extend_;
    uint32_t target_ = 0;
    uint32_t limit_ = 0;
    uint32_t row_ = 0;
    uint32_t position_ = 0;
    uint32_t nextPosition_ = 0;
};

// Accessors over a whole image, named as the engine's members that wrap them.
uint16_t SwapBytes16(uint16_t word);
// Block 0's cleaned 8-character name and a terminating zero (name9: 9 bytes), and its serial.
void ReadSiteIdentity(const LoggerImage& image, char* name9, uint16_t* serial);
// Windrun and Offset of channel 0..3 from block 0; 1 when the channel is above 3 or an
// out-parameter is missing (the other is still filled).
uint8_t ReadChannelWords(const LoggerImage& image, unsigned channel, uint16_t* first, uint16_t* second);
// Block 0's 32-bit ring position. 0; 1 without out-parameter; 2 when the position is
// 57,300 or more (not a ring position; the value is still stored).
uint8_t ReadRingPointers(const LoggerImage& image, uint32_t* position);

}  // namespace tavrel
