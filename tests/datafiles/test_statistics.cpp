#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "datafiles/ImageBuilder.h"
#include "datafiles/Statistics.h"
#include "monitor/SiteRecord.h"
#include "platform/Clock.h"
#include "sim/SimLogger.h"
#include "sim/SimWeather.h"

namespace tavrel {
namespace {

using test::Bytes;
using test::ImageBuilder;

class UtcZone : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC0", 1);
        tzset();
    }
};

// Seconds of a few UTC midnights.
constexpr int64_t k2024Jan1 = 1704067200;
constexpr int64_t k2024Mar15 = k2024Jan1 + 74 * 86400;  // 31 + 29 + 14 days
constexpr int64_t k2024Feb1 = k2024Jan1 + 31 * 86400;
constexpr int64_t k2024Mar1 = k2024Jan1 + 60 * 86400;
constexpr int64_t k2045Jan1 = 2366841600;  // past 2^31
constexpr int64_t k1951Jan1 = -599616000;

// Fills every byte of the block with a marker, so that untouched fields show.
SiteStatistics markedStatistics(uint8_t marker) {
    SiteStatistics s;
    s.bytes().fill(marker);
    return s;
}

// --- Layout -----------------------------------------------------------------------

TEST(StatisticsLayout, BlockFitsTheSiteRecord) {
    // 2 index bytes + 14 records of 4,510 bytes.
    static_assert(SiteStatisticsSize == 2 + 14 * 4510);
    static_assert(SiteStatisticsSize == SiteRecordLayout::StatisticsSize);
    static_assert(SiteRecordLayout::Statistics + SiteStatisticsSize == SiteRecordLayout::RingPosition);
    static_assert(StatisticRecord::Size == 4510 && SectorTable::Size == 218 && CalmClasses::Size == 50);
    EXPECT_EQ(SiteStatistics::recordOffset(13) + StatisticRecord::Size, SiteStatisticsSize);
}

TEST(StatisticsLayout, RecordFieldsAtTheirOffsetsLittleEndian) {
    StatisticRecord r;
    SpeedClasses classes{};
    for (unsigned a = 0; a < 3; ++a) {
        for (unsigned k = 0; k < 28; ++k) classes[k] = static_cast<uint16_t>(0x1000 * (a + 1) + k);
        r.setSpeedClasses(static_cast<Anemometer>(a), classes);
    }
    DiurnalCourse course{};
    for (unsigned a = 0; a < 2; ++a) {
        for (unsigned k = 0; k < 72; ++k) course[k] = static_cast<uint16_t>(0x4000 + 0x100 * a + k);
        r.setDiurnalCourse(static_cast<Anemometer>(a), course);
    }
    for (unsigned a = 0; a < 2; ++a) {
        CalmClasses c;
        for (unsigned j = 0; j < 12; ++j) {
            c.setBelowWsl1(j, static_cast<uint16_t>(0x5000 + 0x100 * a + j));
            c.setBelowWsl2(j, static_cast<uint16_t>(0x5800 + 0x100 * a + j));
        }
        c.setWsl1(static_cast<uint8_t>(0x31 + a));
        c.setWsl2(static_cast<uint8_t>(0x41 + a));
        r.setCalmClasses(static_cast<Anemometer>(a), c);
    }
    for (unsigned v = 0; v < 2; ++v) {
        for (unsigned a = 0; a < 3; ++a) {
            SectorTable t;
            t.setSectorCount(static_cast<uint8_t>(0x10 * (v + 1) + a));
            for (unsigned s = 0; s < 36; ++s) {
                t.setMean(s, static_cast<uint16_t>(0x6000 + s));
                t.setMaximum(s, static_cast<uint16_t>(0x7000 + s));
                t.setCount(s, static_cast<uint16_t>(0x8000 + 0x100 * (3 * v + a) + s));
            }
            r.setSectorTable(static_cast<Anemometer>(a), static_cast<Windvane>(v), t);
        }
    }
    r.setStartTime(0x11223344);
    r.setEndTime(0x55667788);
    r.setSiteName("STATION1");
    r.setRecordCount(0x0A0B0C0D);
    r.setIntervalMinutes(0x01020304);
    r.setConfigWord(0x8319);

    struct Byte {
        size_t offset;
        uint8_t value;
    };
    // clang-format off
    const Byte expected[] = {
        {0, 0x00},    {1, 0x10},    {54, 27},     {55, 0x10},   // A1 classes 0 and 27
        {56, 0x00},   {57, 0x20},   {112, 0x00},  {113, 0x30},  // A2, A3
        {167, 0x30},  {168, 0},     {223, 0},                   // A4 classes never written
        {224, 0x00},  {225, 0x40},  {272, 24},    {367, 0x40},  // A1 course: word 24 at 272
        {368, 0x00},  {369, 0x41},  {511, 0x41},  {512, 0},     // A2 course, then unused
        {2527, 0},    {2528, 0x00}, {2529, 0x50}, {2552, 0x00}, {2553, 0x58},  // A1 calm
        {2576, 0x31}, {2577, 0x41}, {2578, 0x00}, {2579, 0x51}, {2626, 0x32},  // A2 calm
        {2627, 0x42}, {2628, 0},    {2727, 0},                                 // A3/A4 calm unused
        // A1/V1: sector count, byte 1, mean 0, maximum 0, count 0, count 35.
        {2728, 0x10}, {2729, 0},    {2730, 0x00}, {2731, 0x60}, {2802, 0x00}, {2803, 0x70},
        {2874, 0x00}, {2875, 0x80}, {2944, 35},   {2945, 0x80},
        // The other tables: sector count and the high byte of count 0.
        {2946, 0x11}, {3093, 0x81}, {3164, 0x12}, {3311, 0x82},  // A2/V1, A3/V1
        {3382, 0},    {3599, 0},                                 // A4/V1 unused
        {3600, 0x20}, {3747, 0x83}, {3818, 0x21}, {3965, 0x84}, {4036, 0x22}, {4183, 0x85},
        {4253, 0x85}, {4254, 0},    {4471, 0},  // A4/V2 unused
        {4472, 0x44}, {4473, 0x33}, {4474, 0x22}, {4475, 0x11},  // start
        {4476, 0x88}, {4479, 0x55},                              // end
        {4480, 'S'},  {4487, '1'},  {4488, 0},  {4489, 0},  {4499, 0},
        {4500, 0x0D}, {4503, 0x0A}, {4504, 0x04}, {4507, 0x01}, {4508, 0x19}, {4509, 0x83},
    };
    // clang-format on
    for (const Byte& e : expected) EXPECT_EQ(r.bytes()[e.offset], e.value) << "offset " << e.offset;

    // Read back through the accessors.
    EXPECT_EQ(r.speedClasses(Anemometer::A2)[27], 0x2000 + 27);
    EXPECT_EQ(r.diurnalCourse(Anemometer::A2)[71], 0x4100 + 71);
    EXPECT_EQ(r.calmClasses(Anemometer::A2).belowWsl2(11), 0x5900 + 11);
    EXPECT_EQ(r.sectorTable(Anemometer::A3, Windvane::V2).count(35), 0x8500 + 35);
    EXPECT_EQ(r.siteName(), "STATION1");
    EXPECT_EQ(r.configWord(), 0x8319);
    // A3 and A4 have no diurnal course of their own.
    EXPECT_EQ(r.diurnalCourse(Anemometer::A3), DiurnalCourse{});
}

