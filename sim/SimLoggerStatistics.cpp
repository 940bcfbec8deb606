// The statistics an emulated logger keeps of its current period, in the period
// header as a real logger keeps them, updated with every record it writes:
// speed classes, direction counts, mean and maximum speed per direction
// sector, calm-duration classes, the mean diurnal course with its standard
// deviation, the period means and the last values. Block 0 (the running copy)
// and the current period block get the same values.

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>

#include "sim/SimLogger.h"

namespace tavrel {

struct SimPeriodStatistics {
    struct Speed {
        std::array<uint32_t, 28> classes{};
        std::array<uint64_t, 12> sectorSum{};
        std::array<uint16_t, 12> sectorMax{};
        std::array<uint64_t, 24> hourSum{}, hourSquares{}, hourDeviation{};
        std::array<uint32_t, 24> hourCount{};
        uint64_t sum = 0;
        uint16_t last = 0;
        // Per threshold: minutes of finished calm spells at least as long as each
        // class's duration, and the spell going on, in records.
        std::array<std::array<uint64_t, 12>, 2> calmMinutes{};
        std::array<uint32_t, 2> spell{};
    };
    std::array<Speed, 2> speed;  // A1, A2
    std::array<uint32_t, 12> directionCounts{};
    uint32_t records = 0;
    uint8_t lastDirection = 0;
    std::array<uint8_t, 2> thresholds{};  // WSL1, WSL2 in tenths of m/s
};

namespace {

// Internal battery of 3.6 V: volts = 31365 / (raw x 100).
constexpr uint8_t BatteryRaw = 87;

// Shortest spell of calm-duration class k, in minutes: 0, 1, 2, 4, ... 1024.
uint64_t calmClassMinutes(unsigned k) {
    return k == 0 ? 0 : uint64_t(1) << (k - 1);
}

// The channels of one record as the configuration lays them out.
struct Channels {
    bool a1 = false, a2 = false, a1s = false, a2s = false, v1 = false;
    uint16_t speed[2] = {0, 0};
    uint8_t deviation[2] = {0, 0};
    uint8_t sector = 0;
};

Channels decode(const std::vector<uint8_t>& r, uint8_t konfig, uint8_t konfig2, bool mxr) {
    Channels c;
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < r.size() ? r[at++] : 0; };
    if (konfig & 0x10) c.a1 = true, c.speed[0] = next();
    if (konfig & 0x08) c.a2 = true, c.speed[1] = next();
    if (konfig & 0x04) c.a1s = true, c.deviation[0] = next();
    if (konfig & 0x02) c.a2s = true, c.deviation[1] = next();
    if (konfig & 0x20) next();
    if (konfig & 0x40) next();
    uint8_t vane = 0;
    if (konfig & 0x01) c.v1 = true, vane = next();
    const bool status = !mxr && (konfig2 & 0x80);
    // The status byte is the last one and carries the ninth speed bits.
    if (status && !r.empty()) {
        const uint8_t st = r.back();
        if (st & 0x01) c.speed[0] |= 0x100;
        if (st & 0x02) c.speed[1] |= 0x100;
    }
    c.sector = status ? static_cast<uint8_t>(vane & 0x3F) : static_cast<uint8_t>(vane & 0x0F);
    return c;
}

uint8_t byteOf(uint64_t v) {
    return static_cast<uint8_t>(std::min<uint64_t>(v, 255));
}

}  // namespace

void SimPeriodStatisticsDelete::operator()(SimPeriodStatistics* p) const {
    delete p;
}

void SimLogger::resetPeriodStatistics() {
    period_.reset(new SimPeriodStatistics);
    period_->thresholds = {state_.calmThreshold1, state_.calmThreshold2};
}

