#include "sim/SimLinkPeer.h"

#include <algorithm>

#include "sim/SimLinkProtocol.h"

namespace tavrel {

namespace {
inline uint8_t plain(uint8_t wire) {
    return static_cast<uint8_t>(wire - 0x20);
}
inline uint8_t offset(uint8_t value) {
    return static_cast<uint8_t>(value + 0x20);
}
inline bool isData(uint8_t type) {
    return type == SimLinkPeer::DataMore || type == SimLinkPeer::DataLast;
}
}  // namespace

SimLinkPeer::SimLinkPeer(SimLinkConfig config) : config_(config), quoting_(config.quoting) {
    config_.window = std::clamp(config_.window, 1u, 16u);
    config_.packetSize = std::clamp(config_.packetSize, 1u, 250u);
    if (config_.cooperative) return;
    strict_ = std::make_unique<SimLinkProtocol>(config_);
    strict_->output = [this](const uint8_t* p, size_t n) {
        if (output) output(p, n);
    };
    strict_->onMessage = [this](int64_t now, const std::vector<uint8_t>& m) {
        if (onMessage) onMessage(now, m);
    };
    strict_->onConnect = [this](int64_t now) {
        if (onConnect) onConnect(now);
    };
    strict_->onDisconnect = [this](int64_t now) {
        if (onDisconnect) onDisconnect(now);
    };
}

SimLinkPeer::~SimLinkPeer() = default;

const SimLinkStats& SimLinkPeer::stats() const {
    return strict_ ? strict_->stats() : stats_;
}
void SimLinkPeer::clearStats() {
    if (strict_) strict_->clearStats();
    stats_ = {};
}
bool SimLinkPeer::quoting() const {
    return strict_ ? strict_->quoting() : quoting_;
}
void SimLinkPeer::setQuoting(bool on) {
    if (strict_) strict_->setQuoting(on);
    quoting_ = on;
}
unsigned SimLinkPeer::expectedSequence() const {
    return strict_ ? strict_->expectedSequence() : rs_;
}
unsigned SimLinkPeer::nextSequence() const {
    return strict_ ? strict_->nextSequence() : ns_;
}
size_t SimLinkPeer::packetsInFlight() const {
    return strict_ ? strict_->packetsInFlight() : inFlight_;
}
size_t SimLinkPeer::packetsQueued() const {
    return strict_ ? strict_->packetsQueued() : tx_.size();
}

std::vector<uint8_t> SimLinkPeer::encodePacket(uint8_t seqType, const uint8_t* data, size_t count,
                                               bool quoting) {
    const uint8_t len = static_cast<uint8_t>(count + 2);
    uint8_t check = static_cast<uint8_t>(len ^ seqType);
    std::vector<uint8_t> plainBytes;
    plainBytes.reserve(count + 5);
    plainBytes.push_back(kMark);
    plainBytes.push_back(kMark);
    plainBytes.push_back(offset(len));
    plainBytes.push_back(offset(seqType));
    for (size_t i = 0; i < count; ++i) {
        plainBytes.push_back(data[i]);
        check ^= data[i];
    }
    plainBytes.push_back(offset(check));
    if (!quoting) return plainBytes;
    std::vector<uint8_t> quoted;
    quoted.reserve(plainBytes.size() * 2);
    for (uint8_t b : plainBytes) {
        if (b < 0x20 || b == kQuote) {
            quoted.push_back(kQuote);
            quoted.push_back(static_cast<uint8_t>(b + 0x40));
        } else {
            quoted.push_back(b);
        }
    }
    return quoted;
}

void SimLinkPeer::reset() {
    if (strict_) {
        strict_->reset();
        return;
    }
    rx_ = Rx::Idle;
    escape_ = false;
    rxDeadline_ = SimTimed::kNever;
    rxData_.clear();
    message_.clear();
    rs_ = 0;
    nakedFor_ = -1;
    zeroSeenOutOfTurn_ = false;
    expectPeerReset_ = false;
    for (auto& a : accepted_) a = Accepted{};
    tx_.clear();
    inFlight_ = 0;
    ns_ = 0;
    timeoutCount_ = 0;
    nakCount_ = 0;
}

// ---- receiver ---------------------------------------------------------------

void SimLinkPeer::onBytes(int64_t nowMs, const uint8_t* data, size_t count) {
    if (strict_) {
        strict_->onBytes(nowMs, data, count);
        return;
    }
    // A packet whose time ran out before these bytes came is gone. Retransmission
    // time-outs wait until after the bytes: an ACK arriving right at the deadline counts.
    if (rxDeadline_ <= nowMs) dropFrame();
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = data[i];
        if (quoting_) {
            if (escape_) {
                escape_ = false;
                b = static_cast<uint8_t>(b - 0x40);
            } else if (b == kQuote) {
                escape_ = true;  // kept across calls
                continue;
            }
        }
        receiveByte(nowMs, b);
    }
}