TEST(StatisticsLayout, BlockLivesAtItsPlaceInTheSiteRecord) {
    SiteStatistics s;
    s.setCurrentPeriodIndex(5);
    s.setDefaultRecordIndex(4);
    for (unsigned i = 0; i < 14; ++i) {
        StatisticRecord r;
        r.setStartTime(1000 + i);
        r.setConfigWord(static_cast<uint16_t>(0x0100 * i + 0x19));
        s.setRecord(i, r);
    }
    SiteRecord rec;
    rec.setConfigByte(0x1234);
    rec.setRingPosition(0xCAFEBABE);
    s.toBytes(rec.statisticsBytes());
    EXPECT_EQ(rec.byteAt(1035), 5);
    EXPECT_EQ(rec.byteAt(1036), 4);
    EXPECT_EQ(rec.byteAt(1037 + 4472), 1000 & 0xFF);  // record 0's start time
    EXPECT_EQ(rec.byteAt(1037 + 4510 * 13 + 4472), 1013 & 0xFF);
    EXPECT_EQ(rec.byteAt(1037 + 4510 * 13 + 4509), 13);
    // Neighbours untouched.
    EXPECT_EQ(rec.configByte(), 0x1234);
    EXPECT_EQ(rec.ringPosition(), 0xCAFEBABE);
    EXPECT_EQ(SiteStatistics::fromBytes(rec.statisticsBytes()), s);

    // An index past the 14 records reads empty and writes nothing.
    StatisticRecord r;
    r.setStartTime(7);
    s.setRecord(14, r);
    EXPECT_FALSE(s.record(14).holdsPeriod());
    EXPECT_EQ(s.record(200), StatisticRecord{});
}

TEST(StatisticsLayout, NewSiteSeedReadsAsATable) {
    SimClock clock(0);
    SiteRecord rec;
    InitSiteRecord(DeviceType::OrviRc, 7, rec, clock);
    const SiteStatistics s = SiteStatistics::fromBytes(rec.statisticsBytes());
    const SectorTable t = s.record(0).sectorTable(Anemometer::A1, Windvane::V1);
    EXPECT_EQ(t.sectorCount(), 12);
    for (unsigned j = 0; j < 12; ++j) {
        EXPECT_EQ(t.mean(j), j);
        EXPECT_EQ(t.maximum(j), j + 1);
        EXPECT_EQ(t.count(j), j);
    }
    EXPECT_EQ(t.count(12), 0);
}

TEST(StatisticsLayout, TimesBeyond2038KeepTheirValue) {
    struct Case {
        int64_t t;
        int32_t raw;
    };
    const Case cases[] = {
        {0, 0},
        {k2024Mar15, static_cast<int32_t>(k2024Mar15)},
        {k1951Jan1, static_cast<int32_t>(k1951Jan1)},                 // before 1970: negative, as stored
        {k2045Jan1, static_cast<int32_t>(k2045Jan1 - 4294967296LL)},  // past 2^31: the low 32 bits
    };
    for (const Case& c : cases) {
        StatisticRecord r;
        r.setStartTime(c.t);
        r.setEndTime(c.t + 600);
        EXPECT_EQ(r.startTimeRaw(), c.raw) << c.t;
        EXPECT_EQ(r.startTime(), c.t);
        EXPECT_EQ(r.endTime(), c.t + 600);
        EXPECT_EQ(r.holdsPeriod(), c.t != 0);
    }
}

// --- Builder steps ----------------------------------------------------------------

TEST(StatisticsSteps, SpeedClassBoundaries) {
    // Speed byte v: 0 is calm, otherwise class v / 10 + 1; the ninth bit is not used.
    const struct {
        uint8_t v;
        unsigned cls;
    } cases[] = {{0, 0},   {1, 1},    {9, 1},    {10, 2},   {19, 2},   {20, 3},
                 {99, 10}, {100, 11}, {249, 25}, {250, 26}, {255, 26}, {0x2C, 5}};
    ImageBuilder b;
    // Three-byte records; the ninth-bit byte beside each speed must not matter.
    for (size_t i = 0; i < std::size(cases); ++i)
        b.ringBytes(static_cast<uint32_t>(3 * i), {cases[i].v, 0x07, 0xFF});
    SpeedClasses out;
    out.fill(0xEEEE);
    CountSpeedClasses(b.image(), 0, static_cast<uint32_t>(std::size(cases)), 3, out);
    SpeedClasses expected{};
    for (const auto& c : cases) ++expected[c.cls];
    EXPECT_EQ(out, expected);
    EXPECT_EQ(out[27], 0);

    // Record size 0 counts nothing (and clears).
    out.fill(0xEEEE);
    CountSpeedClasses(b.image(), 0, 100, 0, out);
    EXPECT_EQ(out, SpeedClasses{});
}

TEST(StatisticsSteps, PassesWrapAndStopAtTheRingCapacity) {
    ImageBuilder b;
    for (uint32_t i = 0; i < IntervalRingSize; ++i) b.set8(i, 5);  // class 1 everywhere
    b.set8(57298, 10).set8(0, 20);
    SpeedClasses out;
    // 57,298 then 57,298 + 2 - 57,300 = 0: two records across the ring end.
    CountSpeedClasses(b.image(), 57298, 2, 2, out);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[3], 1);
    // More records than the ring holds: each ring record counted once.
    CountSpeedClasses(b.image(), 0, 60000, 6, out);
    EXPECT_EQ(out[0] + out[1] + out[2] + out[3], 57300u / 6);
    // A start beyond the ring is taken into it.
    CountSpeedClasses(b.image(), 57300, 1, 6, out);
    EXPECT_EQ(out[3], 1);
}

