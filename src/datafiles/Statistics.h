#pragma once
// The per-site statistics: fourteen period records condensed from a logger image and
// kept byte for byte in the site record (and so in "Tavrel.tvc"). Unlike the image,
// every number in here is little-endian.
//
//   SiteStatistics stats = SiteStatistics::fromBytes(record.statisticsBytes());
//   BuildStatistics(image, stats);
//   stats.toBytes(record.statisticsBytes());
//
// or in one step: BuildStatistics(image, record.statisticsBytes()).
//
// The charts read a record through StatisticRecord's accessors and get their data by
// value: speedClasses(), sectorTable(), diurnalCourse(), calmClasses().

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "datafiles/LoggerImage.h"

namespace tavrel {

namespace statle {
inline uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace statle

constexpr unsigned SpeedClassCount = 28;  // class 0 calm, 1..27 the speed classes
constexpr unsigned MaxSectors = 36;       // what a sector table can hold
constexpr unsigned DefaultSectors = 12;   // a sector count of 0 means 12
constexpr unsigned DiurnalWords = 72;     // 24 means, 24 deviations, 24 zeros
constexpr unsigned CalmClassCount = 12;   // per threshold

using SpeedClasses = std::array<uint16_t, SpeedClassCount>;
using DiurnalCourse = std::array<uint16_t, DiurnalWords>;

// Wind rose data of one anemometer against one windvane (218 bytes): byte 0 the sector
// count (byte 1 unused), then 36 means, 36 maxima and 36 record counts.
class SectorTable {
  public:
    static constexpr size_t Size = 218;
    static constexpr size_t Means = 2;
    static constexpr size_t Maxima = 74;
    static constexpr size_t Counts = 146;

    std::array<uint8_t, Size>& bytes() { return bytes_; }
    const std::array<uint8_t, Size>& bytes() const { return bytes_; }

    // As stored; the builder never stores more than 36.
    uint8_t sectorCount() const { return bytes_[0]; }
    void setSectorCount(uint8_t n) { bytes_[0] = n; }
    // The sectors a reader may index: the stored count, never above 36.
    unsigned usableSectors() const { return sectorCount() < MaxSectors ? sectorCount() : MaxSectors; }

    // Sector s below 36; anything else reads 0 and is not written.
    uint16_t mean(unsigned s) const { return word(Means, s); }
    uint16_t maximum(unsigned s) const { return word(Maxima, s); }
    uint16_t count(unsigned s) const { return word(Counts, s); }
    void setMean(unsigned s, uint16_t v) { setWord(Means, s, v); }
    void setMaximum(unsigned s, uint16_t v) { setWord(Maxima, s, v); }
    void setCount(unsigned s, uint16_t v) { setWord(Counts, s, v); }

    bool operator==(const SectorTable&) const = default;

  private:
    uint16_t word(size_t base, unsigned s) const {
        return s < MaxSectors ? statle::get16(bytes_.data() + base + 2 * s) : 0;
    }
    void setWord(size_t base, unsigned s, uint16_t v) {
        if (s < MaxSectors) statle::put16(bytes_.data() + base + 2 * s, v);
    }
    std::array<uint8_t, Size> bytes_{};
};

// Calm-duration classes of one anemometer (50 bytes): 12 classes below WSL1, 12 below
// WSL2, then the thresholds WSL1 and WSL2.
class CalmClasses {
  public:
    static constexpr size_t Size = 50;
    static constexpr size_t BelowWsl1 = 0;
    static constexpr size_t BelowWsl2 = 24;
    static constexpr size_t Wsl1 = 48;
    static constexpr size_t Wsl2 = 49;

    std::array<uint8_t, Size>& bytes() { return bytes_; }
    const std::array<uint8_t, Size>& bytes() const { return bytes_; }

