#pragma once
// How the actual-data dialog shows each live value (no widgets).

#include <cstdint>
#include <string>

namespace tavrel {

// A speed in mm/s as m/s with one decimal ("%02u.%01u"), or the raw value
// ("%03u") for a digital anemometer.
std::string FormatWindspeed(uint16_t value, bool digital);
// Units of 10 degrees.
std::string FormatWinddirection(uint8_t tens);
std::string FormatTemperature(uint8_t celsius);  // signed byte
std::string FormatPressure(uint8_t above850);
// Tenths of a volt, signed.
std::string FormatInternalBattery(uint8_t tenths);
// Units of 0.123 V, signed.
std::string FormatExternalBattery(uint8_t units);
// The oscillator frequency / 128, big-endian, shown in MHz with six decimals.
std::string FormatFrequency(const uint8_t* d2);
// Cause and time of the last reset from "GetResetStatus".
std::string FormatResetStatus(const uint8_t* d8);
// Second, minute, hour, day, month, year shown as year/month/day hour:minute:second.
std::string FormatActualTime(const uint8_t* d6);

// The anemometer (0..2) of a types byte is digital.
inline bool DigitalAnemometer(uint8_t types, unsigned i) {
    return ((types >> (2 * i)) & 3) == 2;
}

}  // namespace tavrel
