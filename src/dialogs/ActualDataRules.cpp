/*
 * Converts the raw bytes of the logger's live values into the texts the actual-data dialog shows;
 * each function converts one value or one small byte record, and the times share one year-first
 * stamp.
 */
#include "dialogs/ActualDataRules.h"

#include <cstdio>
#include <cstdlib>

namespace tavrel {

namespace {

// Arguments come year first, so callers pass a record's bytes in reverse order, because the
// records store the second first and the year last.
std::string stamp(const char* prefix, unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi,
                  unsigned s) {
    char b[96];
    std::snprintf(b, sizeof b, "%s%02u/%02u/%02u %02u:%02u:%02u", prefix, y, mo, d, h, mi, s);
    return b;
}

}  // namespace

std::string FormatWindspeed(uint16_t value, bool digital) {
    char b[16];
    // The analog form shows whole thousands, then the hundreds digit, truncated: 12345 and 12399
    // both show 12.3. The digital form pads to three digits, so 7 shows 007.
    if (digital)
        std::snprintf(b, sizeof b, "%03u", static_cast<unsigned>(value));
    else
        std::snprintf(b, sizeof b, "%02u.%01u", value / 1000u, (value % 1000u) / 100u);
    return b;
}

std::string FormatWinddirection(uint8_t tens) {
    char b[16];
    std::snprintf(b, sizeof b, "%02u", tens * 10u);
    return b;
}

std::string FormatTemperature(uint8_t celsius) {
    return std::to_string(static_cast<int8_t>(celsius));
}

std::string FormatPressure(uint8_t above850) {
    return std::to_string(above850 + 850u);
}

std::string FormatInternalBattery(uint8_t tenths) {
    // Sign first, so -0.5 V does not read "0.-5".
    const int v = static_cast<int8_t>(tenths);
    char b[16];
    std::snprintf(b, sizeof b, "%s%i.%i", v < 0 ? "-" : "", std::abs(v) / 10, std::abs(v) % 10);
    return b;
}

std::string FormatExternalBattery(uint8_t units) {
    char b[16];
    std::snprintf(b, sizeof b, "%1.1f", static_cast<int8_t>(units) * 0.123);
    return b;
}

std::string FormatFrequency(const uint8_t* d) {
    // The big-endian pair is multiplied by 128 and split into MHz and six decimals: 0x7A12 is
    // 31250, times 128 is 4000000, shown as 4.000000.
    const uint32_t f = static_cast<uint32_t>(d[0] << 8 | d[1]) * 128u;
    char b[24];
    std::snprintf(b, sizeof b, "%u.%06u", f / 1000000u, f % 1000000u);
    return b;
}

std::string FormatResetStatus(const uint8_t* d) {
    const uint8_t cause = d[0];
    const uint8_t stack = d[1];
    const char* prefix;
    // The stack bits win over the cause byte. The cause bits are then tried in this order and the
    // first match names the reset; for example, cause 0x10 fails the 0x13 test and reaches
    // Watchdog.
    if (stack & 0x80)
        prefix = "Stack Overflow ";
    else if (stack & 0x40)
        prefix = "Stack Underflow ";
    else if (!(cause & 0x10))
        prefix = "Software at ";
    else if ((cause & 0x13) == 0x13)
        prefix = "Hardware at ";
    else if (!(cause & 0x08))
        prefix = "Watchdog at ";
    else if (!(cause & 0x04))
        prefix = "Power-down at ";
    else if (!(cause & 0x02))
        prefix = "Power-on at ";
    else
        prefix = "Brown-out at ";
    return stamp(prefix, d[7], d[6], d[5], d[4], d[3], d[2]);
}

std::string FormatActualTime(const uint8_t* d) {
    return stamp("", d[5], d[4], d[3], d[2], d[1], d[0]);
}

}  // namespace tavrel
