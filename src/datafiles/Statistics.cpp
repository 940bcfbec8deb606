/*
 * Builds the per-site statistics block from a logger image and reads it back for charts.
 * SiteStatistics holds a fixed array of StatisticRecord byte images, and the record accessors copy
 * tables in and out at fixed offsets, ignoring out-of-range anemometers or vanes. BuildStatistics
 * walks the interval ring once with a RingWalk and locates the period block of each record. It
 * counts speed classes and sector tables from the ring records and copies hourly courses and calm
 * classes from the header halves. RecordsNewestFirst and ShownStatisticRecord pick which filled
 * record a chart shows.
 */
#include "datafiles/Statistics.h"

#include <algorithm>
#include <cstring>

namespace tavrel {

namespace {

constexpr size_t SpeedClassesBytes = 2 * SpeedClassCount;  // 56
constexpr size_t DiurnalBytes = 2 * DiurnalWords;          // 144
// Each period header has two halves, one per anemometer, addressed as 2 * block + half.
constexpr unsigned HalfCount = 2 * PeriodHeaderCount;      // 30 header halves

bool anemometerInRange(Anemometer a) {
    return static_cast<unsigned>(a) <= static_cast<unsigned>(Anemometer::A4);
}

size_t sectorTableOffset(Anemometer a, Windvane v) {
    return (v == Windvane::V1 ? StatisticRecord::SectorsV1 : StatisticRecord::SectorsV2) +
           SectorTable::Size * static_cast<unsigned>(a);
}

// Period block of half index a: the block before the one whose first half is a.
unsigned periodBlockOfHalf(unsigned halfIndex) {
    // Half index 2 or 3 gives k = 1 and so the last block, PeriodCount; 4 gives block 1 and 6
    // gives block 2; k = 0 or k beyond PeriodCount + 1 gives 0, which locate treats as not found.
    const unsigned k = halfIndex / 2;
    if (k == 0 || k > PeriodCount + 1) return 0;
    return k == 1 ? PeriodCount : k - 1;
}

uint32_t nextRingPosition(uint32_t position, unsigned step) {
    const uint32_t next = position + step;
    // The modulo rather than one subtraction keeps the position inside the ring even when the step
    // alone exceeds the ring size.
    return next >= IntervalRingSize ? next % IntervalRingSize : next;
}

// Records a pass may visit: never more than the ring holds, so no record is seen twice.
uint32_t passLength(uint32_t count, unsigned recordSize) {
    // A record size of 0 yields an empty pass instead of a division by zero.
    return recordSize == 0 ? 0 : std::min<uint32_t>(count, IntervalRingSize / recordSize);
}

uint8_t locate(const LoggerImage& image, const RingWalk& walk, unsigned block, PeriodLocation& out) {
    // out is reset first so a not-found caller still reads default fields; BuildStatistics uses
    // its text and interval either way.
    out = PeriodLocation{};
    if (block == 0) return LocateNotFound;
    const PeriodVisit* visit = walk.find(block);
    if (visit == nullptr || !visit->found()) return LocateNotFound;
    const PeriodHeaderView h = image.header(block);
    out.firstPosition = visit->firstPosition;
    out.lostRecords = visit->lostCount;
    out.recordCount = visit->recordCount;
    out.recordSize = visit->recordSize;
    out.configWord = h.configWord();
    out.sectorCount = StatisticSectorCount(h.sectorCountRaw());
    out.intervalMinutes = h.intervalMinutes();
    out.startTime = h.startTime();
    const std::string name = h.siteName();
    // At most text.size() - 1 characters are copied, so the last element keeps the value the reset
    // gave it and text can be read as a C string.
    std::copy_n(name.begin(), std::min<size_t>(name.size(), out.text.size() - 1), out.text.begin());
    return LocateFound;
}

// Entries at the same index belong together, speed channel with its anemometer and vane channel
// with its vane; only A1..A3 are counted from the ring.
constexpr Channel kSpeedChannels[] = {Channel::A1, Channel::A2, Channel::A3};
constexpr Anemometer kSpeedAnemometers[] = {Anemometer::A1, Anemometer::A2, Anemometer::A3};
constexpr Channel kVaneChannels[] = {Channel::V1, Channel::V2};
constexpr Windvane kVanes[] = {Windvane::V1, Windvane::V2};

}  // namespace

// --- StatisticRecord -------------------------------------------------------------

SpeedClasses StatisticRecord::speedClasses(Anemometer a) const {
    SpeedClasses out{};
    // An anemometer outside A1..A4 gives all-zero classes, and the setter below ignores it.
    if (!anemometerInRange(a)) return out;
    const uint8_t* p = bytes_.data() + SpeedClassesA1 + SpeedClassesBytes * static_cast<unsigned>(a);
    // Each class is a 16-bit word read through statle::get16; the tables of the anemometers lie
    // one after another from SpeedClassesA1.
    for (unsigned k = 0; k < SpeedClassCount; ++k) out[k] = statle::get16(p + 2 * k);
    return out;
}

void StatisticRecord::setSpeedClasses(Anemometer a, const SpeedClasses& classes) {
    if (!anemometerInRange(a)) return;
    uint8_t* p = bytes_.data() + SpeedClassesA1 + SpeedClassesBytes * static_cast<unsigned>(a);
    for (unsigned k = 0; k < SpeedClassCount; ++k) statle::put16(p + 2 * k, classes[k]);
}

SectorTable StatisticRecord::sectorTable(Anemometer a, Windvane v) const {
    SectorTable t;
    if (!anemometerInRange(a) || static_cast<unsigned>(v) > 1) return t;
    std::memcpy(t.bytes().data(), bytes_.data() + sectorTableOffset(a, v), SectorTable::Size);
    return t;
}

void StatisticRecord::setSectorTable(Anemometer a, Windvane v, const SectorTable& table) {
    if (!anemometerInRange(a) || static_cast<unsigned>(v) > 1) return;
    std::memcpy(bytes_.data() + sectorTableOffset(a, v), table.bytes().data(), SectorTable::Size);
}

DiurnalCourse StatisticRecord::diurnalCourse(Anemometer a) const {
    DiurnalCourse out{};
    // Only A1 and A2 have a course; other anemometers give zeros here and are ignored by the
    // setter.
    if (a != Anemometer::A1 && a != Anemometer::A2) return out;
    const uint8_t* p = bytes_.data() + DiurnalA1 + DiurnalBytes * static_cast<unsigned>(a);
    for (unsigned k = 0; k < DiurnalWords; ++k) out[k] = statle::get16(p + 2 * k);
    return out;
}

void StatisticRecord::setDiurnalCourse(Anemometer a, const DiurnalCourse& course) {
    if (a != Anemometer::A1 && a != Anemometer::A2) return;
    uint8_t* p = bytes_.data() + DiurnalA1 + DiurnalBytes * static_cast<unsigned>(a);
    for (unsigned k = 0; k < DiurnalWords; ++k) statle::put16(p + 2 * k, course[k]);
}

CalmClasses StatisticRecord::calmClasses(Anemometer a) const {
    CalmClasses c;
    if (!anemometerInRange(a)) return c;
    std::memcpy(c.bytes().data(), bytes_.data() + CalmA1 + CalmClasses::Size * static_cast<unsigned>(a),
                CalmClasses::Size);
    return c;
}

void StatisticRecord::setCalmClasses(Anemometer a, const CalmClasses& calm) {
    if (!anemometerInRange(a)) return;
    std::memcpy(bytes_.data() + CalmA1 + CalmClasses::Size * static_cast<unsigned>(a), calm.bytes().data(),
                CalmClasses::Size);
}

std::string StatisticRecord::siteName() const {
    const char* p = reinterpret_cast<const char*>(bytes_.data() + Text);
    // strnlen stops at TextSize, so a name filling the whole field needs no terminator.
    return std::string(p, strnlen(p, TextSize));
}

void StatisticRecord::setSiteName(const std::string& name) {
    uint8_t* p = bytes_.data() + Text;
    // The field is zeroed first and at most TextSize - 1 bytes are copied, so the name always ends
    // with a zero and longer names are cut.
    std::memset(p, 0, TextSize);
    std::memcpy(p, name.data(), std::min(name.size(), TextSize - 1));
}

// --- SiteStatistics --------------------------------------------------------------

SiteStatistics SiteStatistics::fromBytes(std::span<const uint8_t, Size> block) {
    SiteStatistics s;
    std::copy(block.begin(), block.end(), s.bytes_.begin());
    return s;
}

void SiteStatistics::toBytes(std::span<uint8_t, Size> block) const {
    std::copy(bytes_.begin(), bytes_.end(), block.begin());
}

StatisticRecord SiteStatistics::record(unsigned i) const {
    StatisticRecord r;
    if (i < StatisticRecordCount)
        std::memcpy(r.bytes().data(), bytes_.data() + recordOffset(i), StatisticRecord::Size);
    return r;
}

void SiteStatistics::setRecord(unsigned i, const StatisticRecord& r) {
    if (i < StatisticRecordCount)
        std::memcpy(bytes_.data() + recordOffset(i), r.bytes().data(), StatisticRecord::Size);
}

// --- Which record a chart shows --------------------------------------------------

std::vector<uint8_t> RecordsNewestFirst(const SiteStatistics& statistics) {
    std::vector<uint8_t> records;
    const uint8_t index = statistics.currentPeriodIndex();
    // Only records that hold a period are listed; a block's record is found by RecordOfBlock.
    if (index < PeriodCount) {
        // The walk of the periods: the current block, then block by block back (1 before 14).
        unsigned block = index + 1u;
        for (unsigned k = 0; k < PeriodCount; ++k, block = LoggerImage::previousBlock(block)) {
            const unsigned r = RecordOfBlock(block);
            if (statistics.record(r).holdsPeriod()) records.push_back(static_cast<uint8_t>(r));
        }
        return records;
    }
    // Without a valid current index, every filled record is sorted by start time, newest first;
    // stable_sort keeps records with equal start times in record order.
    for (unsigned r = 0; r < StatisticRecordCount; ++r)
        if (statistics.record(r).holdsPeriod()) records.push_back(static_cast<uint8_t>(r));
    std::stable_sort(records.begin(), records.end(), [&](uint8_t a, uint8_t b) {
        return statistics.record(a).startTime() > statistics.record(b).startTime();
    });
    return records;
}

ShownStatistic ShownStatisticRecord(const SiteStatistics& statistics, unsigned wanted) {
    // The wanted record stands if it holds a period. Otherwise the newest filled one is shown and
    // flagged true, and with none at all the wanted index is returned unflagged.
    if (wanted < StatisticRecordCount && statistics.record(wanted).holdsPeriod()) return {wanted, false};
    const std::vector<uint8_t> newest = RecordsNewestFirst(statistics);
    if (newest.empty()) return {wanted, false};
    return {newest.front(), true};
}

// --- Builder steps ---------------------------------------------------------------

unsigned StatisticSectorCount(uint8_t raw) {
    return raw == 0 || raw > MaxSectors ? DefaultSectors : raw;
}

uint8_t LocatePeriodRecords(const LoggerImage& image, unsigned halfIndex, PeriodLocation& out,
                            bool mxrLayout) {
    const RingWalk walk(image, mxrLayout);
    return locate(image, walk, periodBlockOfHalf(halfIndex), out);
}

void CountSpeedClasses(const LoggerImage& image, uint32_t position, uint32_t count, unsigned recordSize,
                       SpeedClasses& out) {
    out.fill(0);
    const uint32_t n = passLength(count, recordSize);
    // position is reduced into the ring first, so a caller may pass the first position plus a
    // channel offset that runs past the ring's end.
    uint32_t pos = position % IntervalRingSize;
    for (uint32_t k = 0; k < n; ++k) {
        // The ninth bit of the status byte is not taken: a byte reaches class 26 at most.
        const uint8_t v = image.ringByte(pos);
        // Class 0 is a zero byte only; any other value goes to v / 10 + 1, e.g. 1..9 to class 1,
        // 37 to class 4, 255 to class 26.
        ++out[v == 0 ? 0 : v / 10 + 1];
        pos = nextRingPosition(pos, recordSize);
    }
}

void BuildSectorTable(const LoggerImage& image, uint32_t speedPosition, uint32_t directionPosition,
                      unsigned sectorCount, uint32_t count, unsigned recordSize, SectorTable& out) {
    // loc.sectorCount from locate is already at most MaxSectors; a larger count is replaced by the
    // default here too.
    const unsigned sectors = sectorCount > MaxSectors ? DefaultSectors : sectorCount;
    out.setSectorCount(static_cast<uint8_t>(sectors));
    std::array<uint32_t, MaxSectors> sum{};
    std::array<uint16_t, MaxSectors> maximum{};
    std::array<uint16_t, MaxSectors> hits{};
    const uint32_t n = passLength(count, recordSize);
    uint32_t sp = speedPosition % IntervalRingSize;
    uint32_t dp = directionPosition % IntervalRingSize;
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t d = image.ringByte(dp);  // whole byte: flag bits put it out of range
        // A direction byte at or above the sector count is not counted, and its speed byte is not
        // read.
        if (d < sectors) {
            const uint8_t s = image.ringByte(sp);
            maximum[d] = std::max<uint16_t>(maximum[d], s);
            ++hits[d];
            sum[d] += s;
        }
        sp = nextRingPosition(sp, recordSize);
        dp = nextRingPosition(dp, recordSize);
    }
    for (unsigned d = 0; d < MaxSectors; ++d) {
        // Means are truncated integers, e.g. speeds 12 and 13 in one sector give 25 / 2 = 12;
        // sectors beyond the count got no hits and are written as zero.
        out.setMean(d, hits[d] == 0 ? 0 : static_cast<uint16_t>(sum[d] / hits[d]));
        out.setMaximum(d, maximum[d]);
        out.setCount(d, hits[d]);
    }
}

