/*
 * Tests of the alarm rules, first on plain bytes and then on a site table. A level byte keeps its
 * level in the low bits and an unread flag in bit 3 (8). MergeAlarmLevel folds one such byte into
 * another, and the exhaustive test checks it against rank. Alarm entries are raised and cleared
 * against a SimClock under UTC, so the stamped hour and day follow the given wall seconds
 * directly. The Acknowledgement fixture builds two regions with their sites and one freed slot in
 * a temporary directory, and it captures each site log line as "log file: text".
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "monitor/Alarms.h"
#include "monitor/SiteTable.h"
#include "platform/XH.h"

namespace tavrel {
namespace {

// Rank by the order the merge gives levels: none < never connected < warning < ... < critical.
int rank(uint8_t level) {
    // Level 5 ranks 1, just above none, and levels 1 to 4 rank 2 to 5. So rank(4) = 5 beats
    // rank(5) = 1, and a never-connected site cannot hide a level-4 one.
    return level == 0 ? 0 : level == 5 ? 1 : level + 1;
}

TEST(AlarmMerge, FollowsTheOrderOfLevels) {
    for (uint8_t c = 0; c <= 5; ++c) {
        for (uint8_t n = 0; n <= 5; ++n) {
            // Each byte is tried with and without the unread bit 8, which gives 6 x 6 x 2 x 2 =
            // 144 cases.
            for (uint8_t cu : {0, 8}) {
                for (uint8_t nu : {0, 8}) {
                    const uint8_t current = c | cu, incoming = n | nu;
                    SCOPED_TRACE(::testing::Message()
                                 << "current " << int(current) << " incoming " << int(incoming));
                    // A higher-ranked incoming byte wins but also keeps the current unread bit:
                    // current 2|8 = 10 with incoming 4 gives 4|8 = 12. A lower or equal rank
                    // leaves the current byte whole.
                    const uint8_t expected =
                        rank(n) > rank(c) ? static_cast<uint8_t>(incoming | cu) : current;
                    EXPECT_EQ(MergeAlarmLevel(current, incoming), expected);
                }
            }
        }
    }
}

TEST(AlarmMerge, RegionCases) {
    EXPECT_EQ(MergeAlarmLevel(0, 5), 5);
    // A region at none first takes never connected (5), then a level-4 site replaces it because
    // rank 5 beats rank 1.
    EXPECT_EQ(MergeAlarmLevel(MergeAlarmLevel(0, 5), 4), 4);
    // The reverse order: a 5 arriving after a 4 is ignored.
    EXPECT_EQ(MergeAlarmLevel(4, 5), 4);
    EXPECT_EQ(MergeAlarmLevel(3 | 8, 3), 3 | 8);  // equal levels keep the current byte with its unread bit
    EXPECT_EQ(MergeAlarmLevel(0, 0 | 8), 0);      // a site at 0 with unread data leaves the region's byte
    EXPECT_EQ(MergeAlarmLevel(0x30 | 1, 2), 0x30 | 2);  // bits 3-7 of the current byte are kept
}

// Forces TZ to UTC so the broken-down time written into an entry matches the fixed epoch seconds;
// tzset makes the change reach the C library's time conversion.
class AlarmEntryTime : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty oldTz stands for a TZ that was not set, and TearDown then unsets it instead of
        // restoring a value.
        if (const char* tz = std::getenv("TZ")) oldTz = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        if (oldTz.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", oldTz.c_str(), 1);
        ::tzset();
    }
    std::string oldTz;
};

// 2000-06-15 12:34:56 UTC
constexpr int64_t Y2000 = 961072496;

TEST_F(AlarmEntryTime, RaiseStampsOnceAndClearKeepsTheLevel) {
    SimClock clock(Y2000);
    AlarmEntry e;
    // Nonzero bytes 2 and 3 show which byte a raise resets and which it leaves alone.
    e.bytes[2] = 0x55;
    e.bytes[3] = 0x66;
    SetAlarmEntry(AlarmAction::Raise, 3, e, clock);
    // 0x83 is the active bit 0x80 plus level 3.
    EXPECT_EQ(e.bytes[0], 0x83);
    EXPECT_EQ(e.raiseCount(), 1);
    EXPECT_EQ(e.bytes[2], 0);
    EXPECT_EQ(e.bytes[3], 0x66);  // the logger's byte
    // Bytes 4 to 9 hold second, minute, hour, day, month and the year byte: 12:34:56 on 15 June
    // 2000, with 2000 stored as 100.
    EXPECT_EQ(std::vector<uint8_t>(e.bytes.begin() + 4, e.bytes.begin() + 10),
              (std::vector<uint8_t>{56, 34, 12, 15, 6, 100}));
    EXPECT_EQ(e.raiseTime().year, 2000u);

    const AlarmEntry raised = e;
    // One hour later, so the clear stamp (hour 13) can be told from the raise stamp (hour 12).
    clock.setWallSeconds(Y2000 + 3600);
    SetAlarmEntry(AlarmAction::Raise, 4, e, clock);  // active: nothing changes
    EXPECT_EQ(e, raised);
    SetAlarmEntry(AlarmAction::Clear, 4, e, clock);
    EXPECT_EQ(e.bytes[0], 0x03);  // level stays after the clear
    EXPECT_EQ(e.clearTime().hour, 13);
    EXPECT_EQ(e.raiseTime().hour, 12);

    const AlarmEntry cleared = e;
    SetAlarmEntry(AlarmAction::Clear, 4, e, clock);  // inactive: nothing changes
    EXPECT_EQ(e, cleared);
    SetAlarmEntry(AlarmAction::Raise, 0, e, clock);  // a disabled source: nothing changes
    EXPECT_EQ(e, cleared);
}

// 300 raise-clear cycles would wrap an 8-bit count to 44 (300 mod 256). The count instead stays at
// 255, which it first reaches after the 255th raise, at i = 254.
TEST_F(AlarmEntryTime, RaiseCountStopsAt255) {
    SimClock clock(Y2000);
    AlarmEntry e;
    for (int i = 0; i < 300; ++i) {
        SetAlarmEntry(AlarmAction::Raise, 1, e, clock);
        SetAlarmEntry(AlarmAction::Clear, 1, e, clock);
        if (i == 254) {
            EXPECT_EQ(e.raiseCount(), 255);
        }
    }
    EXPECT_EQ(e.raiseCount(), 255);
}

// The year byte is the year mod 100, except 2000, which is stored as 100. Decoding reads 50 to 99
// as 19xx, and 0 to 49 and 100 as 20xx.
TEST_F(AlarmEntryTime, YearBytes) {
    EXPECT_EQ(AlarmYearByte(1950), 50);
    EXPECT_EQ(AlarmYearByte(1999), 99);
    EXPECT_EQ(AlarmYearByte(2000), 100);
    EXPECT_EQ(AlarmYearByte(2001), 1);
    EXPECT_EQ(AlarmYearByte(2049), 49);
    EXPECT_EQ(AlarmYearFromByte(100), 2000u);
    EXPECT_EQ(AlarmYearFromByte(49), 2049u);
    EXPECT_EQ(AlarmYearFromByte(50), 1950u);
    EXPECT_EQ(AlarmYearFromByte(0), 2000u);
    EXPECT_EQ(AlarmYearFromByte(1), 2001u);

    // The last year of the window is stored in bytes[9] as 49 and reads back as 2049.
    SimClock clock(2506161600);  // 2049-06-01 12:00 UTC
    AlarmEntry e;
    SetAlarmEntry(AlarmAction::Raise, 2, e, clock);
    EXPECT_EQ(e.bytes[9], 49);
    EXPECT_EQ(e.raiseTime().year, 2049u);
}

// Each source's entry is 16 bytes with its level byte first. Only bytes with the active bit 0x80
// count, so a level 4 without that bit gives 0, and 0x82 with 0x81 gives 2.
TEST(AlarmHighest, OnlyActiveEntriesCount) {
    std::array<uint8_t, AlarmEntryTableSize> entries{};
    for (size_t i = 0; i < AlarmSourceCount; ++i) entries[16 * i] = 4;  // level bits, all inactive
    EXPECT_EQ(HighestAlarmLevel(entries), 0);
    entries[16 * 3] = 0x82;
    entries[16 * 17] = 0x81;
    EXPECT_EQ(HighestAlarmLevel(entries), 2);
    entries[16 * 0] = 0x84;
    EXPECT_EQ(HighestAlarmLevel(entries), 4);
}

// Pins chosen entries of the name table, the logger index map and the 8-byte default mask entries.
TEST(AlarmTables, NamesAndDefaults) {
    EXPECT_STREQ(AlarmSourceName(AlarmSource::Heartbeat), "Heartbeat");
    EXPECT_STREQ(AlarmSourceName(AlarmSource::WindspeedAnemometer3), "Windspeed of Anemometer 3");
    EXPECT_STREQ(AlarmSourceName(AlarmSource::SynchWindvane2), "Synch of Windvane 2");
    EXPECT_STREQ(AlarmSourceName(AlarmSource::ExternalInput2), "External Input 2");
    EXPECT_EQ(LoggerAlarmIndex(AlarmSource::Login), 0u);
    EXPECT_EQ(LoggerAlarmIndex(AlarmSource::ExternalInput2), 15u);
    EXPECT_EQ(DefaultAlarmMaskTable[2].bytes, (std::array<uint8_t, 8>{4, 1, 1, 0, 5, 0, 0, 0}));
    EXPECT_EQ(DefaultAlarmMaskTable[9].severity(), 0);
    EXPECT_EQ(DefaultAlarmMaskTable[14].thresholdA(), 36);
}

// Each test gets its own directory from mkdtemp. XH and the table both use it, and TearDown
// removes it.
class Acknowledgement : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string t = (std::filesystem::temp_directory_path() / "tavrel_alarms_XXXXXX").string();
        dir = ::mkdtemp(t.data());
        XH_SetDirectory(dir);
        table = std::make_unique<SiteTable>(dir);
        table->setSiteLogWriter([this](const std::string& p, const std::string&, uint16_t,
                                       const std::string& text) { lines.push_back(p + ": " + text); });
        // The table is loaded before any record is created in it.
        table->LoadSiteTable();
        // 0 region R0, 1 site A of R0, 2 region R2, 3 site B of R2, 4 freed site C of R0, 5 site D of R2.
        region("R0");
        site(0, 1, "A");
        region("R2");
        site(2, 3, "B");
        site(0, 4, "C");
        site(2, 5, "D");
        // Freeing C leaves slot 4 unused between records in use. The tests check that it is never
        // matched, and a later site() call reuses it.
        table->RemoveRecord(4);
        // Lines logged while the table was built are dropped, so each test sees only its own.
        lines.clear();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void region(const char* name) {
        InitRegionRecord(name, table->scratch());
        uint32_t i;
        table->CreateRegionRecord(i);
        // With no log file, a region's acknowledgement lines reach no log, which
        // RegionWithThreeAlarmedSites counts on.
        table->record(i).setLogFile("");  // a region has no log
    }
    void site(uint32_t parent, uint16_t serial, const std::string& name) {
        InitSiteRecord(DeviceType::OrviRc, serial, table->scratch());
        table->scratch().setName(name);
        table->scratch().setLogFile(name + ".log");
        uint32_t i;
        table->CreateSiteRecord(parent, i);
    }
    std::set<uint32_t> matches(uint32_t s) const {
        std::set<uint32_t> out;
        // Index count() is one past the last slot, so an index beyond the table is asked too.
        for (uint32_t i = 0; i < table->count() + 1; ++i)
            if (AcknowledgementMatches(*table, s, i)) out.insert(i);
        return out;
    }

    std::string dir;
    std::unique_ptr<SiteTable> table;
    std::vector<std::string> lines;
};

TEST_F(Acknowledgement, MatchesOnlyRecordsInUse) {
    EXPECT_EQ(matches(0), (std::set<uint32_t>{0, 1}));     // not region 2 (parent id 0), not freed C
    EXPECT_EQ(matches(1), (std::set<uint32_t>{0, 1}));     // a site and its region
    EXPECT_EQ(matches(2), (std::set<uint32_t>{2, 3, 5}));  // a region and its sites
    EXPECT_EQ(matches(3), (std::set<uint32_t>{2, 3}));
    EXPECT_EQ(matches(4), (std::set<uint32_t>{}));  // a freed slot
    EXPECT_EQ(matches(6), (std::set<uint32_t>{}));  // beyond the table
}

TEST_F(Acknowledgement, AlarmsClearTheLevelsOfRegionAndSites) {
    // State bytes use the same level bits and unread bit 8 as the merge, so 2|8 is level 2 with
    // unread data.
    table->record(2).setState(4);
    table->record(3).setState(2 | 8);
    table->record(5).setState(5);  // never connected: left alone
    table->record(4).setState(3);  // freed: left alone
    table->record(0).setState(3);
    AlarmEntry active;
    active.bytes[0] = 0x82;
    // An active entry on B shows that acknowledging touches only the state bytes.
    table->record(3).storeAlarmEntry(1, active);

    // Region 2 and its sites B and D lose their levels, except D's never-connected 5. The freed
    // slot and region 0 are left alone. Only B gets a log line, because the region has no log and
    // D had nothing cleared.
    EXPECT_TRUE(AcknowledgeAlarms(*table, 2));
    EXPECT_EQ(table->record(2).state(), 0);
    EXPECT_EQ(table->record(3).state(), 8);  // the unread bit stays
    EXPECT_EQ(table->record(5).state(), 5);
    EXPECT_EQ(table->record(4).state(), 3);
    EXPECT_EQ(table->record(0).state(), 3);
    EXPECT_EQ(table->record(3).alarmEntry(1), active);  // entries are not touched
    EXPECT_EQ(lines, (std::vector<std::string>{"B.log: Alarms manually acknowledged!!!"}));

    lines.clear();
    EXPECT_TRUE(AcknowledgeAlarms(*table, 5));  // matched, but nothing to clear
    EXPECT_TRUE(lines.empty());
    // A freed slot matches nothing, so the call returns false.
    EXPECT_FALSE(AcknowledgeAlarms(*table, 4));
}

TEST_F(Acknowledgement, RegionWithThreeAlarmedSites) {
    site(2, 6, "E");  // reuses slot 4
    table->record(2).setState(4);
    table->record(3).setState(2);
    table->record(4).setState(3);
    table->record(5).setState(4);
    lines.clear();
    EXPECT_TRUE(AcknowledgeAlarms(*table, 2));
    for (uint32_t i : {2u, 3u, 4u, 5u}) EXPECT_EQ(table->record(i).alarmLevel(), 0);
    EXPECT_EQ(lines.size(), 3u);  // the region's line goes nowhere
}

// Acknowledging data clears only bit 8. Site A keeps its level 4, its region 0 loses the flag, and
// B in the other region keeps its own.
TEST_F(Acknowledgement, DataClearsTheUnreadBits) {
    table->record(1).setState(8 | 4);
    table->record(0).setState(8);
    table->record(3).setState(8);  // another region's site
    EXPECT_TRUE(AcknowledgeData(*table, 1));
    EXPECT_EQ(table->record(1).state(), 4);
    EXPECT_EQ(table->record(0).state(), 0);
    EXPECT_EQ(table->record(3).state(), 8);
    EXPECT_EQ(lines, (std::vector<std::string>{"A.log: Data manually acknowledged!!!"}));
}

}  // namespace
}  // namespace tavrel