void SimLinkPeer::dropFrame() {
    ++stats_.framesDropped;
    rx_ = Rx::Idle;
    rxDeadline_ = SimTimed::kNever;
    rxData_.clear();
}

void SimLinkPeer::receiveByte(int64_t nowMs, uint8_t b) {
    switch (rx_) {
        case Rx::Idle:
            if (b == kMark) rx_ = Rx::Mark;
            break;
        case Rx::Mark:
            if (b == kMark) {
                rx_ = Rx::Length;
                rxDeadline_ = nowMs + config_.receiveTimeoutMs;
            } else {
                rx_ = Rx::Idle;
            }
            break;
        case Rx::Length:
            // LEN 1 is never valid, so a further mark is taken as a start mark.
            if (b == kMark) {
                rxDeadline_ = nowMs + config_.receiveTimeoutMs;
                break;
            }
            rxLen_ = plain(b);
            if (rxLen_ < 2) {
                dropFrame();
                break;
            }
            rxCheck_ = rxLen_;
            rxData_.clear();
            rx_ = Rx::SeqType;
            break;
        case Rx::SeqType: {
            rxSeqType_ = plain(b);
            rxCheck_ ^= rxSeqType_;
            const uint8_t type = rxSeqType_ & 0x0F;
            const bool known = type == Connect || type == Disconnect || isData(type) || type == Ack ||
                               type == Nak || type == Confirm;
            if (!known || (isData(type) && rxLen_ == 2)) {
                dropFrame();
                break;
            }
            rx_ = rxLen_ > 2 ? Rx::Data : Rx::Check;
            break;
        }
        case Rx::Data:
            rxData_.push_back(b);
            rxCheck_ ^= b;
            if (rxData_.size() + 2 >= rxLen_) rx_ = Rx::Check;
            break;
        case Rx::Check: {
            const bool ok = plain(b) == rxCheck_;
            rx_ = Rx::Idle;
            rxDeadline_ = SimTimed::kNever;
            onPacket(nowMs, rxSeqType_, ok);
            rxData_.clear();
            break;
        }
    }
}

void SimLinkPeer::onPacket(int64_t nowMs, uint8_t seqType, bool checkOk) {
    const unsigned seq = seqType >> 4;
    const uint8_t type = seqType & 0x0F;
    if (isData(type)) {
        onDataPacket(nowMs, seq, type, checkOk);
        return;
    }
    if (!checkOk) {  // damaged control packets are ignored
        ++stats_.badChecks;
        return;
    }
    switch (type) {
        case Ack:
            onAck(nowMs, seq);
            break;
        case Nak:
            onNak(nowMs, seq);
            break;
        case Connect:
        case Disconnect:
            reset();
            sendControl(seq, Confirm);
            // The side that receives a confirm quotes from then on, so we must too.
            quoting_ = true;
            if (type == Connect && onConnect) onConnect(nowMs);
            if (type == Disconnect && onDisconnect) onDisconnect(nowMs);
            break;
        default:  // a confirm: we never ask for one
            break;
    }
}

bool SimLinkPeer::isDuplicate(unsigned seq, uint8_t type) const {
    // A resend by go-back-N repeats one of the last window packets byte for byte.
    const unsigned behind = (rs_ - seq) & 15u;
    if (behind == 0 || behind > config_.window) return false;
    const Accepted& a = accepted_[seq];
    return a.valid && a.type == type && a.data == rxData_;
}

