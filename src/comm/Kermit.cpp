// Link layer: packets "!" "!" LEN+32 SEQTYPE+32 data CHECK+32, acknowledged in a
// window with go-back-N; all time counted in poll ticks of the shared timer pool.

#include "comm/Kermit.h"

#include <algorithm>
#include <array>
#include <deque>
#include <new>
#include <vector>

#include "comm/KermitInternal.h"
#include "comm/V24.h"
#include "platform/XH.h"

namespace tavrel {
namespace {

constexpr uint16_t kComponent = 104;

constexpr uint8_t kMark = 0x21;   // "!"
constexpr uint8_t kQuote = 0x23;  // "#"
constexpr uint8_t kOffset = 0x20;

constexpr uint8_t kRetransmitSlots = 16;
constexpr uint8_t kReceiveSideSlots = 16;  // 16..31, never examined
constexpr uint32_t kReceiveTimeoutMs = 4000;
constexpr uint32_t kMsPerTick = 100;

constexpr uint8_t kTypeConnect = 0;
constexpr uint8_t kTypeDisconnect = 1;
constexpr uint8_t kTypeDataMore = 2;
constexpr uint8_t kTypeDataLast = 4;
constexpr uint8_t kTypeAck = 6;
constexpr uint8_t kTypeNak = 7;
constexpr uint8_t kTypeConfirm = 8;

constexpr uint8_t kStateConnected = 3;

constexpr uint8_t kDefaultWindow = 1;
constexpr uint16_t kDefaultPacketSize = 64;
constexpr uint32_t kDefaultTimeoutMs = 3000;
constexpr uint16_t kMaxPacketSize = 250;
constexpr uint8_t kMaxWindow = 16;

constexpr uint8_t kTimeoutLimit = 3;
// A peer that resets its channel drops everything it had to send and falls
// silent. While our packets wait for an ACK, this long without a byte from it
// counts as the oldest packet's time-out: a peer with nothing else to send
// ACKs within a round trip, and one with answers to send is not silent.
constexpr uint32_t kQuietTicks = 15;
constexpr uint32_t kQuietTicksMin = 8;
constexpr uint32_t kQuietTicksMax = 30;
constexpr uint32_t kQuietMarginTicks = 4;
constexpr uint32_t kRoundTripSamplesMin = 8;
constexpr uint8_t kNakLimit = 10;

// ---- timer pool -------------------------------------------------------------

constexpr uint32_t kIndexMask = 0xFF;
constexpr uint32_t kGenerationLimit = 0xFFFFFF;

struct PoolTimer {
    int32_t count = -1;       // -1 free, 0 run out, n ticks to go
    uint32_t generation = 0;  // of the id last handed out; 0 = never
};
std::array<PoolTimer, KermitPoolSize> gPool;

// The pool timer a live id names, or nullptr for invalid and stale ids.
PoolTimer* liveTimer(KermitTimerId id) {
    uint32_t index = id & kIndexMask;
    uint32_t generation = id >> 8;
    if (index >= KermitPoolSize || generation == 0) return nullptr;
    PoolTimer& t = gPool[index];
    if (t.generation != generation || t.count < 0) return nullptr;
    return &t;
}

// ---- channels ---------------------------------------------------------------

struct Packet {
    uint8_t len = 0;  // LEN; 0 in a receive buffer still being filled
    uint8_t seqType = 0;
    std::vector<uint8_t> data;
    uint8_t writes = 0;  // times written; an ACK times the round trip of a packet written once
};

uint8_t typeOf(uint8_t seqType) {
    return seqType & 0x0F;
}
uint8_t seqOf(uint8_t seqType) {
    return seqType >> 4;
}

struct Channel {
    int32_t owner = -1;
    uint8_t state = 0;
    uint8_t window = kDefaultWindow;
    uint16_t packetSize = kDefaultPacketSize;
    uint32_t timeoutMs = kDefaultTimeoutMs;
    uint8_t handshake = 0;
    uint8_t quoting = 0;
    uint8_t port = 0;
    uint32_t maxMessage = 0;

    std::deque<Packet> tx;  // sent and unacknowledged first, then unsent
    size_t next = 0;        // first unsent packet of tx
    std::deque<Packet> rx;

    uint8_t ns = 0, ts = 0, as = 0, rs = 0;
    uint8_t rt = 0;  // receive-side timer, slot 16 + rt
    uint8_t inFlight = 0;
    uint8_t nakCount = 0, timeoutCount = 0;
    uint32_t rb = 0;

    uint8_t rxStep = 0;
    uint8_t rxCheck = 0, rxSeq = 0, rxType = 0;
    uint16_t rxDataLen = 0, rxIndex = 0;
    bool rxOutOfTurn = false;    // the packet being read is not the expected one
    int nakedFor = -1;           // RS already NAKed: one NAK per gap
    bool zeroOutOfTurn = false;  // a sequence 0 inside a NAKed gap was taken as part of it
    bool discarding = false;     // the pieces of an over-long message are dropped
    bool tooLongJournaled = false;
    uint32_t bytesRead = 0;
    // The last packet accepted under each number, to tell a repeat from new data.
    std::array<Packet, 16> accepted{};
    // Numbers given up ahead of a gap (their packets were damaged): a resend
    // of one is a repeat, not new data.
    std::array<bool, 16> skipped{};
    bool skipDamaged = false;       // the owner can ask again for what a damaged packet held
    int deferredNak = -1;           // RS of a damaged packet whose NAK is held back
    bool damagedSinceGood = false;  // a damaged data packet came after the last one taken
    bool peerSplits = false;        // the peer has cut a message into pieces: a gap may hold a piece
    uint8_t deferredPolls = 0;
    uint32_t quietTicks = 0;  // polls in a row in which the peer sent nothing
    std::array<uint16_t, 16> rtt{};  // recent round trips of a packet and its ACK, in ticks
    uint32_t rttSamples = 0;

