#pragma once
// A statistic's parameter block in the logger's data memory (two 64-byte
// halves), the sensor configuration word, the working copy the set-up dialog
// edits and its section of the settings file. No widgets here.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comm/Iic.h"
#include "dialogs/SensorTables.h"
#include "platform/Ini.h"

namespace tavrel {

// ---- ConfigByte ------------------------------------------------------------------
// Numeric value low + 256 × high; held and sent low byte first.
namespace ConfigBits {
inline constexpr uint16_t T1 = 0x0001;
inline constexpr uint16_t P1 = 0x0002;
inline constexpr uint16_t Unused = 0x007C;      // cleared when built from the boxes
inline constexpr uint16_t StatusByte = 0x0080;  // set when built from the boxes
inline constexpr uint16_t V1 = 0x0100;
inline constexpr uint16_t ST2 = 0x0200;
inline constexpr uint16_t ST1 = 0x0400;
inline constexpr uint16_t A2 = 0x0800;
inline constexpr uint16_t A1 = 0x1000;
inline constexpr uint16_t A3 = 0x2000;
inline constexpr uint16_t ST3 = 0x4000;
inline constexpr uint16_t V2 = 0x8000;
}  // namespace ConfigBits

// The check boxes of the set-up dialog and the bit each stands for.
struct ConfigBox {
    int control;
    uint16_t bit;
    const char* text;
};
extern const std::array<ConfigBox, 10> ConfigBoxes;

// The word from the boxes' checked bits: bits 2 to 6 cleared, bit 7 set.
inline constexpr uint16_t ConfigByteFromBoxes(uint16_t checkedBits) {
    return static_cast<uint16_t>((checkedBits & ~ConfigBits::Unused) | ConfigBits::StatusByte);
}
inline constexpr std::array<uint8_t, 2> ConfigByteBytes(uint16_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}
inline constexpr uint16_t ConfigByteFromBytes(const uint8_t* lowFirst) {
    return static_cast<uint16_t>(lowFirst[0] | lowFirst[1] << 8);
}

// ---- option tables ----------------------------------------------------------------
extern const std::array<OptionRow, 15> StatisticBlockTable;

// ---- the working copy -----------------------------------------------------------
struct HebMirror {
    uint16_t statistic = 0;  // 0..14; kept from one opening to the next, not in the file
    uint16_t SerialNumber = 18000;
    std::string SiteName = "A_______";  // at most 31 characters
    uint16_t ZTime = 0;
    uint8_t CalmThreshold1 = 30;
    uint8_t CalmThreshold2 = 40;
    std::array<uint16_t, 3> Windrun{742, 742, 742};
    std::array<uint16_t, 3> Offset{636, 636, 636};
    uint8_t AnemometerType = 0;  // anemometer 1 in bits 0-1, 2 in 2-3, 3 in 4-5
    uint8_t WindvaneType1 = 1;
    uint8_t WindvaneType2 = 0;
    uint8_t AverageTime = 10;
    uint16_t ConfigByte = 31;

    // The 2-bit type field of anemometer 0..2.
    uint8_t anemometerType(unsigned i) const { return static_cast<uint8_t>((AnemometerType >> (2 * i)) & 3); }
    void setAnemometerType(unsigned i, uint8_t type) {
        const unsigned shift = 2 * i;
        AnemometerType = static_cast<uint8_t>((AnemometerType & ~(3u << shift)) | ((type & 3u) << shift));
    }
    bool operator==(const HebMirror&) const = default;
};

inline constexpr const char* HebSection = "ORVI-RC Setup";
inline constexpr size_t HebSiteNameMax = 31;

// Every field but the statistic number from the section (each key with its
// default); the statistic number is taken from `keep`.
HebMirror LoadHebMirror(const IniSection& section, const HebMirror& keep = {});
// Every field but the statistic number, in the order of the keys, in one write
// of the file; not ok when the file could not be written.
IniWriteOutcome SaveHebMirror(const IniSection& section, const HebMirror& mirror);

// ---- the block in data memory ----------------------------------------------------
inline constexpr size_t HebHalfSize = 64;
using HebHalf = std::array<uint8_t, HebHalfSize>;

// Block numbers of statistic n's halves, computed in 16 bits.
inline constexpr uint16_t HebFirstBlock(unsigned n) {
    return static_cast<uint16_t>(n * 8 + 0x383);
}
inline constexpr uint16_t HebSecondBlock(unsigned n) {
    return static_cast<uint16_t>(n * 8 + 0x387);
}

// The halves a write sends. Their word is built from the boxes' bits of the word
// held, so the block is always in the four-anemometer layout that word names.
HebHalf BuildHebFirstHalf(const HebMirror& m);
HebHalf BuildHebSecondHalf(const HebMirror& m);
// The first half's fields into the mirror, the thresholds from where the block's
// layout keeps them; the site name is its 8 bytes, up to the first zero.
void ReadHebFirstHalf(const uint8_t* half, HebMirror& m);
// The second half's own fields (windvane type 2, windrun and offset 2, average
// time, anemometer types) into the mirror.
void ReadHebSecondHalf(const uint8_t* half, HebMirror& m);

// The second half's copies of the thresholds and the word against the mirror.
struct HebMismatch {
    bool calmThreshold1 = false;
    bool calmThreshold2 = false;
    bool configByte = false;
    bool any() const { return calmThreshold1 || calmThreshold2 || configByte; }
};
HebMismatch CompareHebSecondHalf(const uint8_t* half, const HebMirror& m);
// "Inconsistent Value:" followed by " Calm Threshold 1", " Calm Threshold 2" and
// " ConfigByte" for each that differs.
std::string InconsistencyText(const HebMismatch& mismatch);

// "Download Data Block": the block number big-endian, then the 64 bytes.
std::array<uint8_t, 66> DownloadBlockPayload(uint16_t block, std::span<const uint8_t, 64> data);
std::array<uint8_t, 2> UploadBlockPayload(uint16_t block);

// ---- the edits ------------------------------------------------------------------
// The decimal number at the start of a text (0 when there is none); nothing
// when it exceeds max, so a value that does not fit is refused, not cut.
std::optional<uint32_t> ParseFieldNumber(const std::string& text, uint32_t max);
// "Value out of range:" followed by " <name>" for each refused field.
std::string OutOfRangeText(const std::vector<std::string>& names);

}  // namespace tavrel