    // Class j below 12; anything else reads 0 and is not written.
    uint16_t belowWsl1(unsigned j) const { return word(BelowWsl1, j); }
    uint16_t belowWsl2(unsigned j) const { return word(BelowWsl2, j); }
    void setBelowWsl1(unsigned j, uint16_t v) { setWord(BelowWsl1, j, v); }
    void setBelowWsl2(unsigned j, uint16_t v) { setWord(BelowWsl2, j, v); }
    uint8_t wsl1() const { return bytes_[Wsl1]; }
    uint8_t wsl2() const { return bytes_[Wsl2]; }
    void setWsl1(uint8_t v) { bytes_[Wsl1] = v; }
    void setWsl2(uint8_t v) { bytes_[Wsl2] = v; }

    bool operator==(const CalmClasses&) const = default;

  private:
    uint16_t word(size_t base, unsigned j) const {
        return j < CalmClassCount ? statle::get16(bytes_.data() + base + 2 * j) : 0;
    }
    void setWord(size_t base, unsigned j, uint16_t v) {
        if (j < CalmClassCount) statle::put16(bytes_.data() + base + 2 * j, v);
    }
    std::array<uint8_t, Size> bytes_{};
};

// Anemometer and windvane indexes of the accessors below.
enum class Anemometer : uint8_t { A1 = 0, A2 = 1, A3 = 2, A4 = 3 };
enum class Windvane : uint8_t { V1 = 0, V2 = 1 };

// The statistics of one period (4,510 bytes). A start time of 0 marks a record that
// holds no period; its other fields may still hold an older period's values.
class StatisticRecord {
  public:
    static constexpr size_t Size = 4510;
    // Offsets inside the record.
    static constexpr size_t SpeedClassesA1 = 0;  // 28 x 16-bit each: A1, A2, A3, A4 (A4 never written)
    static constexpr size_t DiurnalA1 = 224;     // 72 x 16-bit each: A1, A2
    static constexpr size_t CalmA1 = 2528;       // CalmClasses each: A1, A2, A3, A4 (A3, A4 never written)
    static constexpr size_t SectorsV1 = 2728;    // SectorTable A1..A4 against V1 (A4 never written)
    static constexpr size_t SectorsV2 = 3600;    // SectorTable A1..A4 against V2 (A4 never written)
    static constexpr size_t StartTime = 4472;    // int32
    static constexpr size_t EndTime = 4476;      // int32
    static constexpr size_t Text = 4480;         // 8 characters and a zero
    static constexpr size_t TextSize = 9;
    static constexpr size_t RecordCount = 4500;  // uint32
    static constexpr size_t Interval = 4504;     // uint32, minutes
    static constexpr size_t ConfigWord = 4508;   // uint16: low byte Konfig, high byte Konfig2

    std::array<uint8_t, Size>& bytes() { return bytes_; }
    const std::array<uint8_t, Size>& bytes() const { return bytes_; }

    // Speed classes of A1..A4; class 0 is calm, class k holds speeds (k - 1) * 10 .. k * 10 - 1 tenths.
    SpeedClasses speedClasses(Anemometer a) const;
    void setSpeedClasses(Anemometer a, const SpeedClasses& classes);

    // Wind rose of A1..A4 against V1 or V2.
    SectorTable sectorTable(Anemometer a, Windvane v) const;
    void setSectorTable(Anemometer a, Windvane v, const SectorTable& table);

    // Diurnal course of A1 or A2 (the record holds no other); A3 and A4 read all zero.
    DiurnalCourse diurnalCourse(Anemometer a) const;
    void setDiurnalCourse(Anemometer a, const DiurnalCourse& course);

    // Calm classes of A1..A4 (only A1 and A2 are ever built).
    CalmClasses calmClasses(Anemometer a) const;
    void setCalmClasses(Anemometer a, const CalmClasses& calm);