    uint8_t txStep = 0;
    uint8_t txCheck = 0;
    uint16_t txIndex = 0;

    KermitStats stats;
};

std::array<Channel, KermitChannelCount> gChannels;
std::array<std::array<KermitTimerId, KermitSlotCount>, KermitChannelCount> gSlots;
std::array<bool, V24_MaxPort + 1> gPendingQuote{};  // "#" read, its byte still to come

bool validChannel(uint8_t channel) {
    return channel < KermitChannelCount;
}

KermitResult checkOwner(uint8_t channel, int owner) {
    if (!validChannel(channel)) return KERMIT_BAD_CHANNEL;
    if (gChannels[channel].owner != owner) return KERMIT_NOT_OWNER;
    return KERMIT_OK;
}

bool connected(const Channel& c) {
    return c.state == kStateConnected;
}

// The window counts sent, unacknowledged data packets, but it also holds back
// control packets (our ACKs) queued behind them: with a full window an answer
// is acknowledged only after the peer has acknowledged one of ours. The one
// place where that rule lives.
bool windowHoldsBack(const Channel& c) {
    return c.inFlight >= c.window;
}

void setTimer(uint8_t channel, uint8_t slot, uint32_t ms) {
    KermitResult r = ChannelTimerSet(channel, slot, ms);
    if (r != KERMIT_OK) XH_LOG(kComponent, r, "Can not set timer!!!");
}

void dropIncompleteTail(Channel& c) {
    if (!c.rx.empty() && c.rx.back().len == 0) c.rx.pop_back();
}

// ---- transmitter ------------------------------------------------------------

// Step 5 done: data packets stay queued with a retransmission timer, control
// packets leave the queue.
void packetWritten(uint8_t channel, Channel& c) {
    Packet& p = c.tx[c.next];
    if (typeOf(p.seqType) <= 5) {
        if (p.writes < 255) ++p.writes;
        setTimer(channel, c.ts, c.timeoutMs);
        c.ts = (c.ts + 1) % kRetransmitSlots;
        ++c.next;
        ++c.inFlight;
        ++c.stats.dataPacketsWritten;
        c.stats.maxInFlight = std::max<uint32_t>(c.stats.maxInFlight, c.inFlight);
    } else {
        c.tx.erase(c.tx.begin() + static_cast<std::ptrdiff_t>(c.next));
        ++c.stats.controlPacketsWritten;
    }
    c.txStep = 0;
}

// ---- receiver ---------------------------------------------------------------

// Drops the pieces of the message being assembled (everything after the last
// complete message), the packet just completed included.
void dropCurrentMessage(Channel& c) {
    auto completeLast = [](const Packet& p) { return p.len != 0 && typeOf(p.seqType) == kTypeDataLast; };
    do {
        c.rb -= std::min<uint32_t>(c.rb, static_cast<uint32_t>(c.rx.back().data.size()));
        c.rx.pop_back();
    } while (!c.rx.empty() && !completeLast(c.rx.back()));
}

// The round trip of a packet written once, from its retransmission timer. The
// line's own delay is near the quickest of the recent ones (a slower ACK waited
// behind the peer's answers); the fourth quickest of the last 16 leaves out the
// odd ACK of an older numbering that freed a packet at once.
void noteRoundTrip(uint8_t channel, Channel& c, const Packet& p, uint8_t slot) {
    if (p.writes != 1) return;
    const int32_t left = KermitTimerCount(gSlots[channel][slot]);
    const int32_t total = static_cast<int32_t>(c.timeoutMs / kMsPerTick);
    if (left < 0 || left > total) return;
    c.rtt[c.rttSamples % c.rtt.size()] = static_cast<uint16_t>(total - left);
    ++c.rttSamples;
    if (c.rttSamples < kRoundTripSamplesMin) return;
    std::array<uint16_t, 16> sorted = c.rtt;
    const size_t n = std::min<size_t>(c.rttSamples, sorted.size());
    std::nth_element(sorted.begin(), sorted.begin() + 3, sorted.begin() + static_cast<std::ptrdiff_t>(n));
    c.stats.roundTripTicks = sorted[3];
}

// How long the peer may be silent while our packets wait for an ACK: a few
// ticks above the line's round trip, 15 until that is known. The floor keeps a
// busy peer's poll rhythm from counting as silence; the ceiling stays well under
// the retransmission time-out.
uint32_t quietLimit(const Channel& c) {
    if (c.rttSamples < kRoundTripSamplesMin) return kQuietTicks;
    return std::clamp<uint32_t>(c.stats.roundTripTicks + kQuietMarginTicks, kQuietTicksMin, kQuietTicksMax);
}

void sendNak(uint8_t channel, Channel& c) {
    KermitSendControl(channel, static_cast<uint8_t>(c.rs << 4 | kTypeNak));
    c.nakedFor = c.rs;
    c.deferredNak = -1;
    ++c.stats.naksSent;
}

// Nothing is half assembled and the peer sends every message in one packet: a
// packet lost here held a whole message, so giving it up loses no piece of
// another. A peer that ever cut a message into pieces is never given up on.
// skipBack: the newest buffer is the packet being judged, not part of what came before.
bool atMessageBoundary(const Channel& c, size_t skipBack) {
    if (c.discarding || c.peerSplits) return false;
    if (c.rx.size() <= skipBack) return true;
    const Packet& last = c.rx[c.rx.size() - 1 - skipBack];
    return last.len != 0 && typeOf(last.seqType) == kTypeDataLast;
}

constexpr unsigned kSkipMax = 3;  // packets given up at most in one gap

// A good data packet that is not the expected one. The peer resets its own
// channel on such packets, but resetting ours would throw away our requests in
// flight and the NAK just queued: the packet is dropped instead, a repeat is
// acknowledged again (our ACK was lost) and a gap is NAKed once, so the peer
// goes back to the packet we miss. A sequence 0 outside a NAKed gap means the
// peer reset and numbers from 0 again: follow it. True when the packet is to
// be taken.
bool takeOutOfTurn(uint8_t channel, Channel& c) {
    ++c.stats.outOfSequence;
    // Window 12 in 16 numbers: a peer goes back by a few packets at most (its
    // ACKs were lost), so only a packet a little behind and equal to the one
    // taken under that number is a repeat; anything else is ahead of a gap.
    const unsigned behind = (c.rs - c.rxSeq) & 0x0F;
    const Packet& seen = c.accepted[c.rxSeq];
    const bool repeat = behind >= 1 && behind <= 4 && seen.len != 0 && typeOf(seen.seqType) == c.rxType &&
                        seen.data == c.rx.back().data;
    if (repeat || (behind >= 1 && behind <= 4 && c.skipped[c.rxSeq])) {
        c.rx.pop_back();
        KermitSendControl(channel, static_cast<uint8_t>(((c.rs - 1) & 0x0F) << 4 | kTypeAck));
        return false;
    }
    // A damaged packet before this one (its NAK held back, or its header
    // damaged too): a NAK would make the peer send again every packet it has in
    // flight, so a short gap is acknowledged with this packet instead and the
    // owner asks again for what the gap held.
    const bool damagedGap =
        c.deferredNak == c.rs || (c.damagedSinceGood && c.skipDamaged && c.nakedFor != c.rs);
    if (damagedGap) {
        const unsigned ahead = (c.rxSeq - c.rs) & 0x0F;
        const bool giveUp =
            ahead >= 1 && ahead <= kSkipMax && c.rxType == kTypeDataLast && atMessageBoundary(c, 1);
        if (giveUp && c.rxSeq != 0) {
            for (unsigned i = 0; i < ahead; ++i) {
                c.accepted[(c.rs + i) & 0x0F] = Packet{};
                c.skipped[(c.rs + i) & 0x0F] = true;
            }
            c.stats.skipped += ahead;
            c.rs = c.rxSeq;
            c.deferredNak = -1;
            return true;
        }
        // A sequence 0 is taken below as the peer's restart, which takes it as well.
        if (!giveUp && c.deferredNak == c.rs) sendNak(channel, c);
    }
    const bool insideNakedGap = c.nakedFor == c.rs && !c.zeroOutOfTurn;
    if (c.rxSeq == 0 && !insideNakedGap) {
        // Pieces of the old numbering cannot belong to the new message.
        Packet tail = std::move(c.rx.back());
        c.rx.pop_back();
        if (!c.rx.empty() && !(typeOf(c.rx.back().seqType) == kTypeDataLast && c.rx.back().len != 0)) {
            dropCurrentMessage(c);
        }
        c.rx.push_back(std::move(tail));
        c.rs = 0;
        c.discarding = false;
        c.accepted.fill(Packet{});
        c.skipped.fill(false);
        c.deferredNak = -1;
        ++c.stats.peerRestarts;
        return true;
    }
    if (c.rxSeq == 0) c.zeroOutOfTurn = true;
    c.rx.pop_back();
    if (c.nakedFor != c.rs) sendNak(channel, c);
    return false;
}

void completePacket(uint8_t channel, Channel& c, uint8_t v, uint8_t& status) {
    const bool good = v == c.rxCheck;
    switch (c.rxType) {
        case kTypeDataMore:
        case kTypeDataLast:
            if (c.rxOutOfTurn) {
                if (!good) {
                    dropIncompleteTail(c);  // its header may be the damaged part
                    c.damagedSinceGood = true;
                    break;
                }
                if (!takeOutOfTurn(channel, c)) break;
            }
            if (good) {
                c.nakedFor = -1;
                c.deferredNak = -1;
                c.damagedSinceGood = false;
                c.zeroOutOfTurn = false;
                Packet& buf = c.rx.back();
                buf.len = static_cast<uint8_t>(c.rxDataLen + 2);
                buf.seqType = static_cast<uint8_t>(c.rs << 4 | c.rxType);
                c.accepted[c.rs] = buf;
                c.skipped[c.rs] = false;
                if (c.rxType == kTypeDataMore) c.peerSplits = true;
                KermitSendControl(channel, static_cast<uint8_t>(c.rs << 4 | kTypeAck));
                c.rb += c.rxDataLen;
                c.rs = (c.rs + 1) % 16;
                // Kept in 16..31, which nothing examines: these timers must never
                // stand in for the retransmission timers in 0..15.
                uint64_t receiveSideMs = static_cast<uint64_t>(c.timeoutMs) * 22 / 10;
                setTimer(channel, static_cast<uint8_t>(KermitFirstReceiveSideSlot + c.rt),
                         static_cast<uint32_t>(std::min<uint64_t>(receiveSideMs, UINT32_MAX)));
                c.rt = (c.rt + 1) % kReceiveSideSlots;
                ++c.stats.dataPacketsAccepted;
                if (c.discarding || (c.maxMessage != 0 && c.rb > c.maxMessage)) {
                    // Acknowledged, so the peer goes on, but never handed out.
                    if (!c.discarding) {
                        ++c.stats.messagesTooLong;
                        if (!c.tooLongJournaled) XH_LOG(kComponent, c.rb, "Message too long!!!");
                        c.tooLongJournaled = true;
                    }
                    dropCurrentMessage(c);
                    c.discarding = c.rxType != kTypeDataLast;
                } else if (c.rxType == kTypeDataLast) {
                    status = KERMIT_STATUS_MESSAGE;
                    ++c.stats.messagesReceived;
                }
            } else {
                dropIncompleteTail(c);
                c.damagedSinceGood = true;
                if (c.skipDamaged && c.deferredNak < 0 && c.nakedFor != c.rs && atMessageBoundary(c, 0)) {
                    // Held back for a moment: if the next packet comes through,
                    // the gap is given up instead (see takeOutOfTurn).
                    c.deferredNak = c.rs;
                    c.deferredPolls = 0;
                } else {
                    sendNak(channel, c);
                }
            }
            break;
        case kTypeAck: {
            if (!good) break;
            size_t n = 0;
            size_t limit = std::min<size_t>({c.inFlight, c.window, c.tx.size()});
            for (size_t i = 0; i < limit; ++i) {
                if (seqOf(c.tx[i].seqType) == c.rxSeq) {
                    n = i + 1;
                    break;
                }
            }
            if (n > 0) {
                ++c.stats.acksReceived;
                noteRoundTrip(channel, c, c.tx[n - 1],
                              static_cast<uint8_t>((c.as + n - 1) % kRetransmitSlots));
            }
            for (size_t i = 0; i < n; ++i) {
                c.tx.pop_front();
                --c.next;
                ChannelTimerClear(channel, c.as);
                c.as = (c.as + 1) % kRetransmitSlots;
                c.nakCount = 0;
                c.timeoutCount = 0;
                --c.inFlight;
                KermitKick(channel);
            }
            break;
        }
        case kTypeNak:
            if (good && !c.tx.empty() && seqOf(c.tx.front().seqType) == c.rxSeq) {
                ++c.stats.naksReceived;
                if (c.inFlight > 1) {
                    ++c.stats.resetsOnNak;
                    // The packets we sent after the damaged one reach the peer out of
                    // sequence and reset its channel, so it expects 0 again: going
                    // back under the old numbers would only reset it again.
                    KermitResetChannel(channel);
                } else {
                    KermitTimeout(channel, c.as, 1);
                }
            }
            break;
        case kTypeConnect:
        case kTypeDisconnect:
            if (!good) break;
            c.rs = 0;
            c.ns = 0;
            KermitSendControl(channel, static_cast<uint8_t>(c.rxSeq << 4 | kTypeConfirm));
            if (c.rxType == kTypeConnect) {
                c.state = kStateConnected;
                status = KERMIT_STATUS_CONNECTED;
            } else {
                status = KERMIT_STATUS_DISCONNECTED;
            }
            break;
        case kTypeConfirm:
            if (!good) break;
            if (!c.tx.empty()) {
                if (c.next > 0) {
                    --c.next;
                } else {
                    c.txStep = 0;  // the packet being written is gone
                }
                c.tx.pop_front();
            }
            ChannelTimerClear(channel, c.as);
            c.as = c.ts = c.inFlight = c.timeoutCount = c.rs = c.ns = 0;
            c.quoting = 1;
            KermitKick(channel);
            break;
        default:
            break;
    }
    ChannelTimerClear(channel, KermitSlotReceiveTimeout);
    c.rxStep = 0;
}

KermitResult receiveByte(uint8_t channel, Channel& c, uint8_t b, uint8_t& status) {
    switch (c.rxStep) {
        case 0:
            if (b == kMark) c.rxStep = 1;
            break;
        case 1:
            if (b == kMark) {
                setTimer(channel, KermitSlotReceiveTimeout, kReceiveTimeoutMs);
                c.rxStep = 2;
            } else {
                c.rxStep = 0;
            }
            break;
        case 2: {
            uint8_t len = static_cast<uint8_t>(b - kOffset);
            c.rxCheck = len;
            if (len < 2) {
                c.rxStep = 0;  // dropped; the receive time-out keeps running
            } else {
                c.rxDataLen = static_cast<uint16_t>(len - 2);
                c.rxStep = 3;
            }
            break;
        }
        case 3: {
            uint8_t v = static_cast<uint8_t>(b - kOffset);
            c.rxCheck ^= v;
            c.rxSeq = seqOf(v);
            c.rxType = typeOf(v);
            switch (c.rxType) {
                case kTypeConnect:
                    c.rxStep = 4;
                    break;
                case kTypeDisconnect:
                    c.rxStep = 5;
                    break;
                case kTypeDataMore:
                case kTypeDataLast:
                    if (!connected(c)) {
                        c.rxStep = 0;
                    } else {
                        // Out of sequence too: read whole, judged at its check byte.
                        c.rxOutOfTurn = c.rxSeq != c.rs;
                        try {
                            Packet buf;
                            buf.data.resize(c.rxDataLen);
                            c.rx.push_back(std::move(buf));
                        } catch (const std::bad_alloc&) {
                            XH_LOG(kComponent, c.rxDataLen, "Can not allocate memory!!!");
                            ChannelTimerClear(channel, KermitSlotReceiveTimeout);
                            c.rxStep = 0;
                            return KERMIT_NO_MEMORY;
                        }
                        c.rxIndex = 0;
                        c.rxStep = 4;
                    }
                    break;
                case kTypeAck:
                case kTypeNak:
                    c.rxStep = (connected(c) && c.inFlight != 0) ? 5 : 0;
                    break;
                case kTypeConfirm:
                    c.rxStep = connected(c) ? 5 : 0;
                    break;
                default:
                    ChannelTimerClear(channel, KermitSlotReceiveTimeout);
                    c.rxStep = 0;
                    break;
            }
            break;
        }
        case 4:
            c.rxCheck ^= b;
            if (c.rxType == kTypeConnect) {
                c.rxStep = 5;  // a connect carries exactly one data byte
            } else if (c.rxIndex < c.rxDataLen && !c.rx.empty()) {
                c.rx.back().data[c.rxIndex++] = b;
                if (c.rxIndex == c.rxDataLen) c.rxStep = 5;
            }
            // An empty data packet never leaves this step: the receive time-out drops it.
            break;
        case 5:
            completePacket(channel, c, static_cast<uint8_t>(b - kOffset), status);
            break;
        default:
            c.rxStep = 0;
            break;
    }
    return KERMIT_OK;
}

}  // namespace

// ---- timer pool ---------------------------------------------------------------

KermitResult KermitTimerInit() {
    // Generations survive: an id handed out before the init stays stale.
    for (PoolTimer& t : gPool) t.count = -1;
    return KERMIT_OK;
}

void KermitTimerTick() {
    for (PoolTimer& t : gPool) {
        if (t.count > 0) --t.count;
    }
}

KermitResult KermitTimerStart(uint32_t ms, KermitTimerId& id) {
    for (uint32_t i = 0; i < KermitPoolSize; ++i) {
        PoolTimer& t = gPool[i];
        if (t.count != -1) continue;
        t.generation = t.generation >= kGenerationLimit ? 1 : t.generation + 1;
        t.count = static_cast<int32_t>(std::min<uint32_t>(ms / kMsPerTick, INT32_MAX));
        id = t.generation << 8 | i;
        return KERMIT_OK;
    }
    id = KermitNoTimer;
    return 1;
}

void KermitTimerStop(KermitTimerId id) {
    if (PoolTimer* t = liveTimer(id)) t->count = -1;
}

uint8_t KermitTimerState(KermitTimerId id) {
    const PoolTimer* t = liveTimer(id);
    if (t == nullptr) return 1;
    return t->count == 0 ? 3 : 2;
}

// ---- channel timer slots -----------------------------------------------------

void ChannelTimersInit() {
    for (auto& slots : gSlots) slots.fill(KermitNoTimer);
}

KermitResult ChannelTimerClear(uint8_t channel, uint8_t slot) {
    if (!validChannel(channel) || slot >= KermitSlotCount) return KERMIT_BAD_CHANNEL;
    KermitTimerId& id = gSlots[channel][slot];
    KermitTimerStop(id);
    id = KermitNoTimer;
    return KERMIT_OK;
}

KermitResult ChannelTimerSet(uint8_t channel, uint8_t slot, uint32_t ms) {
    KermitResult r = ChannelTimerClear(channel, slot);
    if (r != KERMIT_OK) return r;
    KermitTimerId id = KermitNoTimer;
    r = KermitTimerStart(ms, id);
    if (r != KERMIT_OK) return r;
    gSlots[channel][slot] = id;
    return KERMIT_OK;
}

uint8_t ChannelTimerState(uint8_t channel, uint8_t slot) {
    if (!validChannel(channel) || slot >= KermitSlotCount) return 1;
    KermitTimerId id = gSlots[channel][slot];
    if (id == KermitNoTimer) return 3;
    return KermitTimerState(id) == 2 ? 0 : 2;
}

// ---- channels ------------------------------------------------------------------

KermitResult KermitInit() {
    ChannelTimersInit();
    for (Channel& c : gChannels) c = Channel{};
    gPendingQuote.fill(false);
    return KERMIT_OK;
}

KermitResult KermitOpen(uint8_t channel, int owner, KermitParams& params) {
    if (!validChannel(channel)) return KERMIT_BAD_CHANNEL;
    Channel& c = gChannels[channel];
    if (c.owner == -1) {
        c.owner = owner;
    } else if (c.owner != owner) {
        return KERMIT_NOT_OWNER;
    }
    if (params.window == 0) params.window = kDefaultWindow;
    if (params.packetSize == 0) params.packetSize = kDefaultPacketSize;
    if (params.timeoutMs == 0) params.timeoutMs = kDefaultTimeoutMs;
    if (params.port == 0) params.port = channel;
    if (params.packetSize > kMaxPacketSize || params.window > kMaxWindow || params.port > V24_MaxPort) {
        return KERMIT_INVALID;
    }
    c.window = params.window;
    c.packetSize = params.packetSize;
    c.timeoutMs = params.timeoutMs;
    c.handshake = params.handshake;
    c.quoting = params.quoting;
    c.port = params.port;
    c.maxMessage = params.maxMessage;
    if (c.handshake == 0) c.state = kStateConnected;
    return KERMIT_OK;
}

KermitResult KermitClose(uint8_t channel, int owner) {
    KermitResult r = checkOwner(channel, owner);
    if (r != KERMIT_OK) return r;
    gChannels[channel].owner = -1;
    return KERMIT_OK;
}

KermitResult KermitSend(uint8_t channel, int owner, uint32_t length, const uint8_t* bytes) {
    KermitResult r = checkOwner(channel, owner);
    if (r != KERMIT_OK) return r;
    Channel& c = gChannels[channel];
    if (!connected(c)) return KERMIT_NOT_CONNECTED;
    // An empty message would become an empty data packet, which no receiver completes.
    if (length == 0 || bytes == nullptr) return KERMIT_INVALID;

    const size_t queuedBefore = c.tx.size();
    const uint8_t nsBefore = c.ns;
    uint32_t offset = 0;
    while (offset < length) {
        uint32_t remaining = length - offset;
        bool last = remaining <= c.packetSize;
        uint32_t piece = last ? remaining : c.packetSize;
        try {
            Packet p;
            p.len = static_cast<uint8_t>(piece + 2);
            p.seqType = static_cast<uint8_t>((c.ns & 0x0F) << 4 | (last ? kTypeDataLast : kTypeDataMore));
            p.data.assign(bytes + offset, bytes + offset + piece);
            c.tx.push_back(std::move(p));
        } catch (const std::bad_alloc&) {
            // Take back the pieces already queued: a message without its last
            // piece would run into the next one at the peer.
            c.tx.resize(queuedBefore);
            c.ns = nsBefore;
            XH_LOG(kComponent, length, "Can not allocate memory!!!");
            return KERMIT_NO_MEMORY;
        }
        c.ns = (c.ns + 1) & 0x0F;
        offset += piece;
    }
    KermitKick(channel);
    return KERMIT_OK;
}

KermitResult KermitReceive(uint8_t channel, int owner, uint32_t& length, uint8_t*& buffer) {
    buffer = nullptr;
    length = 0;
    KermitResult r = checkOwner(channel, owner);
    if (r != KERMIT_OK) return r;
    Channel& c = gChannels[channel];

    // The message: complete buffers from the oldest up to the first last piece.
    size_t count = 0;
    uint32_t total = 0;
    for (const Packet& p : c.rx) {
        if (p.len == 0) break;
        ++count;
        total += static_cast<uint32_t>(p.data.size());
        if (typeOf(p.seqType) == kTypeDataLast) break;
    }
    buffer = new (std::nothrow) uint8_t[total + 1];
    if (buffer == nullptr) {
        XH_LOG(kComponent, total, "Can not allocate memory!!!");
        KermitResetChannel(channel);
        return KERMIT_NO_MEMORY;
    }
    uint8_t* out = buffer;
    for (size_t i = 0; i < count; ++i) {
        const Packet& p = c.rx.front();
        out = std::copy(p.data.begin(), p.data.end(), out);
        c.rx.pop_front();
    }
    buffer[total] = 0;
    length = total;
    c.rb = c.rb >= total ? c.rb - total : 0;
    return KERMIT_OK;
}

KermitResult KermitFreeBuffer(uint8_t* buffer) {
    delete[] buffer;
    return KERMIT_OK;
}

KermitResult KermitPoll(uint8_t channel, int owner, uint8_t& status) {
    status = KERMIT_STATUS_NONE;
    KermitResult r = checkOwner(channel, owner);
    if (r != KERMIT_OK) return r;
    Channel& c = gChannels[channel];

    if (ChannelTimerState(channel, KermitSlotKick) == 2) {
        ChannelTimerClear(channel, KermitSlotKick);
        KermitTransmit(channel);
    }
    if (ChannelTimerState(channel, KermitSlotReceiveTimeout) == 2) {
        ChannelTimerClear(channel, KermitSlotReceiveTimeout);
        if (!c.rx.empty() && c.rx.back().len == 0) {
            ++c.stats.receiveTimeouts;
            c.damagedSinceGood = true;
        }
        dropIncompleteTail(c);
        c.rxStep = 0;
    }
    for (uint8_t slot = 0; slot < kRetransmitSlots; ++slot) {
        if (ChannelTimerState(channel, slot) == 2) {
            ChannelTimerClear(channel, slot);
            KermitTimeout(channel, slot, 0);
        }
    }
    const uint32_t quiet = quietLimit(c);
    if (c.inFlight > 0 && c.quietTicks >= quiet) {
        const int32_t left = KermitTimerCount(gSlots[channel][c.as]);
        const int32_t total = static_cast<int32_t>(c.timeoutMs / kMsPerTick);
        if (left > 0 && total - left >= static_cast<int32_t>(quiet)) {
            ++c.stats.quietTimeouts;
            ChannelTimerClear(channel, c.as);
            KermitTimeout(channel, c.as, 0);
        }
    }
    const uint32_t readBefore = c.bytesRead;
    r = KermitReceiveBytes(channel, owner, status);
    c.quietTicks = c.bytesRead != readBefore ? 0 : c.quietTicks + 1;
    // A held-back NAK goes out once a whole poll has brought no packet after
    // the damaged one (the peer had nothing more in flight).
    if (c.deferredNak >= 0 && ++c.deferredPolls >= 2 && (c.rxStep == 0 || c.deferredPolls >= 5)) {
        sendNak(channel, c);
    }
    return r;
}

void KermitSetSkipDamaged(uint8_t channel, bool allowed) {
    if (!validChannel(channel)) return;
    Channel& c = gChannels[channel];
    c.skipDamaged = allowed;
    if (!allowed && c.deferredNak >= 0) sendNak(channel, c);
}

void KermitKick(uint8_t channel) {
    if (!validChannel(channel)) return;
    if (gSlots[channel][KermitSlotKick] == KermitNoTimer) setTimer(channel, KermitSlotKick, 0);
}

void KermitResetChannel(uint8_t channel) {
    if (!validChannel(channel)) return;
    for (uint8_t slot = 0; slot < kRetransmitSlots; ++slot) ChannelTimerClear(channel, slot);
    ChannelTimerClear(channel, KermitSlotReceiveTimeout);
    ChannelTimerClear(channel, KermitSlotKick);
    Channel& c = gChannels[channel];
    c.tx.clear();
    c.rx.clear();
    c.next = 0;
    c.inFlight = c.nakCount = c.timeoutCount = 0;
    c.ts = c.rt = c.as = c.rs = c.ns = 0;
    c.rb = 0;
    c.rxStep = 0;
    c.txStep = 0;
    c.nakedFor = -1;
    c.deferredNak = -1;
    c.damagedSinceGood = false;
    c.zeroOutOfTurn = false;
    c.discarding = false;
    c.accepted.fill(Packet{});
    c.skipped.fill(false);
    ++c.stats.resets;
}

// ---- packet level ------------------------------------------------------------------

KermitResult KermitWriteBytes(int port, uint8_t quoting, uint32_t count, const uint8_t* bytes) {
    if (count == 0) return KERMIT_OK;
    if (bytes == nullptr) return KERMIT_INVALID;
    if (!quoting) return V24_Write(port, count, bytes) == V24_OK ? KERMIT_OK : KERMIT_INVALID;
    uint8_t out[128];
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        if (b < kOffset || b == kQuote) {
            out[n++] = kQuote;
            out[n++] = static_cast<uint8_t>(b + 0x40);
        } else {
            out[n++] = b;
        }
        if (n + 2 > sizeof(out) || i + 1 == count) {
            if (V24_Write(port, n, out) != V24_OK) return KERMIT_INVALID;
            n = 0;
        }
    }
    return KERMIT_OK;
}

