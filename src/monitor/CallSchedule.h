#pragma once
// When a site is expected to call next, and the copying of the site-wide
// settings into the modem sites.

#include <cstdint>

#include "monitor/Settings.h"
#include "platform/Clock.h"

namespace tavrel {

class SiteTable;

inline constexpr uint32_t AllSites = 0xFFFF;
inline constexpr int64_t DaySeconds = 86400;
// Sites are spread this far apart by their slot.
inline constexpr int64_t SlotSpreadSeconds = 600;

// The next expected call of record i after now, from the site-wide cycle and
// time (not the record's own cycle), local time.
void NextCallTime(uint32_t recordIndex, uint32_t& time, const SiteViewSettings& settings, int64_t now);
void NextCallTime(uint32_t recordIndex, uint32_t& time, const SiteViewSettings& settings, Clock& clock);

// Copies the site-wide settings into modem site id (or into every one with
// AllSites). True when any record changed; the caller saves the table.
bool ApplySiteSettings(SiteTable& table, uint32_t id, const SiteViewSettings& settings);

}  // namespace tavrel
