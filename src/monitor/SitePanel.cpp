/*
 * Builds what the site window's panel shows: which control IDs each panel makes visible, the texts
 * of the status and extended panels from the table header and the selected record, the alarm
 * history, the last log lines carrying the site's serial, and the chart request and title. PanelOf
 * maps the MainWindow value to a panel, and PanelShows tests a control against that panel's set.
 * BuildPanelTexts falls back to region texts when no site is selected or header byte 1 is zero.
 * ReadLogHistory walks the log backwards in 64 KiB blocks, so the newest matching line comes
 * first.
 */
#include "monitor/SitePanel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "datafiles/DetailedView.h"
#include "platform/RegularFile.h"

namespace tavrel {

namespace {

// Control IDs each panel shows; AllPanelControls below is these four sets joined in this same
// order (33 IDs).
constexpr int StatusSet[] = {172, 107, 106, 105, 103, 104, 110, 133, 132, 131, 130};
constexpr int HistorySet[] = {173, 163};
constexpr int ExtendedSet[] = {170, 144, 141, 140, 142, 143, 150, 151, 152, 153,
                               154, 155, 156, 157, 158, 159, 160, 161, 162};
constexpr int ChartSet[] = {274};

constexpr int AllPanelControls[] = {172, 107, 106, 105, 103, 104, 110, 133, 132, 131, 130,
                                    173, 163, 170, 144, 141, 140, 142, 143, 150, 151, 152,
                                    153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 274};

// Both history panels share one set; Chart falls through to ChartSet after the switch.
std::span<const int> shownSet(SitePanel panel) {
    switch (panel) {
        case SitePanel::Status:
            return StatusSet;
        case SitePanel::AlarmHistory:
        case SitePanel::LogHistory:
            return HistorySet;
        case SitePanel::Extended:
            return ExtendedSet;
        case SitePanel::Chart:
            break;
    }
    return ChartSet;
}

// fmt must take exactly one unsigned; the result is cut to 31 characters.
std::string format(const char* fmt, unsigned a) {
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, a);
    return buf;
}

// Month, day and two-digit fields are zero-padded; the year is printed as it is.
std::string alarmTime(const AlarmTime& t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%u %02u:%02u:%02u", unsigned(t.month), unsigned(t.day), t.year,
                  unsigned(t.hour), unsigned(t.minute), unsigned(t.second));
    return buf;
}

// Levels 1 to 3 are named; 0 and any level above 3 read as Critical.
const char* levelText(uint8_t level) {
    switch (level) {
        case 1:
            return " ( Warning )";
        case 2:
            return " ( Minor )";
        case 3:
            return " ( Major )";
        default:
            return " ( Critical )";
    }
}

// Any level of 5 or more reads as never connected.
const char* siteStatusText(uint8_t level) {
    switch (level) {
        case 0:
            return "OK";
        case 1:
            return "Warning active!!!";
        case 2:
            return "Minor alarm active!!!";
        case 3:
            return "Major alarm active!!!";
        case 4:
            return "Critical alarm active!!!";
        default:
            return "Site was never connected!!!";
    }
}

// Any type other than 0 or 1 shows as SEK-36.
const char* windvaneText(uint8_t type) {
    return type == 0 ? "None" : type == 1 ? "SEK-12" : "SEK-36";
}

// The form the search for a site's last line gives a line: at most 199 characters
// are read, the line end taken off, the time stamp kept and what follows the tag.
constexpr size_t LineLimit = 199;
// The length of the stamp PanelTime writes, "%m/%d/%Y %H:%M:%S".
constexpr size_t StampLength = 19;

// The line is cut to 199 characters before the search, so a tag lying further on is not found.
// With tag "_00042 ", the result is the line's first 19 characters followed by whatever comes
// after the tag.
bool takeLine(std::string_view line, const std::string& tag, std::vector<std::string>& out) {
    line = line.substr(0, LineLimit);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    const size_t at = line.find(tag);
    if (at == std::string_view::npos) return false;
    out.push_back(std::string(line.substr(0, StampLength)) + std::string(line.substr(at + tag.size())));
    return true;
}

}  // namespace

