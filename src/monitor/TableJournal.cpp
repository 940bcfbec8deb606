#include "monitor/TableJournal.h"

#include <array>
#include <cstring>

namespace tavrel {

namespace {

constexpr uint32_t Magic = 0x314A5654;  // "TVJ1"
constexpr size_t HeadSize = 4 + 8 + 8 + 8 + 8 + 4 + 8;
constexpr size_t PieceHeadSize = 8 + 4;
constexpr size_t CrcSize = 8;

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

void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void putU64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
uint32_t getU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t getU64(const uint8_t* p) {
    return static_cast<uint64_t>(getU32(p)) | static_cast<uint64_t>(getU32(p + 4)) << 32;
}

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

std::string encodeJournalEntry(uint64_t runId, uint64_t sequence, const JournalIdentity& table,
                               const std::vector<JournalPiece>& pieces) {
    uint64_t body = 0;
    for (const JournalPiece& p : pieces) body += PieceHeadSize + p.length;
    std::string out;
    out.reserve(HeadSize + static_cast<size_t>(body) + CrcSize);
    putU32(out, Magic);
    putU64(out, runId);
    putU64(out, sequence);
    putU64(out, table.device);
    putU64(out, table.inode);
    putU32(out, static_cast<uint32_t>(pieces.size()));
    putU64(out, body);
    for (const JournalPiece& p : pieces) {
        putU64(out, p.offset);
        putU32(out, p.length);
        out.append(reinterpret_cast<const char*>(p.bytes), p.length);
    }
    putU64(out, Crc64Update(0, reinterpret_cast<const uint8_t*>(out.data()), out.size()));
    return out;
}

ParsedJournal parseJournal(std::string_view bytes) {
    ParsedJournal parsed;
    const auto* base = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t at = 0;
    uint64_t runId = 0, sequence = 0;
    while (bytes.size() - at >= HeadSize + CrcSize) {
        const uint8_t* h = base + at;
        if (getU32(h) != Magic) break;
        const uint64_t run = getU64(h + 4);
        const uint64_t seq = getU64(h + 12);
        const JournalIdentity table{getU64(h + 20), getU64(h + 28)};
        const uint32_t count = getU32(h + 36);
        const uint64_t body = getU64(h + 40);
        if (body > bytes.size() - at - HeadSize - CrcSize) break;
        const size_t end = at + HeadSize + static_cast<size_t>(body);
        if (getU64(base + end) != Crc64Update(0, h, HeadSize + static_cast<size_t>(body))) break;
        if (parsed.entries > 0 && (run != runId || seq != sequence + 1 || !(table == parsed.table))) break;

        // The pieces must fill the body exactly.
        std::vector<ReplayPiece> pieces;
        size_t p = at + HeadSize;
        bool ok = true;
        for (uint32_t i = 0; i < count && ok; ++i) {
            if (end - p < PieceHeadSize) {
                ok = false;
                break;
            }
            const uint64_t offset = getU64(base + p);
            const uint32_t length = getU32(base + p + 8);
            p += PieceHeadSize;
            if (end - p < length) {
                ok = false;
                break;
            }
            pieces.push_back(ReplayPiece{offset, bytes.substr(p, length)});
            p += length;
        }
        if (!ok || p != end) break;

        parsed.table = table;
        parsed.pieces.insert(parsed.pieces.end(), pieces.begin(), pieces.end());
        ++parsed.entries;
        runId = run;
        sequence = seq;
        at = end + CrcSize;
        parsed.validBytes = at;
    }
    return parsed;
}

}  // namespace tavrel