    // Seconds since 1970 of the logger's local time. Stored as 32 bits; read back in the
    // window from 1950 to 2086, which holds every start a two-digit year byte can give.
    int64_t startTime() const { return decodeTime(statle::get32(bytes_.data() + StartTime)); }
    int64_t endTime() const { return decodeTime(statle::get32(bytes_.data() + EndTime)); }
    void setStartTime(int64_t t) { statle::put32(bytes_.data() + StartTime, encodeTime(t)); }
    void setEndTime(int64_t t) { statle::put32(bytes_.data() + EndTime, encodeTime(t)); }
    // The 32 bits as a signed number, as the field is declared.
    int32_t startTimeRaw() const { return static_cast<int32_t>(statle::get32(bytes_.data() + StartTime)); }
    int32_t endTimeRaw() const { return static_cast<int32_t>(statle::get32(bytes_.data() + EndTime)); }
    bool holdsPeriod() const { return startTimeRaw() != 0; }

    // The period's site name: up to the first zero of the 9 bytes.
    std::string siteName() const;
    // At most 8 characters and a zero; the rest of the 9 bytes zero.
    void setSiteName(const std::string& name);

    uint32_t recordCount() const { return statle::get32(bytes_.data() + RecordCount); }
    void setRecordCount(uint32_t n) { statle::put32(bytes_.data() + RecordCount, n); }
    uint32_t intervalMinutes() const { return statle::get32(bytes_.data() + Interval); }
    void setIntervalMinutes(uint32_t m) { statle::put32(bytes_.data() + Interval, m); }
    uint16_t configWord() const { return statle::get16(bytes_.data() + ConfigWord); }
    void setConfigWord(uint16_t w) { statle::put16(bytes_.data() + ConfigWord, w); }

    // Pivot of the 32-bit time window: 1950-01-01 00:00 UTC.
    static constexpr int64_t TimeWindowStart = -631152000;
    static uint32_t encodeTime(int64_t t) { return static_cast<uint32_t>(static_cast<uint64_t>(t)); }
    static int64_t decodeTime(uint32_t stored) {
        const int64_t v = static_cast<int32_t>(stored);
        return v < TimeWindowStart ? v + (int64_t(1) << 32) : v;
    }

    bool operator==(const StatisticRecord&) const = default;

  private:
    std::array<uint8_t, Size> bytes_{};
};

// The block kept at offset 1035 of a site record (63,142 bytes).
constexpr unsigned StatisticRecordCount = 14;
constexpr size_t SiteStatisticsSize = 2 + StatisticRecordCount * StatisticRecord::Size;
static_assert(SiteStatisticsSize == 63142);

class SiteStatistics {
  public:
    static constexpr size_t Size = SiteStatisticsSize;
    static constexpr size_t CurrentPeriodIndexAt = 0;
    static constexpr size_t DefaultRecordIndexAt = 1;
    static constexpr size_t RecordsAt = 2;
    static constexpr size_t recordOffset(unsigned i) { return RecordsAt + StatisticRecord::Size * i; }

    std::array<uint8_t, Size>& bytes() { return bytes_; }
    const std::array<uint8_t, Size>& bytes() const { return bytes_; }

    static SiteStatistics fromBytes(std::span<const uint8_t, Size> block);
    void toBytes(std::span<uint8_t, Size> block) const;

    // The image's CurrentPeriodIndex as it was, also when above 13.
    uint8_t currentPeriodIndex() const { return bytes_[CurrentPeriodIndexAt]; }
    void setCurrentPeriodIndex(uint8_t v) { bytes_[CurrentPeriodIndexAt] = v; }
    // The record the main window shows; below 14 whenever the builder wrote it.
    uint8_t defaultRecordIndex() const { return bytes_[DefaultRecordIndexAt]; }
    void setDefaultRecordIndex(uint8_t v) { bytes_[DefaultRecordIndexAt] = v; }

    // Record i (0..13) as a copy; an index of 14 or more (a damaged table) reads as an
    // empty record and is not written.
    StatisticRecord record(unsigned i) const;
    void setRecord(unsigned i, const StatisticRecord& r);

    bool operator==(const SiteStatistics&) const = default;

