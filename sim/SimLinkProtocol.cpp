/*
 * Runs one end of a windowed go-back-N packet link: a byte-by-byte frame receiver, a transmit
 * queue with per-slot retransmission timers, and the servicing that drives both. onBytes stores
 * raw bytes in unread_, and poll consumes them in a fixed order: kicked transmitter, receive
 * time-out, retransmission time-outs, then each unquoted byte into receiveByte. A finished frame
 * goes to completePacket, which hands assembled messages to onMessage, queues ACK, NAK or confirm
 * packets through queueControl, or frees window room. send cuts messages into packets that
 * transmit pushes through output. The shared kicked_ flag carries work from receiver to
 * transmitter, and pendingAt_ with nextEventMs places the next tick when pollMs is set.
 */
#include "sim/SimLinkProtocol.h"

#include <algorithm>

#include "sim/SimLinkPeer.h"

namespace tavrel {

namespace {
// Two of these in a row open a frame (steps 0 to 1 to 2 in receiveByte); a lone one followed by
// anything else is dropped.
constexpr uint8_t kMark = 0x21;
// With quoting on, this byte is swallowed and the byte after it has 0x40 subtracted, so 0x23 0x61
// decodes to 0x61 - 0x40 = 0x21.
constexpr uint8_t kQuote = 0x23;
// Types sit in the low nibble of the seq/type byte; the high nibble carries the 0..15 sequence
// number.
constexpr uint8_t kConnect = 0, kDisconnect = 1, kMore = 2, kLast = 4, kAck = 6, kNak = 7, kConfirm = 8;

// Types 0 to 5, connect and disconnect among them, stay in tx_ for acknowledgement and
// retransmission; ACK, NAK and confirm (6, 7, 8) are sent once and erased.
bool isDataType(uint8_t type) {
    return type <= 5;  // what the transmitter keeps for acknowledgement
}
}  // namespace

SimLinkProtocol::SimLinkProtocol(const SimLinkConfig& config) : config_(config), quoting_(config.quoting) {
    // The 16 retransmission slots are indexed by ts_ and as_ modulo 16, so at most 16 packets may
    // be in flight; a window of 0 becomes 1 and 20 becomes 16.
    config_.window = std::clamp(config_.window, 1u, 16u);
    // A packet size of 0 would make send's loop never advance pos, so the lower bound of 1 is
    // required.
    config_.packetSize = std::clamp(config_.packetSize, 1u, 250u);
    // Every slot starts disarmed; transmit arms a slot when it sends a data packet into it.
    retransmitAt_.fill(SimTimed::kNever);
}

// ---- servicing --------------------------------------------------------------

int64_t SimLinkProtocol::gridCeil(int64_t t) const {
    // Rounds up to the next multiple of pollMs, e.g. pollMs 50: 120 gives 150, 150 stays 150, and
    // 0 or less gives 0. Only reached with pollMs > 0.
    const int64_t p = config_.pollMs;
    return t <= 0 ? 0 : (t + p - 1) / p * p;
}

void SimLinkProtocol::markWork(int64_t nowMs) {
    // Keeps the earliest time work began waiting; later calls before the next poll leave it
    // unchanged.
    if (pendingAt_ == SimTimed::kNever) pendingAt_ = nowMs;
}

// Earliest of the receive time-out and all retransmission slots. With a tick, both that and any
// pending work are rounded onto the grid strictly after the last poll: pollMs 100, last poll 200,
// work pending since 150 gives gridCeil(201) = 300.
int64_t SimLinkProtocol::nextEventMs() const {
    int64_t due = receiveTimeoutAt_;
    for (int64_t t : retransmitAt_) due = std::min(due, t);
    // Without a tick, waiting bytes and kicks are never pending here, because onBytes and send
    // poll at once.
    if (config_.pollMs <= 0) return due;
    // Ticks fall on multiples of pollMs, each after the last one.
    const int64_t after = lastPollMs_ == SimTimed::kNever ? 0 : lastPollMs_ + 1;
    int64_t next = SimTimed::kNever;
    if (pendingAt_ != SimTimed::kNever) next = gridCeil(std::max(pendingAt_, after));
    if (due != SimTimed::kNever) next = std::min(next, gridCeil(std::max(due, after)));
    return next;
}

// The guard bounds the loop. With a tick, each pass polls at the grid time it found, so timers
// that fall due one after another fire in time order. Without one, a single poll at nowMs and the
// kicks it leaves are enough.
void SimLinkProtocol::runUntil(int64_t nowMs) {
    for (int guard = 0; guard < 100000; ++guard) {
        const int64_t t = nextEventMs();
        // kNever or any later event ends the loop.
        if (t > nowMs) break;
        poll(config_.pollMs <= 0 ? nowMs : t);
        if (config_.pollMs <= 0) {
            while (kicked_) poll(nowMs);
            break;
        }
    }
}

void SimLinkProtocol::onBytes(int64_t nowMs, const uint8_t* data, size_t count) {
    // With a tick the bytes only wait here; poll reads them at the next grid time.
    unread_.insert(unread_.end(), data, data + count);
    markWork(nowMs);
    if (config_.pollMs <= 0) {
        poll(nowMs);
        // The next poll follows at once: what the receiver queued goes out now.
        while (kicked_) poll(nowMs);
    }
}

void SimLinkProtocol::poll(int64_t nowMs) {
    // Recorded so nextEventMs never schedules a second tick at or before this one.
    lastPollMs_ = nowMs;
    // Cleared here and set again at the end if this poll itself left a kick.
    pendingAt_ = SimTimed::kNever;
    // 1. A kick runs the transmitter.
    if (kicked_) {
        kicked_ = false;
        // The transmitter runs before this poll's bytes are read, so ACKs and answers queued while
        // reading wait for the next tick, which the markWork at the end schedules.
        transmit(nowMs);
    }
    // 2. The receive time-out drops an incomplete packet.
    if (receiveTimeoutAt_ <= nowMs) {
        receiveTimeoutAt_ = SimTimed::kNever;
        // Counts a drop only if a frame was under way; a time-out left running after a bad length
        // byte finds step_ at 0 and counts nothing more.
        if (step_ != 0) ++stats_.framesDropped;
        rxBuffer_ = false;
        rxData_.clear();
        step_ = 0;
    }
    // 3. Retransmission time-outs, slot by slot.
    for (unsigned slot = 0; slot < 16; ++slot) {
        // Every expired slot is passed on, but timeout acts only on the slot of the oldest
        // unacknowledged packet.
        if (retransmitAt_[slot] <= nowMs) {
            retransmitAt_[slot] = SimTimed::kNever;
            timeout(nowMs, slot, false);
        }
    }
    // 4. Every byte waiting.
    std::vector<uint8_t> bytes;
    // unread_ is emptied before decoding, and the local copy is what gets decoded.
    bytes.swap(unread_);
    for (uint8_t b : bytes) {
        if (quoting_) {
            // escape_ is a member, so a quote byte that ends one poll's bytes still unquotes the
            // first byte of the next.
            if (escape_) {
                escape_ = false;
                b = static_cast<uint8_t>(b - 0x40);
            } else if (b == kQuote) {
                escape_ = true;
                continue;
            }
        }
        receiveByte(nowMs, b);
    }
    // Re-arms pendingAt_ when the bytes just read queued something to send, so ticked mode polls
    // again.
    if (kicked_) markWork(nowMs);
}

// ---- receiver ---------------------------------------------------------------

void SimLinkProtocol::receiveByte(int64_t nowMs, uint8_t b) {
    // Steps: 0 waiting for a mark, 1 waiting for the second mark, 2 length, 3 seq/type, 4 data, 5
    // check.
    switch (step_) {
        case 0:
            if (b == kMark) step_ = 1;
            break;
        case 1:
            if (b == kMark) {
                // The receive time-out starts at the second mark and covers the rest of the frame.
                receiveTimeoutAt_ = nowMs + config_.receiveTimeoutMs;
                step_ = 2;
            } else {
                step_ = 0;
            }
            break;
        case 2: {
            // The length counts the seq/type and check bytes too: a length byte of 0x25 gives 5,
            // so 3 data bytes. The XOR check starts from this decoded length.
            const uint8_t len = static_cast<uint8_t>(b - 0x20);
            rxCheck_ = len;
            if (len < 2) {
                ++stats_.framesDropped;
                step_ = 0;  // the receive time-out keeps running
            } else {
                rxLength_ = len - 2u;
                step_ = 3;
            }
            break;
        }
        case 3: {
            // 0x20 + 0x34 = 0x54 decodes to sequence 3, type 4 (last piece).
            const uint8_t v = static_cast<uint8_t>(b - 0x20);
            rxCheck_ ^= v;
            rxSeq_ = v >> 4;
            rxType_ = v & 0x0F;
            switch (rxType_) {
                case kConnect:
                    step_ = 4;
                    break;
                case kDisconnect:
                    step_ = 5;
                    break;
                case kMore:
                case kLast:
                    // Any data packet not numbered rs_, a repeat included, resets the whole
                    // channel; resetChannel also puts step_ back to 0, so the rest of the frame is
                    // skipped until the next marks.
                    if (rxSeq_ != rs_) {
                        ++stats_.outOfSequence;
                        resetChannel();
                        break;
                    }
                    rxData_.clear();
                    rxBuffer_ = true;
                    step_ = 4;
                    break;
                case kAck:
                case kNak:
                    // ACK and NAK carry no data and go straight to the check byte; with nothing in
                    // flight the frame is skipped and its receive time-out later expires without
                    // counting a drop.
                    step_ = inFlight_ != 0 ? 5 : 0;
                    break;
                case kConfirm:
                    step_ = 5;
                    break;
                default:
                    ++stats_.framesDropped;
                    receiveTimeoutAt_ = SimTimed::kNever;
                    step_ = 0;
                    break;
            }
            break;
        }
        case 4:
            // Data bytes join the XOR check as they arrive, without the 0x20 offset. A connect
            // packet consumes exactly one byte whatever its length said.
            rxCheck_ ^= b;
            if (rxType_ == kConnect) {
                step_ = 5;
            } else if (rxData_.size() < rxLength_) {
                rxData_.push_back(b);
                if (rxData_.size() == rxLength_) step_ = 5;
            }
            // A data packet without data stays here until the receive time-out.
            break;
        case 5:
            // The check byte is offset by 0x20 like the header bytes; the time-out is cleared
            // whatever the result.
            completePacket(nowMs, static_cast<uint8_t>(b - 0x20));
            receiveTimeoutAt_ = SimTimed::kNever;
            step_ = 0;
            break;
        default:
            step_ = 0;
            break;
    }
}

void SimLinkProtocol::completePacket(int64_t nowMs, uint8_t v) {
    // good is the XOR of the decoded length, decoded seq/type and raw data bytes compared with the
    // decoded check byte.
    const bool good = v == rxCheck_;
    switch (rxType_) {
        case kMore:
        case kLast:
            if (!good) {
                ++stats_.badChecks;
                rxBuffer_ = false;
                rxData_.clear();
                // The NAK carries rs_, the number still expected, and rs_ does not advance, so the
                // sender's go-back resends that same packet.
                queueControl(rs_, kNak);
                break;
            }
            ++stats_.dataPacketsAccepted;
            rxBuffer_ = false;
            // rxData_ is cleared after the move so it is left empty.
            pieces_.push_back(std::move(rxData_));
            rxData_.clear();
            // The ACK carries the number just accepted before rs_ moves on modulo 16: rs_ 15 sends
            // ACK 15 and expects 0 next.
            queueControl(rs_, kAck);
            rs_ = (rs_ + 1) & 15u;
            if (rxType_ == kLast) {
                std::vector<uint8_t> message;
                // Pieces are joined in arrival order: with packetSize 128 a 300-byte message
                // arrives as 128, 128 and 44 bytes.
                for (const auto& p : pieces_) message.insert(message.end(), p.begin(), p.end());
                pieces_.clear();
                ++stats_.messagesReceived;
                if (onMessage) onMessage(nowMs, message);
            }
            break;
        case kAck: {
            if (!good) {
                ++stats_.badChecks;
                break;
            }
            ++stats_.acksReceived;
            size_t n = 0;
            // ACKs are cumulative. Only in-flight packets are searched: with sequences 5, 6, 7 in
            // flight, ACK 6 gives n = 2 and frees 5 and 6. An ACK matching none of them frees
            // nothing.
            const size_t limit = std::min<size_t>({inFlight_, config_.window, tx_.size()});
            for (size_t i = 0; i < limit; ++i) {
                if ((tx_[i].seqType >> 4) == rxSeq_) {
                    n = i + 1;
                    break;
                }
            }
            for (size_t i = 0; i < n; ++i) {
                tx_.pop_front();
                --next_;
                // Slots are armed in the same order as packets enter flight, so the oldest
                // packet's slot is always as_.
                retransmitAt_[as_] = SimTimed::kNever;
                as_ = (as_ + 1) & 15u;
                // Any ACK that frees a packet clears both retry counters.
                nakCount_ = 0;
                timeoutCount_ = 0;
                --inFlight_;
                kicked_ = true;
            }
            break;
        }
        case kNak:
            if (!good) {
                ++stats_.badChecks;
                break;
            }
            ++stats_.naksReceived;
            // A NAK acts only when it names the oldest queued packet; passing as_ gets past
            // timeout's slot check and triggers go-back at once.
            if (!tx_.empty() && (tx_.front().seqType >> 4) == rxSeq_) timeout(nowMs, as_, true);
            break;
        case kConnect:
        case kDisconnect:
            if (!good) break;
            // Both directions restart their numbering, and the confirm echoes the number from the
            // received packet.
            rs_ = 0;
            ns_ = 0;
            queueControl(rxSeq_, kConfirm);
            if (rxType_ == kConnect) {
                if (onConnect) onConnect(nowMs);
            } else if (onDisconnect) {
                onDisconnect(nowMs);
            }
            break;
        case kConfirm:
            if (!good) break;
            // The confirm retires the oldest queued packet; next_ drops only if that packet had
            // already been sent.
            if (!tx_.empty()) {
                tx_.pop_front();
                if (next_ > 0) --next_;
            }
            retransmitAt_[as_] = SimTimed::kNever;
            as_ = ts_ = 0;
            inFlight_ = 0;
            timeoutCount_ = 0;
            rs_ = ns_ = 0;
            // Quoting, once turned on here, stays on until reset() restores the configured value.
            quoting_ = true;
            kicked_ = true;
            break;
        default:
            break;
    }
}

// ---- transmitter ------------------------------------------------------------

void SimLinkProtocol::queueControl(unsigned seq, uint8_t type) {
    Packet p;
    // The control packet goes to the tail of tx_, so the window can hold it back behind unsent
    // data.
    p.seqType = static_cast<uint8_t>((seq & 15u) << 4 | type);
    tx_.push_back(std::move(p));
    kicked_ = true;
}

void SimLinkProtocol::send(int64_t nowMs, const uint8_t* data, size_t count) {
    if (count == 0) return;
    size_t pos = 0;
    while (pos < count) {
        // A 300-byte message with packetSize 128 gives MORE 128, MORE 128, LAST 44, and ns_
        // advances by 3 modulo 16. An empty message queues nothing and counts nothing.
        const size_t piece = std::min<size_t>(config_.packetSize, count - pos);
        const bool last = pos + piece == count;
        Packet p;
        p.seqType = static_cast<uint8_t>((ns_ & 15u) << 4 | (last ? kLast : kMore));
        p.data.assign(data + pos, data + pos + piece);
        tx_.push_back(std::move(p));
        ns_ = (ns_ + 1) & 15u;
        pos += piece;
    }
    ++stats_.messagesSent;
    kicked_ = true;
    // markWork schedules a tick in ticked mode; without one, the loop below transmits at once.
    markWork(nowMs);
    if (config_.pollMs <= 0) {
        while (kicked_) poll(nowMs);
    }
}

void SimLinkProtocol::transmit(int64_t nowMs) {
    // The window holds back every packet behind it, control packets too.
    while (next_ < tx_.size() && inFlight_ < config_.window) {
        Packet& p = tx_[next_];
        const uint8_t type = p.seqType & 0x0F;
        const std::vector<uint8_t> wire =
            SimLinkPeer::encodePacket(p.seqType, p.data.data(), p.data.size(), quoting_);
        if (output) output(wire.data(), wire.size());
        if (isDataType(type)) {
            if (p.sentBefore)
                ++stats_.retransmissions;
            else
                ++stats_.packetsSent;
            p.sentBefore = true;
            // ts_ advances with every data sending, first or repeated, so as_ trails it by
            // inFlight_ slots.
            retransmitAt_[ts_] = nowMs + config_.retransmitMs;
            ts_ = (ts_ + 1) & 15u;
            ++next_;
            ++inFlight_;
        } else {
            if (type == kAck) ++stats_.acksSent;
            if (type == kNak) ++stats_.naksSent;
            if (type == kConfirm) ++stats_.confirmsSent;
            // After the erase, next_ already points at the following packet, so the loop goes on
            // without an increment.
            tx_.erase(tx_.begin() + static_cast<std::ptrdiff_t>(next_));
        }
    }
}

void SimLinkProtocol::timeout(int64_t /*nowMs*/, unsigned slot, bool nak) {
    // Expiries of younger packets' slots are ignored; only the oldest packet's timer counts.
    if (slot != as_) return;
    if (nak) {
        ++nakCount_;
    } else {
        ++timeoutCount_;
        ++stats_.timeouts;
    }
    // Time-outs and NAKs are counted separately and both are cleared by an ACK; with maxTimeouts
    // 3, the third time-out in a row of the oldest packet resets the channel.
    if (timeoutCount_ >= config_.maxTimeouts || nakCount_ >= config_.maxNaks) {
        ++stats_.giveUps;
        resetChannel();
        return;
    }
    // Go back to the oldest unacknowledged packet and send everything again.
    for (size_t i = 0; i < inFlight_; ++i) retransmitAt_[(as_ + i) & 15u] = SimTimed::kNever;
    next_ = 0;
    ts_ = as_;
    inFlight_ = 0;
    kicked_ = true;
}

void SimLinkProtocol::resetChannel() {
    ++stats_.resets;
    // Unsent answers, half-received messages and all timers are lost; quoting_, escape_ and
    // unread_ are kept.
    retransmitAt_.fill(SimTimed::kNever);
    receiveTimeoutAt_ = SimTimed::kNever;
    kicked_ = false;
    tx_.clear();
    pieces_.clear();
    rxBuffer_ = false;
    rxData_.clear();
    next_ = 0;
    inFlight_ = 0;
    nakCount_ = timeoutCount_ = 0;
    ts_ = as_ = rs_ = ns_ = 0;
    step_ = 0;
}

void SimLinkProtocol::reset() {
    // Beyond the channel reset, this also drops unread bytes and any pending tick, and returns
    // quoting to its configured start.
    resetChannel();
    unread_.clear();
    pendingAt_ = SimTimed::kNever;
    escape_ = false;
    quoting_ = config_.quoting;
}

}  // namespace tavrel
