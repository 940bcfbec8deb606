// The logger's strict link: every rule as the logger runs it, checked with
// packets typed from the wire format.

#include <gtest/gtest.h>

#include <vector>

#include "LinkTestHost.h"
#include "sim/SimLinkPeer.h"

using namespace tavrel;
using linktest::packet;
using linktest::parse;
using Bytes = std::vector<uint8_t>;

namespace {

enum : unsigned { kMore = 2, kLast = 4, kAck = 6, kNak = 7 };

struct Strict : ::testing::Test {
    SimLinkPeer peer;
    Bytes wire;
    std::vector<Bytes> messages;
    int64_t now = 1000;

    explicit Strict(SimLinkConfig cfg = {}) : peer(cfg) {
        peer.output = [this](const uint8_t* p, size_t n) { wire.insert(wire.end(), p, p + n); };
        peer.onMessage = [this](int64_t, const Bytes& m) { messages.push_back(m); };
    }
    void feed(const Bytes& b) { peer.onBytes(now, b.data(), b.size()); }
    std::vector<linktest::Packet> take() {
        auto p = parse(wire);
        wire.clear();
        return p;
    }
    void advance(int64_t ms) {
        now += ms;
        peer.runUntil(now);
    }
    // n answers in flight, numbered from 0.
    void sendAnswers(unsigned n) {
        for (unsigned i = 0; i < n; ++i) peer.send(now, Bytes{static_cast<uint8_t>(i), 0x55});
        wire.clear();
    }
};

}  // namespace

TEST_F(Strict, IsTheDefault) {
    EXPECT_TRUE(peer.strict());
    EXPECT_FALSE(SimLinkPeer(SimLinkConfig::cooperativePeer()).strict());
}

TEST_F(Strict, InSequencePacketIsAcknowledgedAndDelivered) {
    feed(packet(0, kMore, {1, 2}));
    feed(packet(1, kLast, {3}));
    auto p = take();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].type, kAck);
    EXPECT_EQ(p[0].seq, 0u);
    EXPECT_EQ(p[1].seq, 1u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (Bytes{1, 2, 3}));
}

// Whatever arrives out of sequence resets the channel: nothing is acknowledged
// or delivered, the answers in flight are lost and both numberings restart.
TEST_F(Strict, OutOfSequenceDataResetsTheChannel) {
    struct Case {
        const char* name;
        unsigned seq;
        bool damaged;
    };
    const Case cases[] = {
        {"a repeat of the last packet", 2, false},
        {"a packet ahead", 5, false},
        {"sequence 0 out of turn", 0, false},
        {"ahead and damaged: reset before the check is seen", 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimLinkPeer p;
        Bytes out;
        int delivered = 0;
        p.output = [&](const uint8_t* b, size_t n) { out.insert(out.end(), b, b + n); };
        p.onMessage = [&](int64_t, const Bytes&) { ++delivered; };
        for (unsigned s = 0; s < 3; ++s) {
            Bytes pkt = packet(s, kLast, {static_cast<uint8_t>(s)});
            p.onBytes(now, pkt.data(), pkt.size());
        }
        p.send(now, Bytes{9, 9});
        ASSERT_EQ(p.packetsInFlight(), 1u);
        out.clear();
        delivered = 0;
        Bytes pkt = packet(c.seq, kLast, {0x42});
        if (c.damaged) pkt[4] ^= 0x01;
        p.onBytes(now, pkt.data(), pkt.size());
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(delivered, 0);
        EXPECT_EQ(p.expectedSequence(), 0u);
        EXPECT_EQ(p.nextSequence(), 0u);
        EXPECT_EQ(p.packetsQueued(), 0u);
        EXPECT_EQ(p.stats().resets, 1u);
        // Numbering from 0 is taken again.
        pkt = packet(0, kLast, {0x43});
        p.onBytes(now, pkt.data(), pkt.size());
        EXPECT_EQ(delivered, 1);
    }
}

TEST_F(Strict, DamagedPacketInSequenceIsNakedWithTheExpectedNumber) {
    feed(packet(0, kLast, {1}));
    take();
    Bytes bad = packet(1, kLast, {2, 3});
    bad[5] ^= 0x10;
    feed(bad);
    auto p = take();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].type, kNak);
    EXPECT_EQ(p[0].seq, 1u);
    EXPECT_EQ(peer.expectedSequence(), 1u);
    feed(packet(1, kLast, {2, 3}));
    EXPECT_EQ(messages.size(), 2u);
}