TEST(StatisticsSteps, SectorTableCountsMeansAndBounds) {
    // Two-byte records: speed, direction.
    const Bytes speeds = {10, 30, 5, 7, 100, 200, 50, 60};
    const Bytes dirs = {0, 0, 1, 11, 12, 35, 0x41, 36};
    ImageBuilder b;
    for (size_t i = 0; i < speeds.size(); ++i)
        b.ringBytes(static_cast<uint32_t>(2 * i), {speeds[i], dirs[i]});
    const uint32_t n = static_cast<uint32_t>(speeds.size());

    SectorTable t;
    t.bytes()[1] = 0xAB;  // byte 1 is never written
    t.setCount(20, 99);   // cleared by the build
    BuildSectorTable(b.image(), 0, 1, 12, n, 2, t);
    EXPECT_EQ(t.sectorCount(), 12);
    EXPECT_EQ(t.bytes()[1], 0xAB);
    EXPECT_EQ(t.count(0), 2);
    EXPECT_EQ(t.mean(0), 20);  // (10 + 30) / 2
    EXPECT_EQ(t.maximum(0), 30);
    EXPECT_EQ(t.count(1), 1);
    EXPECT_EQ(t.mean(1), 5);
    EXPECT_EQ(t.count(11), 1);
    EXPECT_EQ(t.maximum(11), 7);
    // No records in a sector: mean 0, no division.
    EXPECT_EQ(t.count(2), 0);
    EXPECT_EQ(t.mean(2), 0);
    for (unsigned s = 12; s < 36; ++s) EXPECT_EQ(t.count(s), 0) << s;

    // 36 sectors: directions 12 and 35 count, 36 and 0x41 do not.
    BuildSectorTable(b.image(), 0, 1, 36, n, 2, t);
    EXPECT_EQ(t.count(12), 1);
    EXPECT_EQ(t.mean(35), 200);
    unsigned total = 0;
    for (unsigned s = 0; s < 36; ++s) total += t.count(s);
    EXPECT_EQ(total, 6u);

    // A count no table can hold is taken as 12 and never indexes past the arrays.
    BuildSectorTable(b.image(), 0, 1, 124, n, 2, t);
    EXPECT_EQ(t.sectorCount(), 12);
    EXPECT_EQ(t.count(12), 0);
    EXPECT_EQ(t.count(0), 2);
    EXPECT_EQ(t.usableSectors(), 12u);
}

TEST(StatisticsSteps, SectorCountRule) {
    const struct {
        uint8_t raw;
        unsigned n;
    } cases[] = {{0, 12}, {1, 1}, {8, 8}, {12, 12}, {36, 36}, {37, 12}, {124, 12}, {255, 12}};
    for (const auto& c : cases) EXPECT_EQ(StatisticSectorCount(c.raw), c.n) << int(c.raw);
    // A damaged table read back never lets a chart index past 36.
    SectorTable t;
    t.setSectorCount(200);
    EXPECT_EQ(t.usableSectors(), 36u);
    EXPECT_EQ(t.mean(36), 0);
}

TEST(StatisticsSteps, DiurnalAndCalmCopiedFromBothHalves) {
    ImageBuilder b;
    auto four = b.period(3).konfig(0x1D, 0x80);  // four-anemometer layout by the status bit
    for (unsigned j = 0; j < 24; ++j) {
        four.byte(hdr::HourlyMean + j, static_cast<uint8_t>(j + 1));
        four.byte(hdr::HourlyStdDev + j, static_cast<uint8_t>(2 * j));
        four.byte(0x100 + hdr::HourlyMean + j, static_cast<uint8_t>(100 + j));
        four.byte(0x100 + hdr::HourlyStdDev + j, static_cast<uint8_t>(200 + j));
    }
    for (unsigned j = 0; j < 12; ++j) {
        four.word(hdr::CalmWsl1 + 2 * j, static_cast<uint16_t>(0x0100 + j));
        four.word(hdr::CalmWsl2 + 2 * j, static_cast<uint16_t>(0x0200 + j));
        four.word(0x100 + hdr::CalmWsl1 + 2 * j, static_cast<uint16_t>(0x0300 + j));
        four.word(0x100 + hdr::CalmWsl2 + 2 * j, static_cast<uint16_t>(0x0400 + j));
    }
    four.byte(hdr::Wsl1Two, 66).byte(hdr::Wsl2Two, 67);
    four.byte(hdr::Wsl1Four, 3).byte(hdr::Wsl2Four, 7).byte(0x1FC, 4).byte(0x1FD, 8);

    DiurnalCourse course;
    course.fill(0xEEEE);
    CopyDiurnalCourse(b.image(), 6, course);
    EXPECT_EQ(course[0], 1);
    EXPECT_EQ(course[23], 24);
    EXPECT_EQ(course[24], 0);
    EXPECT_EQ(course[47], 46);
    for (unsigned k = 48; k < 72; ++k) EXPECT_EQ(course[k], 0) << k;
    CopyDiurnalCourse(b.image(), 7, course);
    EXPECT_EQ(course[0], 100);
    EXPECT_EQ(course[47], 223);

    CalmClasses calm;
    CopyCalmClasses(b.image(), 6, calm);
    EXPECT_EQ(calm.belowWsl1(0), 0x0100);  // big-endian in the image, a number here
    EXPECT_EQ(calm.belowWsl2(11), 0x020B);
    EXPECT_EQ(calm.wsl1(), 3);
    EXPECT_EQ(calm.wsl2(), 7);
    CopyCalmClasses(b.image(), 7, calm);
    EXPECT_EQ(calm.belowWsl1(5), 0x0305);
    EXPECT_EQ(calm.belowWsl2(0), 0x0400);
    EXPECT_EQ(calm.wsl1(), 4);
    EXPECT_EQ(calm.wsl2(), 8);

    // Two-anemometer layout: the thresholds at +0xF5/+0xF6, for both halves.
    b.period(3).konfig(0x1D, 0x03);
    CopyCalmClasses(b.image(), 6, calm);
    EXPECT_EQ(calm.wsl1(), 66);
    EXPECT_EQ(calm.wsl2(), 67);
    CopyCalmClasses(b.image(), 7, calm);
    EXPECT_EQ(calm.wsl1(), 66);
    EXPECT_EQ(calm.wsl2(), 67);
    EXPECT_EQ(calm.belowWsl1(5), 0x0305);

    // Halves past the headers give nothing.
    CopyDiurnalCourse(b.image(), 30, course);
    EXPECT_EQ(course, DiurnalCourse{});
}

