#pragma once
// What the right half of the site view shows for the selected record, without
// the widgets: which panel [View] MainWindow chooses and which controls it
// shows, the texts of every box, the alarm history, the newest site-log lines
// and the chart that [View] Detailed chooses. The view only puts these into
// its controls.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "datafiles/ChartData.h"
#include "monitor/SiteTable.h"

namespace tavrel {

enum class SitePanel : uint8_t { Status = 0, AlarmHistory = 1, Extended = 2, Chart = 3, LogHistory = 4 };

// 0 status, 1 alarm history, 2 extended settings, 4 log history, anything else the chart.
SitePanel PanelOf(uint8_t mainWindow);

// Every control that some panel shows or hides, and whether the panel shows it.
// The "Site Information" and "Site Connection" groups are in no panel.
std::span<const int> PanelControlIds();
bool PanelShows(SitePanel panel, int controlId);

// The texts of the boxes; empty strings empty a box.
struct SitePanelTexts {
    std::string type;                         // 108
    std::string firmware;                     // 116
    std::string serial;                       // 128
    std::string status;                       // 107
    std::string winFile;                      // 106
    std::string logFile;                      // 105
    std::string lastCall;                     // 103
    std::string nextCall;                     // 104
    std::array<std::string, 4> windrun;       // 154-157
    std::array<std::string, 4> offset;        // 150-153
    std::array<std::string, 4> windvaneType;  // 158-161
    std::string averageTime;                  // 162
    bool operator==(const SitePanelTexts&) const = default;
};

// The record the panels describe: the selected index when it names a slot of the
// table, nothing for an empty table or an index at or past the count.
std::optional<ConstSiteRecordRef> PanelRecord(const SiteTable& table);
// A site shows its identity and settings while header byte 1 is not 0; anything
// else (a region, a free slot, nothing selected) the region texts.
SitePanelTexts BuildPanelTexts(const SiteTableHeader& header, std::optional<ConstSiteRecordRef> record);
// "%m/%d/%Y %H:%M:%S" in local time, at most 19 characters.
std::string PanelTime(int32_t seconds);

// The alarm history: per raised entry, in source order, its raise line and, once it
// is no longer active, its clear line; each line ends in "\r\n".
std::string AlarmHistoryText(ConstSiteRecordRef record);
// Whether a record's history (alarms or log) is shown at all.
bool ShowsHistory(const SiteTableHeader& header, std::optional<ConstSiteRecordRef> record);

// The newest lines of a serial number in a site log, newest first, at most limit,
// each as the search for a site's last line gives it: the time stamp, then what
// follows the tag. The log is read backwards from its end in blocks and only as
// far as the lines found need; a missing log gives none.
inline constexpr size_t LogHistoryLines = 100;
std::vector<std::string> ReadLogHistory(const std::string& path, uint16_t serial,
                                        size_t limit = LogHistoryLines);
// The lines one after the other, each followed by "\r\n".
std::string LogHistoryText(const std::vector<std::string>& lines);

// The chart panel's chart of the statistics' default record ([View] Detailed):
// 0-2 frequency of A1-A3, 4-6 roses of A1-A3 against V1, 12 diurnal course of A1,
// 13 and 14 of A2, 16 calm classes of A1, anything else those of A2. A default
// record that holds no period (or a default index of 14 or more, a damaged table)
// gives way to the newest record that holds one; with none, it is drawn as it is
// (an index of 14 or more as the all-zero record).
ChartRequest SiteChartRequest(uint8_t detailed, const SiteStatistics& statistics);
// The chart panel's group title: "Detailed Site Data", which says so when the newest
// record is drawn in place of the default one.
std::string SiteChartTitle(const SiteStatistics& statistics);

}  // namespace tavrel
