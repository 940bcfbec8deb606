#pragma once
// The program's side of the link as the tests play it: builds packets and
// request telegrams by the wire rules, and takes the peer's bytes apart again.
// Kept apart from the peer's own code so the two check each other.

#include <cstdint>
#include <vector>

namespace linktest {

struct Packet {
    unsigned seq;
    unsigned type;
    std::vector<uint8_t> data;
    bool checkOk;
};

inline std::vector<uint8_t> packet(unsigned seq, unsigned type, const std::vector<uint8_t>& data = {}) {
    const uint8_t len = static_cast<uint8_t>(data.size() + 2);
    const uint8_t st = static_cast<uint8_t>(seq << 4 | type);
    uint8_t check = static_cast<uint8_t>(len ^ st);
    std::vector<uint8_t> out{0x21, 0x21, static_cast<uint8_t>(len + 0x20), static_cast<uint8_t>(st + 0x20)};
    for (uint8_t b : data) {
        out.push_back(b);
        check ^= b;
    }
    out.push_back(static_cast<uint8_t>(check + 0x20));
    return out;
}

// Unquoted packets in a byte stream, in order; bytes outside packets are skipped.
inline std::vector<Packet> parse(const std::vector<uint8_t>& wire) {
    std::vector<Packet> out;
    size_t i = 0;
    while (i + 4 < wire.size()) {
        if (wire[i] != 0x21 || wire[i + 1] != 0x21) {
            ++i;
            continue;
        }
        const uint8_t len = static_cast<uint8_t>(wire[i + 2] - 0x20);
        const uint8_t st = static_cast<uint8_t>(wire[i + 3] - 0x20);
        if (len < 2 || i + 4 + (len - 2u) >= wire.size()) break;
        Packet p{static_cast<unsigned>(st >> 4), static_cast<unsigned>(st & 15), {}, false};
        uint8_t check = static_cast<uint8_t>(len ^ st);
        for (size_t k = 0; k < len - 2u; ++k) {
            p.data.push_back(wire[i + 4 + k]);
            check ^= wire[i + 4 + k];
        }
        p.checkOk = static_cast<uint8_t>(wire[i + 4 + len - 2] - 0x20) == check;
        out.push_back(p);
        i += 4 + len - 2u + 1;
    }
    return out;
}

// Request telegram: length (payload + 4), code, job number, payload; big-endian.
inline std::vector<uint8_t> request(uint16_t code, uint16_t job, const std::vector<uint8_t>& payload = {}) {
    const uint16_t len = static_cast<uint16_t>(payload.size() + 4);
    std::vector<uint8_t> m{static_cast<uint8_t>(len >> 8),  static_cast<uint8_t>(len),
                           static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code),
                           static_cast<uint8_t>(job >> 8),  static_cast<uint8_t>(job)};
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

struct Answer {
    uint16_t word;
    uint16_t code;
    uint16_t job;
    uint8_t status;
    std::vector<uint8_t> data;
};

inline Answer decodeAnswer(const std::vector<uint8_t>& m) {
    Answer a{};
    if (m.size() < 7) return a;
    a.word = static_cast<uint16_t>(m[0] << 8 | m[1]);
    a.code = static_cast<uint16_t>(m[2] << 8 | m[3]);
    a.job = static_cast<uint16_t>(m[4] << 8 | m[5]);
    a.status = m[6];
    a.data.assign(m.begin() + 7, m.end());
    return a;
}

}  // namespace linktest
