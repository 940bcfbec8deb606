/*
 * Works out when a modem site should next call, and copies the site-wide settings into matching
 * modem site records. NextCallTime uses a fixed step (daily, weekly, fortnightly) or the next
 * calendar month, spreads records by slot, and stores the result through CallTimeField.
 * ApplySiteSettings only reports whether anything changed and leaves saving to the caller.
 */
#include "monitor/CallSchedule.h"

#include <cstring>
#include <ctime>

#include "monitor/SiteTable.h"

namespace tavrel {

namespace {

// The shortest month, for spreading monthly calls.
constexpr int64_t MonthSpreadPeriod = 28 * DaySeconds;

// Cycles 1, 2 and 3 give one, seven and fourteen days. Any other value gives 0, which NextCallTime
// treats as monthly.
int64_t stepOf(uint8_t cycle) {
    switch (cycle) {
        case 1:
            return DaySeconds;
        case 2:
            return 7 * DaySeconds;
        case 3:
            return 14 * DaySeconds;
        default:
            return 0;
    }
}

bool daylightSavingAt(int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm local{};
    return localtime_r(&tt, &local) != nullptr && local.tm_isdst > 0;
}

// month counts from 0, as tm_mon does: 1 is February, and 3, 5, 8 and 10 are the 30-day months.
int daysInMonth(int month, int year) {
    if (month == 1) return year % 4 == 0 ? 29 : 28;  // no century rule
    if (month == 3 || month == 5 || month == 8 || month == 10) return 30;
    return 31;
}

// Keeps updateTime's minute, hour and day and moves to the month after now's month. A day past
// that month's end is cut back, so day 31 becomes 30. tm_isdst -1 lets mktime decide summer time.
// If either conversion fails, now is returned.
int64_t nextMonthly(int64_t updateTime, int64_t now) {
    std::time_t n = static_cast<std::time_t>(now);
    std::time_t u = static_cast<std::time_t>(updateTime);
    std::tm t{};
    std::tm ut{};
    if (!localtime_r(&n, &t) || !localtime_r(&u, &ut)) return now;
    t.tm_sec = 0;
    t.tm_min = ut.tm_min;
    t.tm_hour = ut.tm_hour;
    t.tm_mday = ut.tm_mday;
    if (++t.tm_mon > 11) {
        t.tm_mon = 0;
        ++t.tm_year;
    }
    const int limit = daysInMonth(t.tm_mon, t.tm_year + 1900);
    if (t.tm_mday > limit) t.tm_mday = limit;
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t));
}

}  // namespace

void NextCallTime(uint32_t recordIndex, uint32_t& time, const SiteViewSettings& settings, int64_t now) {
    const int64_t updateTime = settings.UpdateTime;
    const int64_t step = stepOf(settings.UpdateCycle);
    int64_t result;
    int64_t period;
    if (step != 0) {
        // Example: updateTime 1000, daily step, now 200000 gives k = 2 and result 1000 + 3 * 86400
        // = 260200. Record 3 then adds 3 * 600 = 1800 s.
        const int64_t k = (now - updateTime) / step;  // truncates toward zero
        result = updateTime + (k + 1) * step - (daylightSavingAt(now) ? 3600 : 0);
        period = step;
    } else {
        result = nextMonthly(updateTime, now);
        period = MonthSpreadPeriod;
    }
    // Beyond a period the spread would skip a whole call.
    result += (static_cast<int64_t>(recordIndex) * SlotSpreadSeconds) % period;
    // The hour taken off in summer can put the result behind now, which would
    // raise the missed-call alarm at once.
    if (step != 0 && result <= now) result += step;
    time = CallTimeField(result);
}

void NextCallTime(uint32_t recordIndex, uint32_t& time, const SiteViewSettings& settings, Clock& clock) {
    NextCallTime(recordIndex, time, settings, clock.wallSeconds());
}

bool ApplySiteSettings(SiteTable& table, uint32_t id, const SiteViewSettings& s) {
    bool changed = false;
    for (uint32_t i = 0; i < table.count(); ++i) {
        SiteRecordRef r = table.record(i);
        // Only modem-type site records are touched. AllSites takes each of them; otherwise only
        // the one whose own id matches.
        if (!r.isSite() || r.deviceType() != static_cast<uint8_t>(DeviceType::OrviRc)) continue;
        if (id != AllSites && r.ownId() != id) continue;

        if (s.Firmware == 1 && (r.imageFile() != s.ImageFile || r.firmwareName() != s.FirmwareName ||
                                r.firmwareVersion() != s.FirmwareVersion)) {
            r.setFirmwareUpdate(s.Firmware);
            r.setImageFile(s.ImageFile);
            changed = true;
        }
        // Only these bits decide whether the mode differs, but the whole mode byte is copied when
        // it does.
        constexpr uint8_t modeBits = 0xC1;  // automatic call, SMS alarming, SMS responding
        if (((r.wantedModemMode() ^ s.ModemMode) & modeBits) != 0 || r.wantedStandbyTime() != s.StandbyTime) {
            r.setWantedModemMode(s.ModemMode);
            r.setWantedStandbyTime(s.StandbyTime);
            changed = true;
        }
        if (r.updateCycle() != s.UpdateCycle || r.nextCallTime() != s.UpdateTime) {
            r.setUpdateCycle(s.UpdateCycle);
            changed = true;
        }
        if (r.fileType() != s.FileType) {
            r.setFileType(s.FileType);
            changed = true;
        }
    }
    return changed;
}

}  // namespace tavrel