void CopyDiurnalCourse(const LoggerImage& image, unsigned halfIndex, DiurnalCourse& out) {
    out.fill(0);
    if (halfIndex >= HalfCount) return;
    const PeriodHeaderView h = image.header(halfIndex / 2);
    const unsigned half = halfIndex & 1;
    for (unsigned j = 0; j < 24; ++j) {
        // The first 24 words are hourly means, the next 24 hourly standard deviations.
        out[j] = h.hourlyMean(half, j);
        out[24 + j] = h.hourlyStdDev(half, j);
    }
}

void CopyCalmClasses(const LoggerImage& image, unsigned halfIndex, CalmClasses& out) {
    out = CalmClasses{};
    if (halfIndex >= HalfCount) return;
    const PeriodHeaderView h = image.header(halfIndex / 2);
    const unsigned half = halfIndex & 1;
    for (unsigned j = 0; j < CalmClassCount; ++j) {
        out.setBelowWsl1(j, h.calmWsl1(half, j));
        out.setBelowWsl2(j, h.calmWsl2(half, j));
    }
    if (h.isFourAnemometerLayout()) {
        out.setWsl1(h.halfByte(half, hdr::Wsl1Four));
        out.setWsl2(h.halfByte(half, hdr::Wsl2Four));
    } else {
        // The older layout keeps one pair of thresholds, in the first half.
        out.setWsl1(h.byte(hdr::Wsl1Two));
        out.setWsl2(h.byte(hdr::Wsl2Two));
    }
}

