// What the site panels show, without widgets: panel choice and visibility, the
// texts of sites and regions, the alarm history, the log history and the chart
// that [View] Detailed chooses.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "SequencerFixture.h"
#include "comm/Iic.h"
#include "monitor/SitePanel.h"

namespace tavrel::test {
namespace {

// ---- panels ---------------------------------------------------------------------------------

TEST(SitePanel, MainWindowChoosesThePanelAndItsControls) {
    // Control ids each panel must show; the alarm and log history panels share one set.
    const std::vector<int> status = {172, 107, 106, 105, 103, 104, 110, 133, 132, 131, 130};
    const std::vector<int> history = {173, 163};
    const std::vector<int> extended = {170, 144, 141, 140, 142, 143, 150, 151, 152, 153,
                                       154, 155, 156, 157, 158, 159, 160, 161, 162};
    const std::vector<int> chart = {274};
    struct Case {
        uint8_t mainWindow;
        SitePanel panel;
        const std::vector<int>* shown;
    } cases[] = {
        {0, SitePanel::Status, &status},      {1, SitePanel::AlarmHistory, &history},
        {2, SitePanel::Extended, &extended},  {3, SitePanel::Chart, &chart},
        {4, SitePanel::LogHistory, &history}, {5, SitePanel::Chart, &chart},
        {255, SitePanel::Chart, &chart},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PanelOf(c.mainWindow), c.panel) << int(c.mainWindow);
        // Collects every known control this panel shows, to compare as a set.
        std::vector<int> shown;
        for (int id : PanelControlIds())
            if (PanelShows(c.panel, id)) shown.push_back(id);
        // Both lists are sorted, so only membership matters, not order.
        std::vector<int> expected = *c.shown;
        std::sort(shown.begin(), shown.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown, expected) << int(c.mainWindow);
    }
    // The identity and connection groups belong to no panel.
    for (int id : {171, 108, 116, 128, 111, 112, 113, 118})
        EXPECT_EQ(std::count(PanelControlIds().begin(), PanelControlIds().end(), id), 0) << id;
}

// ---- texts ------------------------------------------------------------------------------------

class PanelTextTest : public ::testing::Test {
  protected:
    // Times are formatted in UTC, so the expected date strings do not depend on the machine's
    // zone.
    ScopedZone zone{"UTC"};
    SiteTableHeader header;
    SiteRecord record;