class StatisticsLocate : public UtcZone {};

TEST_F(StatisticsLocate, HalfIndexNamesTheBlockBefore) {
    ImageBuilder b;
    uint32_t p = 0;
    for (unsigned k = 1; k <= 14; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "BLOCKS%02u", k);
        p = b.period(k)
                .name(name)
                .konfig(0x11, 0x80)
                .interval(static_cast<uint8_t>(k))
                .records(p, 2, [](uint32_t) {
                    return Bytes{10, 1, 0};
                });
    }
    b.running(13, p);  // block 14 current, nothing wrapped
    struct Case {
        unsigned a;
        unsigned block;
    };
    const Case cases[] = {{2, 14}, {3, 14}, {4, 1}, {8, 3}, {28, 13}, {29, 13}, {30, 14}};
    for (const Case& c : cases) {
        PeriodLocation loc;
        ASSERT_EQ(LocatePeriodRecords(b.image(), c.a, loc), LocateFound) << c.a;
        char name[16];
        std::snprintf(name, sizeof name, "BLOCKS%02u", c.block);
        EXPECT_STREQ(loc.text.data(), name) << c.a;
        EXPECT_EQ(loc.intervalMinutes, c.block);
        EXPECT_EQ(loc.firstPosition, 6 * (c.block - 1));
        EXPECT_EQ(loc.recordCount, 2u);
        EXPECT_EQ(loc.recordSize, 3u);
        EXPECT_EQ(loc.configWord, 0x8011);
        EXPECT_EQ(loc.sectorCount, 12u);
    }
    for (unsigned a : {0u, 1u, 32u, 33u, 1000u}) {
        PeriodLocation loc;
        loc.configWord = 0xFFFF;
        EXPECT_EQ(LocatePeriodRecords(b.image(), a, loc), LocateNotFound) << a;
        EXPECT_EQ(loc.configWord, 0);
        EXPECT_EQ(loc.sectorCount, 0u);
        EXPECT_EQ(loc.intervalMinutes, 0u);
        EXPECT_EQ(loc.text[0], '\0');
    }
}

// --- BuildStatistics --------------------------------------------------------------

class BuildStatisticsTest : public UtcZone {};

// Konfig 0x19, Konfig2 0x83: A1, A2, V1, T1, P1, status (6 bytes).
ImageBuilder realisticImage() {
    ImageBuilder b;
    struct Row {
        uint8_t a1, a2, v1, status;
    };
    static const Row rows[] = {
        {0, 250, 0, 0},
        {9, 10, 1, 0},
        {10, 0, 11, 0},
        {250, 99, 11, statusBit::Sync},
        {0x2C, 5, 12, statusBit::NinthA1},  // A1 300 with the ninth bit; V1 12 is outside 12 sectors
        {100, 100, 0x41, 0},                // V1 with flag bits: left out of the tables
        {20, 30, 0, 0},
    };
    auto p = b.period(1).name("STATION1").serial(4711).konfig(0x19, 0x83).interval(10).start(15, 3, 24, 0, 0);
    for (unsigned j = 0; j < 12; ++j) {
        p.word(hdr::CalmWsl1 + 2 * j, static_cast<uint16_t>(0x0100 + j));
        p.word(0x100 + hdr::CalmWsl2 + 2 * j, static_cast<uint16_t>(0x0200 + j));
    }
    p.byte(hdr::Wsl1Four, 3).byte(hdr::Wsl2Four, 7).byte(0x1FC, 4).byte(0x1FD, 8);
    const uint32_t end = p.records(0, 7, [](uint32_t n) {
        const Row& r = rows[n];
        return Bytes{r.a1, r.a2, r.v1, 0xFB, 163, r.status};  // -5 degrees, 1013 hPa
    });
    b.running(0, end);  // block 1 is the current period
    return b;
}

