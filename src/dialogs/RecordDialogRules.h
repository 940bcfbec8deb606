#pragma once
// What the record and site-settings dialogs decide without a widget: their
// option tables, field checks, the configuration word of the wind sensors,
// the alarm thresholds and their steps, the schedule date, the firmware image.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "comm/Iic.h"
#include "dialogs/SensorTables.h"
#include "monitor/RecordMerge.h"

namespace tavrel {

// ---- option tables ------------------------------------------------------------
inline constexpr OptionRow SiteTypeTable[] = {{"ORVI RC", 0}, {"ORVI PC", 1}};
inline constexpr OptionRow SeverityTable[] = {
    {"Critical", 4}, {"Major", 3}, {"Minor", 2}, {"Warning", 1}, {"Disabled", 0}};
// "Every Month" is the view's default cycle, shown so that it can be chosen again.
inline constexpr OptionRow UpdateCycleTable[] = {
    {"Manual", 0}, {"Every Day", 1}, {"Every Week", 2}, {"Every 2 Weeks", 3}, {"Every Month", 4}};
inline constexpr OptionRow StandbyTimeTable[] = {{"5 Minutes", 5}, {"15 Minutes", 15}, {"30 Minutes", 30},
                                                 {"1 Hour", 60},   {"2 Hours", 120},   {"4 Hours", 240}};

// ---- site and region dialogs --------------------------------------------------
inline constexpr uint32_t MaxSerialNumber = 65535;
// The decimal number at the start of the text (0 when it does not start with a
// digit); a number too long to matter comes back as MaxSerialNumber + 1.
uint32_t LeadingNumber(const std::string& text);

// A path that does not fit its field is refused, not cut: the message naming the
// field ("Logfile") and the bytes it holds.
std::string PathTooLongText(const char* field, size_t maxBytes);

// ---- extended set-up ----------------------------------------------------------
inline constexpr int SensorCounterMax = 2048;
// DeriveConfigByte (monitor/RecordMerge.h): the configuration word of the sensors.

// ---- alarm mask -----------------------------------------------------------------
struct ThresholdRange {
    int lower;
    int upper;
};
// Sources 6 to 13 have thresholds.
bool HasThresholds(unsigned source);
ThresholdRange ThresholdRangeOf(unsigned source);
// The up-down position of a stored threshold byte, and back.
int ThresholdFromByte(unsigned source, uint8_t stored);
uint8_t ThresholdToByte(unsigned source, int position);
// A battery threshold in tenths of a volt as the edit shows it ("3.2").
std::string VoltText(int tenths);

// A battery pair (threshold A not above B, both within min..max) as its two
// up-downs hold it: positions and present ranges.
struct ThresholdPair {
    int min = 0, max = 0;
    int a = 0, aLower = 0, aUpper = 0;
    int b = 0, bLower = 0, bUpper = 0;
};
// One step of A or B (step 0 applies the bounds). False when the step is refused.
bool StepThresholdA(ThresholdPair& pair, int step);
bool StepThresholdB(ThresholdPair& pair, int step);

// ---- site properties --------------------------------------------------------------
// The update-cycle list leaves "Manual" out while the loggers call in. A cycle's
// position in the list as it is filled for that mode (-1: it has no row there),
// and the cycle at a position (none for -1 or beyond the list).
int UpdateCyclePosition(uint8_t cycle, bool automaticCall);
std::optional<uint8_t> UpdateCycleAtPosition(int position, bool automaticCall);

// "%m/%d/%Y" and "%H:%M" of a time in local time; empty when it has no local date.
std::string FormatScheduleDate(uint32_t time);
std::string FormatScheduleTime(uint32_t time);
// Why a typed date and time are not taken.
enum class ScheduleRefusal : uint8_t {
    None,
    Date,   // not month/day/year with a four-digit year, or no such day
    Time,   // not hours:minutes, or no such time (also a local time skipped by a clock change)
    Range,  // before 1970 or beyond the settings' 32-bit seconds (February 2106)
};
struct ScheduleEntry {
    std::optional<uint32_t> time;  // seconds since 1970 when taken
    ScheduleRefusal refusal = ScheduleRefusal::None;
};
// The local date ("12/16/2026") and time ("10:05") typed. A date or time that
// does not exist is refused, not carried over into the next month or day.
ScheduleEntry ReadScheduleTime(const std::string& date, const std::string& time);
std::optional<uint32_t> ParseScheduleTime(const std::string& date, const std::string& time);
// The message that names the refused field (for the range, its ends in local
// time); empty for None.
std::string ScheduleRefusalText(ScheduleRefusal refusal);

enum class FirmwareFileState : uint8_t { NotAvailable, NotValid, Valid };
struct FirmwareFileCheck {
    FirmwareFileState state = FirmwareFileState::NotAvailable;
    std::string name;      // the image's name; empty unless valid
    uint32_t version = 0;  // its four version bytes, the first most significant; 0 unless valid
    std::string text;      // what the dialog shows
};
// Reads the first 30,720 bytes of the file and checks the image trailer.
FirmwareFileCheck CheckFirmwareFile(const std::string& path);

}  // namespace tavrel
