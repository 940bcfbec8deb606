#pragma once
// Settings and counters shared by the logger's two link variants.

#include <cstdint>

namespace tavrel {

struct SimLinkConfig {
    unsigned window = 12;             // own data packets in flight, 1..16
    unsigned packetSize = 128;        // data bytes per packet, 1..250
    int64_t retransmitMs = 4000;      // time-out of the oldest unacknowledged packet
    int64_t receiveTimeoutMs = 4000;  // a packet must be complete this long after its marks
    unsigned maxTimeouts = 3;         // time-outs in a row before the packets are dropped
    unsigned maxNaks = 10;            // NAKs without an ACK before the packets are dropped
    bool quoting = false;             // byte quoting at start (switched on by a confirm we send)
    // The logger's own strict protocol (SimLinkProtocol). The cooperative peer
    // instead bends its rules to follow the program's resets; only the tests
    // of that peer ask for it.
    bool cooperative = false;
    // Strict peer: its link is serviced every pollMs, like the program's poll;
    // 0 services it at once whenever bytes arrive or a message is queued.
    int64_t pollMs = 0;

    static SimLinkConfig cooperativePeer() {
        SimLinkConfig c;
        c.cooperative = true;
        return c;
    }
};

struct SimLinkStats {
    uint64_t dataPacketsAccepted = 0;  // in sequence, good check
    uint64_t duplicates = 0;           // already accepted; ACKed again, not delivered
    uint64_t outOfSequence = 0;        // ahead of the expected number; NAKed
    uint64_t restarts = 0;             // peer started again at sequence 0
    uint64_t badChecks = 0;            // damaged packets (data ones NAKed)
    uint64_t framesDropped = 0;        // bad length, bad type, receive time-out
    uint64_t acksSent = 0;
    uint64_t naksSent = 0;
    uint64_t confirmsSent = 0;
    uint64_t acksReceived = 0;
    uint64_t naksReceived = 0;
    uint64_t packetsSent = 0;      // data packets, first sending
    uint64_t retransmissions = 0;  // data packets sent again
    uint64_t timeouts = 0;         // retransmission time-outs of the oldest packet
    uint64_t giveUps = 0;          // packets dropped after too many time-outs or NAKs
    uint64_t messagesReceived = 0;
    uint64_t messagesSent = 0;
    uint64_t resets = 0;  // channel resets (strict peer)
};

}  // namespace tavrel