TEST_F(BuildStatisticsTest, RealisticFourAnemometerPeriod) {
    const ImageBuilder b = realisticImage();
    SiteStatistics s = markedStatistics(0x5A);
    EXPECT_EQ(BuildStatistics(b.image(), s), 0);
    EXPECT_EQ(s.currentPeriodIndex(), 0);
    EXPECT_EQ(s.defaultRecordIndex(), 13);

    const StatisticRecord marked = markedStatistics(0x5A).record(1);
    const StatisticRecord r = s.record(1);  // block 1
    EXPECT_EQ(r.siteName(), "STATION1");
    EXPECT_EQ(r.intervalMinutes(), 10u);
    EXPECT_EQ(r.recordCount(), 7u);
    EXPECT_EQ(r.configWord(), 0x8319);
    EXPECT_EQ(r.startTime(), k2024Mar15 + 600);
    EXPECT_EQ(r.endTime(), k2024Mar15 + 600 + 7 * 600);

    SpeedClasses a1{};
    for (unsigned c : {0, 1, 2, 26, 5, 11, 3}) ++a1[c];
    EXPECT_EQ(r.speedClasses(Anemometer::A1), a1);
    SpeedClasses a2{};
    for (unsigned c : {26, 2, 0, 10, 1, 11, 4}) ++a2[c];
    EXPECT_EQ(r.speedClasses(Anemometer::A2), a2);
    // No A3, no V2, no standard deviations: those parts keep what they held.
    EXPECT_EQ(r.speedClasses(Anemometer::A3), marked.speedClasses(Anemometer::A3));
    EXPECT_EQ(r.sectorTable(Anemometer::A1, Windvane::V2), marked.sectorTable(Anemometer::A1, Windvane::V2));
    EXPECT_EQ(r.sectorTable(Anemometer::A3, Windvane::V1), marked.sectorTable(Anemometer::A3, Windvane::V1));
    EXPECT_EQ(r.diurnalCourse(Anemometer::A1), marked.diurnalCourse(Anemometer::A1));
    for (size_t off = 168; off < 224; ++off) EXPECT_EQ(r.bytes()[off], 0x5A);
    for (size_t off = 4489; off < 4500; ++off) EXPECT_EQ(r.bytes()[off], 0x5A);

    // Sector count byte 0: 12 sectors. A1 against V1.
    const SectorTable t1 = r.sectorTable(Anemometer::A1, Windvane::V1);
    EXPECT_EQ(t1.sectorCount(), 12);
    EXPECT_EQ(t1.bytes()[1], 0x5A);
    EXPECT_EQ(t1.count(0), 2);
    EXPECT_EQ(t1.mean(0), 10);  // (0 + 20) / 2
    EXPECT_EQ(t1.maximum(0), 20);
    EXPECT_EQ(t1.count(1), 1);
    EXPECT_EQ(t1.mean(1), 9);
    EXPECT_EQ(t1.count(11), 2);
    EXPECT_EQ(t1.mean(11), 130);  // (10 + 250) / 2
    EXPECT_EQ(t1.maximum(11), 250);
    EXPECT_EQ(t1.count(12), 0);
    const SectorTable t2 = r.sectorTable(Anemometer::A2, Windvane::V1);
    EXPECT_EQ(t2.count(0), 2);
    EXPECT_EQ(t2.mean(0), 140);  // (250 + 30) / 2
    EXPECT_EQ(t2.mean(11), 49);  // (0 + 99) / 2
    EXPECT_EQ(t2.maximum(11), 99);
    unsigned counted = 0;
    for (unsigned sct = 0; sct < 36; ++sct) counted += t2.count(sct);
    EXPECT_EQ(counted, 5u);

    // Calm classes always come from the header, in both halves.
    const CalmClasses c1 = r.calmClasses(Anemometer::A1);
    EXPECT_EQ(c1.belowWsl1(3), 0x0103);
    EXPECT_EQ(c1.belowWsl2(3), 0);
    EXPECT_EQ(c1.wsl1(), 3);
    EXPECT_EQ(c1.wsl2(), 7);
    const CalmClasses c2 = r.calmClasses(Anemometer::A2);
    EXPECT_EQ(c2.belowWsl2(11), 0x020B);
    EXPECT_EQ(c2.wsl1(), 4);
    EXPECT_EQ(c2.wsl2(), 8);

    // Every other block is an empty period: no start, the text and interval of the block.
    for (unsigned i : {0u, 2u, 13u}) {
        const StatisticRecord o = s.record(i);
        EXPECT_FALSE(o.holdsPeriod()) << i;
        EXPECT_EQ(o.endTimeRaw(), 0);
        EXPECT_EQ(o.siteName(), "________");
        EXPECT_EQ(o.intervalMinutes(), 10u);
        EXPECT_EQ(o.recordCount(), 0x5A5A5A5Au);  // kept
        EXPECT_EQ(o.speedClasses(Anemometer::A1), marked.speedClasses(Anemometer::A1));
    }
}

TEST_F(BuildStatisticsTest, ChannelOffsetsAndDiurnalCourse) {
    // Konfig 0x3D: A1 0, A2 1, A1s 2, A3 3, V1 4, then the status byte.
    ImageBuilder b;
    auto p = b.period(2).name("OFFSETS").konfig(0x3D, 0x80).start(1, 2, 24, 0, 0);
    p.word(hdr::OffsetHigh, 0x017C);  // A3 offset: low byte 124 read as the sector count
    for (unsigned j = 0; j < 24; ++j) {
        p.byte(hdr::HourlyMean + j, static_cast<uint8_t>(j + 1));
        p.byte(0x100 + hdr::HourlyStdDev + j, static_cast<uint8_t>(200 + j));
    }
    const uint32_t end = p.records(
        600, 5, [](uint32_t n) { return Bytes{10, 20, 30, 40, static_cast<uint8_t>(n == 4 ? 30 : 3), 0}; });
    b.period(1).claim(0, 0);
    b.running(1, end);

    SiteStatistics s;
    BuildStatistics(b.image(), s);
    const StatisticRecord r = s.record(2);
    EXPECT_EQ(r.recordCount(), 5u);
    EXPECT_EQ(r.speedClasses(Anemometer::A1)[2], 5);
    EXPECT_EQ(r.speedClasses(Anemometer::A2)[3], 5);
    EXPECT_EQ(r.speedClasses(Anemometer::A3)[5], 5);  // bytes at offset 3, not the A1s at 2
    EXPECT_EQ(r.speedClasses(Anemometer::A3)[4], 0);
    const SectorTable t = r.sectorTable(Anemometer::A3, Windvane::V1);
    EXPECT_EQ(t.sectorCount(), 12);  // 124 is out of bounds: 12
    EXPECT_EQ(t.count(3), 4);
    EXPECT_EQ(t.mean(3), 40);
    EXPECT_EQ(r.sectorTable(Anemometer::A2, Windvane::V1).mean(3), 20);
    // A1s present: both courses copied.
    const DiurnalCourse c1 = r.diurnalCourse(Anemometer::A1);
    EXPECT_EQ(c1[0], 1);
    EXPECT_EQ(c1[23], 24);
    EXPECT_EQ(c1[24], 0);
    const DiurnalCourse c2 = r.diurnalCourse(Anemometer::A2);
    EXPECT_EQ(c2[0], 0);
    EXPECT_EQ(c2[24], 200);
    EXPECT_EQ(c2[47], 223);
    EXPECT_EQ(r.startTime(), k2024Feb1 + 600);
}

