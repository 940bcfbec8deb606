// Link layer against a hand-written far end: the frames the peer sends and the
// decoder that reads what the link wrote are typed from the wire format here,
// never taken from the link's own code.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comm/Kermit.h"
#include "comm/KermitInternal.h"
#include "comm/V24.h"
#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "platform/PortMap.h"
#include "platform/XH.h"

using namespace tavrel;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Far end of the line: keeps every byte the host wrote; can break the host's
// writes once it has seen breakAfter bytes.
struct WirePeer : LinePeer {
    Bytes got;
    EmulatedLine* breakLine = nullptr;
    size_t breakAfter = 0;
    void onHostBytes(int64_t, const uint8_t* data, size_t count) override {
        got.insert(got.end(), data, data + count);
        if (breakLine != nullptr && got.size() >= breakAfter) breakLine->setWriteFailure(DevError::Other);
    }
};

struct WireFrame {
    uint8_t seq = 0;
    uint8_t type = 0;
    Bytes data;
    bool checkOk = false;
};

// "!" "!" LEN+0x20 SEQTYPE+0x20 data CHECK+0x20; LEN = data + 2; CHECK = LEN ^ SEQTYPE ^ data.
std::vector<WireFrame> decode(const Bytes& raw, bool quoted = false) {
    Bytes w;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (quoted && raw[i] == '#' && i + 1 < raw.size()) {
            w.push_back(static_cast<uint8_t>(raw[++i] - 0x40));
        } else {
            w.push_back(raw[i]);
        }
    }
    std::vector<WireFrame> frames;
    size_t i = 0;
    while (i < w.size()) {
        if (i + 4 > w.size() || w[i] != 0x21 || w[i + 1] != 0x21) {
            ADD_FAILURE() << "no packet start at byte " << i;
            break;
        }
        uint8_t len = static_cast<uint8_t>(w[i + 2] - 0x20);
        uint8_t seqType = static_cast<uint8_t>(w[i + 3] - 0x20);
        size_t end = i + 4 + (len - 2);
        if (len < 2 || end >= w.size()) {
            ADD_FAILURE() << "packet cut short at byte " << i;
            break;
        }
        WireFrame f;
        f.seq = seqType >> 4;
        f.type = seqType & 0x0F;
        f.data.assign(w.begin() + i + 4, w.begin() + end);
        uint8_t check = len ^ seqType;
        for (uint8_t b : f.data) check ^= b;
        f.checkOk = static_cast<uint8_t>(w[end] - 0x20) == check;
        frames.push_back(f);
        i = end + 1;
    }
    return frames;
}

