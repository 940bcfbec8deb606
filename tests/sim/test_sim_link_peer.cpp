#include <gtest/gtest.h>

#include <vector>

#include "LinkTestHost.h"
#include "sim/SimLinkPeer.h"

using namespace tavrel;
using linktest::packet;
using linktest::parse;
using Bytes = std::vector<uint8_t>;

namespace {

enum : unsigned { kMore = 2, kLast = 4, kAck = 6, kNak = 7, kConfirm = 8 };

struct LinkFixture : ::testing::Test {
    SimLinkPeer peer;
    Bytes wire;
    std::vector<Bytes> messages;
    int64_t now = 1000;

    explicit LinkFixture(SimLinkConfig cfg = SimLinkConfig::cooperativePeer()) : peer(cfg) { hook(); }
    void hook() {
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
};

// The "Get Serial Number" request of job 0 as the program sends it (sequence 0, last packet).
const Bytes kGetSerialRequest = {0x21, 0x21, 0x28, 0x24, 0x00, 0x04, 0x80, 0x08, 0x00, 0x00, 0xA0};
const Bytes kAck0 = {0x21, 0x21, 0x22, 0x26, 0x24};

}  // namespace

TEST_F(LinkFixture, GoldenRequestIsAcknowledgedAndDelivered) {
    feed(kGetSerialRequest);
    EXPECT_EQ(wire, kAck0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (Bytes{0x00, 0x04, 0x80, 0x08, 0x00, 0x00}));
    EXPECT_EQ(peer.expectedSequence(), 1u);
}

TEST_F(LinkFixture, GoldenAnswerPacket) {
    const Bytes answer = {0x00, 0x07, 0x80, 0x08, 0x00, 0x00, 0x00, 0x30, 0x39};
    peer.send(now, answer);
    EXPECT_EQ(wire,
              (Bytes{0x21, 0x21, 0x2B, 0x24, 0x00, 0x07, 0x80, 0x08, 0x00, 0x00, 0x00, 0x30, 0x39, 0xA9}));
    EXPECT_EQ(peer.packetsInFlight(), 1u);
}

TEST_F(LinkFixture, MessagesAreCutIntoPacketsOfThePacketSize) {
    Bytes big(300);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
    peer.send(now, big);
    auto p = take();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].type, kMore);
    EXPECT_EQ(p[1].type, kMore);
    EXPECT_EQ(p[2].type, kLast);
    EXPECT_EQ(p[0].data.size(), 128u);
    EXPECT_EQ(p[1].data.size(), 128u);
    EXPECT_EQ(p[2].data.size(), 44u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(p[i].seq, i);
        EXPECT_TRUE(p[i].checkOk);
    }
    Bytes joined;
    for (auto& x : p) joined.insert(joined.end(), x.data.begin(), x.data.end());
    EXPECT_EQ(joined, big);

    peer.send(now, Bytes(128, 0x55));
    p = take();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].type, kLast);
    EXPECT_EQ(p[0].seq, 3u);
}

TEST_F(LinkFixture, MultiPacketRequestIsJoinedAndEachPieceAcknowledged) {
    feed(packet(0, kMore, {1, 2, 3}));
    feed(packet(1, kLast, {4, 5}));
    auto p = take();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].type, kAck);
    EXPECT_EQ(p[0].seq, 0u);
    EXPECT_EQ(p[1].seq, 1u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (Bytes{1, 2, 3, 4, 5}));
}

TEST_F(LinkFixture, FramingResynchronises) {
    struct Case {
        const char* name;
        Bytes prefix;
    };
    const Bytes good = packet(0, kLast, {0x42});
    const std::vector<Case> cases = {
        {"noise before the marks", {0x00, 0x7E, 0x20}},
        {"a lone mark and another byte", {0x21, 'x'}},
        {"length byte of LEN 0", {0x21, 0x21, 0x20}},
        {"a third mark before the length", {0x21}},
        {"invalid packet type 3", {0x21, 0x21, 0x22, 0x23, 0x25}},
        {"empty data packet", {0x21, 0x21, 0x22, 0x24}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.reset();
        messages.clear();
        wire.clear();
        Bytes b = c.prefix;
        b.insert(b.end(), good.begin(), good.end());
        feed(b);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], Bytes{0x42});
    }
}

TEST_F(LinkFixture, DamagedDataPacketIsNakedOnceAndTheResendAccepted) {
    Bytes bad = packet(0, kLast, {0x10, 0x20});
    bad[5] ^= 0x01;  // one data bit flipped
    feed(bad);
    feed(bad);
    auto p = take();
    ASSERT_EQ(p.size(), 1u);  // one NAK for the missing packet, not one per damaged copy
    EXPECT_EQ(p[0].type, kNak);
    EXPECT_EQ(p[0].seq, 0u);
    EXPECT_TRUE(messages.empty());
    feed(packet(0, kLast, {0x10, 0x20}));
    p = take();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].type, kAck);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(peer.stats().badChecks, 2u);
}

