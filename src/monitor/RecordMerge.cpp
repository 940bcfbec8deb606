/*
 * Builds, once, a fixed list of byte units covering the site record layout, and merges an
 * operator's edit into the live table unit by unit. BeginRecordEdit notes the slot's generation
 * and kind when the editor opens. MergeRecordEdit checks both again before touching the record, so
 * it must be called with the edit BeginRecordEdit returned. Only units that differ between the
 * opened copy and the edited copy are written.
 */
#include "monitor/RecordMerge.h"

#include <cstring>
#include <utility>
#include <vector>

#include "monitor/SetupMarks.h"
#include "monitor/SiteTable.h"

namespace tavrel {

namespace {

using L = SiteRecordLayout;

// Each unit is compared and copied whole, so a multi-byte field never ends up holding bytes from
// two different writers.
std::vector<RecordUnit> buildUnits() {
    std::vector<RecordUnit> u;
    auto add = [&](size_t offset, size_t width) {
        u.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(width)});
    };
    auto addText = [&](TextField f) { add(f.offset, f.width); };
    auto addRun = [&](size_t offset, size_t count, size_t width) {
        for (size_t i = 0; i < count; ++i) add(offset + i * width, width);
    };
    add(L::Kind, 1);
    add(L::State, 1);
    add(L::ShownState, 1);
    add(L::FailureClass, 1);
    add(L::OwnId, 4);
    add(L::ParentId, 4);
    add(L::Serial, 2);
    addText(L::FirmwareName);
    add(L::FirmwareNameEnd, 1);
    add(L::FirmwareVersion, 4);
    // The one-byte settings and counters from the update flag to the reserved byte 45.
    addRun(L::FirmwareUpdate, L::LastCallTime - L::FirmwareUpdate, 1);
    add(L::LastCallTime, 4);
    add(L::NextCallTime, 4);
    for (TextField f :
         {L::ImageFile, L::WinFile, L::LogFile, L::UserId1, L::UserId2, L::UserId1InLogger,
          L::UserId2InLogger, L::Password1, L::Password2, L::Password1InLogger, L::Password2InLogger,
          L::PhoneNumber, L::SmsCentre, L::InitString1, L::InitString2, L::DialString, L::HangupString})
        addText(f);
    // Four 2-byte values become four units, at offset, offset+2, offset+4 and offset+6.
    addRun(L::Windrun, 4, 2);
    addRun(L::Offset, 4, 2);
    add(L::WindvaneType1, 1);
    add(L::WindvaneType2, 1);
    add(L::AverageTime, 1);
    add(L::ConfigByte, 2);
    add(L::Statistics, L::StatisticsSize);
    add(L::RingPosition, 4);
    // A mask entry is compared with the logger and sent to it as one unit.
    addRun(L::AlarmMask, AlarmSourceCount, AlarmMaskEntry::Size);
    addRun(L::AlarmEntries, AlarmSourceCount, AlarmEntry::Size);
    add(L::Reserved, L::ReservedSize);
    addText(L::Name);
    return u;
}

}  // namespace

std::span<const RecordUnit> RecordUnits() {
    // The list is a function-local static, so it is built on the first call only, and C++ makes
    // that initialisation thread-safe.
    static const std::vector<RecordUnit> units = buildUnits();
    return units;
}

// A unit the operator left alone keeps the value now holds, so changes made elsewhere since
// opening survive. The result counts every edited unit, including one where now already held the
// edited bytes.
size_t MergeRecordEdits(const SiteRecord& opened, const SiteRecord& edited, SiteRecordRef now) {
    size_t written = 0;
    const uint8_t* before = opened.data();
    const uint8_t* after = edited.data();
    for (const RecordUnit& u : RecordUnits()) {
        if (std::memcmp(before + u.offset, after + u.offset, u.width) == 0) continue;
        // Through the reference, so that only a real change marks the slot for the save.
        if (std::memcmp(std::as_const(now).data() + u.offset, after + u.offset, u.width) != 0)
            std::memcpy(now.data() + u.offset, after + u.offset, u.width);
        ++written;
    }
    return written;
}

RecordEdit BeginRecordEdit(const SiteTable& table, uint32_t slot) {
    // The generation and kind taken here let the merge tell whether the slot was freed or reused
    // meanwhile.
    return RecordEdit{slot, table.slotGeneration(slot), static_cast<RecordKind>(table.kindAt(slot))};
}

RecordMergeResult MergeRecordEdit(SiteTable& table, const RecordEdit& edit, const SiteRecord& opened,
                                  const SiteRecord& edited) {
    // A deleted, reused or re-kinded slot gives Gone, and nothing is written to it.
    if (table.kindAt(edit.slot) != static_cast<uint8_t>(edit.kind) ||
        table.slotGeneration(edit.slot) != edit.generation)
        return RecordMergeResult::Gone;
    // On a record still taking its set-up from its logger, what the operator edited is the record's.
    MarkOperatorSetupEdits(opened.data(), edited.data(), table.record(edit.slot));
    // Merged is returned when any unit differed between opened and edited, even if no byte of now
    // actually changed.
    return MergeRecordEdits(opened, edited, table.record(edit.slot)) ? RecordMergeResult::Merged
                                                                     : RecordMergeResult::Unchanged;
}

}  // namespace tavrel
