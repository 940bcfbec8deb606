/*
 * Tests an emulated serial line whose timing runs on a simulated clock, with a host side opened as
 * a SerialDevice and a far end attached as a LinePeer. RecordingPeer notes every byte batch,
 * settings change, control-line change and open or close with its moment, and can answer either at
 * once from inside onHostBytes or at scheduled moments that the clock runs through nextEventMs and
 * runUntil. The fixture attaches the peer before opening the host, so the peer's first event is "0
 * open". Each test writes or sends, moves the clock, and then drains the host or inspects the
 * peer.
 */
#include <gtest/gtest.h>

#include <bitset>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/EmulatedLine.h"

using namespace tavrel;

namespace {

// The far end: records what reaches it and can answer at set moments.
struct RecordingPeer : LinePeer {
    // Must be set before any bytes flow, since both the echo and the scheduled answers send
    // through it.
    EmulatedLine* line = nullptr;
    std::vector<std::pair<int64_t, std::string>> received;  // (arrival, bytes)
    std::vector<std::string> events;
    std::map<int64_t, std::string> toSend;  // moment -> bytes for the host
    std::string echoPrefix;                 // when set, every batch is answered at once

    void onHostBytes(int64_t now, const uint8_t* data, size_t count) override {
        std::string s(reinterpret_cast<const char*>(data), count);
        received.emplace_back(now, s);
        // The answer is sent inside the arrival callback, so it takes the host direction's latency
        // from the arrival moment: "ping" arrives at 50 and ">ping" reaches the host at 100.
        if (!echoPrefix.empty()) line->sendToHost(echoPrefix + s);
    }
    void onControlLines(int64_t now, bool rts, bool dtr) override {
        events.push_back(std::to_string(now) + " rts=" + std::to_string(rts) + " dtr=" + std::to_string(dtr));
    }
    void onLineSettings(int64_t now, const LineSettings& s) override {
        events.push_back(std::to_string(now) + " baud=" + std::to_string(s.baud));
    }
    void onHostOpen(int64_t now, bool open) override {
        events.push_back(std::to_string(now) + (open ? " open" : " close"));
    }
    // Lets the clock step straight to the earliest scheduled answer; kNever means nothing is
    // pending.
    int64_t nextEventMs() const override { return toSend.empty() ? SimTimed::kNever : toSend.begin()->first; }
    void runUntil(int64_t now) override {
        // The map is ordered by moment, so due answers go out oldest first, and each is erased so
        // it is sent only once.
        while (!toSend.empty() && toSend.begin()->first <= now) {
            line->sendToHost(toSend.begin()->second);
            toSend.erase(toSend.begin());
        }
    }
    // Joins all batches and ignores arrival moments, for checks that concern content only.
    std::string all() const {
        std::string s;
        for (auto& r : received) s += r.second;
        return s;
    }
};

// stop2x counts stop bits in halves: 2 is one stop bit, 3 is one and a half, 4 is two.
LineSettings frame(uint32_t baud, uint8_t data, char parity, uint8_t stop2x) {
    LineSettings s;
    s.baud = baud;
    s.dataBits = data;
    s.parity = parity;
    s.stopBits2x = stop2x;
    return s;
}

class EmulatedLineTest : public ::testing::Test {
  protected:
    SimClock clock;
    // Declared after clock because members are built in declaration order and the line takes the
    // clock.
    EmulatedLine line{clock, "test-line"};
    RecordingPeer peer;
    std::unique_ptr<SerialDevice> host;

