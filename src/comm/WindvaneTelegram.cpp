/*
 * Fills the bytes in order: guard, kind and values come first because the CRC is computed over the
 * bytes just written, and the fill comes last because its value depends on the kind.
 */
#include "comm/WindvaneTelegram.h"

#include <algorithm>

#include "comm/Iic.h"

namespace tavrel {

WindvaneTelegram BuildWindvaneWrite(WindvaneWriteKind kind, uint8_t a, uint8_t b,
                                    const WindvaneGuard& guard) {
    WindvaneTelegram t{};
    std::copy(guard.begin(), guard.end(), t.begin());
    t[WindvaneKindAt] = static_cast<uint8_t>(kind);
    t[WindvaneValueAt] = a;
    t[WindvaneValueAt + 1] = b;
    // The CRC starts from 0 and begins at byte 1, so guard byte 0 is not part of it.
    uint16_t crc = 0;
    Crc16Update(t.data() + 1, 7, crc);
    t[WindvaneCrcAt] = static_cast<uint8_t>(crc >> 8);
    t[WindvaneCrcAt + 1] = static_cast<uint8_t>(crc);
    const uint8_t fill = kind == WindvaneWriteKind::SecondPair ? 0x00 : 0xFF;
    std::fill(t.begin() + WindvaneFillAt, t.end(), fill);
    return t;
}

}  // namespace tavrel