void SimLinkPeer::onDataPacket(int64_t nowMs, unsigned seq, uint8_t type, bool checkOk) {
    if (!checkOk) {
        ++stats_.badChecks;
        sendNak();
        return;
    }
    if (seq == rs_) {
        accept(nowMs, seq, type);
        return;
    }
    if (isDuplicate(seq, type)) {
        // Our ACK went missing: acknowledge again. While our answer is still on its
        // way it is a link resend and is not delivered twice; with nothing left to
        // send, the peer asks again at telegram level (it lost our answer, or reset
        // its channel and its numbering met the old packet's) and gets an answer.
        ++stats_.duplicates;
        sendControl(seq, Ack);
        if (tx_.empty()) {
            std::vector<uint8_t> data = rxData_;
            message_.insert(message_.end(), data.begin(), data.end());
            if (type == DataLast) {
                std::vector<uint8_t> message;
                message.swap(message_);
                ++stats_.messagesReceived;
                if (onMessage) onMessage(nowMs, message);
            }
        }
        return;
    }
    // Sequence 0 comes round every 16 packets, so one out of turn may just follow a
    // lost packet: NAK it. When the peer answers the NAK with sequence 0 again, or
    // when we know it is about to reset (see onNak), it has reset its channel and
    // numbers from 0: follow it on the receiving side and keep our answers.
    if (seq == 0 && !zeroSeenOutOfTurn_ && !expectPeerReset_) {
        zeroSeenOutOfTurn_ = true;
        ++stats_.outOfSequence;
        nakedFor_ = -1;
        sendNak();
        return;
    }
    if (seq == 0) {
        ++stats_.restarts;
        restartReceiving();
        accept(nowMs, seq, type);
        return;
    }
    ++stats_.outOfSequence;
    sendNak();
}

void SimLinkPeer::restartReceiving() {
    rs_ = 0;
    nakedFor_ = -1;
    zeroSeenOutOfTurn_ = false;
    expectPeerReset_ = false;
    for (auto& a : accepted_) a = Accepted{};
    message_.clear();
}

void SimLinkPeer::accept(int64_t nowMs, unsigned seq, uint8_t type) {
    ++stats_.dataPacketsAccepted;
    zeroSeenOutOfTurn_ = false;
    if (seq != 0) expectPeerReset_ = false;
    Accepted& a = accepted_[seq];
    a.valid = true;
    a.type = type;
    a.data = rxData_;
    message_.insert(message_.end(), rxData_.begin(), rxData_.end());
    sendControl(seq, Ack);
    rs_ = (rs_ + 1) & 15u;
    nakedFor_ = -1;
    if (type == DataLast) {
        std::vector<uint8_t> message;
        message.swap(message_);
        ++stats_.messagesReceived;
        if (onMessage) onMessage(nowMs, message);
    }
}

void SimLinkPeer::sendNak() {
    if (nakedFor_ == static_cast<int>(rs_)) return;  // one NAK per missing packet
    nakedFor_ = static_cast<int>(rs_);
    sendControl(rs_, Nak);
}

// ---- transmitter ------------------------------------------------------------

void SimLinkPeer::write(const std::vector<uint8_t>& bytes) {
    if (output) output(bytes.data(), bytes.size());
}

void SimLinkPeer::sendControl(unsigned seq, Type type) {
    // Control packets go out at once, outside the window, so an answer stream
    // can never hold back an acknowledgement.
    if (type == Ack) ++stats_.acksSent;
    if (type == Nak) ++stats_.naksSent;
    if (type == Confirm) ++stats_.confirmsSent;
    write(encodePacket(seqType(seq, type), nullptr, 0, quoting_));
}

void SimLinkPeer::send(int64_t nowMs, const uint8_t* data, size_t count) {
    if (strict_) {
        strict_->send(nowMs, data, count);
        return;
    }
    if (count == 0) return;  // an empty data packet is not valid on the wire
    size_t pos = 0;
    while (pos < count) {
        const size_t piece = std::min<size_t>(config_.packetSize, count - pos);
        const bool last = pos + piece == count;
        TxPacket p;
        p.seqType = seqType(ns_, last ? DataLast : DataMore);
        p.data.assign(data + pos, data + pos + piece);
        tx_.push_back(std::move(p));
        ns_ = (ns_ + 1) & 15u;
        pos += piece;
    }
    ++stats_.messagesSent;
    transmit(nowMs);
}

void SimLinkPeer::transmit(int64_t nowMs) {
    while (inFlight_ < tx_.size() && inFlight_ < config_.window) {
        TxPacket& p = tx_[inFlight_];
        if (p.sentBefore)
            ++stats_.retransmissions;
        else
            ++stats_.packetsSent;
        p.sentBefore = true;
        p.deadline = nowMs + config_.retransmitMs;
        ++inFlight_;
        write(encodePacket(p.seqType, p.data.data(), p.data.size(), quoting_));
    }
}