    void SetUp() override {
        InitSiteRecord(DeviceType::OrviRc, 1234, record);
        record.setFirmwareName("ORVI-RC");
        record.setFirmwareVersion({1, 30, 7, 9});
        record.setLastCallTime(0);
        record.setNextCallTime(1'700'000'000);  // 11/14/2023 22:13:20 UTC
        record.setWinFile("Sylt.hex");
        record.setLogFile("Sylt.log");
        // Level 3 gives "Major alarm active!!!" in the status line.
        record.setState(3);
    }
    // Builds the texts from the fixture's header and record, as a selected record.
    SitePanelTexts texts() { return BuildPanelTexts(header, ConstSiteRecordRef(record)); }
};

TEST_F(PanelTextTest, ModemSite) {
    // 0x8005 shows as "5", so only its low 15 bits count, while 0x7FFF shows as 32767. Windrun 2,
    // never set, shows "0".
    record.setWindrun(0, 0x8005);
    record.setWindrun(1, 250);
    record.setWindrun(3, 0x7FFF);
    record.setOffset(0, 12);
    // Offsets show all 16 bits: 65535 stays 65535.
    record.setOffset(2, 65535);
    record.setWindvaneType(0, 1);
    record.setWindvaneType(1, 7);
    // Stored as 20, yet shown as "10 min".
    record.setAverageTime(20);
    SitePanelTexts expected;
    expected.type = "ORVI-RC";
    // Of the version {1, 30, 7, 9}, only the first three parts are shown.
    expected.firmware = "ORVI-RC V1.30.7";
    expected.serial = "1234";
    expected.status = "Major alarm active!!!";
    expected.winFile = "Sylt.hex";
    expected.logFile = "Sylt.log";
    expected.lastCall = "01/01/1970 00:00:00";  // never called: second 0 of 1970
    expected.nextCall = "11/14/2023 22:13:20";
    expected.windrun = {"5", "250", "0", "32767"};
    expected.offset = {"12", "0", "65535", "0"};
    // Only the two windvanes of the record; the average time is fixed.
    expected.windvaneType = {"SEK-12", "SEK-36", "", ""};
    expected.averageTime = "10 min";
    EXPECT_EQ(texts(), expected);
}

// A direct-cable device shows its fixed firmware text in place of the record's name and version,
// and has no next call.
TEST_F(PanelTextTest, DirectCableSiteShowsFixedFirmwareAndNoExpectedCall) {
    record.setDeviceType(DeviceType::OrviPc);
    const SitePanelTexts t = texts();
    EXPECT_EQ(t.type, "ORVI-PC");
    EXPECT_EQ(t.firmware, "ORVI-PC V1.2.0");
    EXPECT_EQ(t.nextCall, "");
    EXPECT_EQ(t.serial, "1234");
    EXPECT_EQ(t.windvaneType[0], "None");
}

TEST_F(PanelTextTest, StatusByLevel) {
    const char* expected[] = {"OK",
                              "Warning active!!!",
                              "Minor alarm active!!!",
                              "Major alarm active!!!",
                              "Critical alarm active!!!",
                              "Site was never connected!!!",
                              "Site was never connected!!!",
                              "Site was never connected!!!"};
    // Levels 5, 6 and 7 all read "never connected". OR-ing in UnreadDataBit must leave each text
    // unchanged.
    for (uint8_t level = 0; level < 8; ++level) {
        // The unread-data mark shows in no panel.
        record.setState(static_cast<uint8_t>(level | UnreadDataBit));
        EXPECT_EQ(texts().status, expected[level]) << int(level);
    }
}

// The name fills all 16 bytes with no terminator, and the byte after it is set to 'Z'. The shown
// name must stop at 16 characters.
TEST_F(PanelTextTest, FirmwareNameOfSixteenCharactersWithoutTerminator) {
    const uint8_t raw[16] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
    record.setFirmwareNameBytes(raw);
    // A record from a file may even lack the byte after the name.
    record.setByteAt(SiteRecordLayout::FirmwareNameEnd, 'Z');
    EXPECT_EQ(texts().firmware, "ABCDEFGHIJKLMNOP V1.30.7");
}

// Regions, free slots, sites under a header whose byte 1 is 0, and an empty selection all show
// only the type "Region" and a status. Region levels 0 and 5 read OK; level 3 reads as an alarm.
TEST_F(PanelTextTest, RegionsAndEverythingElseShowTheRegionTexts) {
    SiteRecord region;
    InitRegionRecord("North", region);
    struct Case {
        const char* what;
        uint8_t kind;
        uint8_t level;
        uint8_t headerByte1;
        bool selected;
        const char* status;
    } cases[] = {
        {"region, no alarm", 1, 0, 1, true, "OK"},
        {"region, never connected", 1, 5, 1, true, "OK"},
        {"region with an alarm", 1, 3, 1, true, "At least one site has raised an alarm!!!"},
        {"free slot", 0, 2, 1, true, "At least one site has raised an alarm!!!"},
        {"site, header byte 1 is 0", 2, 4, 0, true, "At least one site has raised an alarm!!!"},
        {"nothing selected", 2, 4, 1, false, "OK"},
    };
    for (const Case& c : cases) {
        // Each case starts from a copy of the fixture's site and changes only its kind, its level
        // and header byte 1.
        SiteRecord r = record;
        r.setKind(static_cast<RecordKind>(c.kind));
        r.setState(c.level);
        SiteTableHeader h;
        h.bytes[1] = c.headerByte1;
        // An empty optional stands for no selection.
        const SitePanelTexts t =
            BuildPanelTexts(h, c.selected ? std::optional<ConstSiteRecordRef>(r) : std::nullopt);
        SitePanelTexts expected;
        expected.type = "Region";
        expected.status = c.status;
        EXPECT_EQ(t, expected) << c.what;
    }
}

TEST(SitePanel, SelectionPastTheTableIsNothingSelected) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "tavrel-panel-XXXXXX";
    std::string tmpl = dir.string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    // A table loaded from a fresh directory is empty, so nothing is selected.
    SiteTable table(tmpl);
    table.LoadSiteTable();
    EXPECT_FALSE(PanelRecord(table).has_value());  // empty table
    // The region is built in the table's scratch record; CreateRegionRecord then reports the slot
    // it used.
    table.scratch().clear();
    InitRegionRecord("R", table.scratch());
    uint32_t slot = 0;
    ASSERT_TRUE(table.CreateRegionRecord(slot));
    table.setSelectedIndex(slot);
    ASSERT_TRUE(PanelRecord(table).has_value());
    EXPECT_TRUE(PanelRecord(table)->isRegion());
    // An index equal to count() is one past the last record, so it means nothing selected.
    table.setSelectedIndex(table.count());
    EXPECT_FALSE(PanelRecord(table).has_value());
    std::filesystem::remove_all(tmpl);
}

// ---- alarm history -------------------------------------------------------------------------------

AlarmEntry entry(uint8_t byte0, uint8_t count, std::array<uint8_t, 6> raised,
                 std::array<uint8_t, 6> cleared) {
    // Byte 0 holds flags and level, byte 1 the count, bytes 4–9 the raised time and bytes 10–15
    // the cleared time.
    AlarmEntry e;
    e.bytes[0] = byte0;
    e.bytes[1] = count;
    std::copy(raised.begin(), raised.end(), e.bytes.begin() + 4);
    std::copy(cleared.begin(), cleared.end(), e.bytes.begin() + 10);
    return e;
}

// Years below 50 are read as 20xx, the others as 19xx: 49 gives 2049, 50 gives 1950, and 100 gives
// 2000.
TEST(SitePanel, AlarmHistoryText) {
    SiteRecord r;
    InitSiteRecord(DeviceType::OrviRc, 77, r);
    // Bytes: second, minute, hour, day, month, year.
    r.storeAlarmEntry(0, entry(0, 9, {1, 2, 3, 4, 5, 6}, {}));  // never raised: no line
    r.storeAlarmEntry(1, entry(0x80 | 4, 1, {5, 4, 3, 2, 1, 49}, {}));
    r.storeAlarmEntry(4, entry(0x02, 255, {59, 30, 23, 31, 12, 50}, {0, 0, 0, 1, 1, 100}));
    r.storeAlarmEntry(10, entry(0x08, 3, {7, 8, 9, 10, 11, 24}, {1, 2, 3, 12, 11, 24}));  // level bits 0
    r.storeAlarmEntry(17, entry(0x80 | 1, 2, {0, 15, 12, 1, 6, 25}, {}));
    // Lines follow entry index order. Counts up to 254 print as numbers, and 255 prints as ">255".
    // Here only the entries without 0x80 in byte 0 get a "Clear" line.
    EXPECT_EQ(AlarmHistoryText(r),
              "01/02/2049 03:04:05 Communication ( Critical ) - 1\r\n"
              "12/31/1950 23:30:59 Door ( Minor ) - >255\r\n"
              "01/01/2000 00:00:00 Door ( Clear )\r\n"
              "11/10/2024 09:08:07 Windspeed of Anemometer 1 ( Critical ) - 3\r\n"
              "11/12/2024 03:02:01 Windspeed of Anemometer 1 ( Clear )\r\n"
              "06/01/2025 12:15:00 External Input 2 ( Warning ) - 2\r\n");
}

// History is shown only for a selected site under a header whose byte 1 is nonzero; a default
// header passes.
TEST(SitePanel, HistoryOnlyForASiteOfAValidTable) {
    SiteRecord site, region;
    InitSiteRecord(DeviceType::OrviRc, 1, site);
    InitRegionRecord("R", region);
    SiteTableHeader h;
    EXPECT_TRUE(ShowsHistory(h, ConstSiteRecordRef(site)));
    EXPECT_FALSE(ShowsHistory(h, ConstSiteRecordRef(region)));
    EXPECT_FALSE(ShowsHistory(h, std::nullopt));
    h.bytes[1] = 0;
    EXPECT_FALSE(ShowsHistory(h, ConstSiteRecordRef(site)));
}

// ---- log history -----------------------------------------------------------------------------------

class LogHistoryTest : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        // mkdtemp fills in the XXXXXX of this writable array.
        char tmpl[] = "/tmp/tavrel-loghistory-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path() const { return dir + "/site.log"; }
    void write(const std::string& bytes) { std::ofstream(path(), std::ios::binary) << bytes; }
    // For n = 149 this gives "03/10/2026 10:02:29 Sylt_01001 : event 149". The day is 149 % 28 + 1
    // = 10, the minute is 149 / 60 % 60 = 2, and the second is 149 % 60 = 29.
    static std::string line(unsigned n, uint16_t serial, const std::string& text, const char* end = "\r\n") {
        char buf[160];
        std::snprintf(buf, sizeof buf, "03/%02u/2026 10:%02u:%02u Sylt_%05u : %s%s", n % 28 + 1, n / 60 % 60,
                      n % 60, serial, text.c_str(), end);
        return buf;
    }
    // What the search for a site's last line finds, call by call.
    std::vector<std::string> byLastLine(uint16_t serial, size_t limit) {
        // Reference result: repeated ReadLastLogLine calls, each going on backwards from position,
        // until limit lines are found or the position returns to 0 at the file's start.
        std::vector<std::string> out;
        long position = 0;
        std::string text;
        while (out.size() < limit) {
            if (ReadLastLogLine(path(), "", serial, text, position)) out.push_back(text);
            if (position == 0) break;
        }
        return out;
    }
};

