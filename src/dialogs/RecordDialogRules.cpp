/*
 * Implements the widget-free rules of the record and site dialogs: a leading serial number,
 * alarm-threshold bytes and battery threshold steps, update-cycle list positions, local schedule
 * dates, and the firmware image check. A typed schedule goes through splitFields and digitsField,
 * then calendar and clock checks, then mktime, and is refused if mktime moved any field.
 * ReadScheduleTime says why an entry is refused, ParseScheduleTime keeps only the seconds, and
 * ScheduleRefusalText turns a refusal into the message shown.
 */
#include "dialogs/RecordDialogRules.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <vector>

#include "monitor/SiteRecord.h"

namespace tavrel {

// Reads digits until the first non-digit. The early return stops the sum from growing on long
// digit runs: "70000" passes 65535 at its fifth digit and comes back as 65536.
uint32_t LeadingNumber(const std::string& text) {
    uint32_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > MaxSerialNumber) return MaxSerialNumber + 1;
    }
    return value;
}

std::string PathTooLongText(const char* field, size_t maxBytes) {
    return std::string("The path of the ") + field + " is too long: at most " + std::to_string(maxBytes) +
           " bytes, and a letter outside ASCII takes two or more!!!";
}

bool HasThresholds(unsigned source) {
    return source >= 6 && source <= 13;
}

// Source 9 is shifted by 850 when stored, so its range 850..1100 fits one byte as 0..250.
ThresholdRange ThresholdRangeOf(unsigned source) {
    switch (source) {
        case 6:
            return {20, 50};
        case 7:
            return {0, 150};
        case 8:
            return {-20, 100};
        case 9:
            return {850, 1100};
        // One byte each: a position above 255 could not be stored.
        default:
            return {0, 255};
    }
}

// Source 8 is a signed byte, so stored 236 reads as -20. Source 9 adds 850, so stored 250 reads as
// 1100.
int ThresholdFromByte(unsigned source, uint8_t stored) {
    switch (source) {
        case 8:
            return static_cast<int8_t>(stored);
        case 9:
            return stored + 850;
        default:
            return stored;
    }
}

uint8_t ThresholdToByte(unsigned source, int position) {
    switch (source) {
        case 8:
            return static_cast<uint8_t>(static_cast<int8_t>(position));
        case 9:
            return static_cast<uint8_t>(position - 850);
        default:
            return static_cast<uint8_t>(position);
    }
}

std::string VoltText(int tenths) {
    char text[24];
    std::snprintf(text, sizeof text, "%i.%u", tenths / 10, static_cast<unsigned>(tenths % 10));
    return text;
}

// A step that keeps A within min..max and not above B is taken, and B's range then starts at A.
// Otherwise A is clamped to the end of its present range that the step passed. Example: min 0, a
// 2, aLower 0, step -5 gives -3, so a and bLower become 0.
bool StepThresholdA(ThresholdPair& p, int step) {
    const int proposed = p.a + step;
    if (proposed >= p.min && proposed <= p.max && proposed <= p.b) {
        p.a = proposed;
        p.bLower = proposed;
        p.bUpper = p.max;
        return true;
    }
    if (p.a != p.aLower && proposed < p.aLower) {
        p.a = p.aLower;
        p.bLower = p.aLower;
        p.bUpper = p.max;
        return true;
    }
    if (p.a != p.aUpper && proposed > p.aUpper) {
        p.a = p.aUpper;
        return true;
    }
    return false;
}

// Mirrors StepThresholdA: a taken step makes B the top of A's range. A step past bUpper clamps B
// there and resets A's range to min..bUpper.
bool StepThresholdB(ThresholdPair& p, int step) {
    const int proposed = p.b + step;
    if (proposed >= p.min && proposed <= p.max && proposed >= p.a) {
        p.b = proposed;
        p.aLower = p.min;
        p.aUpper = proposed;
        return true;
    }
    if (p.b != p.bLower && proposed < p.bLower) {
        p.b = p.bLower;
        return true;
    }
    if (p.b != p.bUpper && proposed > p.bUpper) {
        p.b = p.bUpper;
        p.aLower = p.min;
        p.aUpper = p.bUpper;
        return true;
    }
    return false;
}

namespace {

// Returns empty when localtime_r fails, or when strftime reports that its output did not fit 64
// bytes.
std::string formatLocal(uint32_t time, const char* format) {
    const std::time_t t = time;
    std::tm local{};
    if (!localtime_r(&t, &local)) return {};
    char text[64];
    return std::strftime(text, sizeof text, format, &local) ? std::string(text) : std::string();
}

}  // namespace

// With the loggers calling in, "Manual" has no row and every later row moves up one. So "Every
// Week" (table row 2) sits at position 1, and "Manual" itself gives -1. A value not in the table
// also gives -1.
int UpdateCyclePosition(uint8_t cycle, bool automaticCall) {
    size_t row = 0;
    if (FindValueIndex(cycle, std::size(UpdateCycleTable), UpdateCycleTable, row) != 1) return -1;
    return static_cast<int>(row) - (automaticCall ? 1 : 0);
}

// The inverse of UpdateCyclePosition: position 1 with automaticCall is table row 2, value 2.
std::optional<uint8_t> UpdateCycleAtPosition(int position, bool automaticCall) {
    if (position < 0) return std::nullopt;
    const size_t row = static_cast<size_t>(position) + (automaticCall ? 1 : 0);
    if (row >= std::size(UpdateCycleTable)) return std::nullopt;
    return static_cast<uint8_t>(UpdateCycleTable[row].value);
}

std::string FormatScheduleDate(uint32_t time) {
    return formatLocal(time, "%m/%d/%Y");
}

std::string FormatScheduleTime(uint32_t time) {
    return formatLocal(time, "%H:%M");
}

