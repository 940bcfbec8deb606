#pragma once
// The redo journal beside "Tavrel.tvc" that lets a save write only what
// changed, in place, and stay whole across a crash.
//
// A save appends one entry holding the new bytes of every changed piece of the
// table file (header, records, appended records) and makes the entry durable
// before it touches the table. Only then are the pieces written into the table,
// without a sync of their own. A crash at any moment leaves either a torn last
// entry (its check fails; the table was not touched for it and still holds the
// previous save) or a complete one, which the next load writes into the table
// again before it reads it. Replaying entries is idempotent, so an entry whose
// pieces already reached the table does no harm. From time to time, and before
// a whole rewrite, the table is synced and the journal emptied (a checkpoint).
//
// Entry, little-endian: magic "TVJ1", run id (u64), sequence (u64), device and
// inode of the table file (u64 each), piece count (u32), body length (u64);
// the body: per piece its offset (u64), length (u32) and bytes; then a CRC-64
// over all of it. Entries of one journal share the run id and count up by one;
// replay stops at the first entry that breaks either rule or its check.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// CRC-64 (ECMA-182 polynomial, reflected, as xz uses it), continued from crc.
uint64_t Crc64Update(uint64_t crc, const uint8_t* data, size_t length);

struct JournalPiece {
    uint64_t offset;
    const uint8_t* bytes;
    uint32_t length;
};

struct JournalIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const JournalIdentity&) const = default;
};

// One entry as bytes.
std::string encodeJournalEntry(uint64_t runId, uint64_t sequence, const JournalIdentity& table,
                               const std::vector<JournalPiece>& pieces);

struct ReplayPiece {
    uint64_t offset;
    std::string_view bytes;
};
struct ParsedJournal {
    JournalIdentity table;
    std::vector<ReplayPiece> pieces;  // in order; later pieces win
    size_t entries = 0;
    size_t validBytes = 0;  // the end of the last valid entry
};
// The valid entries at the start of a journal's bytes (views into them).
ParsedJournal parseJournal(std::string_view bytes);

}  // namespace tavrel
