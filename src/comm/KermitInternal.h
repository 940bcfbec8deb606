#pragma once
// Read-only views into the link layer's module state, for tests and benchmarks.

#include <cstdint>

#include "comm/Kermit.h"

namespace tavrel {

constexpr uint8_t KermitSlotReceiveTimeout = 32;
constexpr uint8_t KermitSlotKick = 33;
constexpr uint8_t KermitFirstReceiveSideSlot = 16;

struct KermitChannelView {
    int32_t owner = -1;
    uint8_t state = 0;
    uint8_t window = 0;
    uint16_t packetSize = 0;
    uint32_t timeoutMs = 0;
    uint8_t quoting = 0;
    uint8_t port = 0;
    uint8_t ns = 0, ts = 0, as = 0, rs = 0, rt = 0;  // rt: next receive-side slot (16..31)
    uint8_t inFlight = 0;
    uint8_t nakCount = 0, timeoutCount = 0;
    uint32_t rb = 0;
    uint32_t txQueued = 0;  // packets in the transmit queue
    uint32_t txUnsent = 0;  // of those, not yet written
    uint32_t rxQueued = 0;  // buffers in the receive queue
    uint8_t rxStep = 0, txStep = 0;
};
KermitChannelView KermitInspect(uint8_t channel);

// The pool id held by a channel slot (KermitNoTimer when empty or out of range).
KermitTimerId KermitChannelSlot(uint8_t channel, uint8_t slot);
// Pool index of a live id, or KermitNoTimer when the id is invalid or stale.
uint32_t KermitTimerIndex(KermitTimerId id);
// Ticks left of a live id; -1 when invalid, stale or free.
int32_t KermitTimerCount(KermitTimerId id);

}  // namespace tavrel
