// What the detailed site data view offers and draws, without widgets.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <vector>

#include "datafiles/DetailedView.h"

namespace tavrel {
namespace {

// Sets TZ to UTC0 and calls tzset on construction, so the times formatted in this test do not
// depend on the machine's zone. Nothing restores TZ afterwards.
struct Utc {
    Utc() {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
    }
};

// A configuration word maps to the chart codes it offers, in ascending order; word 0 offers none.
TEST(DetailedView, ChartsOfferedByTheConfiguration) {
    struct Case {
        uint16_t word;
        std::vector<uint8_t> codes;
    } cases[] = {
        {0x19, {0, 1, 4, 5, 16, 17}},
        {0x3FF, {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20}},
        {0x0, {}},
        {0x11D, {0, 1, 4, 5, 12, 16, 17}},  // T1 without P1 offers no temperature chart
        {0x31D, {0, 1, 4, 5, 12, 16, 17, 20}},
    };
    for (const Case& c : cases) EXPECT_EQ(OfferedChartCodes(c.word), c.codes) << std::hex << c.word;
    // Every row but the four A4 rows.
    EXPECT_EQ(OfferedChartCodes(0x3FF).size() + 4, ChartTypeTable.size() - 1);
    // Each row's code equals its index, so a code can address ChartTypeTable directly.
    for (unsigned i = 0; i < ChartTypeTable.size(); ++i) EXPECT_EQ(ChartTypeTable[i].code, i);
    EXPECT_STREQ(ChartTypeTable[20].name, "Temperature and Pressure (T1, P1)");
}

// Each anemometer and windvane slot gets its own mark, so the mark read back shows which data a
// code chose. The marks are speed class 1 = 10 + a, sector 0 = 20 + 10v + a, diurnal slot 0 = 40 +
// a and calm slot 0 = 50 + a.
TEST(DetailedView, ChartCodesChooseTheRecordsData) {
    StatisticRecord r;
    for (unsigned a = 0; a < 3; ++a) {
        SpeedClasses c{};
        c[1] = static_cast<uint16_t>(10 + a);
        r.setSpeedClasses(static_cast<Anemometer>(a), c);
        for (unsigned v = 0; v < 2; ++v) {
            SectorTable t;
            t.setSectorCount(12);
            t.setCount(0, static_cast<uint16_t>(20 + 10 * v + a));
            r.setSectorTable(static_cast<Anemometer>(a), static_cast<Windvane>(v), t);
        }
    }
    // Only the first two anemometers carry diurnal and calm data.
    for (unsigned a = 0; a < 2; ++a) {
        DiurnalCourse d{};
        d[0] = static_cast<uint16_t>(40 + a);
        r.setDiurnalCourse(static_cast<Anemometer>(a), d);
        CalmClasses k;
        k.setBelowWsl1(0, static_cast<uint16_t>(50 + a));
        r.setCalmClasses(static_cast<Anemometer>(a), k);
    }
    // Code 6 expects 22, which is anemometer 2 with vane 0; code 8 expects 30, which is anemometer
    // 0 with vane 1. Codes 13 and 14 both expect 41, and 17 and 18 both expect 51. The other codes
    // 3, 19, 21 and 255 expect the first anemometer's calm chart (50).
    struct Case {
        uint8_t code;
        ChartPainter painter;
        uint16_t mark;
    } cases[] = {
        {0, ChartPainter::FrequencyDistribution, 10}, {2, ChartPainter::FrequencyDistribution, 12},
        {4, ChartPainter::DirectionStatistics, 20},   {6, ChartPainter::DirectionStatistics, 22},
        {8, ChartPainter::DirectionStatistics, 30},   {10, ChartPainter::DirectionStatistics, 32},
        {12, ChartPainter::DiurnalCourse, 40},        {13, ChartPainter::DiurnalCourse, 41},
        {14, ChartPainter::DiurnalCourse, 41},        {16, ChartPainter::CalmDuration, 50},
        {17, ChartPainter::CalmDuration, 51},         {18, ChartPainter::CalmDuration, 51},
        {3, ChartPainter::CalmDuration, 50},          {19, ChartPainter::CalmDuration, 50},
        {21, ChartPainter::CalmDuration, 50},         {255, ChartPainter::CalmDuration, 50},
    };
    for (const Case& c : cases) {
        const ChartRequest q = DetailedChartRequest(c.code, r);
        ASSERT_EQ(PainterOf(q), c.painter) << int(c.code);
        uint16_t mark = 0;
        // std::get_if gives null for every alternative except the one held, so exactly one of
        // these lines sets mark.
        if (auto* s = std::get_if<SpeedClasses>(&q)) mark = (*s)[1];
        if (auto* t = std::get_if<SectorTable>(&q)) mark = t->count(0);
        if (auto* d = std::get_if<DiurnalCourse>(&q)) mark = (*d)[0];
        if (auto* k = std::get_if<CalmClasses>(&q)) mark = k->belowWsl1(0);
        EXPECT_EQ(mark, c.mark) << int(c.code);
    }
    // The temperature and pressure chart is the same for every record.
    EXPECT_EQ(std::get<CalmSeries>(DetailedChartRequest(20, r)),
              std::get<CalmSeries>(DetailedChartRequest(20, {})));
}

TEST(DetailedView, DemonstrationSeries) {
    // Case 499 expects 19 - 41 = -22, held as the uint16 65,514.
    const CalmSeries s = TempPressureSeries();
    struct Case {
        size_t i;
        uint16_t v;
    } cases[] = {{0, 0},     {39, 39},    {40, 0},    {100, 19}, {499, static_cast<uint16_t>(19 - 41)},
                 {500, 850}, {699, 1049}, {700, 850}, {999, 949}};
    for (const Case& c : cases) EXPECT_EQ(s[c.i], c.v) << c.i;
}

TEST(DetailedView, RecordListHeaderAndStoredChoice) {
    Utc utc;
    SiteStatistics stats;
    EXPECT_TRUE(StatisticEntries(stats).empty());
    // With nothing stored anywhere, a stored 200 opens record 0, unlike 5 below.
    EXPECT_EQ(OpeningStatistic(200, stats).record, 0u);
    EXPECT_EQ(OpeningStatistic(5, stats).record, 5u);  // no period anywhere: as stored

    StatisticRecord r;
    r.setStartTime(1'800'000'000);  // 01/15/2027 08:00:00
    // One week after the start: 7 × 144 ten-minute intervals = 1,008 records.
    r.setEndTime(1'800'000'000 + 7 * 86400);
    r.setRecordCount(1008);
    r.setIntervalMinutes(10);
    stats.setRecord(3, r);
    stats.setRecord(11, r);
    const std::vector<StatisticEntry> entries = StatisticEntries(stats);
    ASSERT_EQ(entries.size(), 2u);
    // The text is the record index, the start and the end, joined by underscores, with dates month
    // first in the UTC zone that Utc set.
    EXPECT_EQ(entries[0].text, "3_01/15/2027 08:00:00_01/22/2027 08:00:00");
    EXPECT_EQ(entries[0].record, 3);
    EXPECT_EQ(entries[1].record, 11);

    // A stored record without a period gives way to the newest that has one: with index 0
    // (block 1 current) that is record 11, reached before record 3 going back.
    const struct {
        uint8_t stored;
        unsigned opened;
        bool replaced;
    } choices[] = {{3, 3, false},  {11, 11, false}, {5, 11, true},
                   {13, 11, true}, {14, 11, true},  {200, 11, true}};
    // 3 and 11 hold a period and open as stored. 5, 13, 14 and 200 are all replaced by 11 and
    // flagged.
    for (const auto& c : choices) {
        const ShownStatistic shown = OpeningStatistic(c.stored, stats);
        EXPECT_EQ(shown.record, c.opened) << int(c.stored);
        EXPECT_EQ(shown.replaced, c.replaced) << int(c.stored);
    }
    EXPECT_EQ(ReplacedRecordNote(5, 11), "Record 5 holds no period: record 11, the newest, is shown");

    // Nine name bytes without a terminator stay within their field.
    for (size_t i = 0; i < StatisticRecord::TextSize; ++i) r.bytes()[StatisticRecord::Text + i] = 'A' + i;
    // A byte just past the field, there to show that the name stops after TextSize bytes.
    r.bytes()[StatisticRecord::Text + StatisticRecord::TextSize] = 'Z';
    const DetailedHeader h = DetailedHeaderTexts(r);
    EXPECT_EQ(h.siteName, "ABCDEFGHI");
    EXPECT_EQ(h.started, "01/15/2027 08:00:00");
    // The record count, then the interval in minutes.
    EXPECT_EQ(h.values, "1008 a 10 minutes");
}

}  // namespace
}  // namespace tavrel