namespace {

// Digits only, between minDigits and maxDigits of them.
std::optional<unsigned> digitsField(const std::string& text, size_t minDigits, size_t maxDigits) {
    // The length check comes first, so at most maxDigits digits are summed and the value cannot
    // overflow. An empty field fails when minDigits is 1.
    if (text.size() < minDigits || text.size() > maxDigits) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

// The fields of text between the separators, spaces around the whole text ignored.
std::vector<std::string> splitFields(const std::string& text, char separator) {
    // Only spaces at the two ends are trimmed. All-space text gives one empty field, and
    // "12//2026" gives an empty middle field that digitsField refuses.
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    std::vector<std::string> fields(1);
    if (first == std::string::npos) return fields;
    for (size_t i = first; i <= last; ++i) {
        if (text[i] == separator)
            fields.emplace_back();
        else
            fields.back().push_back(text[i]);
    }
    return fields;
}

unsigned daysInMonth(unsigned year, unsigned month) {
    static constexpr unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2100 is not a leap year, so 2/29/2100 is refused as a Date.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

ScheduleEntry ReadScheduleTime(const std::string& date, const std::string& time) {
    ScheduleEntry entry;
    const std::vector<std::string> d = splitFields(date, '/');
    std::optional<unsigned> month, day, year;
    if (d.size() == 3) {
        month = digitsField(d[0], 1, 2);
        day = digitsField(d[1], 1, 2);
        year = digitsField(d[2], 4, 4);
    }
    // The month is checked before daysInMonth is called, because daysInMonth indexes days[month -
    // 1].
    if (!month || !day || !year || *month < 1 || *month > 12 || *day < 1 ||
        *day > daysInMonth(*year, *month)) {
        entry.refusal = ScheduleRefusal::Date;
        return entry;
    }
    // Roughly: the exact ends, in local time, are checked on the seconds below.
    if (*year < 1969 || *year > 2106) {
        entry.refusal = ScheduleRefusal::Range;
        return entry;
    }
    const std::vector<std::string> t = splitFields(time, ':');
    std::optional<unsigned> hours, minutes;
    if (t.size() == 2) {
        hours = digitsField(t[0], 1, 2);
        minutes = digitsField(t[1], 1, 2);
    }
    if (!hours || !minutes || *hours > 23 || *minutes > 59) {
        entry.refusal = ScheduleRefusal::Time;
        return entry;
    }
    std::tm local{};
    local.tm_year = static_cast<int>(*year) - 1900;
    local.tm_mon = static_cast<int>(*month) - 1;
    local.tm_mday = static_cast<int>(*day);
    local.tm_hour = static_cast<int>(*hours);
    local.tm_min = static_cast<int>(*minutes);
    // With -1, mktime decides itself whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    // The conversion moves a time that a clock change skips: that time does not exist here.
    if (local.tm_hour != static_cast<int>(*hours) || local.tm_min != static_cast<int>(*minutes) ||
        local.tm_mday != static_cast<int>(*day)) {
        entry.refusal = ScheduleRefusal::Time;
        return entry;
    }
    // The call-time fields are unsigned 32-bit: up to 2106.
    if (seconds == static_cast<std::time_t>(-1) || !CallTimeFits(seconds)) {
        entry.refusal = ScheduleRefusal::Range;
        return entry;
    }
    entry.time = static_cast<uint32_t>(seconds);
    return entry;
}

std::optional<uint32_t> ParseScheduleTime(const std::string& date, const std::string& time) {
    return ReadScheduleTime(date, time).time;
}

std::string ScheduleRefusalText(ScheduleRefusal refusal) {
    switch (refusal) {
        case ScheduleRefusal::None:
            return {};
        case ScheduleRefusal::Date:
            return "Date has to be an existing day, month/day/year with a four-digit year!!!";
        case ScheduleRefusal::Time:
            return "Time has to be an existing time of day, hours:minutes!!!";
        case ScheduleRefusal::Range: {
            // The seconds the settings hold, as the edits show them here.
            const uint32_t first = 0, last = UINT32_MAX;
            // The ends are 0 and UINT32_MAX seconds formatted in local time, so the message shows
            // the limits in the operator's own zone.
            return "Date and time have to lie between " + FormatScheduleDate(first) + " " +
                   FormatScheduleTime(first) + " and " + FormatScheduleDate(last) + " " +
                   FormatScheduleTime(last) + "!!!";
        }
    }
    return {};
}

// A file that cannot be read leaves the state NotAvailable with an empty name and version 0. A
// trailer check other than 1 gives NotValid. Only a passing trailer fills the name and version.
FirmwareFileCheck CheckFirmwareFile(const std::string& path) {
    FirmwareFileCheck check;
    std::vector<uint8_t> image;
    if (!ReadFirmwareFile(path, image)) {
        check.text = "Firmware not available!!!";
        return check;
    }
    char name[17] = {};
    uint8_t version[4] = {};
    if (ReadImageTrailer(image.size(), image.data(), name, version) != 1) {
        check.state = FirmwareFileState::NotValid;
        check.text = "Firmware not valid!!!";
        return check;
    }
    check.state = FirmwareFileState::Valid;
    check.name = name;
    // The four bytes are packed with the first as most significant: 1,2,3,4 gives 0x01020304. The
    // text shows only the first three, as "V1.2.3".
    check.version = static_cast<uint32_t>(version[0]) << 24 | static_cast<uint32_t>(version[1]) << 16 |
                    static_cast<uint32_t>(version[2]) << 8 | version[3];
    char text[48];
    std::snprintf(text, sizeof text, "%s V%u.%u.%u", name, version[0], version[1], version[2]);
    check.text = text;
    return check;
}

}  // namespace tavrel
