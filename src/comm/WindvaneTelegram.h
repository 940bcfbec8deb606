#pragma once
// The digital windvane's write telegram, carried by "WriteWindvane" (0x8055):
// a 5-byte write guard, the kind, two value bytes, the CRC-16 over bytes 1 to
// 7 (high byte first) and six fill bytes.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrel {

using WindvaneTelegram = std::array<uint8_t, 16>;

// The vane takes a write only when it begins with its guard bytes. Which
// bytes the installed vanes expect is a setting ([Windvane] WriteGuard); these
// are its default.
using WindvaneGuard = std::array<uint8_t, 5>;
inline constexpr WindvaneGuard DefaultWindvaneWriteGuard = {0xA5, 0x5A, 0x3C, 0xC3, 0x69};

enum class WindvaneWriteKind : uint8_t {
    SerialNumber = 0,
    FirstPair = 4,   // MIN0, MAX0
    SecondPair = 5,  // MIN1, MAX1
};

inline constexpr size_t WindvaneKindAt = 5;
inline constexpr size_t WindvaneValueAt = 6;
inline constexpr size_t WindvaneCrcAt = 8;
inline constexpr size_t WindvaneFillAt = 10;

// a, b: the serial number's high and low byte, or the pair's MIN and MAX.
WindvaneTelegram BuildWindvaneWrite(WindvaneWriteKind kind, uint8_t a, uint8_t b,
                                    const WindvaneGuard& guard = DefaultWindvaneWriteGuard);
inline WindvaneTelegram BuildWindvaneSerialWrite(uint32_t serial,
                                                 const WindvaneGuard& guard = DefaultWindvaneWriteGuard) {
    return BuildWindvaneWrite(WindvaneWriteKind::SerialNumber, static_cast<uint8_t>(serial >> 8),
                              static_cast<uint8_t>(serial), guard);
}

}  // namespace tavrel
