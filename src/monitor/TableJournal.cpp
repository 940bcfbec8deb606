#include "monitor/TableJournal.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tavrel {

namespace {

constexpr uint32_t Magic = 0x324A5654;     // "TVJ2"
constexpr uint32_t OldMagic = 0x314A5654;  // "TVJ1": pieces without the bytes they replace
constexpr size_t HeadSize = 4 + 8 + 8 + 8 + 8 + 4 + 8;
constexpr size_t PieceHeadSize = 8 + 4 + 4;
constexpr size_t CheckSize = 8 + 8;
constexpr size_t CrcSize = 8;
// What a journal is read and checked through, whatever its size.
constexpr size_t BufferSize = size_t{1} << 20;

// Slicing by eight: a record's check costs a few tens of microseconds.
struct Crc64Tables {
    std::array<std::array<uint64_t, 256>, 8> t{};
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
    static const Crc64Tables tables;
    return tables;
}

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

uint64_t unitCount(uint64_t offset, uint64_t length) {
    return length == 0 ? 0 : (offset + length - 1) / JournalUnit - offset / JournalUnit + 1;
}

// The units of a piece, in order: [start, end) and how many of those bytes
// the file held when the entry was made.
struct Unit {
    uint64_t start, end;
    uint32_t oldLength;
};
template <class F>
void forEachUnit(uint64_t offset, uint64_t length, uint64_t oldLength, F&& f) {
    const uint64_t end = offset + length;
    const uint64_t oldEnd = offset + oldLength;
    for (uint64_t at = offset; at < end;) {
        const uint64_t next = std::min(end, (at / JournalUnit + 1) * JournalUnit);
        const uint64_t held = oldEnd > at ? std::min(next, oldEnd) - at : 0;
        f(Unit{at, next, static_cast<uint32_t>(held)});
        at = next;
    }
}

// Reads a stretch of the journal in order through a bounded buffer, with the
// CRC of everything read.
class Reader {
  public:
    Reader(const JournalRead& read, uint64_t at, uint64_t end, uint64_t crc)
        : read_(read), pos_(at), end_(end), bufAt_(at), crc_(crc) {}
    uint64_t position() const { return pos_; }
    uint64_t left() const { return end_ - pos_; }
    uint64_t crc() const { return crc_; }
    bool take(uint8_t* out, size_t n) { return walk(out, n); }
    bool skip(uint64_t n) { return walk(nullptr, n); }