  private:
    std::array<uint8_t, Size> bytes_{};
};

// --- Which record a chart shows --------------------------------------------------

// The record of period block 1..14: the block's number, 0 for block 14.
constexpr unsigned RecordOfBlock(unsigned block) {
    return block % StatisticRecordCount;
}

// The records that hold a period, newest first: the current period's record, then those
// of the periods before it. With a current period index above 13 (no current period) by
// start time, the latest first.
std::vector<uint8_t> RecordsNewestFirst(const SiteStatistics& statistics);

// The record to show for the wanted one: itself when it holds a period; otherwise the
// newest record that does (replaced), so that a chart never stays empty while the site
// has a period; wanted as it is when no record holds one.
struct ShownStatistic {
    unsigned record = 0;
    bool replaced = false;
};
ShownStatistic ShownStatisticRecord(const SiteStatistics& statistics, unsigned wanted);

// --- Builder ---------------------------------------------------------------------

// What the walk says about one period block.
struct PeriodLocation {
    uint32_t firstPosition = 0;  // ring position of the first surviving record
    uint32_t lostRecords = 0;    // records overwritten at the period's beginning
    uint32_t recordCount = 0;    // capped at what the ring holds
    unsigned recordSize = 0;
    uint16_t configWord = 0;   // Konfig2 x 256 + Konfig
    unsigned sectorCount = 0;  // +0xF7, 12 when 0 and when above 36
    unsigned intervalMinutes = 0;
    int64_t startTime = 0;                               // the header's start, local time
    std::array<char, StatisticRecord::TextSize> text{};  // site name and a zero; empty when not found
};

constexpr uint8_t LocateFound = 0;
constexpr uint8_t LocateNotFound = 1;

// The sector count for the statistics from the +0xF7 byte: 0 and values no table can
// hold (above 36, e.g. the A3 offset in the four-anemometer layout) mean 12.
unsigned StatisticSectorCount(uint8_t raw);

// The period of block a/2 - 1 (block 14 when a/2 is 1), as the walk from the current
// period finds it. Half indexes below 2 or above 31 name no period block. mxrLayout leaves the
// Konfig2 channels out of the record size (images from the direct cable).
uint8_t LocatePeriodRecords(const LoggerImage& image, unsigned halfIndex, PeriodLocation& out,
                            bool mxrLayout = false);

// Speed classes of count records from position on, one byte each, stepping by recordSize
// modulo the ring. Counts at most what the ring holds; a record size of 0 counts nothing.
void CountSpeedClasses(const LoggerImage& image, uint32_t position, uint32_t count, unsigned recordSize,
                       SpeedClasses& out);

// Wind rose of a speed byte against a direction byte (taken whole: flag bits make a record
// fall out). A sector count above 36 is taken as 12.
void BuildSectorTable(const LoggerImage& image, uint32_t speedPosition, uint32_t directionPosition,
                      unsigned sectorCount, uint32_t count, unsigned recordSize, SectorTable& out);

// From half h of the period headers (image offset 0xE000 + 256h, h below 30).
void CopyDiurnalCourse(const LoggerImage& image, unsigned halfIndex, DiurnalCourse& out);
// The thresholds follow the block's layout: +0xFC/+0xFD of the half in the
// four-anemometer layout, the first half's +0xF5/+0xF6 in the two-anemometer layout.
void CopyCalmClasses(const LoggerImage& image, unsigned halfIndex, CalmClasses& out);

// Fills the statistics from the image; returns 0. Records of periods that are lost, empty
// or without channels get start and end time 0 and keep their other values.
uint8_t BuildStatistics(const LoggerImage& image, SiteStatistics& stats, bool mxrLayout = false);
// The same, straight into a site record's statistics bytes.
uint8_t BuildStatistics(const LoggerImage& image, std::span<uint8_t, SiteStatisticsSize> block,
                        bool mxrLayout = false);

}  // namespace tavrel