int SimLinkPeer::findInFlight(unsigned seq) const {
    for (size_t i = 0; i < inFlight_; ++i)
        if ((tx_[i].seqType >> 4) == seq) return static_cast<int>(i);
    return -1;
}

void SimLinkPeer::releaseOldest(size_t count) {
    for (size_t i = 0; i < count && inFlight_ > 0; ++i) {
        tx_.pop_front();
        --inFlight_;
    }
}

void SimLinkPeer::onAck(int64_t nowMs, unsigned seq) {
    ++stats_.acksReceived;
    const int pos = findInFlight(seq);
    if (pos < 0) return;  // stale or foreign: nothing in flight has this number
    releaseOldest(static_cast<size_t>(pos) + 1);
    timeoutCount_ = 0;
    nakCount_ = 0;
    transmit(nowMs);
}

void SimLinkPeer::onNak(int64_t nowMs, unsigned seq) {
    ++stats_.naksReceived;
    if (inFlight_ == 0) return;
    int pos = findInFlight(seq);
    if (pos < 0) {
        // The peer wants the packet after all we sent: everything in flight arrived.
        const unsigned next = inFlight_ < tx_.size() ? (tx_[inFlight_].seqType >> 4) : ns_;
        if (seq == next) {
            releaseOldest(inFlight_);
            timeoutCount_ = 0;
            nakCount_ = 0;
            transmit(nowMs);
        }
        return;
    }
    // Everything before the NAKed packet arrived.
    if (pos > 0) {
        releaseOldest(static_cast<size_t>(pos));
        timeoutCount_ = 0;
        nakCount_ = 0;
    }
    if (++nakCount_ >= config_.maxNaks) {
        giveUp();
        return;
    }
    // Packets we sent after the damaged one reach the program out of turn, and it
    // resets its channel on the first of them: resend under numbers from 0,
    // which it takes once reset.
    if (static_cast<size_t>(pos) + 1 < inFlight_) renumberFromZero();
    goBackN(nowMs);
}

void SimLinkPeer::goBackN(int64_t nowMs) {
    inFlight_ = 0;
    transmit(nowMs);
}

void SimLinkPeer::renumberFromZero() {
    for (size_t i = 0; i < tx_.size(); ++i)
        tx_[i].seqType = static_cast<uint8_t>(((i & 15u) << 4) | (tx_[i].seqType & 0x0F));
    ns_ = static_cast<unsigned>(tx_.size() & 15u);
    expectPeerReset_ = true;
}

void SimLinkPeer::restartNumbering() {
    // No acknowledgement in time: the peer almost always reset its channel (it
    // resets on a lost or repeated packet) and now expects sequence 0 both ways.
    // Resending under new numbers from 0 lets it take them; if it had not reset,
    // the first one makes it reset and the next time-out converges.
    renumberFromZero();
    restartReceiving();
    expectPeerReset_ = true;
    rx_ = Rx::Idle;
    rxData_.clear();
    ++stats_.restarts;
}

void SimLinkPeer::giveUp() {
    // The peer's telegram retries recover; numbering goes on from the first
    // packet that never got through, which is what the peer still expects.
    ++stats_.giveUps;
    if (!tx_.empty()) ns_ = tx_.front().seqType >> 4;
    tx_.clear();
    inFlight_ = 0;
    timeoutCount_ = 0;
    nakCount_ = 0;
}

int64_t SimLinkPeer::nextEventMs() const {
    if (strict_) return strict_->nextEventMs();
    int64_t next = rxDeadline_;
    if (inFlight_ > 0) next = std::min(next, tx_.front().deadline);
    return next;
}

void SimLinkPeer::runUntil(int64_t nowMs) {
    if (strict_) {
        strict_->runUntil(nowMs);
        return;
    }
    if (rxDeadline_ <= nowMs) dropFrame();
    // Each pass handles one time-out of the oldest packet; a resend sets a fresh deadline.
    while (inFlight_ > 0 && tx_.front().deadline <= nowMs) {
        ++stats_.timeouts;
        if (++timeoutCount_ >= config_.maxTimeouts) {
            giveUp();
            break;
        }
        restartNumbering();
        goBackN(nowMs);
    }
}

}  // namespace tavrel
