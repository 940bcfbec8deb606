#pragma once
// A record made for a logger that called in takes that logger's set-up at
// every call, until one chain has had every set-up step answered (the mark,
// bit 0 of byte 41): its defaults are no set-up of the logger's, and are never
// written into it. Two sets of fields refine that, each a set of bits in the
// reserved run (0 in older tables):
// - the operator's: a set-up value the operator edited while the record was
//   marked is the record's from then on; the chain keeps it and writes it at
//   the next call, while the fields the operator left take the logger's values;
// - the refused: a field whose "Get" the logger refused (access denied) while
//   the record was marked still holds its default when the mark clears; the
//   chain takes it from the first answer that brings it, instead of writing
//   the default over it.

#include <cstddef>
#include <cstdint>
#include <span>

#include "monitor/SiteRecord.h"

namespace tavrel {

// One set-up value as the operator edits it: bytes of the record, and of each
// the bits that belong to it (a bit of the configuration word, say).
struct SetupField {
    uint32_t offset;
    uint8_t width;
    uint8_t bits;
};
// Every set-up value a marked record takes from its logger: the first 16
// bytes of the name, user IDs, passwords, init strings, dial and hang-up
// strings, the SMS centre, each windrun and offset, both windvane types, the
// average time, each alarm mask entry's severity, thresholds and the rest of
// its bytes, and each bit of the configuration word.
std::span<const SetupField> SetupFields();

// Where the two sets are kept: one bit per field, in field order.
inline constexpr size_t SetupFieldSetSize = 16;
inline constexpr size_t OperatorFieldsOffset = SiteRecordLayout::Reserved;
inline constexpr size_t RefusedFieldsOffset = OperatorFieldsOffset + SetupFieldSetSize;
static_assert(2 * SetupFieldSetSize <= SiteRecordLayout::ReservedSize);

// An edit merged onto the record now (opened: the copy as the dialog opened
// it; edited: as the operator left it). On a record still marked, every set-up
// field the edit changed becomes the operator's; on any record, such a field is
// no longer one still to be taken. Returns how many fields the edit changed.
size_t MarkOperatorSetupEdits(const uint8_t* opened, const uint8_t* edited, SiteRecordRef now);

// What the chain takes from the logger at a "Get" rather than compares:
// on a marked record every field but the operator's; otherwise the refused
// fields. Whether any of the n bytes at offset has such a bit.
bool TakesAny(const uint8_t* record, bool marked, size_t offset, size_t n);
// The logger's n bytes taken into the record at offset, bit by bit as TakesAny
// has it; the fields taken are no longer refused ones.
void TakeLoggerSetup(SiteRecordRef r, bool marked, size_t offset, const uint8_t* logger, size_t n);
// The fields of the n bytes at offset were taken by other means (a text set whole).
void SetupTaken(SiteRecordRef r, size_t offset, size_t n);
// A marked record's "Get" refused for the n bytes at offset: those of its
// fields that are not the operator's still hold their defaults.
void SetupRefused(SiteRecordRef r, size_t offset, size_t n);
// The mark clears: the record is its logger's set-up from here on, and no
// field is the operator's any more; the refused ones stay until taken.
void EndSetupMark(SiteRecordRef r);

}  // namespace tavrel