void SimLogger::addToPeriodStatistics(const std::vector<uint8_t>& record) {
    if (!period_) resetPeriodStatistics();
    SimPeriodStatistics& p = *period_;
    const uint8_t konfig = memory_.konfig();
    const Channels c = decode(record, konfig, memory_.konfig2(), config_.mxrRecords);
    const uint64_t interval = memory_.intervalMinutes();

    const std::time_t now = static_cast<std::time_t>(loggerTime());
    std::tm tm{};
    localtime_r(&now, &tm);
    const unsigned hour = static_cast<unsigned>(tm.tm_hour) % 24;

    ++p.records;
    const bool sectorKnown = c.v1 && c.sector < 12;
    if (sectorKnown) ++p.directionCounts[c.sector];
    if (c.v1) p.lastDirection = c.sector;
    const bool present[2] = {c.a1, c.a2};
    const bool deviation[2] = {c.a1s, c.a2s};
    for (unsigned a = 0; a < 2; ++a) {
        if (!present[a]) continue;
        SimPeriodStatistics::Speed& s = p.speed[a];
        const uint16_t v = c.speed[a];
        ++s.classes[v == 0 ? 0 : std::min(v / 10 + 1, 27)];
        if (sectorKnown) {
            s.sectorSum[c.sector] += v;
            s.sectorMax[c.sector] = std::max(s.sectorMax[c.sector], v);
        }
        s.hourSum[hour] += v;
        s.hourSquares[hour] += uint64_t(v) * v;
        s.hourDeviation[hour] += c.deviation[a];
        ++s.hourCount[hour];
        s.sum += v;
        s.last = v;
        for (unsigned t = 0; t < 2; ++t) {
            if (v < p.thresholds[t]) {
                ++s.spell[t];
                continue;
            }
            const uint64_t minutes = s.spell[t] * interval;
            for (unsigned k = 0; k < 12 && s.spell[t] != 0; ++k)
                if (minutes >= calmClassMinutes(k)) s.calmMinutes[t][k] += minutes;
            s.spell[t] = 0;
        }
    }

    // The header fields, in the running block and the current period block.
    const uint64_t periodMinutes = p.records * interval;
    const unsigned blocks[2] = {0u, memory_.currentPeriodBlock()};
    for (unsigned hb : blocks) {
        for (unsigned j = 0; j < 12; ++j)
            memory_.setHeaderWord(hb, 0x38 + 2 * j,
                                  static_cast<uint16_t>(std::min<uint32_t>(p.directionCounts[j], 0xFFFF)));
        memory_.setHeaderByte(hb, 0xDB, BatteryRaw);
        memory_.setHeaderByte(hb, 0xDD, p.lastDirection);
        for (unsigned a = 0; a < 2; ++a) {
            if (!present[a]) continue;
            const SimPeriodStatistics::Speed& s = p.speed[a];
            const size_t half = 0x100 * a;
            for (unsigned i = 0; i < 28; ++i)
                memory_.setHeaderWord(hb, half + 2 * i,
                                      static_cast<uint16_t>(std::min<uint32_t>(s.classes[i], 0xFFFF)));
            for (unsigned j = 0; j < 12; ++j) {
                const uint32_t n = p.directionCounts[j];
                memory_.setHeaderByte(hb, half + 0x58 + j, byteOf(n ? (s.sectorSum[j] + n / 2) / n : 0));
                memory_.setHeaderByte(hb, half + 0x68 + j, byteOf(s.sectorMax[j]));
            }
            for (unsigned t = 0; t < 2; ++t) {
                const uint64_t ongoing = s.spell[t] * interval;
                for (unsigned k = 0; k < 12; ++k) {
                    const uint64_t minutes =
                        s.calmMinutes[t][k] + (s.spell[t] && ongoing >= calmClassMinutes(k) ? ongoing : 0);
                    const uint64_t share = periodMinutes ? minutes * 100 / periodMinutes : 0;
                    memory_.setHeaderWord(hb, half + (t == 0 ? 0x78 : 0x90) + 2 * k,
                                          static_cast<uint16_t>(share));
                }
            }
            for (unsigned h = 0; h < 24; ++h) {
                const uint32_t n = s.hourCount[h];
                uint64_t mean = 0, spread = 0;
                if (n != 0) {
                    mean = (s.hourSum[h] + n / 2) / n;
                    if (deviation[a]) {
                        spread = (s.hourDeviation[h] + n / 2) / n;
                    } else {
                        const double m = double(s.hourSum[h]) / n;
                        spread = static_cast<uint64_t>(
                            std::lround(std::sqrt(std::max(0.0, double(s.hourSquares[h]) / n - m * m))));
                    }
                }
                memory_.setHeaderByte(hb, half + 0xA8 + h, byteOf(mean));
                memory_.setHeaderByte(hb, half + 0xC0 + h, byteOf(spread));
            }
            memory_.setHeaderByte(hb, half + 0xDA, byteOf((s.sum + p.records / 2) / p.records));
            memory_.setHeaderByte(hb, half + 0xDC, static_cast<uint8_t>(s.last));
        }
    }
}

}  // namespace tavrel
