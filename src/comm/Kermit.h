#pragma once
// Link layer: windowed packet protocol with go-back-N, its timer pool and
// channel timer slots. Module state, driven from the 100 ms poll.

#include <cstdint>

namespace tavrel {

using KermitResult = uint8_t;

// Pool timer ids carry a generation above the slot index so that a stale id
// neither stops nor reads a reused timer.
using KermitTimerId = uint32_t;
constexpr KermitTimerId KermitNoTimer = 100;  // "no timer" / ids at or above 100 without generation

struct KermitParams {
    uint8_t window = 0;        // 0 = default
    uint16_t packetSize = 0;   // 0 = default
    uint32_t timeoutMs = 0;    // 0 = default
    uint8_t handshake = 0;
    uint8_t quoting = 0;
    uint8_t port = 0;          // COM port this channel talks over (1..10)
};

// Timer pool.
KermitResult KermitTimerInit();
void KermitTimerTick();
KermitResult KermitTimerStart(uint32_t ms, KermitTimerId& id);
void KermitTimerStop(KermitTimerId id);
// 1 free (or invalid/stale id), 2 running, 3 run out.
uint8_t KermitTimerState(KermitTimerId id);

// Channel timer slots.
void ChannelTimersInit();
KermitResult ChannelTimerClear(uint8_t channel, uint8_t slot);
KermitResult ChannelTimerSet(uint8_t channel, uint8_t slot, uint32_t ms);
// 3 no timer, 0 running, 2 run out, 1 bad channel or slot.
uint8_t ChannelTimerState(uint8_t channel, uint8_t slot);

// Channels.
KermitResult KermitInit();
KermitResult KermitOpen(uint8_t channel, int owner, KermitParams& params);
KermitResult KermitClose(uint8_t channel, int owner);
KermitResult KermitSend(uint8_t channel, int owner, uint32_t length, const uint8_t* bytes);
// Hands out the next complete message; buffer has length + 1 bytes (room for a terminating zero).
KermitResult KermitReceive(uint8_t channel, int owner, uint32_t& length, uint8_t*& buffer);
KermitResult KermitFreeBuffer(uint8_t* buffer);
// status: 0 nothing complete, 5 message waits, 6 peer connected, 7 peer disconnected.
KermitResult KermitPoll(uint8_t channel, int owner, uint8_t& status);
void KermitKick(uint8_t channel);
void KermitResetChannel(uint8_t channel);

}  // namespace tavrel