// A value of 3, or any above 4, gives the chart.
SitePanel PanelOf(uint8_t mainWindow) {
    switch (mainWindow) {
        case 0:
            return SitePanel::Status;
        case 1:
            return SitePanel::AlarmHistory;
        case 2:
            return SitePanel::Extended;
        case 4:
            return SitePanel::LogHistory;
        default:
            return SitePanel::Chart;
    }
}

std::span<const int> PanelControlIds() {
    return AllPanelControls;
}

bool PanelShows(SitePanel panel, int controlId) {
    const std::span<const int> set = shownSet(panel);
    return std::find(set.begin(), set.end(), controlId) != set.end();
}

// nullopt when the selected index lies past the table's end; the record returned may be a region
// rather than a site.
std::optional<ConstSiteRecordRef> PanelRecord(const SiteTable& table) {
    if (table.selectedIndex() >= table.count()) return std::nullopt;
    return table.record(table.selectedIndex());
}

// Local time; an empty string when the conversion or formatting fails, and at most 19 characters
// otherwise.
std::string PanelTime(int32_t seconds) {
    const std::time_t t = seconds;
    std::tm tm{};
    char buf[32] = {};
    if (!localtime_r(&t, &tm) || std::strftime(buf, sizeof buf, "%m/%d/%Y %H:%M:%S", &tm) == 0) return {};
    return std::string(buf).substr(0, 19);
}

SitePanelTexts BuildPanelTexts(const SiteTableHeader& header, std::optional<ConstSiteRecordRef> record) {
    SitePanelTexts t;
    // Region texts: a level of 5 (never connected) counts as OK, like 0.
    if (!record || !record->isSite() || header.bytes[1] == 0) {
        const uint8_t level = record ? record->alarmLevel() : 0;
        t.type = "Region";
        t.status = level == 0 || level == 5 ? "OK" : "At least one site has raised an alarm!!!";
        return t;
    }
    const ConstSiteRecordRef r = *record;
    // Only an ORVI-RC gets a next call time and a firmware text built from its name and the first
    // three version bytes; the fourth byte is not shown.
    if (r.deviceType() == static_cast<uint8_t>(DeviceType::OrviRc)) {
        const std::array<uint8_t, 4> v = r.firmwareVersion();
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s V%u.%u.%u", r.firmwareName().c_str(), unsigned(v[0]),
                      unsigned(v[1]), unsigned(v[2]));
        t.type = "ORVI-RC";
        t.firmware = buf;
        t.nextCall = PanelTime(r.nextCallTime());
    } else {
        t.type = "ORVI-PC";
        t.firmware = "ORVI-PC V1.2.0";
    }
    t.serial = format("%u", r.serial());
    for (unsigned i = 0; i < 4; ++i) {
        // Only the low 15 bits are shown: 0x8001 reads "1".
        t.windrun[i] = format("%u", r.windrun(i) & 0x7FFFu);
        t.offset[i] = format("%u", r.offset(i));
    }
    t.windvaneType[0] = windvaneText(r.windvaneType(0));
    t.windvaneType[1] = windvaneText(r.windvaneType(1));
    t.averageTime = "10 min";
    t.status = siteStatusText(r.alarmLevel());
    t.winFile = r.winFile();
    t.logFile = r.logFile();
    t.lastCall = PanelTime(r.lastCallTime());
    return t;
}

// History needs header byte 1 to be exactly 1, while BuildPanelTexts gives site texts for any
// non-zero value.
bool ShowsHistory(const SiteTableHeader& header, std::optional<ConstSiteRecordRef> record) {
    return record && record->isSite() && header.bytes[1] == 1;
}

