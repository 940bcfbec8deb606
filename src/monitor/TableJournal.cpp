/*
 * Writes and reads a journal of site table saves, so that a save cut short can be replayed. Each
 * entry is a little-endian header, then for each JournalUnit-aligned unit the save touches its
 * offset and the CRCs of the unit before and after, then each piece as offset, length and bytes,
 * and last a CRC-64 of all that. writeJournalEntry builds an entry from the pieces and the table
 * as it stands; scanJournal accepts entries in order until one is cut, damaged or out of sequence;
 * journalFitsFile checks each checked unit still holds one of its states; applyJournal writes the
 * pieces back.
 */
#include "monitor/TableJournal.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "monitor/SiteRecord.h"

namespace tavrel {

namespace {

constexpr uint32_t Magic = 0x324A5654;     // "TVJ2"
constexpr uint32_t OldMagic = 0x314A5654;  // "TVJ1": pieces without the bytes they replace
// Magic, run id, sequence, device, inode, old table length, piece count, unit count and body
// length: 60 bytes, read back at the same offsets by scanJournal.
constexpr size_t HeadSize = 4 + 8 + 8 + 8 + 8 + 8 + 4 + 4 + 8;
// Per unit: its offset, the CRC before the save and the CRC after.
constexpr size_t UnitSize = 8 + 8 + 8;
// Per piece: an eight-byte offset and a four-byte length, followed by the bytes.
constexpr size_t PieceHeadSize = 8 + 4;
constexpr size_t CrcSize = 8;
// Where a save's pieces lie in the table file: the header, or whole records.
constexpr uint64_t TableHeaderSize = 6;
constexpr uint64_t TableRecordSize = SiteRecordLayout::Size;

// A save writes either the whole header at offset 0 or whole records aligned after it. Example
// with records of R bytes: offset 6 + 2R with length 3R passes; offset 0 with length 12, or any
// zero length, fails.
bool pieceOfASave(uint64_t offset, uint32_t length) {
    if (offset == 0) return length == TableHeaderSize;
    return offset >= TableHeaderSize && (offset - TableHeaderSize) % TableRecordSize == 0 && length > 0 &&
           length % TableRecordSize == 0;
}

// What a journal is read and checked through, whatever its size.
constexpr size_t BufferSize = size_t{1} << 20;

// Slicing by eight: a record's check costs a few tens of microseconds. Plain
// arrays, so that a build without optimisation indexes them without calls.
struct Crc64Tables {
    uint64_t t[8][256] = {};
    // t[0] is the reflected table for one byte; t[s][i] carries that byte's CRC through s more
    // zero bytes, so one step can fold eight bytes at once.
    Crc64Tables() {
        constexpr uint64_t Poly = 0xC96C5795D7870F42ULL;
        for (uint32_t i = 0; i < 256; ++i) {
            uint64_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ Poly : c >> 1;
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
};

const Crc64Tables& tables() {
    // Built once, on first use; a function-local static is initialised only once even when several
    // threads reach it.
    static const Crc64Tables tables;
    return tables;
}

// Fixed little-endian order, whatever the host, so a journal reads the same on every machine.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putU64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t getU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t getU64(const uint8_t* p) {
    return static_cast<uint64_t>(getU32(p)) | static_cast<uint64_t>(getU32(p + 4)) << 32;
}

uint32_t clampUnit(uint64_t end, uint64_t start) {
    // How many bytes of the unit starting at start lie below end, at most JournalUnit. Example:
    // end = start + 10 gives 10 when JournalUnit is larger; end <= start gives 0.
    return end > start ? static_cast<uint32_t>(std::min<uint64_t>(JournalUnit, end - start)) : 0;
}

// The pieces in the order of their offsets.
std::vector<const JournalPiece*> byOffset(const std::vector<JournalPiece>& pieces) {
    std::vector<const JournalPiece*> order;
    // Zero-length pieces are dropped, so they touch no unit.
    for (const JournalPiece& p : pieces)
        if (p.length > 0) order.push_back(&p);
    std::sort(order.begin(), order.end(),
              [](const JournalPiece* a, const JournalPiece* b) { return a->offset < b->offset; });
    return order;
}

// The offsets of the units the pieces touch, in order.
std::vector<uint64_t> unitsOf(const std::vector<const JournalPiece*>& order) {
    std::vector<uint64_t> units;
    for (const JournalPiece* p : order)
        for (uint64_t u = p->offset / JournalUnit * JournalUnit; u < p->offset + p->length; u += JournalUnit)
            if (units.empty() || units.back() < u) units.push_back(u);
    return units;
}

// Reads a stretch of the journal in order through a bounded buffer, with the
// CRC of everything read.
class Reader {
  public:
    // The CRC starts from the header's, so after the body it covers header and body together.
    Reader(const JournalRead& read, uint64_t at, uint64_t end, uint64_t crc)
        : read_(read), pos_(at), end_(end), bufAt_(at), crc_(crc) {}
    uint64_t position() const { return pos_; }
    uint64_t left() const { return end_ - pos_; }
    uint64_t crc() const { return crc_; }
    bool take(uint8_t* out, size_t n) { return walk(out, n); }
    bool skip(uint64_t n) { return walk(nullptr, n); }

