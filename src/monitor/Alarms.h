#pragma once
// Alarm model: the 18 alarm sources of a site, their configured severities
// (alarm mask), their recorded states with raise and clear times, and the
// state byte that folds the worst active alarm and the unread-data mark into
// one tree icon.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/Clock.h"

namespace tavrel {

class SiteTable;

enum class AlarmSource : uint8_t {
    Heartbeat = 0,
    Communication = 1,
    Login = 2,
    Reboot = 3,
    Door = 4,
    I2C = 5,
    InternalBattery = 6,
    ExternalBattery = 7,
    Temperature = 8,
    Pressure = 9,
    WindspeedAnemometer1 = 10,
    WindspeedAnemometer2 = 11,
    WindspeedAnemometer3 = 12,
    WindspeedAnemometer4 = 13,
    SynchWindvane1 = 14,
    SynchWindvane2 = 15,
    ExternalInput1 = 16,
    ExternalInput2 = 17,
};
inline constexpr unsigned AlarmSourceCount = 18;

// The panels' text of a source ("Heartbeat", ..., "External Input 2").
const char* AlarmSourceName(AlarmSource source);
// The logger numbers its own alarms 0..15 from source 2 on.
inline constexpr unsigned LoggerAlarmIndex(AlarmSource source) {
    return static_cast<unsigned>(source) - 2;
}

enum class AlarmSeverity : uint8_t { Disabled = 0, Warning = 1, Minor = 2, Major = 3, Critical = 4 };

// Bits 0-2 of a record's state byte; bit 3 marks unread data.
enum class AlarmLevel : uint8_t {
    None = 0,
    Warning = 1,
    Minor = 2,
    Major = 3,
    Critical = 4,
    NeverConnected = 5
};
inline constexpr uint8_t AlarmLevelBits = 0x07;
inline constexpr uint8_t UnreadDataBit = 0x08;
inline constexpr uint8_t LevelOf(uint8_t stateByte) {
    return stateByte & AlarmLevelBits;
}

// Configured alarm of one source, 8 bytes as the logger holds them. Only the
// severity and the two thresholds mean something here; the other bytes are
// the logger's and are carried unchanged.
struct AlarmMaskEntry {
    static constexpr size_t Size = 8;
    std::array<uint8_t, Size> bytes{};

    uint8_t severity() const { return bytes[0]; }
    void setSeverity(uint8_t s) { bytes[0] = s; }
    uint8_t thresholdA() const { return bytes[2]; }
    void setThresholdA(uint8_t v) { bytes[2] = v; }
    uint8_t thresholdB() const { return bytes[3]; }
    void setThresholdB(uint8_t v) { bytes[3] = v; }
    bool operator==(const AlarmMaskEntry&) const = default;
};

// Alarm mask of a new site record, in source order.
extern const std::array<AlarmMaskEntry, AlarmSourceCount> DefaultAlarmMaskTable;

// Local calendar time as an alarm entry stores it.
struct AlarmTime {
    uint8_t second = 0, minute = 0, hour = 0, day = 0, month = 0;
    unsigned year = 0;  // full year, from the stored year byte
};

// Year byte: year - 1900 up to 2000, year - 2000 after it.
uint8_t AlarmYearByte(int year);
// A byte below 50 is 2000 + byte, any other 1900 + byte.
unsigned AlarmYearFromByte(uint8_t b);
// Local time in the logger's six-byte layout (second, minute, hour, day, month
// 1-12, year byte), as alarm time stamps and the logger's clock keep it.
void PutLoggerTime(uint8_t* out6, int64_t wallSeconds);

// Recorded state of one source, 16 bytes.
struct AlarmEntry {
    static constexpr size_t Size = 16;
    static constexpr uint8_t ActiveBit = 0x80;
    std::array<uint8_t, Size> bytes{};

    bool active() const { return (bytes[0] & ActiveBit) != 0; }
    uint8_t level() const { return bytes[0] & AlarmLevelBits; }
    uint8_t raiseCount() const { return bytes[1]; }
    AlarmTime raiseTime() const { return timeAt(4); }
    AlarmTime clearTime() const { return timeAt(10); }
    bool operator==(const AlarmEntry&) const = default;

  private:
    AlarmTime timeAt(size_t at) const {
        return AlarmTime{bytes[at],     bytes[at + 1], bytes[at + 2],
                         bytes[at + 3], bytes[at + 4], AlarmYearFromByte(bytes[at + 5])};
    }
};

inline constexpr size_t AlarmMaskTableSize = AlarmMaskEntry::Size * AlarmSourceCount;  // 144
inline constexpr size_t AlarmEntryTableSize = AlarmEntry::Size * AlarmSourceCount;     // 288

// Folds an incoming state byte (an alarm's level or a site's state) into the
// current one: a real alarm level outranks "never connected", which outranks
// only "none". When the incoming byte wins its unread bit comes along, and the
// current byte's bits 3-7 are kept; when the current byte stays, it stays whole.
uint8_t MergeAlarmLevel(uint8_t current, uint8_t incoming);

enum class AlarmAction : uint8_t { Clear = 0, Raise = 1 };
// Raise: only an inactive entry with a level other than 0 (stamped with the
// local time, count up to 255). Clear: only an active entry (the level stays).
void SetAlarmEntry(AlarmAction action, uint8_t level, AlarmEntry& entry, Clock& clock = appClock());

// Highest level among the active entries (0 when none is active).
uint8_t HighestAlarmLevel(std::span<const uint8_t, AlarmEntryTableSize> entries);

// Site-log lines of the acknowledgements.
inline constexpr const char* AlarmsAcknowledgedText = "Alarms manually acknowledged!!!";
inline constexpr const char* DataAcknowledgedText = "Data manually acknowledged!!!";

// Acknowledges the selected record s together with its region (s a site) or
// its sites (s a region). Only regions and sites in use take part. True when
// a record matched. The caller saves the table.
bool AcknowledgeAlarms(SiteTable& table, uint32_t s);
bool AcknowledgeData(SiteTable& table, uint32_t s);
// Whether record i takes part in an acknowledgement of the selected record s.
bool AcknowledgementMatches(const SiteTable& table, uint32_t s, uint32_t i);

}  // namespace tavrel