TEST_F(BuildStatisticsTest, TwoAnemometerLayout) {
    // Konfig 0x1D (A1, A2, A1s, V1), Konfig2 0x03 (T1, P1): 6 bytes, no status byte.
    ImageBuilder b;
    auto p = b.period(4).name("OLDLAY").konfig(0x1D, 0x03).interval(30).start(1, 3, 24, 12, 30);
    p.byte(hdr::SectorCount, 8).byte(hdr::Wsl1Two, 2).byte(hdr::Wsl2Two, 5).byte(hdr::Wsl1Four, 99);
    const uint32_t end = p.records(100, 10, [](uint32_t n) {
        return Bytes{static_cast<uint8_t>(10 * n), 50, 0, static_cast<uint8_t>(n), 0xFB, 163};
    });
    b.running(3, end);
    SiteStatistics s;
    BuildStatistics(b.image(), s);
    EXPECT_EQ(s.defaultRecordIndex(), 2);
    const StatisticRecord r = s.record(4);
    EXPECT_EQ(r.configWord(), 0x031D);
    EXPECT_EQ(r.intervalMinutes(), 30u);
    EXPECT_EQ(r.startTime(), k2024Mar1 + 12 * 3600 + 30 * 60 + 1800);
    EXPECT_EQ(r.endTime(), r.startTime() + 10 * 1800);
    SpeedClasses a1{};
    for (unsigned n = 0; n < 10; ++n) ++a1[n == 0 ? 0 : n + 1];  // 0, 10, 20, ... 90
    EXPECT_EQ(r.speedClasses(Anemometer::A1), a1);
    EXPECT_EQ(r.speedClasses(Anemometer::A2)[6], 10);
    const SectorTable t = r.sectorTable(Anemometer::A1, Windvane::V1);
    EXPECT_EQ(t.sectorCount(), 8);
    for (unsigned sct = 0; sct < 8; ++sct) {
        EXPECT_EQ(t.count(sct), 1) << sct;
        EXPECT_EQ(t.mean(sct), 10 * sct);
    }
    EXPECT_EQ(t.count(8), 0);  // directions 8 and 9 fall out
    EXPECT_EQ(t.count(9), 0);
    EXPECT_EQ(r.calmClasses(Anemometer::A1).wsl1(), 2);
    EXPECT_EQ(r.calmClasses(Anemometer::A2).wsl2(), 5);
}

TEST_F(BuildStatisticsTest, RingWrapScenario) {
    const ImageBuilder b = ImageBuilder::ringWrapScenario();
    SiteStatistics s;
    BuildStatistics(b.image(), s);
    EXPECT_EQ(s.currentPeriodIndex(), 2);
    EXPECT_EQ(s.defaultRecordIndex(), 1);

    // Block 3, the current period: 1,000 records, crossing the ring end after 622.
    const StatisticRecord r3 = s.record(3);
    EXPECT_EQ(r3.siteName(), "WRAPSITE");
    EXPECT_EQ(r3.recordCount(), 1000u);
    EXPECT_EQ(r3.startTime(), k2024Mar1 + 600);
    EXPECT_EQ(r3.endTime(), k2024Mar1 + 600 + 1000 * 600);
    // A1 = n mod 256: three full cycles and 0..231.
    SpeedClasses a1{};
    a1[0] = 4;
    a1[1] = 36;
    for (unsigned c = 2; c <= 23; ++c) a1[c] = 40;
    a1[24] = 32;  // 230..239 three times, 230..231 once
    a1[25] = 30;
    a1[26] = 18;
    EXPECT_EQ(r3.speedClasses(Anemometer::A1), a1);
    // A2 = n / 256: 256 zeros, then 744 values of 1 to 3.
    EXPECT_EQ(r3.speedClasses(Anemometer::A2)[0], 256);
    EXPECT_EQ(r3.speedClasses(Anemometer::A2)[1], 744);
    const SectorTable t = r3.sectorTable(Anemometer::A1, Windvane::V1);
    EXPECT_EQ(t.count(3), 1000);
    EXPECT_EQ(t.mean(3), 124);  // (3 x 32,640 + 26,796) / 1,000
    EXPECT_EQ(t.maximum(3), 255);
    EXPECT_EQ(r3.sectorTable(Anemometer::A2, Windvane::V1).mean(3), 1);  // 1,464 / 1,000
    EXPECT_EQ(r3.sectorTable(Anemometer::A2, Windvane::V1).maximum(3), 3);

    // Block 2 complete.
    const StatisticRecord r2 = s.record(2);
    EXPECT_EQ(r2.recordCount(), 4464u);
    EXPECT_EQ(r2.startTime(), k2024Feb1 + 600);
    EXPECT_EQ(r2.sectorTable(Anemometer::A1, Windvane::V1).count(2), 4464);

    // Block 1 partly overwritten: 4,086 survivors after 378 lost records.
    const StatisticRecord r1 = s.record(1);
    EXPECT_EQ(r1.recordCount(), 4086u);
    EXPECT_EQ(r1.startTime(), k2024Jan1 + 379 * 600);
    EXPECT_EQ(r1.endTime(), k2024Jan1 + 379 * 600 + 4086 * 600);
    EXPECT_EQ(r1.sectorTable(Anemometer::A1, Windvane::V1).count(1), 4086);
    unsigned total = 0;
    for (uint16_t c : r1.speedClasses(Anemometer::A1)) total += c;
    EXPECT_EQ(total, 4086u);

    // Older periods are lost: no period, empty text, interval 0.
    for (unsigned i : {0u, 4u, 13u}) {
        const StatisticRecord o = s.record(i);
        EXPECT_FALSE(o.holdsPeriod()) << i;
        EXPECT_EQ(o.siteName(), "") << i;
        EXPECT_EQ(o.intervalMinutes(), 0u) << i;
    }
}

// Periods longer than the ring, or filling it for the one before: each record counts the
// records the ring still holds whole and no other, and spans their own times.
TEST_F(BuildStatisticsTest, PeriodsLongerThanTheRingSpanTheirOwnRecords) {
    for (const test::LongPeriodCase& c : test::LongPeriodCases) {
        SCOPED_TRACE(c.what);
        const ImageBuilder b = ImageBuilder::longPeriodScenario(c.older, c.current);
        SiteStatistics s;
        BuildStatistics(b.image(), s);
        for (unsigned block : {2u, 1u}) {
            const StatisticRecord r = s.record(block);
            const std::vector<test::RecordStamp> intact = b.intact(block);
            if (intact.empty()) {
                EXPECT_FALSE(r.holdsPeriod()) << "block " << block;
                continue;
            }
            SpeedClasses a1{};
            uint16_t maximum = 0;
            for (const test::RecordStamp& rec : intact) {
                const uint8_t v = static_cast<uint8_t>(rec.n);
                ++a1[v == 0 ? 0 : v / 10 + 1];
                maximum = std::max<uint16_t>(maximum, v);
            }
            EXPECT_EQ(r.recordCount(), intact.size()) << "block " << block;
            EXPECT_EQ(r.startTime(), intact.front().time) << "block " << block;
            EXPECT_EQ(r.endTime(), intact.back().time + 60) << "block " << block;
            EXPECT_EQ(r.speedClasses(Anemometer::A1), a1) << "block " << block;
            const SectorTable t = r.sectorTable(Anemometer::A1, Windvane::V1);
            EXPECT_EQ(t.count(block), intact.size()) << "block " << block;
            EXPECT_EQ(t.count(3 - block), 0) << "block " << block;
            EXPECT_EQ(t.maximum(block), maximum) << "block " << block;
        }
    }
}

