// The emulated logger's service side: its digital windvane (four answer
// layouts, sampling runs, guarded and checksummed writes), live values that
// follow its clock, and its parameter blocks in data memory.

#include <algorithm>
#include <cmath>

#include "sim/SimLogger.h"

namespace tavrel {

namespace {

constexpr uint8_t kOk = 0;
constexpr uint8_t kOutOfRange = 1;

uint8_t grayCode(uint8_t v) {
    return static_cast<uint8_t>(v ^ (v >> 1));
}

void putBe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// The vane's answer in its layout; `other` forces the layout that ends a sampling run.
void vaneAnswer(const SimVane& v, bool other, std::vector<uint8_t>& d) {
    std::fill(d.begin(), d.end(), 0);
    d[0] = v.direction;
    switch (other ? SimVaneLayout::Other : v.layout) {
        case SimVaneLayout::Full:
            d[1] = grayCode(v.direction);
            d[2] = 0x00;
            d[3] = v.type;
            d[4] = v.firmware;
            putBe16(d.data() + 5, v.serialNumber);
            d[7] = v.min0;
            d[8] = v.max0;
            d[9] = v.min1;
            d[10] = v.max1;
            d[11] = v.an0;
            d[12] = v.an1;
            break;
        case SimVaneLayout::SecondGeneration:
            d[1] = grayCode(v.direction);
            d[2] = 0xFF;
            d[3] = 0xFF;
            break;
        case SimVaneLayout::FirstGeneration:
            std::fill(d.begin() + 1, d.begin() + 13, 0x41);
            break;
        case SimVaneLayout::Other:
            d[1] = 0x01;
            d[2] = 0x55;
            d[3] = 0x02;
            d[4] = 0x03;
            break;
    }
}

long wave(double base, double amplitude, double t, double period, double phase) {
    return std::lround(base + amplitude * std::sin(t / period + phase));
}
uint8_t byteWave(double base, double amplitude, double t, double period, double phase) {
    return static_cast<uint8_t>(wave(base, amplitude, t, period, phase));
}
// A direction around `centre` (units of 10 degrees), kept in 0..35.
uint8_t directionWave(long centre, double amplitude, double t, double period, double phase) {
    return static_cast<uint8_t>(((centre + wave(0, amplitude, t, period, phase)) % 36 + 36) % 36);
}

}  // namespace

std::array<uint8_t, 64> SimLogger::parameterHalf(unsigned statistic, bool second) const {
    std::array<uint8_t, 64> half{};
    memory_.readBlock(parameterBlock(statistic, second), half.data());
    return half;
}

void SimLogger::refreshLiveValues() {
    SimLoggerState& s = state_;
    const double t = static_cast<double>(loggerTime() % 86400);
    // Three anemometers in mm/s, each with its own gusts; the averages lag a little lower.
    const double bases[3] = {5200, 4800, 6100};
    for (int i = 0; i < 3; ++i) {
        const double now = bases[i] + 1500 * std::sin(t / (97 + 31 * i) + i);
        const double average = bases[i] - 300 + 400 * std::sin(t / 900 + i);
        putBe16(s.windspeed.data() + 2 * i, static_cast<uint32_t>(std::max(0.0, now)));
        putBe16(s.windspeed.data() + 8 + 2 * i, static_cast<uint32_t>(std::max(0.0, average)));
    }
    s.winddirection[0] = directionWave(27, 3, t, 83, 0);
    s.winddirection[1] = directionWave(9, 3, t, 71, 1);
    s.winddirection[4] = directionWave(27, 1, t, 1800, 0);
    s.winddirection[5] = directionWave(9, 1, t, 1800, 1);
    // Signed degrees Celsius, coolest before dawn.
    s.temperature = {byteWave(12, 6, t, 13751, -1.6), byteWave(12, 5, t, 13751, -1.8)};
    s.pressure = {byteWave(163, 3, t, 20000, 0), byteWave(163, 2, t, 20000, -0.2)};
    s.battery = {byteWave(125, 2, t, 3000, 0), byteWave(100, 3, t, 5000, 0)};
    // 4 MHz with a little drift.
    putBe16(s.frequency.data(), 31250 + static_cast<uint32_t>(std::lround(1 + std::sin(t / 600))));
    vane_.direction = s.winddirection[0];
}

std::optional<uint8_t> SimLogger::executeService(uint16_t code, const uint8_t* p, bool apply,
                                                 std::vector<uint8_t>& data) {
    switch (code) {
        case 0x8050:
        case 0x8051:
        case 0x8052:
        case 0x8056:
        case 0x8057:
        case 0x8009:
        case 0x800A:
            // Answered from the state below, brought up to the clock first.
            if (liveValues_) refreshLiveValues();
            return std::nullopt;
        case 0x8053:  // ReadWindvane
            if (liveValues_) refreshLiveValues();
            vane_.samplesGiven = 0;
            vaneAnswer(vane_, false, data);
            return kOk;
        case 0x8054: {  // SampleWindvane: a run ends with an answer of the layout other
            if (liveValues_) refreshLiveValues();
            const bool end = ++vane_.samplesGiven > vane_.samplesPerRun;
            if (end) vane_.samplesGiven = 0;
            vaneAnswer(vane_, end, data);
            return kOk;
        }
        case 0x8055: {  // WriteWindvane: guard, CRC over bytes 1..7, then the kind
            const bool guarded = std::equal(vane_.writeGuard.begin(), vane_.writeGuard.end(), p);
            const uint16_t crc = crc16(p + 1, 7);
            const bool sound =
                guarded && p[8] == static_cast<uint8_t>(crc >> 8) && p[9] == static_cast<uint8_t>(crc);
            const uint8_t kind = p[5];
            if (!sound || (kind != 0 && kind != 4 && kind != 5)) {
                if (apply) ++vane_.refusedWrites;
                return kOutOfRange;
            }
            if (!apply) return kOk;
            std::copy(p, p + 16, state_.windvaneWritten.begin());
            ++vane_.acceptedWrites;
            if (kind == 0) {
                vane_.serialNumber = static_cast<uint16_t>(p[6] << 8 | p[7]);
            } else if (kind == 4) {
                vane_.min0 = p[6];
                vane_.max0 = p[7];
            } else {
                vane_.min1 = p[6];
                vane_.max1 = p[7];
            }
            return kOk;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace tavrel
