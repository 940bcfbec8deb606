#pragma once
// What the "Detailed Site Data" dialog shows, without the widgets: the chart
// types and which of them a record's configuration allows, the list of records
// that hold a period, the header texts of a record and the chart of a choice.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "datafiles/ChartData.h"
#include "datafiles/Statistics.h"

namespace tavrel {

struct ChartType {
    const char* name;
    uint8_t code;
    uint16_t mask;  // configuration bits the chart needs; 0: never offered
};
// The 21 chart types; the row index is the code.
extern const std::array<ChartType, 21> ChartTypeTable;
inline constexpr uint8_t TempPressureChartCode = 20;

// Codes of the rows whose mask is not 0 and lies wholly in the configuration word.
std::vector<uint8_t> OfferedChartCodes(uint16_t configWord);

struct StatisticEntry {
    std::string text;  // "k_start_end", the times "%m/%d/%Y %H:%M:%S" in local time
    uint8_t record;
};
// The records whose start time is not 0, in index order.
std::vector<StatisticEntry> StatisticEntries(const SiteStatistics& statistics);

// "%m/%d/%Y %H:%M:%S" in local time.
std::string DetailedTime(int64_t seconds);

struct DetailedHeader {
    std::string siteName;  // 102
    std::string started;   // 103
    std::string values;    // 104: "%u a %u minutes"
};
DetailedHeader DetailedHeaderTexts(const StatisticRecord& record);

// The record the dialog opens on for a stored choice: the stored record when it holds
// a period, else the newest record that does (replaced); when none does, the stored
// record below 14 and record 0 for a number no table has.
ShownStatistic OpeningStatistic(uint8_t statistic, const SiteStatistics& statistics);
// What the dialog and the panel say when they show another record than the one asked for.
std::string ReplacedRecordNote(unsigned wanted, unsigned shown);

// The chart of a chart code for a record: 0-2 frequency of A1-A3, 4-6 and 8-10 the
// roses of A1-A3 against V1 and V2, 12 the diurnal course of A1, 13 and 14 of A2,
// 16 the calm classes of A1, 17 and 18 of A2, 20 the demonstration series, any
// other code the calm classes of A1.
ChartRequest DetailedChartRequest(uint8_t viewType, const StatisticRecord& record);

// The fixed series of the temperature-and-pressure chart: the same for every site.
CalmSeries TempPressureSeries();

}  // namespace tavrel