TEST_F(BuildStatisticsTest, StartTimeRules) {
    // Interval byte 5: 2,000 records from 00:00 start at 00:05 and end 10,000 minutes later.
    ImageBuilder b;
    const uint32_t end = b.period(6)
                             .name("FIVE")
                             .konfig(0x10, 0x80)
                             .interval(5)
                             .start(1, 1, 24, 0, 0)
                             .records(0, 2000, [](uint32_t) {
                                 return Bytes{10, 0};
                             });
    b.running(5, end);
    SiteStatistics s;
    BuildStatistics(b.image(), s);
    EXPECT_EQ(s.record(6).startTime(), k2024Jan1 + 300);
    EXPECT_EQ(s.record(6).endTime(), k2024Jan1 + 300 + 10000 * 60);

    // Lost count 300 at 10 minutes: 3,010 minutes after the header start.
    ImageBuilder w = ImageBuilder::ringWrapScenario();
    w.period(1).ringPointer(2268 - 1800);
    BuildStatistics(w.image(), s);
    EXPECT_EQ(s.record(1).startTime(), k2024Jan1 + 3010 * 60);
    EXPECT_EQ(s.record(1).recordCount(), 4086u);

    // Year bytes 38..50 lie past 2038: kept in the 32 bits, read back whole.
    // Year byte 51 is 1951, before 1970.
    ImageBuilder y;
    const auto two = [](uint32_t) { return Bytes{10, 0}; };
    uint32_t yend = y.period(14).name("OLD").konfig(0x10, 0x80).start(1, 1, 51, 0, 0).records(0, 3, two);
    yend = y.period(1).name("Y").konfig(0x10, 0x80).start(1, 1, 45, 0, 0).records(yend, 3, two);
    y.running(0, yend);
    BuildStatistics(y.image(), s);
    EXPECT_EQ(s.record(1).startTime(), k2045Jan1 + 600);
    EXPECT_EQ(s.record(1).endTime(), k2045Jan1 + 600 + 1800);
    EXPECT_EQ(s.record(1).startTimeRaw(), static_cast<int32_t>(k2045Jan1 + 600 - 4294967296LL));
    EXPECT_EQ(s.record(0).startTime(), k1951Jan1 + 600);
    EXPECT_EQ(s.record(0).startTimeRaw(), k1951Jan1 + 600);
}

TEST_F(BuildStatisticsTest, DefaultRecordIndexAndInvalidIndexes) {
    const struct {
        uint8_t c;
        uint8_t def;
    } cases[] = {{0, 13}, {1, 0}, {5, 4}, {13, 12}, {14, 13}, {15, 13}, {200, 13}, {255, 13}};
    for (const auto& c : cases) {
        ImageBuilder b = realisticImage();
        b.running(c.c, 42);
        SiteStatistics s = markedStatistics(0x11);
        BuildStatistics(b.image(), s);
        EXPECT_EQ(s.currentPeriodIndex(), c.c);
        EXPECT_EQ(s.defaultRecordIndex(), c.def) << int(c.c);
        if (c.c > 13) {
            // No current period: no record holds one.
            for (unsigned i = 0; i < 14; ++i) {
                EXPECT_FALSE(s.record(i).holdsPeriod()) << i;
                EXPECT_EQ(s.record(i).siteName(), "");
                EXPECT_EQ(s.record(i).configWord(), 0x1111);  // kept
            }
        }
    }
    // CurrentPeriodIndex 13: block 14 is current, and record 0 describes it.
    ImageBuilder b;
    const uint32_t end = b.period(14).name("FOURTEEN").konfig(0x11, 0x80).records(300, 4, [](uint32_t) {
        return Bytes{10, 2, 0};
    });
    b.running(13, end);
    SiteStatistics s;
    BuildStatistics(b.image(), s);
    EXPECT_EQ(s.record(0).siteName(), "FOURTEEN");
    EXPECT_EQ(s.record(0).recordCount(), 4u);
    EXPECT_TRUE(s.record(0).holdsPeriod());
}

TEST_F(BuildStatisticsTest, PeriodsWithoutRecordsKeepOldCharts) {
    // Record size 1 (A1 only, no Konfig2): start and end 0, nothing else counted.
    ImageBuilder b;
    const uint32_t end =
        b.period(1).name("ONEBYTE").konfig(0x10, 0x00).interval(15).records(0, 10, [](uint32_t) {
            return Bytes{10};
        });
    b.running(0, end);
    SiteStatistics s = markedStatistics(0x77);
    BuildStatistics(b.image(), s);
    const StatisticRecord r = s.record(1);
    EXPECT_FALSE(r.holdsPeriod());
    EXPECT_EQ(r.endTimeRaw(), 0);
    EXPECT_EQ(r.siteName(), "ONEBYTE_");
    EXPECT_EQ(r.intervalMinutes(), 15u);
    EXPECT_EQ(r.recordCount(), 0x77777777u);
    EXPECT_EQ(r.configWord(), 0x7777);
    EXPECT_EQ(r.speedClasses(Anemometer::A1)[0], 0x7777);
    EXPECT_EQ(r.calmClasses(Anemometer::A1).wsl1(), 0x77);
}

TEST_F(BuildStatisticsTest, EmptyImageGivesEmptyStatistics) {
    const LoggerImage image;  // all zero: index 0, every block an empty period
    SiteStatistics s;
    BuildStatistics(image, s);
    SiteStatistics expected;
    expected.setDefaultRecordIndex(13);
    for (unsigned i = 0; i < 14; ++i) {
        StatisticRecord r;
        r.setSiteName("________");  // the name rule on eight zero bytes
        r.setIntervalMinutes(10);   // interval byte 0 means 10
        expected.setRecord(i, r);
    }
    EXPECT_EQ(s, expected);
}

