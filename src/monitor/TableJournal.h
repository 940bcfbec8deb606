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
// An entry also says which bytes its pieces replace, so that it is written
// only into the file it was made for and not into a backup restored over it.
// The check is made per unit of 512 bytes at 512-aligned offsets of the file
// (where a write torn by a kill or a power loss tears): for every unit a piece
// touches, the CRC-64 of what the file held there when the entry was made and
// of what it holds once the entry is written. At a replay each such unit must
// hold one of the versions the journal knows for it.
//
// Entry, little-endian: magic "TVJ2", run id (u64), sequence (u64), device and
// inode of the table file (u64 each), the file's length when the entry was made
// (u64), piece count (u32), unit count (u32), body length (u64); the body: per
// unit its offset (u64) and the two CRCs (u64 each), in order; per piece its
// offset (u64), length (u32) and bytes; then a CRC-64 over all of it. A unit's
// bytes end with the file (the old length, or the end of the last piece when
// that lies further). Entries of one journal share the run id and count up by
// one; reading stops at the first entry that breaks either rule or its check.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// CRC-64 (ECMA-182 polynomial, reflected, as xz uses it), continued from crc.
uint64_t Crc64Update(uint64_t crc, const uint8_t* data, size_t length);

inline constexpr uint64_t JournalUnit = 512;
// A save never writes a bigger entry (it rewrites the table whole instead), nor
// lets the journal grow past its limit; a journal past it is not read.
inline constexpr uint64_t JournalEntryLimit = uint64_t{256} << 20;
inline constexpr uint64_t JournalSizeLimit = JournalEntryLimit + (uint64_t{16} << 20);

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

// Reads up to n bytes at offset; the number read (fewer at the end).
using JournalRead = std::function<size_t(uint64_t offset, uint8_t* out, size_t n)>;
// Takes the next bytes of an entry; false when they could not be written.
using JournalWrite = std::function<bool(const uint8_t* data, size_t n)>;

// The length of the entry that holds these pieces.
uint64_t journalEntrySize(const std::vector<JournalPiece>& pieces);
// Writes one entry through out; the bytes it replaces are read from the table
// file as it stands (tableLength bytes long). False when a write failed or the
// file could not be read.
bool writeJournalEntry(const JournalWrite& out, uint64_t runId, uint64_t sequence,
                       const JournalIdentity& table, const std::vector<JournalPiece>& pieces,
                       const JournalRead& tableFile, uint64_t tableLength);
// The same as bytes, made against the table file's bytes oldFile.
std::string encodeJournalEntry(uint64_t runId, uint64_t sequence, const JournalIdentity& table,
                               const std::vector<JournalPiece>& pieces, std::string_view oldFile = {});

// One unit of the file and the two versions of it that an entry knows.
struct JournalCheck {
    uint64_t offset;     // a multiple of JournalUnit
    uint32_t oldLength;  // bytes of the unit the file held (fewer at its end)
    uint32_t newLength;  // and holds once the entry is written
    uint64_t oldCrc;
    uint64_t newCrc;
};
// A piece and where its bytes lie in the journal.
struct JournalPieceAt {
    uint64_t offset;
    uint32_t length;
    uint64_t at;
};

// A save writes the header (6 bytes at 0) and runs of whole records; the new
// end of the file lies no further than its old end plus the bytes of the entry,
// and a journal holds no more entries than this between two checkpoints.
inline constexpr size_t JournalEntriesLimit = 4096;

enum class JournalState : uint8_t {
    Usable,     // the valid entries up to the first torn or stale bytes
    TooLarge,   // past its limit: not read
    OldFormat,  // written by an earlier version of the program: cannot be checked
    NotASave,   // a whole entry no save writes (pieces out of place, too many entries)
};

struct JournalScan {
    JournalState state = JournalState::Usable;
    JournalIdentity table;
    size_t entries = 0;
    uint64_t validBytes = 0;             // the end of the last valid entry
    uint64_t end = 0;                    // the furthest end of the file an entry leaves
    std::vector<JournalPieceAt> pieces;  // in order; later pieces win
    std::vector<JournalCheck> checks;
};

// Reads the valid entries at the start of a journal of size bytes, one by one
// through a buffer of bounded size.
JournalScan scanJournal(const JournalRead& journal, uint64_t size);
// The length of the file once the entries are written (at least its length now).
uint64_t journalEnd(const JournalScan& scan, uint64_t fileLength);
// True when the table file holds in every unit the entries check one of the
// versions they know for it (the journal was made for these bytes). A unit
// that ends between its old and its new end is being written by the entry.
bool journalFitsFile(const JournalScan& scan, const JournalRead& tableFile);
// Copies the pieces from the journal into the table, in order.
bool applyJournal(const JournalScan& scan, const JournalRead& journal,
                  const std::function<bool(uint64_t offset, const uint8_t* data, size_t n)>& writeTable);

}  // namespace tavrel