// A NAK queued while the bytes of one poll are read is lost when a packet out
// of sequence follows in the same batch: the reset empties the queue.
TEST(StrictPolled, NakIsLostWhenTheResetFollowsInTheSamePoll) {
    SimLinkConfig cfg;
    cfg.pollMs = 100;
    SimLinkPeer p(cfg);
    Bytes out;
    p.output = [&](const uint8_t* b, size_t n) { out.insert(out.end(), b, b + n); };
    Bytes bad = packet(0, kLast, {1});
    bad[4] ^= 0x01;
    Bytes next = packet(1, kLast, {2});
    p.onBytes(1010, bad.data(), bad.size());
    p.onBytes(1020, next.data(), next.size());
    EXPECT_EQ(p.nextEventMs(), 1100);
    p.runUntil(1300);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(p.stats().resets, 1u);

    // In two polls the NAK goes out first, then the reset comes.
    SimLinkPeer q(cfg);
    Bytes out2;
    q.output = [&](const uint8_t* b, size_t n) { out2.insert(out2.end(), b, b + n); };
    q.onBytes(1010, bad.data(), bad.size());
    q.runUntil(1100);
    q.onBytes(1150, next.data(), next.size());
    q.runUntil(1300);
    auto pk = parse(out2);
    ASSERT_EQ(pk.size(), 1u);
    EXPECT_EQ(pk[0].type, kNak);
    EXPECT_EQ(q.stats().resets, 1u);
}

TEST_F(Strict, AckFreesUpToItsNumberAndNakGoesBackFromTheOldest) {
    sendAnswers(4);
    feed(packet(1, kAck));
    EXPECT_EQ(peer.packetsInFlight(), 2u);
    feed(packet(5, kAck));  // nothing in flight has it
    EXPECT_EQ(peer.packetsInFlight(), 2u);
    feed(packet(3, kNak));  // not the oldest: ignored
    EXPECT_TRUE(take().empty());
    feed(packet(2, kNak));
    auto p = take();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].seq, 2u);
    EXPECT_EQ(p[1].seq, 3u);
    EXPECT_EQ(peer.stats().retransmissions, 2u);
}

TEST_F(Strict, TimeoutsGoBackAndTheThirdResets) {
    sendAnswers(2);
    advance(3999);
    EXPECT_TRUE(take().empty());
    advance(1);
    EXPECT_EQ(take().size(), 2u);
    advance(4000);
    EXPECT_EQ(take().size(), 2u);
    advance(4000);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(peer.packetsQueued(), 0u);
    EXPECT_EQ(peer.nextSequence(), 0u);
    EXPECT_EQ(peer.stats().giveUps, 1u);
}

TEST_F(Strict, TenthNakInARowResets) {
    sendAnswers(1);
    for (int i = 0; i < 9; ++i) {
        feed(packet(0, kNak));
        EXPECT_EQ(take().size(), 1u) << i;
    }
    feed(packet(0, kNak));
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(peer.packetsQueued(), 0u);
}

TEST_F(Strict, WindowHoldsBackAnswersAndAcknowledgements) {
    sendAnswers(12);
    peer.send(now, Bytes{1});
    EXPECT_TRUE(take().empty());
    feed(packet(0, kLast, {7}));  // its ACK waits behind the full window
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(messages.size(), 1u);
    feed(packet(0, kAck));  // one place: the next answer takes it, the ACK still waits
    auto p = take();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].type, kLast);
    EXPECT_EQ(p[0].seq, 12u);
    feed(packet(1, kAck));
    p = take();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].type, kAck);
    EXPECT_EQ(p[0].seq, 0u);
}