Bytes peerFrame(uint8_t seq, uint8_t type, const Bytes& data, uint8_t checkFlip = 0) {
    uint8_t len = static_cast<uint8_t>(data.size() + 2);
    uint8_t seqType = static_cast<uint8_t>(seq << 4 | type);
    uint8_t check = len ^ seqType;
    for (uint8_t b : data) check ^= b;
    Bytes out = {0x21, 0x21, static_cast<uint8_t>(len + 0x20), static_cast<uint8_t>(seqType + 0x20)};
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(static_cast<uint8_t>((check ^ checkFlip) + 0x20));
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// (seq, type) pairs of a frame list, for compact expectations.
std::vector<std::pair<int, int>> kinds(const std::vector<WireFrame>& frames) {
    std::vector<std::pair<int, int>> out;
    for (const WireFrame& f : frames) {
        EXPECT_TRUE(f.checkOk);
        out.emplace_back(f.seq, f.type);
    }
    return out;
}

class KermitLink : public ::testing::Test {
  protected:
    // COM3: a port number above the channel count, which the channel records.
    static constexpr int kPort = 3;
    SimClock clock;
    EmulatedLine line{clock, "kermit"};
    WirePeer peer;
    std::filesystem::path journalDir;

    void SetUp() override {
        char tmpl[] = "/tmp/tavrel-kermit-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        journalDir = tmpl;
        XH_SetDirectory(journalDir.string());
        line.attach(&peer);
        bindPortToLine(kPort, &line);
        ASSERT_EQ(V24_Open(kPort, 5, PortFrame{}), V24_OK);
        ASSERT_EQ(V24_SetTimeouts(kPort), V24_OK);
        openChannel();
    }
    void TearDown() override {
        KermitClose(0, 0);
        V24_Close(kPort);
        bindPortToLine(kPort, nullptr);
        line.attach(nullptr);
        XH_SetDirectory("");
        std::filesystem::remove_all(journalDir);
    }
    // As the telegram engine opens its channel.
    void openChannel(uint8_t window = 12, uint16_t packetSize = 128) {
        KermitTimerInit();
        KermitInit();
        KermitParams p{window, packetSize, 4000, 0, 0, kPort};
        ASSERT_EQ(KermitOpen(0, 0, p), KERMIT_OK);
        settle();
        peer.got.clear();
    }
    void settle() { clock.advance(1); }
    // One tick of the telegram engine: timers, then the link poll.
    uint8_t poll() {
        KermitTimerTick();
        uint8_t status = 99;
        EXPECT_EQ(KermitPoll(0, 0, status), KERMIT_OK);
        settle();
        return status;
    }
    void polls(int n) {
        for (int i = 0; i < n; ++i) poll();
    }
    void inject(const Bytes& b) {
        line.sendToHost(b.data(), b.size());
        settle();
    }
    std::vector<WireFrame> take(bool quoted = false) {
        auto f = decode(peer.got, quoted);
        peer.got.clear();
        return f;
    }
    void send(const Bytes& msg) {
        ASSERT_EQ(KermitSend(0, 0, static_cast<uint32_t>(msg.size()), msg.data()), 0);
    }
    Bytes receive() {
        uint32_t len = 0;
        uint8_t* buf = nullptr;
        EXPECT_EQ(KermitReceive(0, 0, len, buf), KERMIT_OK);
        if (buf == nullptr) return {};
        EXPECT_EQ(buf[len], 0);
        Bytes out(buf, buf + len);
        KermitFreeBuffer(buf);
        return out;
    }
    // Gets NS and AS to n by sending and acknowledging n one-packet messages.
    void advanceSequence(int n) {
        for (int i = 0; i < n; ++i) {
            send({static_cast<uint8_t>(i)});
            poll();
            inject(peerFrame(static_cast<uint8_t>(i), 6, {}));
            poll();
        }
        take();
        ASSERT_EQ(KermitInspect(0).as, n % 16);
        ASSERT_EQ(KermitInspect(0).inFlight, 0);
    }
};

TEST_F(KermitLink, GoldenWireBytes) {
    // A five-byte message: LEN 7, sequence 0, type 4 (last), check 7^4^'A'^..^'E' = 0x42.
    send(bytesOf("ABCDE"));
    poll();
    EXPECT_EQ(peer.got, bytesOf("!!'$ABCDEb"));
    peer.got.clear();

    // The peer's one-packet message "XY" (check 4^4^'X'^'Y' = 0x01) is answered with ACK 0.
    inject({0x21, 0x21, 0x24, 0x24, 'X', 'Y', 0x21});
    EXPECT_EQ(poll(), KERMIT_STATUS_MESSAGE);
    EXPECT_EQ(receive(), bytesOf("XY"));
    poll();
    EXPECT_EQ(peer.got, Bytes({0x21, 0x21, 0x22, 0x26, 0x24}));  // "!!\"&$"
    peer.got.clear();

    // Its next packet arrives damaged: NAK with the expected sequence 1 (check 2^0x17 = 0x15).
    inject({0x21, 0x21, 0x24, 0x34, 'X', 'Y', 0x22});
    EXPECT_EQ(poll(), KERMIT_STATUS_NONE);
    poll();
    EXPECT_EQ(peer.got, Bytes({0x21, 0x21, 0x22, 0x37, 0x35}));
}

TEST_F(KermitLink, SendCutsMessagesIntoPackets) {
    struct Case {
        uint32_t length;
        uint16_t packetSize;
        std::vector<std::pair<size_t, int>> pieces;  // data bytes, type
    };
    const std::vector<Case> cases = {
        {300, 128, {{128, 2}, {128, 2}, {44, 4}}},
        {128, 128, {{128, 4}}},
        {129, 128, {{128, 2}, {1, 4}}},
        {250, 250, {{250, 4}}},  // length byte wraps past 0xFF and still reads back
        {1, 64, {{1, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " at " + std::to_string(c.packetSize));
        openChannel(12, c.packetSize);
        Bytes msg(c.length);
        for (uint32_t i = 0; i < c.length; ++i) msg[i] = static_cast<uint8_t>(i * 7 + 1);
        send(msg);
        poll();
        auto frames = take();
        ASSERT_EQ(frames.size(), c.pieces.size());
        Bytes joined;
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_TRUE(frames[i].checkOk);
            EXPECT_EQ(frames[i].seq, i);
            EXPECT_EQ(frames[i].data.size(), c.pieces[i].first);
            EXPECT_EQ(frames[i].type, c.pieces[i].second);
            joined = joined + frames[i].data;
        }
        EXPECT_EQ(joined, msg);
    }
    uint8_t one = 1;
    uint32_t queued = KermitInspect(0).txQueued;
    EXPECT_EQ(KermitSend(0, 0, 0, &one), KERMIT_INVALID);  // an empty message is refused
    EXPECT_EQ(KermitInspect(0).txQueued, queued);
}

TEST_F(KermitLink, ReceiverTable) {
    struct Case {
        const char* name;
        Bytes wire;
        std::vector<uint8_t> statuses;  // non-zero poll statuses in order
        std::vector<std::string> messages;
        std::vector<std::pair<int, int>> answers;  // control packets written back
        uint32_t resets;
        uint8_t rsAfter;
    };
    const Bytes ab = bytesOf("AB");
    const std::vector<Case> cases = {
        {"plain", peerFrame(0, 4, ab), {5}, {"AB"}, {{0, 6}}, 0, 1},
        {"resync on ! x ! !", bytesOf("!x") + peerFrame(0, 4, ab), {5}, {"AB"}, {{0, 6}}, 0, 1},
        {"length byte 0x21 dropped", bytesOf("!!!") + peerFrame(0, 4, ab), {5}, {"AB"}, {{0, 6}}, 0, 1},
        {"two pieces",
         peerFrame(0, 2, ab) + peerFrame(1, 4, bytesOf("CD")),
         {5},
         {"ABCD"},
         {{0, 6}, {1, 6}},
         0,
         2},
        {"bad check: NAK, buffer dropped", peerFrame(0, 4, ab, 0x01), {}, {}, {{0, 7}}, 0, 0},
        {"NAK then the good resend",
         peerFrame(0, 4, ab, 0x40) + peerFrame(0, 4, ab),
         {5},
         {"AB"},
         {{0, 7}, {0, 6}},
         0,
         1},
        // Out of sequence: dropped without a reset, which would lose our requests.
        {"ahead: dropped, the gap NAKed once",
         peerFrame(3, 4, ab) + peerFrame(4, 4, ab),
         {},
         {},
         {{0, 7}},
         0,
         0},
        {"repeat: acknowledged again, not delivered",
         peerFrame(0, 4, ab) + peerFrame(0, 4, ab),
         {5},
         {"AB"},
         {{0, 6}, {0, 6}},
         0,
         1},
        {"damaged and out of sequence: ignored", peerFrame(5, 4, ab, 0x01), {}, {}, {}, 0, 0},
        {"sequence 0 again: the peer restarted, followed",
         peerFrame(0, 4, ab) + peerFrame(1, 4, ab) + peerFrame(0, 4, bytesOf("CD")),
         {5, 5, 5},
         {"AB", "AB", "CD"},
         {{0, 6}, {1, 6}, {0, 6}},
         0,
         1},
        {"sequence 0 inside a NAKed gap: part of the gap",
         peerFrame(0, 4, ab) + peerFrame(1, 4, ab, 0x01) + peerFrame(0, 4, bytesOf("CD")),
         {5},
         {"AB"},
         {{0, 6}, {1, 7}},
         0,
         1},
        {"invalid type ignored", peerFrame(0, 3, ab) + peerFrame(0, 4, ab), {5}, {"AB"}, {{0, 6}}, 0, 1},
        {"ACK with nothing in flight ignored", peerFrame(0, 6, {}), {}, {}, {}, 0, 0},
        {"connect", peerFrame(3, 0, {0x55}), {6}, {}, {{3, 8}}, 0, 0},
        {"disconnect", peerFrame(2, 1, {}), {7}, {}, {{2, 8}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openChannel();
        inject(c.wire);
        std::vector<uint8_t> statuses;
        std::vector<std::string> messages;
        for (int i = 0; i < 4; ++i) {
            uint8_t s = poll();
            if (s != 0) statuses.push_back(s);
            if (s == KERMIT_STATUS_MESSAGE) {
                Bytes m = receive();
                messages.emplace_back(m.begin(), m.end());
            }
        }
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(kinds(take()), c.answers);
        EXPECT_EQ(KermitGetStats(0).resets, c.resets);
        KermitChannelView v = KermitInspect(0);
        EXPECT_EQ(v.rs, c.rsAfter);
        EXPECT_EQ(v.rxQueued, 0u);
        EXPECT_EQ(v.rb, 0u);
    }
}

TEST_F(KermitLink, PartialPacketDroppedAfterReceiveTimeout) {
    Bytes whole = peerFrame(0, 4, bytesOf("HELLO"));
    inject(Bytes(whole.begin(), whole.begin() + 6));  // marks, length, type and two data bytes
    poll();                                           // second mark seen: 4,000 ms = 40 ticks
    EXPECT_EQ(KermitInspect(0).rxQueued, 1u);
    polls(39);
    EXPECT_EQ(KermitInspect(0).rxQueued, 1u);
    EXPECT_EQ(KermitInspect(0).rxStep, 4);
    poll();  // the 40th tick
    EXPECT_EQ(KermitInspect(0).rxQueued, 0u);
    EXPECT_EQ(KermitInspect(0).rxStep, 0);
    EXPECT_EQ(KermitGetStats(0).receiveTimeouts, 1u);
    // The rest of the old packet is noise now; the next whole packet gets through.
    inject(Bytes(whole.begin() + 6, whole.end()) + peerFrame(0, 4, bytesOf("OK")));
    EXPECT_EQ(poll(), KERMIT_STATUS_MESSAGE);
    EXPECT_EQ(receive(), bytesOf("OK"));
}

TEST_F(KermitLink, AckFreesEveryPacketUpToItsSequence) {
    advanceSequence(5);
    send({1});
    send({2});
    send({3});
    poll();
    EXPECT_EQ(kinds(take()), (std::vector<std::pair<int, int>>{{5, 4}, {6, 4}, {7, 4}}));
    inject(peerFrame(6, 6, {}));
    poll();
    KermitChannelView v = KermitInspect(0);
    EXPECT_EQ(v.inFlight, 1);
    EXPECT_EQ(v.as, 7);
    EXPECT_EQ(v.txQueued, 1u);
    EXPECT_EQ(ChannelTimerState(0, 5), 3);
    EXPECT_EQ(ChannelTimerState(0, 6), 3);
    EXPECT_EQ(ChannelTimerState(0, 7), 0);
    inject(peerFrame(2, 6, {}));  // acknowledges nothing in flight
    poll();
    EXPECT_EQ(KermitInspect(0).inFlight, 1);
    inject(peerFrame(7, 6, {}, 0x01));  // damaged ACK: ignored
    poll();
    EXPECT_EQ(KermitInspect(0).inFlight, 1);
    inject(peerFrame(7, 6, {}));
    poll();
    EXPECT_EQ(KermitInspect(0).inFlight, 0);
    EXPECT_EQ(KermitInspect(0).txQueued, 0u);
}

TEST_F(KermitLink, NakResendsTheOldestAndTheTenthResets) {
    send(bytesOf("one"));
    poll();
    auto first = take();
    ASSERT_EQ(first.size(), 1u);
    polls(10);  // the timer has run a while when the NAK comes

    inject(peerFrame(1, 7, {}));  // not the oldest: ignored
    polls(2);
    EXPECT_TRUE(take().empty());

    inject(peerFrame(0, 7, {}));
    polls(2);
    auto again = take();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].seq, first[0].seq);
    EXPECT_EQ(again[0].data, first[0].data);
    EXPECT_EQ(KermitTimerCount(KermitChannelSlot(0, 0)), 40) << "fresh timer";
    EXPECT_EQ(KermitInspect(0).nakCount, 1);

    for (int n = 2; n <= 9; ++n) {
        inject(peerFrame(0, 7, {}));
        polls(2);
        EXPECT_EQ(take().size(), 1u) << "NAK " << n;
    }
    inject(peerFrame(0, 7, {}));
    polls(2);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(KermitGetStats(0).resets, 1u);
    EXPECT_EQ(KermitInspect(0).txQueued, 0u);
    EXPECT_EQ(KermitInspect(0).state, 3);  // still connected
}

// The packets sent after a damaged one reach the peer out of sequence, and the
// peer resets on them: going back under the old numbers cannot succeed, so the
// channel resets at once and numbers from 0 (the engine sends its jobs again).
TEST_F(KermitLink, NakWithLaterPacketsInFlightResets) {
    send(bytesOf("one"));
    send(bytesOf("two"));
    send(bytesOf("three"));
    poll();
    ASSERT_EQ(take().size(), 3u);
    inject(peerFrame(0, 7, {}));
    polls(2);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(KermitGetStats(0).resets, 1u);
    KermitChannelView v = KermitInspect(0);
    EXPECT_EQ(v.txQueued, 0u);
    EXPECT_EQ(v.ns, 0);
    EXPECT_EQ(v.rs, 0);
    EXPECT_EQ(v.state, 3);
}

TEST_F(KermitLink, RetransmitsAfterFortyTicksAndResetsOnTheSecond) {
    // The peer is not silent (a stray byte every tick), so only the time-out counts.
    auto chatter = [&](int n) {
        for (int i = 0; i < n; ++i) {
            inject(bytesOf("x"));
            poll();
        }
    };
    send(bytesOf("ping"));
    poll();  // written; its 4,000 ms timer counts from here
    auto sent = take();
    ASSERT_EQ(sent.size(), 1u);
    chatter(40);  // runs out on the 40th tick, the resend is kicked
    EXPECT_TRUE(peer.got.empty());
    poll();
    auto resent = take();
    ASSERT_EQ(resent.size(), 1u);
    EXPECT_EQ(resent[0].data, sent[0].data);
    EXPECT_EQ(resent[0].seq, sent[0].seq);
    EXPECT_EQ(KermitInspect(0).timeoutCount, 1);
    // Unanswered twice: the peer has reset its channel, so ours resets too.
    chatter(41);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(KermitGetStats(0).resets, 1u);
    EXPECT_EQ(KermitInspect(0).txQueued, 0u);
}

// A peer that resets drops its queue and falls silent: after 15 ticks without a
// byte the oldest packet counts as timed out, long before its 40.
TEST_F(KermitLink, SilentPeerTimesOutTheOldestPacketEarly) {
    send(bytesOf("ping"));
    poll();
    ASSERT_EQ(take().size(), 1u);
    polls(15);
    EXPECT_TRUE(take().empty());
    polls(2);
    auto resent = take();
    ASSERT_EQ(resent.size(), 1u);
    EXPECT_EQ(KermitGetStats(0).quietTimeouts, 1u);
}

TEST_F(KermitLink, TimeoutOfAWindowResetsAtOnce) {
    send(bytesOf("a"));
    send(bytesOf("b"));
    poll();
    ASSERT_EQ(take().size(), 2u);
    polls(17);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(KermitGetStats(0).resets, 1u);
    EXPECT_EQ(KermitInspect(0).txQueued, 0u);
}

TEST_F(KermitLink, WindowStopsAtTwelveAndHoldsBackAcks) {
    for (uint8_t i = 0; i < 13; ++i) send({i});
    poll();
    EXPECT_EQ(take().size(), 12u);
    EXPECT_EQ(KermitInspect(0).inFlight, 12);
    EXPECT_EQ(KermitInspect(0).txUnsent, 1u);

    // An answer arrives: its ACK queues behind the 13th packet, both held by the window.
    inject(peerFrame(0, 4, bytesOf("ans")));
    EXPECT_EQ(poll(), KERMIT_STATUS_MESSAGE);
    receive();
    polls(3);
    EXPECT_TRUE(peer.got.empty());
    EXPECT_GT(KermitGetStats(0).controlHeldByWindow, 0u);

    inject(peerFrame(1, 6, {}));  // frees two: room for both
    polls(2);
    EXPECT_EQ(kinds(take()), (std::vector<std::pair<int, int>>{{12, 4}, {0, 6}}));
    EXPECT_EQ(KermitInspect(0).inFlight, 11);
}

TEST_F(KermitLink, AnswersNeverDisturbRetransmissionTimers) {
    // Request-answer pairs well past one sequence wrap, as in a long read.
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        uint8_t seq = static_cast<uint8_t>(i % 16);
        send({static_cast<uint8_t>(i), 0x00, 0xE0});
        poll();
        auto req = take();
        ASSERT_EQ(req.size(), 1u);
        EXPECT_EQ(req[0].seq, seq);
        KermitTimerId retransmit = KermitChannelSlot(0, seq);
        ASSERT_EQ(KermitTimerState(retransmit), 2);

        // The answer comes before the peer's ACK of the request.
        inject(peerFrame(seq, 4, {static_cast<uint8_t>(0xA0 + i)}));
        EXPECT_EQ(poll(), KERMIT_STATUS_MESSAGE);
        EXPECT_EQ(receive(), Bytes({static_cast<uint8_t>(0xA0 + i)}));
        EXPECT_EQ(KermitChannelSlot(0, seq), retransmit);
        EXPECT_EQ(KermitTimerState(retransmit), 2);
        EXPECT_NE(KermitChannelSlot(0, static_cast<uint8_t>(KermitFirstReceiveSideSlot + seq)),
                  KermitNoTimer);

        inject(peerFrame(seq, 6, {}));
        poll();
        EXPECT_EQ(kinds(take()), (std::vector<std::pair<int, int>>{{seq, 6}}));
        EXPECT_EQ(KermitInspect(0).inFlight, 0);
    }
    polls(200);  // every receive-side timer runs out: nothing may follow from it
    EXPECT_TRUE(peer.got.empty());
    KermitStats s = KermitGetStats(0);
    EXPECT_EQ(s.resets, 0u);
    EXPECT_EQ(s.goBackN, 0u);
    EXPECT_EQ(s.messagesReceived, 40u);
}

TEST_F(KermitLink, ConfirmSwitchesQuotingOn) {
    inject(peerFrame(0, 8, {}));
    poll();
    EXPECT_EQ(KermitInspect(0).quoting, 1);
    send({0x0D, 0x23});
    poll();
    // LEN 4, SEQTYPE 4, check 4^4^0x0D^0x23 = 0x2E; 0x0D and "#" quoted.
    EXPECT_EQ(peer.got, Bytes({0x21, 0x21, 0x24, 0x24, 0x23, 0x4D, 0x23, 0x63, 0x4E}));
    peer.got.clear();

    // A quoted packet from the peer, its "#" split across two reads.
    Bytes wire = {0x21, 0x21, 0x24, 0x24, 0x23, 0x4D, 0x23};
    inject(wire);
    EXPECT_EQ(poll(), KERMIT_STATUS_NONE);
    inject({0x63, 0x4E});
    EXPECT_EQ(poll(), KERMIT_STATUS_MESSAGE);
    EXPECT_EQ(receive(), Bytes({0x0D, 0x23}));
}

TEST_F(KermitLink, QuotingOfTheByteLayer) {
    struct Case {
        Bytes plain;
        Bytes wire;
    };
    const std::vector<Case> cases = {
        {{0x0D}, {0x23, 0x4D}},
        {{0x23}, {0x23, 0x63}},
        {{0x00}, {0x23, 0x40}},  // e.g. sequence 14, type 0 after the 0x20 wrap
        {{0x1F, 0x20}, {0x23, 0x5F, 0x20}},
        {{0x21, 0x7F, 0xFF}, {0x21, 0x7F, 0xFF}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(KermitWriteBytes(kPort, 1, static_cast<uint32_t>(c.plain.size()), c.plain.data()), 0);
        settle();
        EXPECT_EQ(peer.got, c.wire);
        peer.got.clear();

        inject(c.wire);
        Bytes back(8);
        uint32_t n = 0;
        EXPECT_EQ(KermitReadBytes(kPort, 1, static_cast<uint32_t>(back.size()), n, back.data()), V24_OK);
        back.resize(n);
        EXPECT_EQ(back, c.plain);
    }
    // Quoting off: bytes pass unchanged.
    Bytes raw = {0x0D, 0x23};
    ASSERT_EQ(KermitWriteBytes(kPort, 0, 2, raw.data()), 0);
    settle();
    EXPECT_EQ(peer.got, raw);
    // A failed port write is 3.
    EXPECT_EQ(KermitWriteBytes(9, 0, 2, raw.data()), KERMIT_INVALID);
}

TEST_F(KermitLink, FailedWriteResumesAtTheSameByte) {
    peer.breakLine = &line;
    peer.breakAfter = 4;
    send(bytesOf("HELLO"));
    poll();
    EXPECT_LT(peer.got.size(), 10u);
    EXPECT_NE(KermitInspect(0).txStep, 0);  // stopped inside the packet
    poll();                                 // still failing: nothing lost, nothing doubled
    peer.breakLine = nullptr;
    line.setWriteFailure(DevError::Ok);
    poll();  // no new kick from outside: the failed write asked for one
    auto frames = take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].checkOk);
    EXPECT_EQ(frames[0].data, bytesOf("HELLO"));
    EXPECT_EQ(KermitInspect(0).inFlight, 1);
}