TEST_F(LogHistoryTest, HundredNewestLinesOfTheSiteNewestFirst) {
    std::string log;
    // Serial 1001 gets 150 lines and serial 1002 gets 50 lines interleaved (each i divisible by
    // 3), so the newest 100 for 1001 are numbers 149 down to 50.
    for (unsigned i = 0; i < 150; ++i) {
        log += line(i, 1001, "event " + std::to_string(i));
        if (i % 3 == 0) log += line(i, 1002, "other site " + std::to_string(i));
    }
    write(log);
    const std::vector<std::string> lines = ReadLogHistory(path(), 1001);
    ASSERT_EQ(lines.size(), 100u);
    // The first 19 characters are the date and time. A history line keeps them and the text after
    // " : ", dropping the site name.
    EXPECT_EQ(lines.front(), line(149, 1001, "event 149", "").substr(0, 19) + ": event 149");
    EXPECT_EQ(lines.back(), line(50, 1001, "event 50", "").substr(0, 19) + ": event 50");
    // The history must match the line-by-line search exactly.
    EXPECT_EQ(lines, byLastLine(1001, 100));
    // Each line, the last one included, ends with CR LF.
    EXPECT_EQ(LogHistoryText({"a", "b"}), "a\r\nb\r\n");
}

TEST_F(LogHistoryTest, SameLinesAsTheLastLineSearch) {
    // Lines across many read blocks, of both serials, some with Windows line ends,
    // one of more than 199 characters, a last line without a line end.
    std::mt19937 rng(7);
    struct Case {
        const char* what;
        unsigned lines;
        const char* lastEnd;
    } cases[] = {{"a few", 5, "\r\n"}, {"many blocks", 9000, "\r\n"}, {"open last line", 3000, ""}};
    for (const Case& c : cases) {
        std::string log;
        for (unsigned i = 0; i < c.lines; ++i) {
            // About a third of the lines belong to serial 42; the rest are serial 7's.
            const uint16_t serial = rng() % 3 == 0 ? 42 : 7;
            std::string text(20 + rng() % 60, static_cast<char>('a' + i % 26));
            // The middle line has 250 characters of text, longer than any other.
            if (i == c.lines / 2) text = std::string(250, 'x');
            const bool last = i + 1 == c.lines;
            // Every fifth line ends with an extra CR, and the last one ends as the case says.
            log += line(i, serial, text, last ? c.lastEnd : (i % 5 == 0 ? "\r\r\n" : "\r\n"));
        }
        write(log);
        // Limits of 1, 100 and 5000 cover a single line, the usual count, and more lines than
        // serial 7 may have.
        for (size_t limit : {size_t(1), size_t(100), size_t(5000)})
            EXPECT_EQ(ReadLogHistory(path(), 7, limit), byLastLine(7, limit)) << c.what << " " << limit;
    }
}

