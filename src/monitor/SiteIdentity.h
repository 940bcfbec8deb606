#pragma once
// A site as a connection holds it: its slot, the slot's generation and the
// logger's serial number. A slot is freed and reused, and a record's serial
// can be edited, so the bare slot does not say that the record is still the
// one the connection began with.

#include <cstdint>

#include "monitor/SiteTable.h"

namespace tavrel {

struct SiteIdentity {
    uint32_t slot = SiteTable::NoRecord;
    uint32_t generation = 0;
    uint16_t serial = 0;

    bool none() const { return slot == SiteTable::NoRecord; }
    bool operator==(const SiteIdentity&) const = default;
};

// The site at slot as the table holds it now; none when the slot holds no site.
inline SiteIdentity IdentityOf(const SiteTable& table, uint32_t slot) {
    if (slot >= table.count() || !table.record(slot).isSite()) return {};
    return {slot, table.slotGeneration(slot), table.record(slot).serial()};
}

// Whether the site is still the record it was: same slot, generation and serial.
inline bool StillThere(const SiteTable& table, const SiteIdentity& site) {
    return !site.none() && IdentityOf(table, site.slot) == site;
}

}  // namespace tavrel