  private:
    bool walk(uint8_t* out, uint64_t n) {
        if (n > left()) return false;
        while (n > 0) {
            if (pos_ >= bufAt_ + bufLen_) {
                if (buf_.empty()) buf_.resize(static_cast<size_t>(std::min<uint64_t>(BufferSize, left())));
                bufAt_ = pos_;
                bufLen_ =
                    read_(pos_, buf_.data(), static_cast<size_t>(std::min<uint64_t>(buf_.size(), left())));
                if (bufLen_ == 0) return false;
            }
            const size_t from = static_cast<size_t>(pos_ - bufAt_);
            const size_t k = static_cast<size_t>(std::min<uint64_t>(n, bufLen_ - from));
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

}  // namespace

uint64_t Crc64Update(uint64_t crc, const uint8_t* data, size_t length) {
    const auto& t = tables().t;
    crc = ~crc;
    while (length >= 8) {
        uint64_t w = 0;
        for (int i = 0; i < 8; ++i) w |= static_cast<uint64_t>(data[i]) << (8 * i);
        w ^= crc;
        crc = t[7][w & 0xFF] ^ t[6][(w >> 8) & 0xFF] ^ t[5][(w >> 16) & 0xFF] ^ t[4][(w >> 24) & 0xFF] ^
              t[3][(w >> 32) & 0xFF] ^ t[2][(w >> 40) & 0xFF] ^ t[1][(w >> 48) & 0xFF] ^ t[0][w >> 56];
        data += 8;
        length -= 8;
    }
    while (length--) crc = t[0][(crc ^ *data++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint64_t journalEntrySize(const std::vector<JournalPiece>& pieces) {
    uint64_t size = HeadSize + CrcSize;
    for (const JournalPiece& p : pieces)
        size += PieceHeadSize + CheckSize * unitCount(p.offset, p.length) + p.length;
    return size;
}

bool writeJournalEntry(const JournalWrite& out, uint64_t runId, uint64_t sequence,
                       const JournalIdentity& table, const std::vector<JournalPiece>& pieces,
                       const JournalRead& tableFile, uint64_t tableLength) {
    uint64_t crc = 0;
    auto emit = [&](const uint8_t* data, size_t n) {
        crc = Crc64Update(crc, data, n);
        return out(data, n);
    };
    std::vector<uint8_t> meta;
    putU32(meta, Magic);
    putU64(meta, runId);
    putU64(meta, sequence);
    putU64(meta, table.device);
    putU64(meta, table.inode);
    putU32(meta, static_cast<uint32_t>(pieces.size()));
    putU64(meta, journalEntrySize(pieces) - HeadSize - CrcSize);
    if (!emit(meta.data(), meta.size())) return false;

    std::vector<uint8_t> old;  // a window of the bytes the pieces replace
    for (const JournalPiece& p : pieces) {
        const uint64_t held =
            tableLength > p.offset ? std::min<uint64_t>(p.length, tableLength - p.offset) : 0;
        meta.clear();
        putU64(meta, p.offset);
        putU32(meta, p.length);
        putU32(meta, static_cast<uint32_t>(held));
        uint64_t windowAt = 0;
        size_t windowLength = 0;
        bool ok = true;
        forEachUnit(p.offset, p.length, held, [&](const Unit& u) {
            if (!ok) return;
            if (u.oldLength > 0 && u.start + u.oldLength > windowAt + windowLength) {
                const uint64_t want = std::min<uint64_t>(BufferSize, p.offset + held - u.start);
                old.resize(static_cast<size_t>(want));
                windowAt = u.start;
                windowLength = tableFile(u.start, old.data(), old.size());
                if (windowLength < u.oldLength) {
                    ok = false;
                    return;
                }
            }
            putU64(meta, u.oldLength ? Crc64Update(0, old.data() + (u.start - windowAt), u.oldLength) : 0);
            putU64(meta,
                   Crc64Update(0, p.bytes + (u.start - p.offset), static_cast<size_t>(u.end - u.start)));
        });
        if (!ok || !emit(meta.data(), meta.size()) || !emit(p.bytes, p.length)) return false;
    }
    meta.clear();
    putU64(meta, crc);
    return out(meta.data(), meta.size());
}

std::string encodeJournalEntry(uint64_t runId, uint64_t sequence, const JournalIdentity& table,
                               const std::vector<JournalPiece>& pieces, std::string_view oldFile) {
    std::string out;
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
    if (size > JournalSizeLimit) {
        scan.state = JournalState::TooLarge;
        return scan;
    }
    // More units than a save writes for the journal's bytes are no save's.
    const uint64_t maxChecks = size / (JournalUnit / 2) + 1024;
    uint64_t at = 0, runId = 0, sequence = 0;
    std::vector<JournalPieceAt> pieces;
    std::vector<JournalCheck> checks;
    while (size - at >= HeadSize + CrcSize) {
        uint8_t h[HeadSize];
        if (journal(at, h, HeadSize) != HeadSize) break;
        if (getU32(h) == OldMagic && at == 0) {
            scan.state = JournalState::OldFormat;
            break;
        }
        if (getU32(h) != Magic) break;
        const uint64_t run = getU64(h + 4);
        const uint64_t seq = getU64(h + 12);
        const JournalIdentity table{getU64(h + 20), getU64(h + 28)};
        const uint32_t count = getU32(h + 36);
        const uint64_t body = getU64(h + 40);
        if (body > JournalEntryLimit || body > size - at - HeadSize - CrcSize) break;
        if (scan.entries > 0 && (run != runId || seq != sequence + 1 || !(table == scan.table))) break;

        // The pieces must fill the body exactly.
        const uint64_t end = at + HeadSize + body;
        Reader r(journal, at + HeadSize, end, Crc64Update(0, h, HeadSize));
        pieces.clear();
        checks.clear();
        bool ok = true;
        for (uint32_t i = 0; i < count && ok; ++i) {
            uint8_t ph[PieceHeadSize];
            if (!r.take(ph, PieceHeadSize)) {
                ok = false;
                break;
            }
            const uint64_t offset = getU64(ph);
            const uint32_t length = getU32(ph + 8);
            const uint32_t held = getU32(ph + 12);
            const uint64_t units = unitCount(offset, length);
            if (held > length || offset > UINT64_MAX - length || CheckSize * units + length > r.left() ||
                scan.checks.size() + checks.size() + units > maxChecks) {
                ok = false;
                break;
            }
            forEachUnit(offset, length, held, [&](const Unit& u) {
                uint8_t c[CheckSize];
                if (!ok || !r.take(c, CheckSize)) {
                    ok = false;
                    return;
                }
                checks.push_back(JournalCheck{u.start, static_cast<uint32_t>(u.end - u.start), u.oldLength,
                                              getU64(c), getU64(c + 8)});
            });
            pieces.push_back(JournalPieceAt{offset, length, r.position()});
            ok = ok && r.skip(length);
        }
        if (!ok || r.position() != end) break;
        uint8_t c[CrcSize];
        if (journal(end, c, CrcSize) != CrcSize || getU64(c) != r.crc()) break;

        scan.table = table;
        scan.pieces.insert(scan.pieces.end(), pieces.begin(), pieces.end());
        scan.checks.insert(scan.checks.end(), checks.begin(), checks.end());
        ++scan.entries;
        runId = run;
        sequence = seq;
        at = end + CrcSize;
        scan.validBytes = at;
    }
    return scan;
}

bool journalFitsFile(const JournalScan& scan, const JournalRead& tableFile) {
    std::vector<const JournalCheck*> order;
    order.reserve(scan.checks.size());
    for (const JournalCheck& c : scan.checks) order.push_back(&c);
    std::sort(order.begin(), order.end(), [](const JournalCheck* a, const JournalCheck* b) {
        return a->offset != b->offset ? a->offset < b->offset : a->length < b->length;
    });
    std::vector<uint8_t> window;
    uint64_t windowAt = 0, windowAsked = 0;
    size_t windowLength = 0;
    for (size_t i = 0; i < order.size();) {
        const JournalCheck& c = *order[i];
        if (c.offset < windowAt || c.offset + c.length > windowAt + windowAsked) {
            // One read for a run of units that lie together.
            uint64_t end = c.offset + c.length;
            for (size_t k = i + 1; k < order.size() && order[k]->offset <= end &&
                                   order[k]->offset + order[k]->length - c.offset <= BufferSize;
                 ++k)
                end = std::max(end, order[k]->offset + order[k]->length);
            windowAt = c.offset;
            windowAsked = end - c.offset;
            window.resize(static_cast<size_t>(windowAsked));
            windowLength = tableFile(windowAt, window.data(), window.size());
        }
        const size_t from = static_cast<size_t>(c.offset - windowAt);
        const size_t held = windowLength > from ? std::min<size_t>(c.length, windowLength - from) : 0;
        const uint64_t crc = Crc64Update(0, window.data() + from, held);
        bool fits = false;
        size_t j = i;
        for (; j < order.size() && order[j]->offset == c.offset && order[j]->length == c.length; ++j) {
            const JournalCheck& v = *order[j];
            fits = fits || (held == v.oldLength && crc == v.oldCrc) || (held == v.length && crc == v.newCrc);
        }
        if (!fits) return false;
        i = j;
    }
    return true;
}

bool applyJournal(const JournalScan& scan, const JournalRead& journal,
                  const std::function<bool(uint64_t offset, const uint8_t* data, size_t n)>& writeTable) {
    std::vector<uint8_t> buffer;
    for (const JournalPieceAt& p : scan.pieces) {
        for (uint64_t done = 0; done < p.length;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(BufferSize, p.length - done));
            if (buffer.size() < n) buffer.resize(n);
            if (journal(p.at + done, buffer.data(), n) != n || !writeTable(p.offset + done, buffer.data(), n))
                return false;
            done += n;
        }
    }
    return true;
}

}  // namespace tavrel