TEST_F(LinkFixture, IncompletePacketIsDroppedByTheReceiveTimeout) {
    const Bytes full = packet(0, kLast, {1, 2, 3, 4});
    feed(Bytes(full.begin(), full.begin() + 6));
    EXPECT_EQ(peer.nextEventMs(), now + 4000);
    advance(4000);
    // The rest arrives too late: it cannot complete the old packet.
    feed(Bytes(full.begin() + 6, full.end()));
    EXPECT_TRUE(messages.empty());
    feed(full);
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(LinkFixture, DuplicateRequestIsDeliveredAgainOnlyWhenNothingIsInFlight) {
    const Bytes req = packet(0, kLast, {0xAA, 0xBB});
    feed(req);
    peer.send(now, Bytes{1});  // our answer is on its way
    take();
    feed(req);  // our ACK was lost, the program went back
    auto p = take();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].type, kAck);
    EXPECT_EQ(p[0].seq, 0u);
    EXPECT_EQ(messages.size(), 1u);  // a link resend: not delivered twice
    EXPECT_EQ(peer.stats().duplicates, 1u);
    EXPECT_EQ(peer.expectedSequence(), 1u);
    feed(packet(0, kAck));  // the answer arrived
    feed(req);  // the same request again with nothing left to send: asked again
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(peer.expectedSequence(), 1u);
}

TEST_F(LinkFixture, SequenceZeroOutOfTurnIsARestartOnlyWhenRepeated) {
    for (unsigned s = 0; s < 3; ++s) feed(packet(s, kLast, {static_cast<uint8_t>(s)}));
    peer.send(now, Bytes{9, 9});  // an answer in flight
    take();
    // Sequence 0 out of turn may just follow a lost packet: NAK the gap first.
    feed(packet(0, kLast, {0x77}));
    auto p = take();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].type, kNak);
    EXPECT_EQ(p[0].seq, 3u);
    EXPECT_EQ(messages.size(), 3u);
    // Sequence 0 again instead of 3: the program reset its channel.
    feed(packet(0, kLast, {0x77}));
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[3], Bytes{0x77});
    EXPECT_EQ(peer.expectedSequence(), 1u);
    EXPECT_EQ(peer.packetsQueued(), 1u);  // our answer is kept
    EXPECT_EQ(peer.stats().restarts, 1u);
}

TEST_F(LinkFixture, LostPacketBeforeTheWrapIsRecoveredNotTakenAsRestart) {
    for (unsigned s = 0; s < 15; ++s) feed(packet(s, kLast, {static_cast<uint8_t>(s)}));
    take();
    feed(packet(0, kLast, {0x10}));  // 15 was lost on the line
    auto p = take();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].type, kNak);
    EXPECT_EQ(p[0].seq, 15u);
    feed(packet(15, kLast, {0x0F}));  // the program goes back
    feed(packet(0, kLast, {0x10}));
    ASSERT_EQ(messages.size(), 17u);
    EXPECT_EQ(messages[15], Bytes{0x0F});
    EXPECT_EQ(messages[16], Bytes{0x10});
    EXPECT_EQ(peer.stats().restarts, 0u);
}

TEST_F(LinkFixture, UnacknowledgedAnswersAreResentNumberedFromZero) {
    for (unsigned s = 0; s < 5; ++s) feed(packet(s, kLast, {static_cast<uint8_t>(s)}));
    peer.send(now, Bytes{1});
    peer.send(now, Bytes{2});
    auto first = take();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back().seq, 1u);
    // No acknowledgement: the program has reset its channel and expects 0 both ways.
    advance(4000);
    auto again = take();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].seq, 0u);
    EXPECT_EQ(again[1].seq, 1u);
    feed(packet(0, kLast, {0x55}));  // its next request, numbered 0, is taken at once
    EXPECT_EQ(messages.back(), Bytes{0x55});
}

TEST_F(LinkFixture, PacketAheadOfSequenceIsNakedAndNotDelivered) {
    feed(packet(0, kLast, {1}));
    take();
    feed(packet(2, kLast, {3}));
    feed(packet(3, kLast, {4}));
    auto p = take();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].type, kNak);
    EXPECT_EQ(p[0].seq, 1u);
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(LinkFixture, AckReleasesUpToItsNumber) {
    for (int i = 0; i < 3; ++i) peer.send(now, Bytes{static_cast<uint8_t>(i)});
    take();
    EXPECT_EQ(peer.packetsInFlight(), 3u);
    feed(packet(9, kAck));  // nothing in flight has number 9
    EXPECT_EQ(peer.packetsInFlight(), 3u);
    feed(packet(1, kAck));
    EXPECT_EQ(peer.packetsInFlight(), 1u);
    feed(packet(2, kAck));
    EXPECT_EQ(peer.packetsInFlight(), 0u);
    EXPECT_EQ(peer.nextEventMs(), SimTimed::kNever);
}