TEST_F(LogHistoryTest, MissingEmptyAndForeignLogs) {
    // Missing, empty, or holding only other serials' lines: all give no history.
    EXPECT_TRUE(ReadLogHistory(path(), 1).empty());
    write("");
    EXPECT_TRUE(ReadLogHistory(path(), 1).empty());
    write(line(1, 2, "someone else"));
    EXPECT_TRUE(ReadLogHistory(path(), 1).empty());
    // A log without line ends at all, longer than a read block.
    write(std::string(200000, 'q') + " Sylt_00001 : lost");
    // A single 200000-byte line with no line end gives no history either.
    EXPECT_TRUE(ReadLogHistory(path(), 1).empty());
}

// ---- chart choice -------------------------------------------------------------------------------------

TEST(SitePanel, DetailedChoosesPainterAndData) {
    SiteStatistics stats;
    // Every request below draws from record 6.
    stats.setDefaultRecordIndex(6);
    StatisticRecord r;
    // Every part of the record marked with its own value, to see which one is drawn.
    for (unsigned a = 0; a < 3; ++a) {
        SpeedClasses c{};
        c[1] = static_cast<uint16_t>(10 + a);
        r.setSpeedClasses(static_cast<Anemometer>(a), c);
        SectorTable t;
        t.setSectorCount(12);
        t.setCount(0, static_cast<uint16_t>(20 + a));
        r.setSectorTable(static_cast<Anemometer>(a), Windvane::V1, t);
        t.setCount(0, static_cast<uint16_t>(90 + a));
        r.setSectorTable(static_cast<Anemometer>(a), Windvane::V2, t);
    }
    // Diurnal courses and calm classes exist only for the first two anemometers.
    for (unsigned a = 0; a < 2; ++a) {
        DiurnalCourse d{};
        d[0] = static_cast<uint16_t>(30 + a);
        r.setDiurnalCourse(static_cast<Anemometer>(a), d);
        CalmClasses k;
        k.setBelowWsl1(0, static_cast<uint16_t>(40 + a));
        r.setCalmClasses(static_cast<Anemometer>(a), k);
    }
    stats.setRecord(6, r);

    struct Case {
        uint8_t detailed;
        ChartPainter painter;
        uint16_t mark;
    } cases[] = {
        {0, ChartPainter::FrequencyDistribution, 10}, {1, ChartPainter::FrequencyDistribution, 11},
        {2, ChartPainter::FrequencyDistribution, 12}, {4, ChartPainter::DirectionStatistics, 20},
        {5, ChartPainter::DirectionStatistics, 21},   {6, ChartPainter::DirectionStatistics, 22},
        {12, ChartPainter::DiurnalCourse, 30},        {13, ChartPainter::DiurnalCourse, 31},
        {14, ChartPainter::DiurnalCourse, 31},        {16, ChartPainter::CalmDuration, 40},
        {17, ChartPainter::CalmDuration, 41},         {18, ChartPainter::CalmDuration, 41},
        {20, ChartPainter::CalmDuration, 41},         {3, ChartPainter::CalmDuration, 41},
        {8, ChartPainter::CalmDuration, 41},          {255, ChartPainter::CalmDuration, 41},
    };
    for (const Case& c : cases) {
        const ChartRequest request = SiteChartRequest(c.detailed, stats);
        ASSERT_EQ(PainterOf(request), c.painter) << int(c.detailed);
        uint16_t mark = 0;
        // Whichever alternative the request holds gives its mark.
        if (auto* s = std::get_if<SpeedClasses>(&request)) mark = (*s)[1];
        if (auto* t = std::get_if<SectorTable>(&request)) mark = t->count(0);
        if (auto* d = std::get_if<DiurnalCourse>(&request)) mark = (*d)[0];
        if (auto* k = std::get_if<CalmClasses>(&request)) mark = k->belowWsl1(0);
        EXPECT_EQ(mark, c.mark) << int(c.detailed);
    }
}