TEST_F(KermitLink, UnreadablePortIsJournaled) {
    KermitParams p{12, 128, 4000, 0, 0, 9};  // COM9 is not open
    ASSERT_EQ(KermitOpen(1, 0, p), KERMIT_OK);
    uint8_t status = 9;
    EXPECT_EQ(KermitPoll(1, 0, status), KERMIT_OK);
    EXPECT_EQ(status, 0);
    std::ifstream in(XH_FilePath());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Can not read from COM!!!"), std::string::npos);
    KermitClose(1, 0);
}

TEST_F(KermitLink, OwnerAndChannelChecks) {
    uint8_t b = 0;
    uint32_t len = 0;
    uint8_t* buf = nullptr;
    uint8_t status = 9;
    struct Case {
        uint8_t channel;
        int owner;
        KermitResult expected;
    };
    const std::vector<Case> cases = {{3, 0, 1}, {200, 0, 1}, {0, 5, 2}, {1, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channel) + "/" + std::to_string(c.owner));
        EXPECT_EQ(KermitSend(c.channel, c.owner, 1, &b), c.expected);
        EXPECT_EQ(KermitReceive(c.channel, c.owner, len, buf), c.expected);
        if (buf != nullptr) KermitFreeBuffer(buf);
        status = 9;
        EXPECT_EQ(KermitPoll(c.channel, c.owner, status), c.expected);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(KermitClose(c.channel, c.owner), c.expected);
    }
    EXPECT_EQ(ChannelTimerSet(3, 0, 100), 1);
    EXPECT_EQ(ChannelTimerSet(0, 35, 100), 1);
    EXPECT_EQ(ChannelTimerState(0, 35), 1);
    EXPECT_EQ(ChannelTimerState(3, 0), 1);
}

