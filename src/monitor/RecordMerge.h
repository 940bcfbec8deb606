#pragma once
// An edit dialog works on a copy of a record while the program goes on writing
// the record itself (a read, the scheduler, an alarm). At OK only what the
// operator changed goes onto the record as it is then, field by field: a field
// the program wrote meanwhile keeps the program's value unless the operator
// changed it too, and a field is never put together from bytes of both.

#include <cstddef>
#include <cstdint>
#include <span>

#include "monitor/SiteRecord.h"

namespace tavrel {

class SiteTable;

// One field of the record layout, the unit of a merge: a number, a text, a
// field of an alarm mask entry, an alarm entry, the statistics block, a reserved run.
struct RecordUnit {
    uint32_t offset;
    uint32_t width;
};
// Every byte of a record in exactly one unit, in offset order.
std::span<const RecordUnit> RecordUnits();

// The logger's configuration word (low byte first) as the extended set-up
// derives it from the sensors of anemometers 1-3 and the two windvane types;
// the previous word does not matter.
uint16_t DeriveConfigByte(const uint16_t windrun[3], const uint16_t offset[3], uint8_t windvaneType1,
                          uint8_t windvaneType2);

// Writes onto now each unit in which edited differs from opened; returns how many.
// The configuration word is not taken from edited: when the operator changed one
// of the sensors it is derived from, it is derived again from now as merged.
size_t MergeRecordEdits(const SiteRecord& opened, const SiteRecord& edited, SiteRecordRef now);

// An edit that was opened on a slot of the table.
struct RecordEdit {
    uint32_t slot = 0;
    uint32_t generation = 0;  // the slot's generation at opening
    RecordKind kind = RecordKind::Free;
};
RecordEdit BeginRecordEdit(const SiteTable& table, uint32_t slot);

enum class RecordMergeResult : uint8_t {
    Unchanged,  // the operator changed nothing; the record stays as the program left it
    Merged,     // the operator's fields are on the record
    Gone,       // the record was deleted, or its slot holds another one now: nothing written
};
RecordMergeResult MergeRecordEdit(SiteTable& table, const RecordEdit& edit, const SiteRecord& opened,
                                  const SiteRecord& edited);

}  // namespace tavrel
