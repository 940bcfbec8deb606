#include "monitor/SetupMarks.h"

#include <utility>
#include <vector>

#include "monitor/Alarms.h"

namespace tavrel {

namespace {

using L = SiteRecordLayout;

// The name is compared with and taken from the logger in its first 16 bytes.
constexpr uint8_t kLoggerNameBytes = 16;
// A mask entry: severity, threshold A, threshold B (what the operator edits),
// and the bytes that are the logger's, carried unchanged.
struct MaskPart {
    uint8_t at, width;
};
constexpr MaskPart kMaskParts[] = {{0, 1}, {2, 1}, {3, 1}, {1, 1}, {4, 4}};

std::vector<SetupField> buildFields() {
    std::vector<SetupField> f;
    auto add = [&](size_t offset, size_t width, uint8_t bits = 0xFF) {
        f.push_back({static_cast<uint32_t>(offset), static_cast<uint8_t>(width), bits});
    };
    add(L::Name.offset, kLoggerNameBytes);
    for (TextField t : {L::UserId1, L::UserId2, L::Password1, L::Password2, L::InitString1, L::InitString2,
                        L::DialString, L::HangupString, L::SmsCentre})
        add(t.offset, t.width);
    for (size_t k = 0; k < 4; ++k) add(L::Windrun + 2 * k, 2);
    for (size_t k = 0; k < 4; ++k) add(L::Offset + 2 * k, 2);
    add(L::WindvaneType1, 1);
    add(L::WindvaneType1 + 1, 1);
    add(L::AverageTime, 1);
    // The sources the logger keeps a mask entry of: 2 to 17.
    for (size_t source = 2; source < AlarmSourceCount; ++source)
        for (MaskPart part : kMaskParts)
            add(L::AlarmMask + source * AlarmMaskEntry::Size + part.at, part.width);
    for (unsigned bit = 0; bit < 16; ++bit)
        add(L::ConfigByte + bit / 8, 1, static_cast<uint8_t>(1u << (bit % 8)));
    return f;
}

bool inSet(const uint8_t* record, size_t set, size_t index) {
    return (record[set + index / 8] >> (index % 8) & 1) != 0;
}

void setInSet(SiteRecordRef r, size_t set, size_t index, bool on) {
    const size_t at = set + index / 8;
    const uint8_t bit = static_cast<uint8_t>(1u << (index % 8));
    const uint8_t was = std::as_const(r).data()[at];
    const uint8_t now = static_cast<uint8_t>(on ? was | bit : was & ~bit);
    if (now != was) r.setByteAt(at, now);
}

bool overlaps(const SetupField& field, size_t offset, size_t n) {
    return field.offset < offset + n && offset < field.offset + field.width;
}

// The bits of the byte at offset that the chain takes from the logger.
uint8_t takeBits(const uint8_t* record, bool marked, size_t offset) {
    const std::span<const SetupField> fields = SetupFields();
    // A marked record takes every byte of the step, those of no field too (a
    // mask entry's bytes that are the logger's alone).
    uint8_t take = marked ? 0xFF : 0;
    uint8_t operatorsBits = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!overlaps(fields[i], offset, 1)) continue;
        if (inSet(record, OperatorFieldsOffset, i)) operatorsBits |= fields[i].bits;
        if (inSet(record, RefusedFieldsOffset, i)) take |= fields[i].bits;
    }
    return static_cast<uint8_t>(take & ~operatorsBits);
}

}  // namespace

std::span<const SetupField> SetupFields() {
    static const std::vector<SetupField> fields = buildFields();
    return fields;
}

size_t MarkOperatorSetupEdits(const uint8_t* opened, const uint8_t* edited, SiteRecordRef now) {
    const bool marked = now.setupFromLogger();
    const std::span<const SetupField> fields = SetupFields();
    size_t changed = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const SetupField& field = fields[i];
        bool edit = false;
        for (size_t b = field.offset; b < field.offset + field.width; ++b)
            edit = edit || ((opened[b] ^ edited[b]) & field.bits) != 0;
        if (!edit) continue;
        ++changed;
        if (marked) setInSet(now, OperatorFieldsOffset, i, true);
        setInSet(now, RefusedFieldsOffset, i, false);
    }
    return changed;
}

bool TakesAny(const uint8_t* record, bool marked, size_t offset, size_t n) {
    for (size_t b = offset; b < offset + n; ++b)
        if (takeBits(record, marked, b) != 0) return true;
    return false;
}

void TakeLoggerSetup(SiteRecordRef r, bool marked, size_t offset, const uint8_t* logger, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t take = takeBits(std::as_const(r).data(), marked, offset + i);
        const uint8_t mine = std::as_const(r).data()[offset + i];
        const uint8_t taken = static_cast<uint8_t>((mine & ~take) | (logger[i] & take));
        if (taken != mine) r.setByteAt(offset + i, taken);
    }
    // A field the operator keeps stays as it is; the others are the logger's now.
    const std::span<const SetupField> fields = SetupFields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (overlaps(fields[i], offset, n) && !inSet(std::as_const(r).data(), OperatorFieldsOffset, i))
            setInSet(r, RefusedFieldsOffset, i, false);
}

void SetupTaken(SiteRecordRef r, size_t offset, size_t n) {
    const std::span<const SetupField> fields = SetupFields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (overlaps(fields[i], offset, n)) setInSet(r, RefusedFieldsOffset, i, false);
}

void SetupRefused(SiteRecordRef r, size_t offset, size_t n) {
    const std::span<const SetupField> fields = SetupFields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (overlaps(fields[i], offset, n) && !inSet(std::as_const(r).data(), OperatorFieldsOffset, i))
            setInSet(r, RefusedFieldsOffset, i, true);
}

void EndSetupMark(SiteRecordRef r) {
    r.setSetupFromLogger(false);
    for (size_t i = 0; i < SetupFieldSetSize; ++i)
        if (std::as_const(r).data()[OperatorFieldsOffset + i] != 0) r.setByteAt(OperatorFieldsOffset + i, 0);
}

}  // namespace tavrel
