#pragma once
// Link layer: windowed packet protocol with go-back-N, its timer pool and
// channel timer slots. Module state, driven from the 100 ms poll.

#include <cstdint>

namespace tavrel {

using KermitResult = uint8_t;
enum : KermitResult {
    KERMIT_OK = 0,
    KERMIT_BAD_CHANNEL = 1,  // channel outside 0..2, or timer slot outside 0..34
    KERMIT_NOT_OWNER = 2,    // channel owned by another owner, or not opened
    KERMIT_INVALID = 3,      // bad parameter at open, or a port write failure
    KERMIT_NO_MEMORY = 4,
    KERMIT_NOT_CONNECTED = 11,
};

// Poll status values.
enum : uint8_t {
    KERMIT_STATUS_NONE = 0,
    KERMIT_STATUS_MESSAGE = 5,       // a complete message waits for KermitReceive
    KERMIT_STATUS_CONNECTED = 6,     // the peer connected
    KERMIT_STATUS_DISCONNECTED = 7,  // the peer disconnected
};

constexpr uint8_t KermitChannelCount = 3;
constexpr uint8_t KermitPoolSize = 100;
constexpr uint8_t KermitSlotCount = 35;

// Pool timer ids carry a generation above the slot index so that a stale id
// neither stops nor reads a reused timer: id = index | generation << 8, with
// index 0..99 and generation 1..0xFFFFFF, renewed at every start. An id whose
// index is 100 or above (KermitNoTimer, 0xFFFF) or whose generation is not the
// timer's current one is ignored and reads as free. Store ids as KermitTimerId
// (32 bits); a narrower field loses the generation.
using KermitTimerId = uint32_t;
constexpr KermitTimerId KermitNoTimer = 100;

struct KermitParams {
    uint8_t window = 0;       // 0 = default (1); 1..16
    uint16_t packetSize = 0;  // 0 = default (64); 1..250
    uint32_t timeoutMs = 0;   // 0 = default (3,000)
    uint8_t handshake = 0;
    uint8_t quoting = 0;
    uint8_t port = 0;  // COM port this channel talks over (1..10); 0 = the channel number
    // Largest message the receiver assembles; the pieces of a longer one are
    // acknowledged and dropped. 0 = no limit.
    uint32_t maxMessage = 0;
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
// The owner can ask again for the messages of a damaged packet (each fits in one
// packet and asking again is harmless): when the packets after it come through,
// the gap is acknowledged with them instead of NAKed, which would make the peer
// send again everything it has in flight. Off by default.
void KermitSetSkipDamaged(uint8_t channel, bool allowed);
void KermitResetChannel(uint8_t channel);

// Packet level, driven by KermitPoll; open for tests and tools.
// Writes through V24_Write, quoted when the flag is set: 0, or 3 when the write fails.
KermitResult KermitWriteBytes(int port, uint8_t quoting, uint32_t count, const uint8_t* bytes);
// Reads through V24_Read without waiting, undoing the quoting; a "#" at the end of
// one read applies to the first byte of the next. Result: the V24_Result of the read.
uint8_t KermitReadBytes(int port, uint8_t quoting, uint32_t count, uint32_t& countRead, uint8_t* buffer);
// Writes unsent packets until none is left, the window is full or a write fails (3).
KermitResult KermitTransmit(uint8_t channel);
// Runs the receiver over every byte waiting at the channel's port.
KermitResult KermitReceiveBytes(uint8_t channel, int owner, uint8_t& status);
// Queues a control packet (ACK, NAK, confirm) with that sequence-and-type byte and kicks.
KermitResult KermitSendControl(uint8_t channel, uint8_t seqType);
// Go-back-N for the oldest packet; cause 0 time-out, 1 NAK.
KermitResult KermitTimeout(uint8_t channel, uint8_t sequence, uint8_t cause);

// Counters per channel since KermitInit, for benchmarks and diagnostics.
struct KermitStats {
    uint32_t dataPacketsWritten = 0;  // including resends
    uint32_t controlPacketsWritten = 0;
    uint32_t dataPacketsAccepted = 0;
    uint32_t naksSent = 0;
    uint32_t acksReceived = 0;  // ACK packets that freed at least one packet
    uint32_t naksReceived = 0;
    uint32_t goBackN = 0;  // resends from the oldest packet
    uint32_t resets = 0;
    uint32_t receiveTimeouts = 0;  // partial packets dropped
    uint32_t controlHeldByWindow =
        0;  // transmitter runs stopped by a full window while a control packet waited
    uint32_t maxInFlight = 0;
    uint32_t messagesReceived = 0;
    uint32_t outOfSequence = 0;    // data packets out of sequence, dropped
    uint32_t peerRestarts = 0;     // the peer numbered from 0 again and was followed
    uint32_t messagesTooLong = 0;  // messages dropped at the size limit
    uint32_t quietTimeouts = 0;    // oldest packet timed out early: the peer fell silent
    uint32_t resetsOnNak = 0;      // a NAK with later packets in flight: the peer resets on them
    uint32_t resetsOnTimeout = 0;  // no answer to a window of packets
    uint32_t roundTripTicks = 0;   // quickest recent round trip (packet to ACK), in ticks
    uint32_t skipped = 0;          // damaged packets given up, acknowledged with the ones after them
};
KermitStats KermitGetStats(uint8_t channel);

}  // namespace tavrel
