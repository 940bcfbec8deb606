#pragma once
// The windvane dialog's rules that need no widget: the four layouts of a vane
// answer and what each shows.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "comm/WindvaneTelegram.h"

namespace tavrel {

enum class VaneLayout : uint8_t { Full, SecondGeneration, FirstGeneration, Other };

// The first layout, in the order full, second generation, first generation, other, whose condition holds.
VaneLayout ClassifyVaneAnswer(const uint8_t* d16);

// The twelve displays of the dialog, in this order.
enum VaneField : uint8_t {
    VaneDeviceType,     // 110
    VaneWindvaneType,   // 113
    VaneFirmware,       // 111
    VaneSerialNumber,   // 112
    VaneWinddirection,  // 114
    VaneGrayCode,       // 127
    VaneAn0,            // 109
    VaneAn1,            // 117
    VaneMin0,           // 115
    VaneMin1,           // 119
    VaneMax0,           // 116
    VaneMax1,           // 121
    VaneFieldCount
};
inline constexpr std::array<int, VaneFieldCount> VaneFieldControls = {110, 113, 111, 112, 114, 127,
                                                                      109, 117, 115, 119, 116, 121};
using VaneDisplay = std::array<std::string, VaneFieldCount>;

// What an answer shows; nothing for the layout other in sampling mode.
std::optional<VaneDisplay> FormatVaneAnswer(const uint8_t* d16, bool sampling);

// The write guard as [Windvane] WriteGuard holds it: five hexadecimal bytes
// separated by blanks ("A5 5A 3C C3 69"); nothing for any other text.
inline constexpr const char* WindvaneGuardKey = "WriteGuard";
std::optional<WindvaneGuard> ParseWindvaneGuard(std::string_view text);
std::string WindvaneGuardText(const WindvaneGuard& guard);

}  // namespace tavrel