  private:
    bool walk(uint8_t* out, uint64_t n) {
        // Asking beyond the stretch's end fails before anything is read, so a count from a damaged
        // header never reads past its entry.
        if (n > left()) return false;
        while (n > 0) {
            if (pos_ >= bufAt_ + bufLen_) {
                // The buffer is sized once, at its first fill, to at most what is left then; every
                // later read is capped by that size and by what remains.
                if (buf_.empty()) buf_.resize(static_cast<size_t>(std::min<uint64_t>(BufferSize, left())));
                bufAt_ = pos_;
                bufLen_ =
                    read_(pos_, buf_.data(), static_cast<size_t>(std::min<uint64_t>(buf_.size(), left())));
                // A read that yields nothing ends the walk as a failure instead of looping.
                if (bufLen_ == 0) return false;
            }
            const size_t from = static_cast<size_t>(pos_ - bufAt_);
            const size_t k = static_cast<size_t>(std::min<uint64_t>(n, bufLen_ - from));
            // Skipped bytes are checksummed too, since the entry's CRC covers the piece bytes that
            // scanJournal only skips.
            crc_ = Crc64Update(crc_, buf_.data() + from, k);
            if (out) {
                std::memcpy(out, buf_.data() + from, k);
                out += k;
            }
            pos_ += k;
            n -= k;
        }
        return true;
    }

