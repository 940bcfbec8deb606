#pragma once
// The logger's end of the packet link as the logger itself runs it: the same
// windowed go-back-N protocol as the program, with its strict receiver. A data
// packet out of sequence (a repeat included) resets the channel, three
// time-outs of the oldest packet or ten NAKs reset it, and a reset loses the
// answers not yet sent or acknowledged. Nothing here helps the other end
// recover; that is the program's business.
//
// Built from the wire rules, not from the program's code, so each checks the
// other. Time is kept in milliseconds; with pollMs set the link is serviced on
// a fixed tick like the program's poll (transmit, receive time-out,
// retransmission time-outs, then every byte that arrived since the last tick),
// otherwise at once whenever bytes arrive or a message is queued.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/Clock.h"
#include "sim/SimLinkTypes.h"

namespace tavrel {

class SimLinkProtocol {
  public:
    explicit SimLinkProtocol(const SimLinkConfig& config);

    std::function<void(const uint8_t*, size_t)> output;
    std::function<void(int64_t nowMs, const std::vector<uint8_t>& message)> onMessage;
    std::function<void(int64_t nowMs)> onConnect;
    std::function<void(int64_t nowMs)> onDisconnect;

    void onBytes(int64_t nowMs, const uint8_t* data, size_t count);
    void send(int64_t nowMs, const uint8_t* data, size_t count);
    // Channel reset: queues emptied, numbering from 0 both ways.
    void resetChannel();
    // A new call: the channel reset, the receiver and the bytes not yet read gone.
    void reset();

    int64_t nextEventMs() const;
    void runUntil(int64_t nowMs);

    const SimLinkStats& stats() const { return stats_; }
    void clearStats() { stats_ = {}; }
    bool quoting() const { return quoting_; }
    void setQuoting(bool on) { quoting_ = on; }
    unsigned expectedSequence() const { return rs_; }
    unsigned nextSequence() const { return ns_; }
    size_t packetsInFlight() const { return inFlight_; }
    size_t packetsQueued() const { return tx_.size(); }

  private:
    struct Packet {
        uint8_t seqType = 0;
        std::vector<uint8_t> data;
        bool sentBefore = false;
    };

    void poll(int64_t nowMs);
    void receiveByte(int64_t nowMs, uint8_t b);
    void completePacket(int64_t nowMs, uint8_t v);
    void queueControl(unsigned seq, uint8_t type);
    void transmit(int64_t nowMs);
    void timeout(int64_t nowMs, unsigned slot, bool nak);
    int64_t gridCeil(int64_t t) const;
    void markWork(int64_t nowMs);

    SimLinkConfig config_;
    SimLinkStats stats_;
    bool quoting_;
    bool escape_ = false;
    std::vector<uint8_t> unread_;  // bytes waiting for the next tick
    int64_t lastPollMs_ = SimTimed::kNever;
    int64_t pendingAt_ = SimTimed::kNever;  // bytes or a kick waiting since

    // transmitter
    std::deque<Packet> tx_;  // sent and unacknowledged first, then unsent
    size_t next_ = 0;        // first unsent packet
    size_t inFlight_ = 0;
    unsigned ns_ = 0, ts_ = 0, as_ = 0;
    unsigned nakCount_ = 0, timeoutCount_ = 0;
    std::array<int64_t, 16> retransmitAt_{};
    bool kicked_ = false;

    // receiver
    int step_ = 0;
    int64_t receiveTimeoutAt_ = SimTimed::kNever;
    uint8_t rxCheck_ = 0, rxSeq_ = 0, rxType_ = 0;
    size_t rxLength_ = 0;
    std::vector<uint8_t> rxData_;
    bool rxBuffer_ = false;                     // an incomplete receive buffer waits at the tail
    std::vector<std::vector<uint8_t>> pieces_;  // complete pieces of the message being assembled
    unsigned rs_ = 0;
};

}  // namespace tavrel