    void SetUp() override {
        peer.line = &line;
        line.attach(&peer);
        DevError e = DevError::Ok;
        host = line.openHost(e);
        ASSERT_TRUE(host);
        ASSERT_EQ(e, DevError::Ok);
    }
    void write(const std::string& s) {
        ASSERT_EQ(host->write(reinterpret_cast<const uint8_t*>(s.data()), s.size()), DevError::Ok);
    }
    std::string read() {
        std::string out;
        uint8_t buf[64];
        size_t got = 0;
        // Repeats until a read returns nothing, draining what is readable now without moving the
        // clock.
        do {
            EXPECT_EQ(host->read(buf, sizeof buf, got), DevError::Ok);
            out.append(reinterpret_cast<const char*>(buf), got);
        } while (got > 0);
        return out;
    }
    std::string bytes(size_t n) {
        std::string s;
        // A repeating alphabet, so bytes(10) ends in 'J' and any split point is visible.
        for (size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
        return s;
    }
};

// Bits per byte are one start bit, the data bits, one parity bit unless 'N', and the stop bits:
// 7E1 is 1+7+1+1 = 10 bits, 10/9.6 ms at 9600 baud, and 5N1.5 is 7.5 bits, 25 ms at 300 baud.
TEST_F(EmulatedLineTest, ByteTimeFollowsFrame) {
    line.setPacing(true);
    struct Case {
        LineSettings s;
        double ms;
    } cases[] = {
        {frame(9600, 8, 'N', 2), 10.0 / 9.6},  // 8N1: 10 bits
        {frame(9600, 7, 'E', 2), 10.0 / 9.6},  // 7E1
        {frame(19200, 8, 'O', 4), 12.0 / 19.2},   {frame(1200, 8, 'N', 4), 11.0 / 1.2},
        {frame(300, 5, 'N', 3), 7.5 / 0.3},  // 1.5 stop bits
        {frame(115200, 8, 'M', 2), 11.0 / 115.2},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(host->configure(c.s), DevError::Ok);
        EXPECT_NEAR(line.byteTimeMs(), c.ms, 1e-9) << c.s.baud;
    }
    line.setPacing(false);
    // With pacing off a byte costs no time at all.
    EXPECT_EQ(line.byteTimeMs(), 0.0);
}

TEST_F(EmulatedLineTest, PacingQueuesBytesBehindEachOther) {
    ASSERT_EQ(host->configure(frame(9600, 8, 'N', 2)), DevError::Ok);
    line.setPacing(true);
    // 96 bytes of 10 bits at 9600 baud take exactly 100 ms; a second write waits for the first.
    write(bytes(48));
    write(bytes(48));
    clock.advance(99);
    // Byte n ends at n × 1.0417 ms, so byte 95 ends at 98.96 ms, inside 99 ms, and byte 96 ends
    // exactly at 100.
    EXPECT_EQ(peer.all().size(), 95u);  // byte 95 ends at 98.96 ms, byte 96 at 100
    clock.advance(1);
    EXPECT_EQ(peer.all(), bytes(48) + bytes(48));
    ASSERT_FALSE(peer.received.empty());
    // A byte ending at 1.04 ms is reported at the 2 ms step, never before it has finished.
    EXPECT_EQ(peer.received.front().first, 2);  // first stop bit at 1.04 ms
    EXPECT_EQ(peer.received.back().first, 100);
    // Strictly rising arrival moments show the bytes are spread over time, not handed over in one
    // batch.
    for (size_t i = 1; i < peer.received.size(); ++i)
        EXPECT_LT(peer.received[i - 1].first, peer.received[i].first);

    // The other direction has a transmitter of its own.
    line.sendToHost(bytes(10));
    clock.advance(10);
    // Nine bytes end by 9.38 ms, while the tenth, 'J', ends at 10.42 ms and only appears after the
    // next millisecond.
    EXPECT_EQ(read(), bytes(9));
    clock.advance(1);
    EXPECT_EQ(read(), "J");
    // The counters count what was sent in each direction: 96 bytes from the two writes, 10 from
    // sendToHost.
    EXPECT_EQ(line.bytesToPeer(), 96u);
    EXPECT_EQ(line.bytesToHost(), 10u);
}

TEST_F(EmulatedLineTest, LatencyBothWays) {
    line.setLatencyMs(50);
    peer.echoPrefix = ">";
    write("ping");
    clock.advance(49);
    EXPECT_TRUE(peer.received.empty());
    clock.advance(1);
    ASSERT_EQ(peer.received.size(), 1u);
    EXPECT_EQ(peer.received[0], std::make_pair(int64_t{50}, std::string("ping")));
    clock.advance(49);
    EXPECT_EQ(read(), "");
    clock.advance(1);
    EXPECT_EQ(read(), ">ping");
}

TEST_F(EmulatedLineTest, WaitReadableRunsSimulatedTime) {
    line.setLatencyMs(20);
    peer.toSend[100] = "late";
    // waitReadable moves the simulated clock itself; nothing arrives within 60 ms, so it returns
    // false with the clock at exactly 60.
    EXPECT_FALSE(host->waitReadable(60));
    EXPECT_EQ(clock.nowMs(), 60);
    // The wait stops at the arrival moment, 120, instead of using the whole timeout.
    EXPECT_TRUE(host->waitReadable(1000));
    EXPECT_EQ(clock.nowMs(), 120);  // sent at 100, 20 ms on the way
    EXPECT_EQ(read(), "late");
    // A zero timeout checks without moving time.
    EXPECT_FALSE(host->waitReadable(0));
    EXPECT_EQ(clock.nowMs(), 120);

    // An echo chain: the question's arrival makes the answer.
    peer.echoPrefix = "re:";
    write("q");
    EXPECT_TRUE(host->waitReadable(1000));
    // "q" written at 120 reaches the peer at 140, and the echo reaches the host at 160; one wait
    // runs through the whole chain.
    EXPECT_EQ(clock.nowMs(), 160);
    EXPECT_EQ(read(), "re:q");
}

// With splitGapMs each write is delivered in two parts, the second 30 ms later: seven bytes split
// as 3 and 4, six as 3 and 3.
TEST_F(EmulatedLineTest, SplitWritesArriveInTwoParts) {
    for (LineDirection dir : {LineDirection::ToPeer, LineDirection::ToHost}) {
        LineFaults f;
        f.splitGapMs = 30;
        line.setFaults(dir, f);
    }
    write("ABCDEFG");
    line.sendToHost("abcdef");
    // Advancing by zero runs what is due at the current moment without moving time.
    clock.advance(0);
    EXPECT_EQ(read(), "abc");
    clock.advance(29);
    EXPECT_EQ(read(), "");
    clock.advance(1);
    EXPECT_EQ(read(), "def");
    ASSERT_EQ(peer.received.size(), 2u);
    EXPECT_EQ(peer.received[0], std::make_pair(int64_t{0}, std::string("ABC")));
    EXPECT_EQ(peer.received[1], std::make_pair(int64_t{30}, std::string("DEFG")));

    // A single byte is not split; a later write queues behind the pause.
    peer.received.clear();
    write("X");
    write("YZ");
    clock.advance(100);
    std::map<int64_t, std::string> byTime;
    // Batches arriving at the same moment are merged, so "X" and the first part of "YZ" both count
    // as arriving at 30, and "Z" at 60.
    for (auto& [at, text] : peer.received) byTime[at] += text;
    EXPECT_EQ(byTime, (std::map<int64_t, std::string>{{30, "XY"}, {60, "Z"}}));
}

// Sends 2,000 bytes through a line with the given faults and returns what arrived.
std::string throughFaults(LineDirection dir, const LineFaults& f, const std::string& data) {
    SimClock clock;
    EmulatedLine line(clock);
    RecordingPeer peer;
    peer.line = &line;
    line.attach(&peer);
    DevError e;
    auto host = line.openHost(e);
    line.setFaults(dir, f);
    std::string out;
    if (dir == LineDirection::ToPeer) {
        host->write(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        clock.advance(1);
        out = peer.all();
    } else {
        line.sendToHost(data);
        clock.advance(1);
        // 4096 bytes hold even the doubled output of the duplicate case, 4000 bytes.
        uint8_t buf[4096];
        size_t got = 0;
        host->read(buf, sizeof buf, got);
        out.assign(reinterpret_cast<const char*>(buf), got);
    }
    return out;
}

TEST(EmulatedLineFaults, EachFaultDoesWhatItSays) {
    std::string data;
    for (int i = 0; i < 2000; ++i) data += static_cast<char>(i * 7 % 251);
    for (LineDirection dir : {LineDirection::ToPeer, LineDirection::ToHost}) {
        SCOPED_TRACE(dir == LineDirection::ToPeer ? "to peer" : "to host");
        LineFaults f;
        EXPECT_EQ(throughFaults(dir, f, data), data);

        f = {};
        f.dropRate = 1.0;
        EXPECT_EQ(throughFaults(dir, f, data), "");

        f = {};
        f.duplicateRate = 1.0;
        std::string twice;
        for (char c : data) twice += std::string(2, c);
        EXPECT_EQ(throughFaults(dir, f, data), twice);

        f = {};
        f.corruptRate = 1.0;
        std::string bad = throughFaults(dir, f, data);
        ASSERT_EQ(bad.size(), data.size());
        // Corruption flips exactly one bit in each byte: the XOR of sent and received has one set
        // bit.
        for (size_t i = 0; i < data.size(); ++i)
            ASSERT_EQ(std::bitset<8>(static_cast<uint8_t>(bad[i] ^ data[i])).count(), 1u) << i;

        // Partial rates: repeatable for a seed, different for another, near the rate.
        f = {};
        f.dropRate = 0.1;
        f.seed = 7;
        std::string a = throughFaults(dir, f, data);
        EXPECT_EQ(throughFaults(dir, f, data), a);
        // Dropping 10% of 2000 bytes leaves about 1800, so the bounds allow 100 either way.
        EXPECT_GT(a.size(), 1700u);
        EXPECT_LT(a.size(), 1900u);
        f.seed = 8;
        EXPECT_NE(throughFaults(dir, f, data), a);
    }
}

TEST_F(EmulatedLineTest, FaultsOnlyInTheirDirection) {
    LineFaults f;
    f.dropRate = 1.0;
    line.setFaults(LineDirection::ToPeer, f);
    write("lost");
    line.sendToHost("kept");
    clock.advance(1);
    EXPECT_EQ(peer.all(), "");
    EXPECT_EQ(read(), "kept");
}

TEST_F(EmulatedLineTest, WriteFailureUntilCleared) {
    line.setWriteFailure(DevError::Other);
    const uint8_t b = 'x';
    EXPECT_EQ(host->write(&b, 1), DevError::Other);
    // A failed write also leaves a nonzero error number on the device.
    EXPECT_NE(host->lastErrno(), 0);
    line.setWriteFailure(DevError::Ok);
    write("y");
    clock.advance(1);
    EXPECT_EQ(peer.all(), "y");
}

TEST_F(EmulatedLineTest, LinesBothWays) {
    ModemLines l;
    ASSERT_EQ(host->getModemLines(l), DevError::Ok);
    EXPECT_FALSE(l.cts || l.dsr || l.dcd || l.ring);
    line.setCts(true);
    line.setDcd(true);
    ASSERT_EQ(host->getModemLines(l), DevError::Ok);
    EXPECT_TRUE(l.cts);
    EXPECT_FALSE(l.dsr);
    EXPECT_TRUE(l.dcd);
    EXPECT_FALSE(l.ring);

    clock.advance(5);
    LineSettings s = frame(9600, 8, 'N', 2);
    s.dtrOn = true;
    s.rtsOn = true;
    ASSERT_EQ(host->configure(s), DevError::Ok);
    EXPECT_EQ(line.settings().baud, 9600u);
    EXPECT_TRUE(line.rts());
    EXPECT_TRUE(line.dtr());
    // -1 leaves a line as it is and 0 turns it off.
    ASSERT_EQ(host->setControlLines(-1, 0), DevError::Ok);  // RTS unchanged, DTR off
    EXPECT_TRUE(line.rts());
    EXPECT_FALSE(line.dtr());
    // Repeating the same state raises no event; the expected list holds one "5 rts=1 dtr=0".
    ASSERT_EQ(host->setControlLines(-1, 0), DevError::Ok);  // no change, no event
    // Four data bits are refused and the earlier settings stay.
    EXPECT_EQ(host->configure(frame(9600, 4, 'N', 2)), DevError::Invalid);
    EXPECT_EQ(line.settings().dataBits, 8);
    clock.advance(5);
    // Destroying the device closes the host; the peer sees both lines drop and then the close, all
    // at 10.
    host.reset();  // closing drops both lines
    EXPECT_FALSE(line.rts());
    EXPECT_FALSE(line.dtr());
    EXPECT_FALSE(line.hostOpen());
    EXPECT_EQ(peer.events, (std::vector<std::string>{"0 open", "5 baud=9600", "5 rts=1 dtr=1",
                                                     "5 rts=1 dtr=0", "10 rts=0 dtr=0", "10 close"}));
}

TEST_F(EmulatedLineTest, WithoutModemLinesOnlyDataPasses) {
    host.reset();
    peer.events.clear();
    line.setCts(true);
    line.setDsr(true);
    line.setDcd(true);
    line.setRing(true);
    DevError e = DevError::Ok;
    // With NoModemLines nothing the far end drives is seen, and the host's RTS and DTR never reach
    // the far end.
    host = line.openHost(e, LineWiring::NoModemLines);
    ASSERT_TRUE(host);
    EXPECT_EQ(line.hostWiring(), LineWiring::NoModemLines);
    ModemLines l;
    ASSERT_EQ(host->getModemLines(l), DevError::Ok);
    EXPECT_FALSE(l.cts || l.dsr || l.dcd || l.ring) << "the host sees none of what the far end drives";
    LineSettings s = frame(9600, 8, 'N', 2);
    s.dtrOn = true;
    ASSERT_EQ(host->configure(s), DevError::Ok);
    ASSERT_EQ(host->setControlLines(1, 1), DevError::Ok);
    EXPECT_FALSE(line.rts());
    EXPECT_FALSE(line.dtr());
    write("data");
    line.sendToHost("back");
    clock.advance(1);
    EXPECT_EQ(peer.all(), "data");
    EXPECT_EQ(read(), "back");
    host.reset();
    EXPECT_EQ(peer.events, (std::vector<std::string>{"0 open", "0 baud=9600", "1 close"}))
        << "no control line ever reaches the far end";
    // Opening without a wiring argument gives ModemLines again, and the lines set earlier become
    // visible.
    host = line.openHost(e);
    ASSERT_TRUE(host);
    EXPECT_EQ(line.hostWiring(), LineWiring::ModemLines) << "the wiring holds for one open";
    ASSERT_EQ(host->getModemLines(l), DevError::Ok);
    EXPECT_TRUE(l.cts && l.dsr && l.dcd && l.ring);
}

TEST_F(EmulatedLineTest, OneHostAtATime) {
    DevError e = DevError::Ok;
    // While one host is open a second open is refused with AccessDenied and returns no device.
    EXPECT_EQ(line.openHost(e), nullptr);
    EXPECT_EQ(e, DevError::AccessDenied);
    // Bytes that arrive while the port is closed are lost, as on a real port.
    line.sendToHost("before");
    host.reset();
    line.sendToHost("closed");
    clock.advance(1);
    host = line.openHost(e);
    ASSERT_TRUE(host);
    // "before" was due after the close, so it was lost along with "closed".
    EXPECT_EQ(read(), "");
    line.sendToHost("open");
    // With no latency or pacing, "open" is readable without moving the clock.
    EXPECT_EQ(read(), "open");
    EXPECT_EQ(peer.events.back(), "1 open");
}

TEST(EmulatedLineLife, DeviceOutlivingItsLineFailsCleanly) {
    SimClock clock;
    auto line = std::make_unique<EmulatedLine>(clock);
    DevError e;
    auto host = line->openHost(e);
    line.reset();
    uint8_t b = 0;
    // got starts at 1 to show that a failing read resets it to 0.
    size_t got = 1;
    EXPECT_EQ(host->read(&b, 1, got), DevError::NotFound);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(host->write(&b, 1), DevError::NotFound);
    EXPECT_FALSE(host->waitReadable(10));
    // Advancing after the line is gone must not reach it.
    clock.advance(10);  // the clock no longer knows the line
}

// A SystemClock is not advanced by the test, so the echo and its 10 ms latencies have to be run
// from the host's own calls; waitReadable allows up to 2000 ms of real time.
TEST(EmulatedLineLife, RealClockIsServicedFromHostCalls) {
    SystemClock clock;
    EmulatedLine line(clock);
    RecordingPeer peer;
    peer.line = &line;
    peer.echoPrefix = "!";
    line.attach(&peer);
    line.setLatencyMs(10);
    DevError e;
    auto host = line.openHost(e);
    const uint8_t b = 'x';
    ASSERT_EQ(host->write(&b, 1), DevError::Ok);
    EXPECT_TRUE(host->waitReadable(2000));
    uint8_t buf[4];
    size_t got = 0;
    ASSERT_EQ(host->read(buf, sizeof buf, got), DevError::Ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "!x");
}

}  // namespace