    const JournalRead& read_;
    uint64_t pos_, end_;
    uint64_t bufAt_;
    size_t bufLen_ = 0;
    std::vector<uint8_t> buf_;
    uint64_t crc_;
};

// Where one read of the table for the units that lie together from index i on
// ends (at most BufferSize on); offsetAt(k) is the k-th unit's offset, ascending.
template <class OffsetAt>
uint64_t unitRunEnd(size_t i, size_t count, OffsetAt offsetAt) {
    const uint64_t u = offsetAt(i);
    uint64_t end = u + JournalUnit;
    // A run grows while the next unit starts at or before its end (adjacent or repeated) and stops
    // once it spans BufferSize, so it may pass that by one unit. Example with units at 0, U and
    // 3U: end goes U, then 2U, and stops before 3U.
    for (size_t k = i + 1; k < count && offsetAt(k) <= end && end - u < BufferSize; ++k)
        end = offsetAt(k) + JournalUnit;
    return end;
}

}  // namespace

uint64_t Crc64Update(uint64_t crc, const uint8_t* data, size_t length) {
    const uint64_t(&t)[8][256] = tables().t;
    // Inverting on entry and exit lets calls chain: updating with a and then with b gives the CRC
    // of a followed by b, and a start of 0 means a register of all ones.
    crc = ~crc;
    while (length >= 8) {
        // One load of eight bytes, little-endian.
        uint64_t w;
        std::memcpy(&w, data, 8);
        // On a big-endian host the word is rebuilt byte by byte so that its lowest byte is still
        // the first in memory.
        if constexpr (std::endian::native == std::endian::big) {
            uint64_t le = 0;
            for (int i = 0; i < 8; ++i) le |= static_cast<uint64_t>(data[i]) << (8 * i);
            w = le;
        }
        w ^= crc;
        // The first byte in memory has seven more after it in this step, so it takes t[7]; the
        // last takes t[0].
        crc = t[7][w & 0xFF] ^ t[6][(w >> 8) & 0xFF] ^ t[5][(w >> 16) & 0xFF] ^ t[4][(w >> 24) & 0xFF] ^
              t[3][(w >> 32) & 0xFF] ^ t[2][(w >> 40) & 0xFF] ^ t[1][(w >> 48) & 0xFF] ^ t[0][w >> 56];
        data += 8;
        length -= 8;
    }
    while (length--) crc = t[0][(crc ^ *data++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint64_t journalEntrySize(const std::vector<JournalPiece>& pieces) {
    // Example: one piece of L bytes inside a single unit gives 60 + 24 + 8 + 12 + L = 104 + L
    // bytes.
    uint64_t size = HeadSize + UnitSize * unitsOf(byOffset(pieces)).size() + CrcSize;
    for (const JournalPiece& p : pieces) size += PieceHeadSize + p.length;
    return size;
}

bool writeJournalEntry(const JournalWrite& out, uint64_t runId, uint64_t sequence,
                       const JournalIdentity& table, const std::vector<JournalPiece>& pieces,
                       const JournalRead& tableFile, uint64_t tableLength) {
    const std::vector<const JournalPiece*> order = byOffset(pieces);
    const std::vector<uint64_t> units = unitsOf(order);
    uint64_t newEnd = tableLength;
    // The table's length once the save is written: the old length, or further where a piece ends
    // beyond it.
    for (const JournalPiece* p : order) newEnd = std::max(newEnd, p->offset + p->length);

    uint64_t crc = 0;
    // Everything but the final CRC goes through emit, so that CRC covers header, units and pieces
    // but not itself.
    auto emit = [&](const uint8_t* data, size_t n) {
        crc = Crc64Update(crc, data, n);
        return out(data, n);
    };
    std::vector<uint8_t> meta;
    meta.reserve(HeadSize + UnitSize * units.size());
    putU32(meta, Magic);
    putU64(meta, runId);
    putU64(meta, sequence);
    putU64(meta, table.device);
    putU64(meta, table.inode);
    putU64(meta, tableLength);
    putU32(meta, static_cast<uint32_t>(pieces.size()));
    putU32(meta, static_cast<uint32_t>(units.size()));
    // The body length between header and CRC, taken from journalEntrySize so the two agree.
    putU64(meta, journalEntrySize(pieces) - HeadSize - CrcSize);

    // Each unit as the file holds it, and with the pieces written over it.
    std::vector<uint8_t> window;  // the file's bytes from windowAt on
    uint64_t windowAt = 0;
    size_t next = 0;  // the first piece that does not end before the unit
    for (size_t i = 0; i < units.size(); ++i) {
        const uint64_t u = units[i];
        // The bytes of this unit the table holds now; a unit wholly past the old end is hashed
        // with length 0.
        const uint32_t held = clampUnit(tableLength, u);
        uint8_t unit[JournalUnit] = {};
        if (held > 0) {
            // The window is read again only when this unit is not wholly inside it; the read is
            // clipped to the table's length, and a short read fails the whole entry.
            if (window.empty() || u < windowAt || u + held > windowAt + window.size()) {
                // Only the run of units that lie together, not a whole buffer of the table.
                const uint64_t end = unitRunEnd(i, units.size(), [&](size_t k) { return units[k]; });
                windowAt = u;
                window.resize(static_cast<size_t>(std::min(end, tableLength) - u));
                if (tableFile(u, window.data(), window.size()) != window.size()) return false;
            }
            std::memcpy(unit, window.data() + (u - windowAt), held);
        }
        putU64(meta, u);
        putU64(meta, Crc64Update(0, unit, held));
        while (next < order.size() && order[next]->offset + order[next]->length <= u) ++next;
        // Each overlapping piece is copied over its part of the unit, later pieces in offset order
        // writing over earlier ones.
        for (size_t k = next; k < order.size() && order[k]->offset < u + JournalUnit; ++k) {
            const JournalPiece& p = *order[k];
            const uint64_t from = std::max(u, p.offset);
            const uint64_t to = std::min(u + JournalUnit, p.offset + p.length);
            if (from < to)
                std::memcpy(unit + (from - u), p.bytes + (from - p.offset), static_cast<size_t>(to - from));
        }
        // The after-CRC covers the unit up to the new end; bytes past the old end that no piece
        // writes stay zero.
        putU64(meta, Crc64Update(0, unit, clampUnit(newEnd, u)));
    }
    if (!emit(meta.data(), meta.size())) return false;
    // Pieces go out in the order given, not by offset, each as its head and then its bytes.
    for (const JournalPiece& p : pieces) {
        meta.clear();
        putU64(meta, p.offset);
        putU32(meta, p.length);
        if (!emit(meta.data(), meta.size()) || !emit(p.bytes, p.length)) return false;
    }
    meta.clear();
    putU64(meta, crc);
    return out(meta.data(), meta.size());
}

std::string encodeJournalEntry(uint64_t runId, uint64_t sequence, const JournalIdentity& table,
                               const std::vector<JournalPiece>& pieces, std::string_view oldFile) {
    std::string out;
    // The table here is oldFile itself: reads past its end give 0 bytes, and the writer's result
    // is not used.
    writeJournalEntry(
        [&](const uint8_t* data, size_t n) {
            out.append(reinterpret_cast<const char*>(data), n);
            return true;
        },
        runId, sequence, table, pieces,
        [&](uint64_t offset, uint8_t* dst, size_t n) -> size_t {
            if (offset >= oldFile.size()) return 0;
            const size_t k = std::min<size_t>(n, oldFile.size() - static_cast<size_t>(offset));
            std::memcpy(dst, oldFile.data() + offset, k);
            return k;
        },
        oldFile.size());
    return out;
}

JournalScan scanJournal(const JournalRead& journal, uint64_t size) {
    JournalScan scan;
    // A journal over JournalSizeLimit is not read at all.
    if (size > JournalSizeLimit) {
        scan.state = JournalState::TooLarge;
        return scan;
    }
    uint64_t at = 0, runId = 0, sequence = 0;
    std::vector<JournalPieceAt> pieces;
    std::vector<JournalCheck> checks;
    // An entry needs at least a header and a CRC in what is left; a shorter tail ends the scan.
    while (size - at >= HeadSize + CrcSize) {
        uint8_t h[HeadSize];
        if (journal(at, h, HeadSize) != HeadSize) break;
        // The older format is reported only for a first entry; later on it ends the scan like any
        // foreign bytes.
        if (getU32(h) == OldMagic && at == 0) {
            scan.state = JournalState::OldFormat;
            break;
        }
        if (getU32(h) != Magic) break;
        const uint64_t run = getU64(h + 4);
        const uint64_t seq = getU64(h + 12);
        const JournalIdentity table{getU64(h + 20), getU64(h + 28)};
        const uint64_t oldLength = getU64(h + 36);
        const uint32_t pieceCount = getU32(h + 44);
        const uint32_t unitCount = getU32(h + 48);
        const uint64_t body = getU64(h + 52);
        // Bounds on the header before anything else is read: the body fits both the limit and the
        // file, the unit and piece heads fit the body, and the unit count stays within body /
        // JournalUnit plus two per piece plus one.
        if (body > JournalEntryLimit || body > size - at - HeadSize - CrcSize ||
            uint64_t{unitCount} * UnitSize + uint64_t{pieceCount} * PieceHeadSize > body ||
            unitCount > body / JournalUnit + 2 * uint64_t{pieceCount} + 1)
            break;
        // Each later entry must carry the same run, the next sequence and the same table;
        // otherwise the scan ends and keeps the entries before it.
        if (scan.entries > 0 && (run != runId || seq != sequence + 1 || !(table == scan.table))) break;

        // The units in order, then the pieces, which must fill the body exactly
        // and lie in units the entry checks.
        const uint64_t end = at + HeadSize + body;
        Reader r(journal, at + HeadSize, end, Crc64Update(0, h, HeadSize));
        pieces.clear();
        checks.clear();
        bool ok = true;
        for (uint32_t i = 0; i < unitCount && ok; ++i) {
            uint8_t c[UnitSize];
            // Unit offsets must be aligned and strictly ascending, which the lower_bound search
            // below relies on.
            ok = r.take(c, UnitSize) && getU64(c) % JournalUnit == 0 &&
                 (checks.empty() || getU64(c) > checks.back().offset);
            // The lengths in each check are set only once the entry's new end is known.
            if (ok) checks.push_back(JournalCheck{getU64(c), 0, 0, getU64(c + 8), getU64(c + 16)});
        }
        uint64_t newEnd = oldLength;
        for (uint32_t i = 0; i < pieceCount && ok; ++i) {
            uint8_t ph[PieceHeadSize];
            ok = r.take(ph, PieceHeadSize);
            const uint64_t offset = getU64(ph);
            const uint32_t length = getU32(ph + 8);
            // Keeps offset + length + JournalUnit from overflowing in the unit loop below.
            ok = ok && offset <= UINT64_MAX - length - JournalUnit;
            for (uint64_t u = offset / JournalUnit * JournalUnit; ok && u < offset + length;
                 u += JournalUnit) {
                const auto it =
                    std::lower_bound(checks.begin(), checks.end(), u,
                                     [](const JournalCheck& c, uint64_t v) { return c.offset < v; });
                ok = it != checks.end() && it->offset == u;
            }
            if (!ok) break;
            // Remembers where the piece's bytes lie in the journal and skips them, checksummed,
            // without keeping them.
            pieces.push_back(JournalPieceAt{offset, length, r.position()});
            newEnd = std::max(newEnd, offset + length);
            ok = r.skip(length);
        }
        // Units and pieces must end exactly where the header's body length says.
        if (!ok || r.position() != end) break;
        uint8_t c[CrcSize];
        if (journal(end, c, CrcSize) != CrcSize || getU64(c) != r.crc()) break;

        // A whole entry that no save writes: pieces out of place, or a new end
        // further than the entry's own bytes reach (a table grown to any size).
        uint64_t pieceBytes = 0;
        bool saved = !pieces.empty();
        for (const JournalPieceAt& p : pieces) {
            saved = saved && pieceOfASave(p.offset, p.length);
            pieceBytes += p.length;
        }
        // An entry that passes its CRC but could not come from a save stops the scan with
        // NotASave, as does going past JournalEntriesLimit.
        if (!saved || newEnd > oldLength + pieceBytes || scan.entries >= JournalEntriesLimit) {
            scan.state = JournalState::NotASave;
            break;
        }
        for (JournalCheck& k : checks) {
            k.oldLength = clampUnit(oldLength, k.offset);
            k.newLength = clampUnit(newEnd, k.offset);
        }
        // end is the furthest new end of any accepted entry, the table length a replay needs.
        scan.end = std::max(scan.end, newEnd);
        scan.table = table;
        scan.pieces.insert(scan.pieces.end(), pieces.begin(), pieces.end());
        scan.checks.insert(scan.checks.end(), checks.begin(), checks.end());
        ++scan.entries;
        runId = run;
        sequence = seq;
        at = end + CrcSize;
        // validBytes counts only whole accepted entries, so a cut or damaged tail lies past it.
        scan.validBytes = at;
    }
    return scan;
}

uint64_t journalEnd(const JournalScan& scan, uint64_t fileLength) {
    // A replay never shortens the file: the result is the larger of the entries' end and its
    // present length.
    return std::max(scan.end, fileLength);
}

bool journalFitsFile(const JournalScan& scan, const JournalRead& tableFile) {
    std::vector<const JournalCheck*> order;
    order.reserve(scan.checks.size());
    for (const JournalCheck& c : scan.checks) order.push_back(&c);
    // Sorting brings the checks that different entries make on one unit next to each other, so the
    // file's unit is read and hashed once for all of them.
    std::stable_sort(order.begin(), order.end(),
                     [](const JournalCheck* a, const JournalCheck* b) { return a->offset < b->offset; });
    // What the file holds in a unit the entries check.
    struct Held {
        uint32_t length;
        uint64_t crc;
    };
    auto matches = [](const Held& h, uint32_t length, uint64_t crc) {
        return h.length == length && h.crc == crc;
    };
    std::vector<uint8_t> window;
    uint64_t windowAt = 0, windowAsked = 0;
    size_t windowLength = 0;
    for (size_t i = 0; i < order.size();) {
        const uint64_t u = order[i]->offset;
        // A new read happens only when the unit is not inside the stretch last asked for;
        // windowLength may come back shorter at the file's end.
        if (u < windowAt || u + JournalUnit > windowAt + windowAsked) {
            // One read for a run of units that lie together.
            const uint64_t end = unitRunEnd(i, order.size(), [&](size_t k) { return order[k]->offset; });
            windowAt = u;
            windowAsked = end - u;
            window.resize(static_cast<size_t>(windowAsked));
            windowLength = tableFile(windowAt, window.data(), window.size());
        }
        const size_t from = static_cast<size_t>(u - windowAt);
        // How much of the unit the file holds. Example: a file ending 5 bytes into the unit gives
        // length 5.
        const auto length = static_cast<uint32_t>(
            windowLength > from ? std::min<size_t>(JournalUnit, windowLength - from) : 0);
        const Held unit{length, Crc64Update(0, window.data() + from, length)};
        bool fits = false;
        for (; i < order.size() && order[i]->offset == u; ++i) {
            const JournalCheck& v = *order[i];
            // A write cut by a full disk leaves a file that ends inside what the
            // entry appends: the replay writes all of it again.
            fits = fits || matches(unit, v.oldLength, v.oldCrc) || matches(unit, v.newLength, v.newCrc) ||
                   (unit.length > v.oldLength && unit.length < v.newLength);
        }
        if (!fits) return false;
    }
    return true;
}

bool applyJournal(const JournalScan& scan, const JournalRead& journal,
                  const std::function<bool(uint64_t offset, const uint8_t* data, size_t n)>& writeTable) {
    std::vector<uint8_t> buffer;
    // Pieces go in scan order, entry by entry, so where entries overlap the later one's bytes are
    // written last.
    for (const JournalPieceAt& p : scan.pieces) {
        for (uint64_t done = 0; done < p.length;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(BufferSize, p.length - done));
            if (buffer.size() < n) buffer.resize(n);
            // A short journal read or a failed write stops at once, leaving what was already
            // written in place.
            if (journal(p.at + done, buffer.data(), n) != n || !writeTable(p.offset + done, buffer.data(), n))
                return false;
            done += n;
        }
    }
    return true;
}

}  // namespace tavrel