uint8_t KermitReadBytes(int port, uint8_t quoting, uint32_t count, uint32_t& countRead, uint8_t* buffer) {
    countRead = 0;
    if (count == 0) return V24_OK;
    if (buffer == nullptr) return V24_INVALID_PARAMETER;
    if (!quoting) return V24_Read(port, count, countRead, buffer);
    bool scratch = false;
    bool& pending = (port >= 0 && port <= V24_MaxPort) ? gPendingQuote[port] : scratch;
    while (countRead < count) {
        uint8_t b = 0;
        uint32_t got = 0;
        V24_Result r = V24_Read(port, 1, got, &b);
        if (r != V24_OK) return r;
        if (got == 0) break;
        if (pending) {
            buffer[countRead++] = static_cast<uint8_t>(b - 0x40);
            pending = false;
        } else if (b == kQuote) {
            pending = true;
        } else {
            buffer[countRead++] = b;
        }
    }
    return V24_OK;
}

KermitResult KermitTransmit(uint8_t channel) {
    if (!validChannel(channel)) return KERMIT_BAD_CHANNEL;
    Channel& c = gChannels[channel];
    while (c.next < c.tx.size()) {
        if (windowHoldsBack(c)) {
            auto isControl = [](const Packet& q) { return typeOf(q.seqType) > 5; };
            if (std::any_of(c.tx.begin() + static_cast<std::ptrdiff_t>(c.next), c.tx.end(), isControl)) {
                ++c.stats.controlHeldByWindow;
            }
            break;
        }
        const Packet& p = c.tx[c.next];
        uint8_t b = 0;
        bool write = true;
        uint8_t nextStep = c.txStep;
        switch (c.txStep) {
            case 0:
            case 1:
                b = kMark;
                nextStep = c.txStep + 1;
                break;
            case 2:
                b = static_cast<uint8_t>(p.len + kOffset);
                nextStep = 3;
                break;
            case 3:
                b = static_cast<uint8_t>(p.seqType + kOffset);
                nextStep = 4;
                break;
            case 4:
                if (c.txIndex >= p.data.size() || c.txIndex >= p.len - 2) {
                    write = false;
                    nextStep = 5;
                } else {
                    b = p.data[c.txIndex];
                }
                break;
            default:
                b = static_cast<uint8_t>(c.txCheck + kOffset);
                break;
        }
        if (write && KermitWriteBytes(c.port, c.quoting, 1, &b) != KERMIT_OK) {
            // The step stays, so the same byte goes out again at the next poll.
            KermitKick(channel);
            return KERMIT_INVALID;
        }
        switch (c.txStep) {
            case 2:
                c.txCheck = p.len;
                break;
            case 3:
                c.txCheck ^= p.seqType;
                c.txIndex = 0;
                break;
            case 4:
                if (write) {
                    c.txCheck ^= b;
                    ++c.txIndex;
                }
                break;
            case 5:
                packetWritten(channel, c);
                continue;
            default:
                break;
        }
        c.txStep = nextStep;
    }
    return KERMIT_OK;
}

