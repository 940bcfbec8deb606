#pragma once
// The logger's end of the packet link: framing, check, ACK/NAK by sequence
// number, confirm for connect and disconnect, go-back-N on its own packets.
// Works over any byte pipe: bytes in through onBytes, bytes out through output.
// Written on its own from the wire rules, so that it checks the program's side
// instead of mirroring it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "sim/SimLinkTypes.h"

namespace tavrel {

class SimLinkProtocol;

// The logger's link: the strict protocol unless the configuration asks for the
// cooperative peer, which is this class's own code below.
class SimLinkPeer {
  public:
    static constexpr uint8_t kMark = 0x21;   // "!"
    static constexpr uint8_t kQuote = 0x23;  // "#"
    enum Type : uint8_t {
        Connect = 0,
        Disconnect = 1,
        DataMore = 2,
        DataLast = 4,
        Ack = 6,
        Nak = 7,
        Confirm = 8
    };

    explicit SimLinkPeer(SimLinkConfig config = {});
    ~SimLinkPeer();
    SimLinkPeer(const SimLinkPeer&) = delete;
    SimLinkPeer& operator=(const SimLinkPeer&) = delete;

    // Bytes to the wire (one call per packet).
    std::function<void(const uint8_t*, size_t)> output;
    // A complete message from the peer.
    std::function<void(int64_t nowMs, const std::vector<uint8_t>& message)> onMessage;
    // The peer sent connect or disconnect (already confirmed; sequence numbers restarted).
    std::function<void(int64_t nowMs)> onConnect;
    std::function<void(int64_t nowMs)> onDisconnect;

    // Bytes from the wire, delivered at nowMs.
    void onBytes(int64_t nowMs, const uint8_t* data, size_t count);
    // Queues one message, cut into packets of the packet size; sent as the window allows.
    void send(int64_t nowMs, const uint8_t* data, size_t count);
    void send(int64_t nowMs, const std::vector<uint8_t>& message) {
        send(nowMs, message.data(), message.size());
    }
    // Sequence numbers from 0, queues and receiver emptied (a new call, a restart).
    void reset();

    int64_t nextEventMs() const;
    void runUntil(int64_t nowMs);

    const SimLinkConfig& config() const { return config_; }
    const SimLinkStats& stats() const;
    void clearStats();
    bool quoting() const;
    void setQuoting(bool on);
    unsigned expectedSequence() const;
    unsigned nextSequence() const;
    size_t packetsInFlight() const;
    size_t packetsQueued() const;
    bool strict() const { return strict_ != nullptr; }

    // One packet as it goes on the wire (LEN = data + 2, offsets 0x20, check over the plain values).
    static std::vector<uint8_t> encodePacket(uint8_t seqType, const uint8_t* data, size_t count,
                                             bool quoting);
    static uint8_t seqType(unsigned seq, Type type) {
        return static_cast<uint8_t>(((seq & 15u) << 4) | type);
    }

  private:
    enum class Rx { Idle, Mark, Length, SeqType, Data, Check };
    struct TxPacket {
        uint8_t seqType;
        std::vector<uint8_t> data;
        int64_t deadline = SimTimed::kNever;
        bool sentBefore = false;
    };
    struct Accepted {
        bool valid = false;
        uint8_t type = 0;
        std::vector<uint8_t> data;
    };

    void receiveByte(int64_t nowMs, uint8_t b);
    void dropFrame();
    void onPacket(int64_t nowMs, uint8_t seqType, bool checkOk);
    void onDataPacket(int64_t nowMs, unsigned seq, uint8_t type, bool checkOk);
    void accept(int64_t nowMs, unsigned seq, uint8_t type);
    bool isDuplicate(unsigned seq, uint8_t type) const;
    void onAck(int64_t nowMs, unsigned seq);
    void onNak(int64_t nowMs, unsigned seq);
    void releaseOldest(size_t count);
    int findInFlight(unsigned seq) const;
    void sendControl(unsigned seq, Type type);
    void sendNak();
    void transmit(int64_t nowMs);
    void goBackN(int64_t nowMs);
    void giveUp();
    void restartNumbering();
    void renumberFromZero();
    void restartReceiving();
    void write(const std::vector<uint8_t>& bytes);

    SimLinkConfig config_;
    std::unique_ptr<SimLinkProtocol> strict_;
    SimLinkStats stats_;
    bool quoting_;

    // receiver
    Rx rx_ = Rx::Idle;
    bool escape_ = false;
    int64_t rxDeadline_ = SimTimed::kNever;
    uint8_t rxLen_ = 0;
    uint8_t rxSeqType_ = 0;
    uint8_t rxCheck_ = 0;
    std::vector<uint8_t> rxData_;
    std::vector<uint8_t> message_;    // pieces of the message being assembled
    unsigned rs_ = 0;                 // next expected data sequence number
    bool expectPeerReset_ = false;    // we resent from 0 because the peer will reset
    bool zeroSeenOutOfTurn_ = false;  // a sequence 0 out of turn was NAKed once
    int nakedFor_ = -1;               // RS already NAKed (one NAK per gap)
    std::array<Accepted, 16> accepted_;

    // transmitter
    std::deque<TxPacket> tx_;  // in flight first, then unsent
    size_t inFlight_ = 0;
    unsigned ns_ = 0;  // sequence number of the next data packet queued
    unsigned timeoutCount_ = 0;
    unsigned nakCount_ = 0;
};

}  // namespace tavrel