// An empty default record gives way to the newest one that holds a period, and the title says so.
TEST(SitePanel, AnEmptyDefaultRecordGivesWayToTheNewestPeriod) {
    SiteStatistics stats;
    // Record 2 has the later start time (1,800,000,000 + 2 × 604800) and the speed mark 2.
    stats.setCurrentPeriodIndex(1);  // block 2 current: record 2, then record 1
    stats.setDefaultRecordIndex(0);
    for (unsigned i : {1u, 2u}) {
        StatisticRecord r;
        r.setStartTime(1'800'000'000 + 604800 * int64_t(i));
        SpeedClasses c{};
        c[3] = static_cast<uint16_t>(i);
        r.setSpeedClasses(Anemometer::A1, c);
        stats.setRecord(i, r);
    }
    // Default record 0 has no start time, so record 2's data is drawn instead.
    EXPECT_EQ(std::get<SpeedClasses>(SiteChartRequest(0, stats))[3], 2);
    EXPECT_EQ(SiteChartTitle(stats),
              "Detailed Site Data - record 0 holds no period: record 2, the newest, is shown");
    // A default record that holds one is drawn as the settings say.
    stats.setDefaultRecordIndex(1);
    // Record 1 holds a period, so it is drawn as set, with the plain title.
    EXPECT_EQ(std::get<SpeedClasses>(SiteChartRequest(0, stats))[3], 1);
    EXPECT_EQ(SiteChartTitle(stats), "Detailed Site Data");
    // A damaged index too gives way.
    stats.setDefaultRecordIndex(200);
    // Index 200 is past the records and gives way to record 2 as well.
    EXPECT_EQ(std::get<SpeedClasses>(SiteChartRequest(0, stats))[3], 2);
    // Without any period (a region, a site never read) the title is the plain one.
    EXPECT_EQ(SiteChartTitle(SiteStatistics{}), "Detailed Site Data");
}

TEST(SitePanel, DamagedDefaultIndexDrawsTheEmptyRecord) {
    SiteStatistics stats;
    StatisticRecord r;
    SpeedClasses c{};
    c[3] = 5;
    r.setSpeedClasses(Anemometer::A1, c);
    // All 14 records carry data but no start time, so there is no newest period to give way to.
    for (unsigned i = 0; i < 14; ++i) stats.setRecord(i, r);
    for (uint8_t index : {uint8_t(14), uint8_t(200), uint8_t(255)}) {
        stats.setDefaultRecordIndex(index);
        // Indices 14 and above draw an empty SpeedClasses.
        EXPECT_EQ(std::get<SpeedClasses>(SiteChartRequest(0, stats)), SpeedClasses{}) << int(index);
    }
    stats.setDefaultRecordIndex(13);
    // Index 13 is in range, so its record is drawn even without a start time.
    EXPECT_EQ(std::get<SpeedClasses>(SiteChartRequest(0, stats)), c);
}

}  // namespace
}  // namespace tavrel::test
