#include "monitor/RecordMerge.h"

#include <cstring>
#include <utility>
#include <vector>

#include "monitor/SetupMarks.h"
#include "monitor/SiteTable.h"

namespace tavrel {

namespace {

using L = SiteRecordLayout;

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
    addRun(L::Windrun, 4, 2);
    addRun(L::Offset, 4, 2);
    add(L::WindvaneType1, 1);
    add(L::WindvaneType2, 1);
    add(L::AverageTime, 1);
    add(L::ConfigByte, 2);
    add(L::Statistics, L::StatisticsSize);
    add(L::RingPosition, 4);
    // A mask entry goes to the logger whole, but its severity and thresholds are
    // edited one by one: a read's thresholds stay beside the operator's severity.
    for (size_t s = 0; s < AlarmSourceCount; ++s) {
        const size_t entry = L::AlarmMask + s * AlarmMaskEntry::Size;
        addRun(entry, 4, 1);  // severity, the logger's byte, threshold A, threshold B
        add(entry + 4, AlarmMaskEntry::Size - 4);
    }
    addRun(L::AlarmEntries, AlarmSourceCount, AlarmEntry::Size);
    add(L::Reserved, L::ReservedSize);
    addText(L::Name);
    return u;
}

}  // namespace

uint16_t DeriveConfigByte(const uint16_t windrun[3], const uint16_t offset[3], uint8_t windvaneType1,
                          uint8_t windvaneType2) {
    uint8_t high = 0;
    if (windrun[0] != 0 && offset[0] != 0) high |= 0x10 | 0x04;  // A1, ST1
    if (windrun[1] != 0 && offset[1] != 0) high |= 0x08 | 0x02;  // A2, ST2
    if (windrun[2] != 0 && offset[2] != 0) high |= 0x20;         // A3; ST3 (0x40) stays clear
    if (windvaneType1 != 0) high |= 0x01;                        // V1
    if (windvaneType2 != 0) high |= 0x80;                        // V2
    // T1 and P1 set, bit 7 set.
    constexpr uint8_t low = 0x83;
    return static_cast<uint16_t>(low | (high << 8));
}

std::span<const RecordUnit> RecordUnits() {
    static const std::vector<RecordUnit> units = buildUnits();
    return units;
}

namespace {

// The inputs of the configuration word: windrun and offset 1-3, the two windvane types.
bool isSensorUnit(const RecordUnit& u) {
    return (u.offset >= L::Windrun && u.offset < L::Windrun + 6) ||
           (u.offset >= L::Offset && u.offset < L::Offset + 6) || u.offset == L::WindvaneType1 ||
           u.offset == L::WindvaneType2;
}

uint16_t sensorsWord(ConstSiteRecordRef r) {
    const uint16_t windrun[3] = {r.windrun(0), r.windrun(1), r.windrun(2)};
    const uint16_t offset[3] = {r.offset(0), r.offset(1), r.offset(2)};
    return DeriveConfigByte(windrun, offset, r.windvaneType(0), r.windvaneType(1));
}

}  // namespace

size_t MergeRecordEdits(const SiteRecord& opened, const SiteRecord& edited, SiteRecordRef now) {
    size_t written = 0;
    bool sensorsEdited = false;
    const uint8_t* before = opened.data();
    const uint8_t* after = edited.data();
    for (const RecordUnit& u : RecordUnits()) {
        // Derived in the copy from its sensors as they were at opening: never taken from it.
        if (u.offset == L::ConfigByte) continue;
        if (std::memcmp(before + u.offset, after + u.offset, u.width) == 0) continue;
        // Through the reference, so that only a real change marks the slot for the save.
        if (std::memcmp(std::as_const(now).data() + u.offset, after + u.offset, u.width) != 0)
            std::memcpy(now.data() + u.offset, after + u.offset, u.width);
        sensorsEdited = sensorsEdited || isSensorUnit(u);
        ++written;
    }
    // Derived again from the sensors as merged; otherwise the word the record holds stands.
    if (sensorsEdited) now.setConfigByte(sensorsWord(now));
    return written;
}

RecordEdit BeginRecordEdit(const SiteTable& table, uint32_t slot) {
    return RecordEdit{slot, table.slotGeneration(slot), static_cast<RecordKind>(table.kindAt(slot))};
}

RecordMergeResult MergeRecordEdit(SiteTable& table, const RecordEdit& edit, const SiteRecord& opened,
                                  const SiteRecord& edited) {
    if (table.kindAt(edit.slot) != static_cast<uint8_t>(edit.kind) ||
        table.slotGeneration(edit.slot) != edit.generation)
        return RecordMergeResult::Gone;
    // On a record still taking its set-up from its logger, what the operator edited is the record's.
    MarkOperatorSetupEdits(opened.data(), edited.data(), table.record(edit.slot));
    return MergeRecordEdits(opened, edited, table.record(edit.slot)) ? RecordMergeResult::Merged
                                                                     : RecordMergeResult::Unchanged;
}

}  // namespace tavrel