KermitResult KermitReceiveBytes(uint8_t channel, int owner, uint8_t& status) {
    KermitResult r = checkOwner(channel, owner);
    if (r != KERMIT_OK) return r;
    status = KERMIT_STATUS_NONE;
    Channel& c = gChannels[channel];
    KermitResult result = KERMIT_OK;
    while (status == KERMIT_STATUS_NONE) {
        uint8_t b = 0;
        uint32_t got = 0;
        uint8_t rr = KermitReadBytes(c.port, c.quoting, 1, got, &b);
        if (rr != V24_OK) {
            XH_LOG(kComponent, rr, "Can not read from COM!!!");
            break;
        }
        if (got == 0) break;
        ++c.bytesRead;
        if (receiveByte(channel, c, b, status) == KERMIT_NO_MEMORY) result = KERMIT_NO_MEMORY;
    }
    return result;
}

KermitResult KermitSendControl(uint8_t channel, uint8_t seqType) {
    if (!validChannel(channel)) return KERMIT_BAD_CHANNEL;
    // No pause before the packet: a busy loop carries no timing on this platform.
    try {
        Packet p;
        p.len = 2;
        p.seqType = seqType;
        gChannels[channel].tx.push_back(std::move(p));
    } catch (const std::bad_alloc&) {
        XH_LOG(kComponent, seqType, "Can not allocate memory!!!");
        return KERMIT_NO_MEMORY;
    }
    KermitKick(channel);
    return KERMIT_OK;
}