TEST_F(KermitLink, OpenChecksItsParameters) {
    struct Case {
        const char* name;
        uint8_t channel;
        KermitParams in;
        KermitResult expected;
        KermitParams out;
    };
    const std::vector<Case> cases = {
        {"zeros take defaults", 1, {0, 0, 0, 0, 0, 0}, 0, {1, 64, 3000, 0, 0, 1}},
        {"engine's set", 1, {12, 128, 4000, 0, 0, 7}, 0, {12, 128, 4000, 0, 0, 7}},
        {"largest", 2, {16, 250, 4000, 0, 0, 10}, 0, {16, 250, 4000, 0, 0, 10}},
        {"packet 251", 1, {12, 251, 4000, 0, 0, 3}, 3, {12, 251, 4000, 0, 0, 3}},
        {"window 17", 1, {17, 128, 4000, 0, 0, 3}, 3, {17, 128, 4000, 0, 0, 3}},
        {"port 11", 1, {12, 128, 4000, 0, 0, 11}, 3, {12, 128, 4000, 0, 0, 11}},
        {"channel 3", 3, {12, 128, 4000, 0, 0, 3}, 1, {12, 128, 4000, 0, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KermitInit();
        KermitParams p = c.in;
        EXPECT_EQ(KermitOpen(c.channel, 7, p), c.expected);
        EXPECT_EQ(p.window, c.out.window);
        EXPECT_EQ(p.packetSize, c.out.packetSize);
        EXPECT_EQ(p.timeoutMs, c.out.timeoutMs);
        EXPECT_EQ(p.port, c.out.port);
        if (c.channel < 3) {
            KermitChannelView v = KermitInspect(c.channel);
            EXPECT_EQ(v.owner, 7);  // taken even when the parameters are refused
            EXPECT_EQ(v.state, c.expected == 0 ? 3 : 0);
            if (c.expected == 0) {
                EXPECT_EQ(v.port, c.out.port);
                EXPECT_EQ(v.window, c.out.window);
            }
            KermitParams other{};
            EXPECT_EQ(KermitOpen(c.channel, 8, other), KERMIT_NOT_OWNER);
        }
    }
}

TEST(KermitTimers, PoolAndSlots) {
    KermitTimerInit();
    KermitTimerId quick = 0;
    ASSERT_EQ(KermitTimerStart(50, quick), 0);
    EXPECT_EQ(KermitTimerState(quick), 3);  // under 100 ms: run out at once
    KermitTimerId slow = 0;
    ASSERT_EQ(KermitTimerStart(250, slow), 0);
    EXPECT_EQ(KermitTimerIndex(slow), 1u);  // lowest free index
    EXPECT_EQ(KermitTimerState(slow), 2);
    KermitTimerTick();
    EXPECT_EQ(KermitTimerState(slow), 2);
    KermitTimerTick();
    EXPECT_EQ(KermitTimerState(slow), 3);
    KermitTimerTick();
    EXPECT_EQ(KermitTimerState(slow), 3);  // stays run out
    KermitTimerStop(slow);
    EXPECT_EQ(KermitTimerState(slow), 1);

    // Exhausted pool.
    KermitTimerInit();
    std::vector<KermitTimerId> ids(100);
    for (auto& id : ids) ASSERT_EQ(KermitTimerStart(1000, id), 0);
    KermitTimerId none = 0;
    EXPECT_EQ(KermitTimerStart(1000, none), 1);
    EXPECT_EQ(none, KermitNoTimer);
    for (KermitTimerId bogus : {KermitNoTimer, KermitTimerId{0xFFFF}, KermitTimerId{5}, KermitTimerId{99}}) {
        EXPECT_EQ(KermitTimerState(bogus), 1);
        KermitTimerStop(bogus);
    }
    for (auto id : ids) EXPECT_EQ(KermitTimerState(id), 2);

    // Stale ids after a re-init, and after a stop and reuse, touch nothing.
    KermitTimerInit();
    KermitTimerId fresh = 0;
    ASSERT_EQ(KermitTimerStart(1000, fresh), 0);
    EXPECT_EQ(KermitTimerIndex(fresh), 0u);  // the index ids[0] had
    EXPECT_EQ(KermitTimerState(ids[0]), 1);
    KermitTimerStop(ids[0]);
    EXPECT_EQ(KermitTimerState(fresh), 2);
    KermitTimerStop(fresh);
    KermitTimerId reuse = 0;
    ASSERT_EQ(KermitTimerStart(1000, reuse), 0);
    EXPECT_NE(reuse, fresh);
    KermitTimerStop(fresh);
    EXPECT_EQ(KermitTimerState(reuse), 2);

    // Channel slots.
    KermitTimerInit();
    KermitInit();
    EXPECT_EQ(ChannelTimerState(1, 4), 3);
    ASSERT_EQ(ChannelTimerSet(1, 4, 200), 0);
    EXPECT_EQ(ChannelTimerState(1, 4), 0);
    KermitTimerTick();
    KermitTimerTick();
    EXPECT_EQ(ChannelTimerState(1, 4), 2);
    KermitTimerId held = KermitChannelSlot(1, 4);
    KermitTimerInit();  // the pool forgets it behind the slot's back
    KermitTimerId other = 0;
    ASSERT_EQ(KermitTimerStart(5000, other), 0);
    EXPECT_EQ(KermitTimerIndex(other), 0u);
    EXPECT_EQ(ChannelTimerState(1, 4), 2);  // freed elsewhere, not the other's timer
    EXPECT_EQ(ChannelTimerClear(1, 4), 0);
    EXPECT_EQ(KermitTimerState(other), 2);
    EXPECT_EQ(KermitTimerState(held), 1);
    EXPECT_EQ(ChannelTimerState(1, 4), 3);

    // A kick starts one timer however often it is asked.
    KermitKick(1);
    KermitTimerId kick = KermitChannelSlot(1, KermitSlotKick);
    KermitKick(1);
    EXPECT_EQ(KermitChannelSlot(1, KermitSlotKick), kick);
    EXPECT_EQ(ChannelTimerState(1, KermitSlotKick), 2);
}

}  // namespace

// With the owner's leave, a damaged packet whose successor comes through is
// given up: the gap is acknowledged with the successor (the peer sends nothing
// again) and the owner asks again for what it held.
TEST_F(KermitLink, DamagedPacketGivenUpWhenTheNextComesThrough) {
    struct Case {
        const char* name;
        Bytes wire;
        std::vector<std::string> messages;
        std::vector<std::pair<int, int>> answers;  // control packets written back
        uint8_t rsAfter;
        uint32_t skipped;
        uint32_t rxQueuedAfter;
    };
    const Bytes ab = bytesOf("AB"), cd = bytesOf("CD");
    const std::vector<Case> cases = {
        {"damaged, then the next",
         peerFrame(0, 4, ab, 0x01) + peerFrame(1, 4, cd),
         {"CD"},
         {{1, 6}},
         2,
         1,
         0},
        {"damaged header, then the next",
         peerFrame(5, 4, ab, 0x01) + peerFrame(1, 4, cd),
         {"CD"},
         {{1, 6}},
         2,
         1,
         0},
        {"a gap of three", peerFrame(0, 4, ab, 0x01) + peerFrame(3, 4, cd), {"CD"}, {{3, 6}}, 4, 3, 0},
        {"a gap of four: NAKed", peerFrame(0, 4, ab, 0x01) + peerFrame(4, 4, cd), {}, {{0, 7}}, 0, 0, 0},
        {"the next is a first piece: NAKed",
         peerFrame(0, 4, ab, 0x01) + peerFrame(1, 2, cd),
         {},
         {{0, 7}},
         0,
         0,
         0},
        // The lost packet may have been the rest of the message begun.
        {"inside a message: NAKed at once",
         peerFrame(0, 2, ab) + peerFrame(1, 4, cd, 0x01) + peerFrame(2, 4, cd),
         {},
         {{0, 6}, {1, 7}},
         1,
         0,
         1},
        {"a peer that cuts its messages: NAKed",
         peerFrame(0, 2, ab) + peerFrame(1, 4, cd) + peerFrame(2, 4, ab, 0x01) + peerFrame(3, 4, cd),
         {"ABCD"},
         {{0, 6}, {1, 6}, {2, 7}},
         2,
         0,
         0},
        {"the given-up packet again: acknowledged, not delivered",
         peerFrame(0, 4, ab, 0x01) + peerFrame(1, 4, cd) + peerFrame(0, 4, ab),
         {"CD"},
         {{1, 6}, {1, 6}},
         2,
         1,
         0},
        {"damaged, then its good resend",
         peerFrame(0, 4, ab, 0x01) + peerFrame(0, 4, ab),
         {"AB"},
         {{0, 6}},
         1,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openChannel();
        KermitSetSkipDamaged(0, true);
        inject(c.wire);
        std::vector<std::string> messages;
        for (int i = 0; i < 4; ++i) {
            if (poll() == KERMIT_STATUS_MESSAGE) {
                Bytes m = receive();
                messages.emplace_back(m.begin(), m.end());
            }
        }
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(kinds(take()), c.answers);
        EXPECT_EQ(KermitGetStats(0).resets, 0u);
        EXPECT_EQ(KermitGetStats(0).skipped, c.skipped);
        EXPECT_EQ(KermitInspect(0).rs, c.rsAfter);
        EXPECT_EQ(KermitInspect(0).rxQueued, c.rxQueuedAfter);
    }
}

TEST_F(KermitLink, HeldBackNakGoesOutWhenNothingFollows) {
    KermitSetSkipDamaged(0, true);
    inject(peerFrame(0, 4, bytesOf("AB"), 0x01));
    poll();
    poll();
    EXPECT_TRUE(take().empty());  // held for a poll: the next packet may be on its way
    poll();
    EXPECT_EQ(kinds(take()), (std::vector<std::pair<int, int>>{{0, 7}}));

    // Taking the leave back sends a held NAK at once.
    openChannel();
    KermitSetSkipDamaged(0, true);
    inject(peerFrame(0, 4, bytesOf("AB"), 0x01));
    poll();
    KermitSetSkipDamaged(0, false);
    poll();  // written at the next kick
    EXPECT_EQ(kinds(take()), (std::vector<std::pair<int, int>>{{0, 7}}));

    // Without the leave (the default) a damaged packet is NAKed at once.
    openChannel();
    inject(peerFrame(0, 4, bytesOf("AB"), 0x01) + peerFrame(1, 4, bytesOf("CD")));
    polls(2);
    EXPECT_EQ(kinds(take()), (std::vector<std::pair<int, int>>{{0, 7}}));
}

// The silence allowed while packets wait for an ACK follows the round trip the
// line has shown: a few ticks above it, at least 8, at most 30.
TEST_F(KermitLink, SilenceTimeOutFollowsTheRoundTrip) {
    // n packets, each acknowledged `ticks` polls after it went out; the peer
    // chatters meanwhile, so no silence counts.
    auto roundTrips = [&](int n, int ticks) {
        for (int i = 0; i < n; ++i) {
            const uint8_t seq = KermitInspect(0).ns;
            send({static_cast<uint8_t>(i)});
            poll();
            for (int t = 1; t < ticks; ++t) {
                inject(bytesOf("x"));
                poll();
            }
            inject(peerFrame(seq, 6, {}));
            poll();
            ASSERT_EQ(KermitInspect(0).inFlight, 0);
        }
        take();
    };
    auto resentAfter = [&](int silentPolls) {
        send(bytesOf("ping"));
        poll();
        take();
        polls(silentPolls);
        return !take().empty();
    };

    roundTrips(8, 2);  // a quick line: 8 ticks of silence are enough
    EXPECT_EQ(KermitGetStats(0).roundTripTicks, 2u);
    EXPECT_TRUE(resentAfter(11));

    openChannel();
    roundTrips(8, 20);  // a slow call: 15 ticks of silence are not
    EXPECT_EQ(KermitGetStats(0).roundTripTicks, 20u);
    EXPECT_FALSE(resentAfter(20));
    polls(6);
    EXPECT_FALSE(take().empty());
    EXPECT_EQ(KermitGetStats(0).quietTimeouts, 1u);
}