std::string AlarmHistoryText(ConstSiteRecordRef record) {
    std::string out;
    for (unsigned s = 0; s < AlarmSourceCount; ++s) {
        const AlarmEntry e = record.alarmEntry(s);
        // An entry whose first byte is zero is skipped; a raise count of 255 shows as ">255", and
        // a clear line follows only once the alarm is no longer active.
        if (e.bytes[0] == 0) continue;
        const std::string name = std::string(" ") + AlarmSourceName(static_cast<AlarmSource>(s));
        out += alarmTime(e.raiseTime()) + name + levelText(e.level());
        out += e.raiseCount() == 255 ? std::string(" - >255\r\n") : format(" - %u\r\n", e.raiseCount());
        if (!e.active()) out += alarmTime(e.clearTime()) + name + " ( Clear )\r\n";
    }
    return out;
}

std::vector<std::string> ReadLogHistory(const std::string& path, uint16_t serial, size_t limit) {
    std::vector<std::string> lines;
    if (limit == 0) return lines;
    // Only a regular file: a link is not followed, a FIFO would block the window.
    std::FILE* f = openRegularFileForReading(path);
    if (!f) return lines;
    // If seeking or ftell fails, end stays -1 and the loop never runs, so the result is empty.
    long end = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) end = std::ftell(f);
    // Serial 42 gives "_00042 ".
    const std::string tag = format("_%05u ", serial);

    constexpr long Block = 64 * 1024;
    std::string buffer;
    // The beginning of the line that reaches into the block read before; only its
    // first characters can matter, so it is kept short.
    std::string pending;
    while (end > 0 && lines.size() < limit) {
        const long start = std::max(0L, end - Block);
        buffer.resize(static_cast<size_t>(end - start));
        if (std::fseek(f, start, SEEK_SET) != 0 ||
            std::fread(buffer.data(), 1, buffer.size(), f) != buffer.size())
            break;
        // pending is the tail of a line that starts in this earlier block, so appending it joins
        // that line again.
        buffer += pending;
        const std::string_view view(buffer);
        size_t lineEnd = view.size();
        while (lines.size() < limit) {
            // Each newline found ends the line after it; the search moves back from lineEnd, and
            // empty lines are skipped.
            const size_t i = lineEnd == 0 ? std::string_view::npos : view.rfind('\n', lineEnd - 1);
            if (i == std::string_view::npos) break;
            if (lineEnd > i + 1) takeLine(view.substr(i + 1, lineEnd - i - 1), tag, lines);
            lineEnd = i;
        }
        if (lines.size() >= limit) break;
        // At the file's start, the text before the first newline is the file's first line.
        if (start == 0) {
            if (lineEnd > 0) takeLine(view.substr(0, lineEnd), tag, lines);
            break;
        }
        // Only the start of the buffer up to its first newline is carried over, cut to 200
        // characters, which is enough since takeLine looks at no more than 199 of the joined line.
        pending = buffer.substr(0, std::min(lineEnd, LineLimit + 1));
        end = start;
    }
    std::fclose(f);
    return lines;
}

// Each line gets a CRLF ending, the same as the alarm history text.
std::string LogHistoryText(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

// The record is the one ShownStatisticRecord picks for the default index. Values 13 and 14 both
// give the A2 diurnal course, and any value not listed gives A2 calm classes.
ChartRequest SiteChartRequest(uint8_t detailed, const SiteStatistics& statistics) {
    const StatisticRecord r =
        statistics.record(ShownStatisticRecord(statistics, statistics.defaultRecordIndex()).record);
    switch (detailed) {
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
        case 12:
            return r.diurnalCourse(Anemometer::A1);
        case 13:
        case 14:
            return r.diurnalCourse(Anemometer::A2);
        case 16:
            return r.calmClasses(Anemometer::A1);
        default:
            return r.calmClasses(Anemometer::A2);
    }
}

std::string SiteChartTitle(const SiteStatistics& statistics) {
    const std::string title = "Detailed Site Data";
    const ShownStatistic shown = ShownStatisticRecord(statistics, statistics.defaultRecordIndex());
    if (!shown.replaced) return title;
    std::string note = ReplacedRecordNote(statistics.defaultRecordIndex(), shown.record);
    // Lowers the note's first letter so it reads on after the dash.
    note[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(note[0])));
    return title + " - " + note;
}

}  // namespace tavrel
