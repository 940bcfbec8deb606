/*
 * Keeps the alarm model's fixed tables and byte rules: source names and default masks indexed by
 * AlarmSource, the one-byte year of logger time stamps, and the folding of state bytes.
 * SetAlarmEntry and HighestAlarmLevel work on raw 16-byte entries. The acknowledgement functions
 * walk the site table, let AcknowledgementMatches pick the selected record and its related region
 * or sites, and clear bits in each record's state byte.
 */
#include "monitor/Alarms.h"

#include <ctime>

#include "datafiles/LoggerImage.h"
#include "monitor/SiteTable.h"

namespace tavrel {

namespace {
// Indexed by the numeric value of AlarmSource, so the order must follow the enum; AlarmSourceName
// checks the index first.
constexpr const char* SourceNames[AlarmSourceCount] = {
    "Heartbeat",
    "Communication",
    "Login",
    "Reboot",
    "Door",
    "I2C",
    "Internal Battery",
    "External Battery",
    "Temperature",
    "Pressure",
    "Windspeed of Anemometer 1",
    "Windspeed of Anemometer 2",
    "Windspeed of Anemometer 3",
    "Windspeed of Anemometer 4",
    "Synch of Windvane 1",
    "Synch of Windvane 2",
    "External Input 1",
    "External Input 2",
};

constexpr AlarmMaskEntry mask(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4 = 0) {
    return AlarmMaskEntry{{b0, b1, b2, b3, b4, 0, 0, 0}};
}

constexpr uint8_t NeverConnected = static_cast<uint8_t>(AlarmLevel::NeverConnected);
}  // namespace

const std::array<AlarmMaskEntry, AlarmSourceCount> DefaultAlarmMaskTable = {
    mask(4, 1, 0, 1),      // Heartbeat
    mask(4, 1, 0, 1),      // Communication
    mask(4, 1, 1, 0, 5),   // Login
    mask(1, 1, 0, 1),      // Reboot
    mask(4, 1, 0, 1),      // Door
    mask(4, 1, 0, 1),      // I2C
    mask(4, 0, 32, 35),    // Internal Battery
    mask(4, 0, 100, 120),  // External Battery
    mask(4, 1, 70, 80),    // Temperature
    mask(0, 0, 232, 132),  // Pressure
    mask(0, 3, 200, 210),  // Windspeed of Anemometer 1
    mask(0, 3, 200, 210),  // Windspeed of Anemometer 2
    mask(0, 3, 200, 210),  // Windspeed of Anemometer 3
    mask(0, 3, 200, 210),  // Windspeed of Anemometer 4
    mask(3, 7, 36, 35),    // Synch of Windvane 1
    mask(3, 7, 36, 35),    // Synch of Windvane 2
    mask(0, 1, 0, 1),      // External Input 1
    mask(0, 1, 0, 1),      // External Input 2
};

const char* AlarmSourceName(AlarmSource source) {
    auto i = static_cast<unsigned>(source);
    return i < AlarmSourceCount ? SourceNames[i] : "";
}

// Example: 1999 gives 99, 2000 gives 100 and 2024 gives 24. A byte of 100 is not below 50, so it
// reads back as 1900 + 100 = 2000.
uint8_t AlarmYearByte(int year) {
    return static_cast<uint8_t>(year <= 2000 ? year - 1900 : year - 2000);
}

unsigned AlarmYearFromByte(uint8_t b) {
    // The logger's clock rule: below 50 is 20xx.
    return static_cast<unsigned>(loggerClockYear(b));
}

void PutLoggerTime(uint8_t* out, int64_t wallSeconds) {
    const std::time_t t = static_cast<std::time_t>(wallSeconds);
    std::tm tm{};
    // Local time, not UTC, so stamps follow the machine's time zone; tm_mon counts from 0, hence
    // the + 1 for the month byte.
    localtime_r(&t, &tm);
    out[0] = static_cast<uint8_t>(tm.tm_sec);
    out[1] = static_cast<uint8_t>(tm.tm_min);
    out[2] = static_cast<uint8_t>(tm.tm_hour);
    out[3] = static_cast<uint8_t>(tm.tm_mday);
    out[4] = static_cast<uint8_t>(tm.tm_mon + 1);
    out[5] = AlarmYearByte(tm.tm_year + 1900);
}

// Ties keep the current byte. Example: current 0x0B (unread bit, level 3) and incoming 0x04 give
// won = 0x04 | 0x08 = 0x0C, because 4 > 3. An incoming 5 only replaces a level of 0. A current 5
// yields to any level 1-4, although 5 is the larger number.
uint8_t MergeAlarmLevel(uint8_t current, uint8_t incoming) {
    const uint8_t c = LevelOf(current);
    const uint8_t n = LevelOf(incoming);
    const uint8_t won = static_cast<uint8_t>(incoming | (current & ~AlarmLevelBits));
    if (n == NeverConnected) return c != 0 ? current : won;
    if (c == NeverConnected && n >= 1 && n <= 4) return won;
    if (c >= n) return current;
    return won;
}

void SetAlarmEntry(AlarmAction action, uint8_t level, AlarmEntry& entry, Clock& clock) {
    auto stamp = [&](size_t at) { PutLoggerTime(entry.bytes.data() + at, clock.wallSeconds()); };
    if (action == AlarmAction::Raise) {
        // Raising an active entry changes nothing, so its first raise time and count stay. The new
        // level replaces the old one in byte 0, and byte 2 is reset on each raise.
        if (entry.active() || level == 0) return;
        entry.bytes[0] = static_cast<uint8_t>(level | AlarmEntry::ActiveBit);
        stamp(4);
        if (entry.bytes[1] < 255) ++entry.bytes[1];
        entry.bytes[2] = 0;
    } else {
        if (!entry.active()) return;
        // Only the active bit is dropped, so the level stays readable. The clear time goes at byte
        // 10, beside the raise time at byte 4.
        entry.bytes[0] = static_cast<uint8_t>(entry.bytes[0] & ~AlarmEntry::ActiveBit);
        stamp(10);
    }
}

uint8_t HighestAlarmLevel(std::span<const uint8_t, AlarmEntryTableSize> entries) {
    uint8_t highest = 0;
    for (size_t i = 0; i < AlarmSourceCount; ++i) {
        // Byte 0 of each 16-byte entry holds the active bit and the level. An inactive entry is
        // ignored whatever level it keeps.
        uint8_t b0 = entries[AlarmEntry::Size * i];
        if ((b0 & AlarmEntry::ActiveBit) && LevelOf(b0) > highest) highest = LevelOf(b0);
    }
    return highest;
}

bool AcknowledgementMatches(const SiteTable& table, uint32_t s, uint32_t i) {
    if (i >= table.count()) return false;
    ConstSiteRecordRef r = table.record(i);
    // Freed slots keep their old bytes, and a region's parent id is 0, which
    // names slot 0: only records in use, and the parent rule only for sites.
    if (!r.inUse()) return false;
    if (r.ownId() == s) return true;
    if (r.isSite() && r.parentId() == s && table.kindAt(s) == static_cast<uint8_t>(RecordKind::Region))
        return true;
    // The reverse direction: a selected site s also takes its parent region i along.
    if (r.isRegion() && s < table.count()) {
        ConstSiteRecordRef selected = table.record(s);
        if (selected.isSite() && selected.parentId() == i) return true;
    }
    return false;
}

bool AcknowledgeAlarms(SiteTable& table, uint32_t s) {
    bool any = false;
    for (uint32_t i = 0; i < table.count(); ++i) {
        if (!AcknowledgementMatches(table, s, i)) continue;
        any = true;
        SiteRecordRef r = table.record(i);
        uint8_t level = r.alarmLevel();
        // Only the level bits are cleared, so the unread-data bit survives. A record with no alarm
        // or never connected still counts as matched, but is neither changed nor logged.
        if (level == 0 || level == NeverConnected) continue;
        r.setState(static_cast<uint8_t>(r.state() & ~AlarmLevelBits));
        table.appendSiteLog(i, AlarmsAcknowledgedText);
    }
    return any;
}

bool AcknowledgeData(SiteTable& table, uint32_t s) {
    bool any = false;
    for (uint32_t i = 0; i < table.count(); ++i) {
        if (!AcknowledgementMatches(table, s, i)) continue;
        any = true;
        SiteRecordRef r = table.record(i);
        if (!r.unreadData()) continue;
        r.setState(static_cast<uint8_t>(r.state() & ~UnreadDataBit));
        table.appendSiteLog(i, DataAcknowledgedText);
    }
    return any;
}

}  // namespace tavrel
