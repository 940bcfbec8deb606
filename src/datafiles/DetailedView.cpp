/*
 * Turns a site's statistic records into what the detailed dialog needs: the chart codes a
 * configuration word allows from a fixed table, one list entry per record that holds a period, the
 * header texts of a chosen record, and the chart request for a chart code. Every time shown goes
 * through DetailedTime, so it is in local time and empty when it cannot be formatted. A chart code
 * decides both which part of the record is copied and, through the variant alternative returned,
 * which painter draws it. The functions share no state beyond the constant table.
 */
#include "datafiles/DetailedView.h"

#include <cstdio>
#include <ctime>

namespace tavrel {

// Each row's code equals its index. The A4 rows have mask 0, so OfferedChartCodes never lists
// them.
const std::array<ChartType, 21> ChartTypeTable = {{
    {"Frequency distribution of anemometer 1 (A1)", 0, 0x10},
    {"Frequency distribution of anemometer 2 (A2)", 1, 0x08},
    {"Frequency distribution of anemometer 3 (A3)", 2, 0x20},
    {"Frequency distribution of anemometer 4 (A4)", 3, 0},
    {"Statistic of winddirection (A1 versus V1)", 4, 0x11},
    {"Statistic of winddirection (A2 versus V1)", 5, 0x09},
    {"Statistic of winddirection (A3 versus V1)", 6, 0x21},
    {"Statistic of winddirection (A4 versus V1)", 7, 0},
    {"Statistic of winddirection (A1 versus V2)", 8, 0x90},
    {"Statistic of winddirection (A2 versus V2)", 9, 0x88},
    {"Statistic of winddirection (A3 versus V2)", 10, 0xA0},
    {"Statistic of winddirection (A4 versus V2)", 11, 0},
    {"Mean diurnal course of anemometer 1 (A1)", 12, 0x04},
    {"Mean diurnal course of anemometer 2 (A2)", 13, 0x02},
    {"Mean diurnal course of anemometer 3 (A3)", 14, 0x40},
    {"Mean diurnal course of anemometer 4 (A4)", 15, 0},
    {"Calm duration of anemometer 1 (A1)", 16, 0x10},
    {"Calm duration of anemometer 2 (A2)", 17, 0x08},
    {"Calm duration of anemometer 3 (A3)", 18, 0x20},
    {"Calm duration of anemometer 4 (A4)", 19, 0},
    {"Temperature and Pressure (T1, P1)", 20, 0x300},
}};

std::vector<uint8_t> OfferedChartCodes(uint16_t configWord) {
    std::vector<uint8_t> codes;
    for (const ChartType& t : ChartTypeTable)
        if (t.mask != 0 && (configWord & t.mask) == t.mask) codes.push_back(t.code);
    return codes;
}

std::string DetailedTime(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    char buf[40] = {};
    // Returns an empty string when the time cannot be converted or does not fit the buffer, so a
    // bad time never stops an entry or a header from being built.
    if (!localtime_r(&t, &tm) || std::strftime(buf, sizeof buf, "%m/%d/%Y %H:%M:%S", &tm) == 0) return {};
    return buf;
}

std::vector<StatisticEntry> StatisticEntries(const SiteStatistics& statistics) {
    std::vector<StatisticEntry> entries;
    for (unsigned k = 0; k < StatisticRecordCount; ++k) {
        const StatisticRecord r = statistics.record(k);
        // Skipped records leave gaps in the list, so each entry keeps its own index k rather than
        // its position.
        if (!r.holdsPeriod()) continue;
        std::string text =
            std::to_string(k) + "_" + DetailedTime(r.startTime()) + "_" + DetailedTime(r.endTime());
        // The list's texts hold at most 99 characters.
        entries.push_back({text.substr(0, 99), static_cast<uint8_t>(k)});
    }
    return entries;
}

DetailedHeader DetailedHeaderTexts(const StatisticRecord& record) {
    DetailedHeader h;
    // The name is read within its 9 bytes, terminated or not.
    h.siteName = record.siteName();
    h.started = DetailedTime(record.startTime());
    char buf[48];
    // snprintf cuts anything longer than 47 characters.
    std::snprintf(buf, sizeof buf, "%u a %u minutes", record.recordCount(), record.intervalMinutes());
    h.values = buf;
    return h;
}

ShownStatistic OpeningStatistic(uint8_t statistic, const SiteStatistics& statistics) {
    ShownStatistic shown = ShownStatisticRecord(statistics, statistic);
    // A record index out of range is replaced by 0, so callers can always index the statistics
    // with the result.
    if (shown.record >= StatisticRecordCount) shown.record = 0;
    return shown;
}

// For example, 5 and 2 give "Record 5 holds no period: record 2, the newest, is shown".
std::string ReplacedRecordNote(unsigned wanted, unsigned shown) {
    return "Record " + std::to_string(wanted) + " holds no period: record " + std::to_string(shown) +
           ", the newest, is shown";
}

ChartRequest DetailedChartRequest(uint8_t viewType, const StatisticRecord& r) {
    // The returned alternative picks the painter through PainterOf: speed classes go to the
    // frequency distribution, and code 20's CalmSeries goes to the calm-duration panel. Codes 3,
    // 7, 11, 15, 16 and 19 all reach the default branch.
    switch (viewType) {
        case 0:
            return r.speedClasses(Anemometer::A1);
        case 1:
            return r.speedClasses(Anemometer::A2);
        case 2:
            return r.speedClasses(Anemometer::A3);
        case 4:
            return r.sectorTable(Anemometer::A1, Windvane::V1);
        case 5:
            return r.sectorTable(Anemometer::A2, Windvane::V1);
        case 6:
            return r.sectorTable(Anemometer::A3, Windvane::V1);
        case 8:
            return r.sectorTable(Anemometer::A1, Windvane::V2);
        case 9:
            return r.sectorTable(Anemometer::A2, Windvane::V2);
        case 10:
            return r.sectorTable(Anemometer::A3, Windvane::V2);
        case 12:
            return r.diurnalCourse(Anemometer::A1);
        case 13:
        case 14:
            return r.diurnalCourse(Anemometer::A2);
        case 17:
        case 18:
            return r.calmClasses(Anemometer::A2);
        case TempPressureChartCode:
            return TempPressureSeries();
        default:
            return r.calmClasses(Anemometer::A1);
    }
}

CalmSeries TempPressureSeries() {
    CalmSeries s{};
    // The first 500 values count up with a period of 40 and sink by i*i/6000: i = 499 gives 19 -
    // 41 = -22, which is stored as 65514. The last 500 values cycle from 850 to 1049.
    for (int i = 0; i < 500; ++i) {
        // Signed values, read by the painter as unsigned.
        s[static_cast<size_t>(i)] = static_cast<uint16_t>(static_cast<int16_t>(i % 40 - i * i / 6000));
        s[static_cast<size_t>(500 + i)] = static_cast<uint16_t>(i % 200 + 850);
    }
    return s;
}

}  // namespace tavrel