TEST_F(LinkFixture, NakResendsEveryUnacknowledgedPacketInOrder) {
    for (int i = 0; i < 3; ++i) peer.send(now, Bytes{static_cast<uint8_t>(0x30 + i)});
    take();
    feed(packet(0, kNak));
    auto p = take();
    ASSERT_EQ(p.size(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(p[i].seq, i);
        EXPECT_EQ(p[i].data, Bytes{static_cast<uint8_t>(0x30 + i)});
    }
    // A NAK for the second means the first arrived: it is not sent again.
    feed(packet(1, kNak));
    p = take();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].seq, 1u);
    EXPECT_EQ(p[1].seq, 2u);
    EXPECT_EQ(peer.packetsInFlight(), 2u);
    EXPECT_EQ(peer.stats().retransmissions, 5u);
}

TEST_F(LinkFixture, NakWithNothingInFlightIsIgnored) {
    feed(packet(0, kNak));
    EXPECT_TRUE(wire.empty());
}

TEST_F(LinkFixture, TimeoutGoesBackAndTheThirdGivesUp) {
    peer.send(now, Bytes{1});
    peer.send(now, Bytes{2});
    take();
    advance(3999);
    EXPECT_TRUE(take().empty());
    advance(1);
    EXPECT_EQ(take().size(), 2u);  // both resent
    advance(4000);
    EXPECT_EQ(take().size(), 2u);
    advance(4000);
    EXPECT_TRUE(take().empty());  // third time-out in a row: dropped
    EXPECT_EQ(peer.packetsQueued(), 0u);
    EXPECT_EQ(peer.stats().giveUps, 1u);
    // Numbering goes on where the program still stands.
    peer.send(now, Bytes{3});
    auto p = take();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].seq, 0u);
}

TEST_F(LinkFixture, AckBetweenTimeoutsStartsTheCountAgain) {
    peer.send(now, Bytes{1});
    peer.send(now, Bytes{2});
    advance(4000);
    advance(4000);
    feed(packet(0, kAck));
    take();
    advance(4000);
    advance(4000);
    EXPECT_EQ(peer.packetsQueued(), 1u);  // two more time-outs are not three in a row
    advance(4000);
    EXPECT_EQ(peer.packetsQueued(), 0u);
}

TEST_F(LinkFixture, TenthNakInARowGivesUp) {
    peer.send(now, Bytes{1});
    for (int i = 0; i < 9; ++i) feed(packet(0, kNak));
    EXPECT_EQ(peer.packetsQueued(), 1u);
    feed(packet(0, kNak));
    EXPECT_EQ(peer.packetsQueued(), 0u);
}

TEST_F(LinkFixture, WindowLimitsPacketsInFlight) {
    for (int i = 0; i < 14; ++i) peer.send(now, Bytes{static_cast<uint8_t>(i)});
    EXPECT_EQ(take().size(), 12u);
    feed(packet(0, kAck));
    auto p = take();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].seq, 12u);
    // Acknowledgements are never held back by a full window.
    feed(packet(0, kLast, {5}));
    p = take();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].type, kAck);
}

TEST_F(LinkFixture, ConnectIsConfirmedAndSwitchesQuotingOn) {
    for (unsigned s = 0; s < 2; ++s) feed(packet(s, kLast, {1}));
    wire.clear();
    // Sequence 14, type 0: SEQTYPE 0xE0 wraps to 0x00 on the wire.
    feed(Bytes{0x21, 0x21, 0x23, 0x00, 0x41, 0xC2});
    EXPECT_EQ(wire, (Bytes{0x21, 0x21, 0x22, 0x08, 0x0A}));  // confirm 14, sent before quoting starts
    EXPECT_TRUE(peer.quoting());
    EXPECT_EQ(peer.expectedSequence(), 0u);
    wire.clear();

    peer.send(now, Bytes{0x0D, 0x23, 0x41});
    // LEN 5, SEQTYPE 4, check 5^4^0x0D^0x23^0x41 = 0x6E.
    EXPECT_EQ(wire, (Bytes{0x21, 0x21, 0x25, 0x24, 0x23, 0x4D, 0x23, 0x63, 0x41, 0x8E}));
}

TEST_F(LinkFixture, QuotedInputIsUndoneAcrossReads) {
    peer.setQuoting(true);
    // Data 0x0D and "#", both quoted; check 4^4^0x0D^0x23 = 0x2E.
    const Bytes quoted = {0x21, 0x21, 0x24, 0x24, 0x23, 0x4D, 0x23, 0x63, 0x4E};
    // The first read ends with the quote mark of the "#".
    feed(Bytes(quoted.begin(), quoted.begin() + 7));
    feed(Bytes(quoted.begin() + 7, quoted.end()));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (Bytes{0x0D, 0x23}));
    EXPECT_EQ(wire, kAck0);  // nothing in it needs quoting
}

TEST_F(LinkFixture, ResetStartsNumberingAgain) {
    feed(packet(0, kLast, {1}));
    peer.send(now, Bytes{1});
    peer.reset();
    EXPECT_EQ(peer.expectedSequence(), 0u);
    EXPECT_EQ(peer.nextSequence(), 0u);
    EXPECT_EQ(peer.packetsQueued(), 0u);
    EXPECT_EQ(peer.nextEventMs(), SimTimed::kNever);
}