KermitResult KermitTimeout(uint8_t channel, uint8_t sequence, uint8_t cause) {
    if (!validChannel(channel)) return KERMIT_BAD_CHANNEL;
    Channel& c = gChannels[channel];
    if (sequence != c.as) return KERMIT_OK;
    if (cause == 0) {
        ++c.timeoutCount;
    } else {
        ++c.nakCount;
    }
    if (c.timeoutCount >= kTimeoutLimit || c.nakCount >= kNakLimit) {
        KermitResetChannel(channel);
        return c.handshake != 0 ? KERMIT_NOT_CONNECTED : KERMIT_OK;
    }
    if (cause == 0 && (c.inFlight > 1 || c.timeoutCount >= 2)) {
        ++c.stats.resetsOnTimeout;
        // No answer to a whole window of packets (or to one packet twice): the
        // peer reset its channel on one of them and now expects 0.
        KermitResetChannel(channel);
        return KERMIT_OK;
    }
    c.txStep = 0;
    c.next = 0;
    for (uint8_t i = 0; i < c.inFlight; ++i) ChannelTimerClear(channel, (c.as + i) % kRetransmitSlots);
    c.ts = c.as;
    c.inFlight = 0;
    ++c.stats.goBackN;
    KermitKick(channel);
    return KERMIT_OK;
}