// --- BuildStatistics -------------------------------------------------------------

uint8_t BuildStatistics(const LoggerImage& image, SiteStatistics& stats, bool mxrLayout) {
    const uint8_t c = image.currentPeriodIndex();
    stats.setCurrentPeriodIndex(c);
    // Current index c in 1..14 selects record c - 1 as the default; any other value selects record
    // 13.
    stats.setDefaultRecordIndex(c >= 1 && c <= 14 ? static_cast<uint8_t>(c - 1) : 13);

    const RingWalk walk(image, mxrLayout);
    for (unsigned i = 0; i < StatisticRecordCount; ++i) {
        const unsigned halfIndex = 2 * i + 2;
        // Record 0 takes half 2, which is the last block PeriodCount; record i from 1 on takes
        // half 2i + 2 and so block i.
        const unsigned block = periodBlockOfHalf(halfIndex);
        // Starting from the stored record keeps whatever is not rewritten below, such as tables of
        // channels the layout lacks.
        StatisticRecord rec = stats.record(i);
        PeriodLocation loc;
        const bool found = locate(image, walk, block, loc) == LocateFound;
        rec.setSiteName(std::string(loc.text.data()));
        rec.setIntervalMinutes(loc.intervalMinutes);

        // A block that is missing, has no records or has a record size of 1 or less gets only its
        // name, its interval and zero start and end times.
        if (!found || loc.recordCount == 0 || loc.recordSize <= 1) {
            rec.setStartTime(0);
            rec.setEndTime(0);
            stats.setRecord(i, rec);
            continue;
        }

        rec.setRecordCount(loc.recordCount);
        rec.setConfigWord(loc.configWord);
        const uint8_t konfig = static_cast<uint8_t>(loc.configWord);
        const RecordLayout layout(konfig, static_cast<uint8_t>(loc.configWord >> 8), mxrLayout);
        const uint32_t p = loc.firstPosition;
        const uint32_t n = loc.recordCount;
        const unsigned size = loc.recordSize;

        for (unsigned a = 0; a < 3; ++a) {
            if (!layout.has(kSpeedChannels[a])) continue;
            // Channel offsets within a record are added to the first record's position;
            // CountSpeedClasses and BuildSectorTable wrap the sum into the ring.
            const uint32_t speedAt = p + static_cast<uint32_t>(layout.offset(kSpeedChannels[a]));
            SpeedClasses classes;
            CountSpeedClasses(image, speedAt, n, size, classes);
            rec.setSpeedClasses(kSpeedAnemometers[a], classes);
            for (unsigned v = 0; v < 2; ++v) {
                if (!layout.has(kVaneChannels[v])) continue;
                const uint32_t vaneAt = p + static_cast<uint32_t>(layout.offset(kVaneChannels[v]));
                SectorTable table = rec.sectorTable(kSpeedAnemometers[a], kVanes[v]);
                BuildSectorTable(image, speedAt, vaneAt, loc.sectorCount, n, size, table);
                rec.setSectorTable(kSpeedAnemometers[a], kVanes[v], table);
            }
        }

        // Hourly courses are copied only when A1s or A2s is set in the konfig byte; otherwise the
        // stored courses stay.
        if (konfig & (konfigBit::A1s | konfigBit::A2s)) {
            DiurnalCourse course;
            CopyDiurnalCourse(image, 2 * block, course);
            rec.setDiurnalCourse(Anemometer::A1, course);
            CopyDiurnalCourse(image, 2 * block + 1, course);
            rec.setDiurnalCourse(Anemometer::A2, course);
        }

        CalmClasses calm;
        // Calm classes of both halves are always copied, A1 from the first half and A2 from the
        // second.
        CopyCalmClasses(image, 2 * block, calm);
        rec.setCalmClasses(Anemometer::A1, calm);
        CopyCalmClasses(image, 2 * block + 1, calm);
        rec.setCalmClasses(Anemometer::A2, calm);

        // The first surviving record is stamped one step after the records before it.
        const int64_t step = 60 * int64_t(loc.intervalMinutes);
        // Interval 10 gives a step of 600 s; with 3 lost records and 6 kept, start is startTime +
        // 2400 and end is start + 3600.
        const int64_t start = loc.startTime + (int64_t(loc.lostRecords) + 1) * step;
        rec.setStartTime(start);
        rec.setEndTime(start + int64_t(n) * step);
        stats.setRecord(i, rec);
    }
    return 0;
}

uint8_t BuildStatistics(const LoggerImage& image, std::span<uint8_t, SiteStatisticsSize> block,
                        bool mxrLayout) {
    // The block is copied in, built and copied back, so it is replaced whole.
    SiteStatistics stats = SiteStatistics::fromBytes(block);
    const uint8_t result = BuildStatistics(image, stats, mxrLayout);
    stats.toBytes(block);
    return result;
}

}  // namespace tavrel