TEST_F(BuildStatisticsTest, AllSyncRingTerminates) {
    ImageBuilder b;
    for (uint32_t i = 0; i < IntervalRingSize; ++i) b.set8(i, 0xFF);
    b.period(1).name("SYNC").konfig(0x19, 0x83).start(1, 1, 24, 0, 0).claim(0, 60000);
    b.running(0, 0);
    SiteStatistics s;
    BuildStatistics(b.image(), s);
    const StatisticRecord r = s.record(1);
    EXPECT_EQ(r.recordCount(), 57300u / 6);
    EXPECT_EQ(r.speedClasses(Anemometer::A1)[26], 57300 / 6);
    // V1 0xFF is in no sector.
    const SectorTable t = r.sectorTable(Anemometer::A1, Windvane::V1);
    for (unsigned sct = 0; sct < 36; ++sct) EXPECT_EQ(t.count(sct), 0);
    EXPECT_EQ(r.endTime(), r.startTime() + int64_t(57300 / 6) * 600);
}

TEST_F(BuildStatisticsTest, DirectCableImagesOptionally) {
    // An image from the direct cable keeps Konfig2 0x80 but its records carry no status byte:
    // A1, A2, V1 in 3 bytes. Only with the layout flag is the step right.
    ImageBuilder b;
    const uint32_t end = b.period(1).name("MXR").konfig(0x19, 0x80).records(0, 8, [](uint32_t) {
        return Bytes{10, 20, 5};
    });
    b.running(0, end);
    SiteStatistics s;
    BuildStatistics(b.image(), s, true);
    EXPECT_EQ(s.record(1).speedClasses(Anemometer::A1)[2], 8);
    EXPECT_EQ(s.record(1).sectorTable(Anemometer::A2, Windvane::V1).count(5), 8);

    BuildStatistics(b.image(), s);  // the default counts Konfig2: 4-byte steps
    EXPECT_NE(s.record(1).speedClasses(Anemometer::A1)[2], 8);
}

TEST_F(BuildStatisticsTest, IntoTheSiteRecord) {
    const ImageBuilder b = realisticImage();
    SiteRecord rec;
    SimClock clock(0);
    InitSiteRecord(DeviceType::OrviRc, 9, rec, clock);
    const uint16_t config = rec.configByte();
    const uint32_t ring = rec.ringPosition();
    EXPECT_EQ(BuildStatistics(b.image(), rec.statisticsBytes()), 0);
    EXPECT_EQ(rec.byteAt(SiteRecordLayout::Statistics + 1), 13);
    const StatisticRecord r = SiteStatistics::fromBytes(rec.statisticsBytes()).record(1);
    EXPECT_EQ(r.siteName(), "STATION1");
    EXPECT_EQ(r.recordCount(), 7u);
    // Record 1's A1 classes, little-endian at their place in the record: class 0 holds 1.
    EXPECT_EQ(rec.u16At(SiteRecordLayout::Statistics + 2 + 4510 + 0), 1);
    EXPECT_EQ(rec.configByte(), config);
    EXPECT_EQ(rec.ringPosition(), ring);
}

// ---- the record a chart shows ------------------------------------------------------------

// A record that holds a period from the given start.
StatisticRecord period(int64_t start) {
    StatisticRecord r;
    r.setStartTime(start);
    r.setEndTime(start + 600);
    return r;
}

TEST(ShownStatistic, TheWantedRecordOrTheNewestThatHoldsAPeriod) {
    struct Case {
        const char* what;
        uint8_t currentPeriodIndex;
        std::vector<unsigned> holding;  // records with a period (start times rising with the index)
        unsigned wanted;
        std::vector<uint8_t> newestFirst;
        unsigned shown;
        bool replaced;
    } cases[] = {
        // Index 1: block 2 (record 2) is current, block 1 before it, then block 14 (record 0).
        {"two periods, default empty", 1, {1, 2}, 0, {2, 1}, 2, true},
        {"the wanted record holds one", 1, {1, 2}, 1, {2, 1}, 1, false},
        {"index 0: block 1 current, block 14 before it", 0, {0, 1, 13}, 13, {1, 0, 13}, 13, false},
        {"index 0, wanted empty", 0, {0, 1, 13}, 5, {1, 0, 13}, 1, true},
        {"index 13: record 0 is current", 13, {0, 12, 13}, 4, {0, 13, 12}, 0, true},
        {"no current period: by start time", 200, {3, 9}, 0, {9, 3}, 9, true},
        {"a number no table has", 5, {5, 6}, 200, {6, 5}, 6, true},
        {"nothing holds a period", 3, {}, 2, {}, 2, false},
        {"nothing holds a period, damaged index", 3, {}, 200, {}, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SiteStatistics s;
        s.setCurrentPeriodIndex(c.currentPeriodIndex);
        for (unsigned r : c.holding) s.setRecord(r, period(1'800'000'000 + 86400 * int64_t(r)));
        EXPECT_EQ(RecordsNewestFirst(s), c.newestFirst);
        const ShownStatistic shown = ShownStatisticRecord(s, c.wanted);
        EXPECT_EQ(shown.record, c.shown);
        EXPECT_EQ(shown.replaced, c.replaced);
    }
}

// A logger with two weeks of history in periods of a week, as the demonstration's RUEGEN:
// the builder's record order and the logger's period layout agree (record k holds block
// k), and the default record CurrentPeriodIndex - 1 names the period two before the
// current one, which this logger never had.
TEST(ShownStatistic, TwoWeeksInWeeklyPeriodsShowTheCurrentPeriod) {
    SimClock clock(1'800'000'000);
    SimLoggerConfig config;
    config.serialNumber = 1003;
    config.siteName = "RUEGEN";
    SimLogger logger(clock, config);
    SimWeather weather(13);
    FillLoggerHistory(logger, weather, 14, 7);
    LoggerImage image;
    std::copy_n(logger.memory().data(), LoggerImageSize, image.data());
    ASSERT_EQ(image.currentPeriodIndex(), 1);
    ASSERT_EQ(image.currentPeriodBlock(), 2u);

    SiteStatistics s;
    BuildStatistics(image, s);
    EXPECT_EQ(s.defaultRecordIndex(), 0);
    for (unsigned r = 0; r < 14; ++r) EXPECT_EQ(s.record(r).holdsPeriod(), r == 1 || r == 2) << r;
    // The complete week and the current one, a week apart.
    EXPECT_EQ(s.record(2).startTime() - s.record(1).startTime(), 7 * 86400);
    EXPECT_GT(s.record(1).recordCount(), 1000u);
    const ShownStatistic shown = ShownStatisticRecord(s, s.defaultRecordIndex());
    EXPECT_EQ(shown.record, 2u);
    EXPECT_TRUE(shown.replaced);
}

}  // namespace
}  // namespace tavrel