KermitStats KermitGetStats(uint8_t channel) {
    if (!validChannel(channel)) return KermitStats{};
    return gChannels[channel].stats;
}

// ---- inspection ------------------------------------------------------------------

KermitChannelView KermitInspect(uint8_t channel) {
    KermitChannelView v;
    if (!validChannel(channel)) return v;
    const Channel& c = gChannels[channel];
    v.owner = c.owner;
    v.state = c.state;
    v.window = c.window;
    v.packetSize = c.packetSize;
    v.timeoutMs = c.timeoutMs;
    v.quoting = c.quoting;
    v.port = c.port;
    v.ns = c.ns;
    v.ts = c.ts;
    v.as = c.as;
    v.rs = c.rs;
    v.rt = static_cast<uint8_t>(KermitFirstReceiveSideSlot + c.rt);
    v.inFlight = c.inFlight;
    v.nakCount = c.nakCount;
    v.timeoutCount = c.timeoutCount;
    v.rb = c.rb;
    v.txQueued = static_cast<uint32_t>(c.tx.size());
    v.txUnsent = static_cast<uint32_t>(c.tx.size() - c.next);
    v.rxQueued = static_cast<uint32_t>(c.rx.size());
    v.rxStep = c.rxStep;
    v.txStep = c.txStep;
    return v;
}

KermitTimerId KermitChannelSlot(uint8_t channel, uint8_t slot) {
    if (!validChannel(channel) || slot >= KermitSlotCount) return KermitNoTimer;
    return gSlots[channel][slot];
}

uint32_t KermitTimerIndex(KermitTimerId id) {
    return liveTimer(id) != nullptr ? (id & kIndexMask) : KermitNoTimer;
}

int32_t KermitTimerCount(KermitTimerId id) {
    const PoolTimer* t = liveTimer(id);
    return t != nullptr ? t->count : -1;
}

}  // namespace tavrel
