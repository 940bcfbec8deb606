#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "sim/SimCallIn.h"
#include "sim/SimNetwork.h"

using namespace tavrel;

namespace {

class SimCallInTest : public ::testing::Test {
  protected:
    SimClock clock;
    EmulatedLine line{clock, "sim-call-in"};
    SimModemNetwork network{line, clock};
    SimCallInSchedule schedule{network, clock};
    SimNetworkLinePeer peer{line, network, &schedule};
    std::unique_ptr<SerialDevice> host;

    void SetUp() override {
        SimLoggerConfig a;
        a.serialNumber = 1;
        network.addSite("0401", a);
        SimLoggerConfig b;
        b.serialNumber = 2;
        network.addSite("0402", b);
        DevError e = DevError::Ok;
        host = line.openHost(e);
        ASSERT_TRUE(host);
    }
    void TearDown() override { host.reset(); }

    std::string read() {
        std::string out;
        uint8_t buf[256];
        size_t got = 0;
        do {
            got = 0;
            EXPECT_EQ(host->read(buf, sizeof buf, got), DevError::Ok);
            out.append(reinterpret_cast<const char*>(buf), got);
        } while (got > 0);
        return out;
    }
    const SimCallInSchedule::Entry& entry(size_t i) { return schedule.entries().at(i); }
};

TEST_F(SimCallInTest, CallsInAtTheFirstDelayAndThenEveryPeriod) {
    network.modem().setAutoAnswerRings(0);  // nobody answers: the caller gives up after its rings
    schedule.add("0401", 10'000, 600'000);
    struct Step {
        int64_t atMs;
        uint64_t calls;
    };
    for (Step s : {Step{9'999, 0}, Step{10'000, 1}, Step{609'999, 1}, Step{610'000, 2}, Step{1'210'000, 3}}) {
        clock.advanceTo(s.atMs);
        EXPECT_EQ(entry(0).calls, s.calls) << "at " << s.atMs;
    }
    EXPECT_EQ(entry(0).skipped, 0u);
    EXPECT_NE(read().find("RING"), std::string::npos);
}

TEST_F(SimCallInTest, AnIncomingCallRingsAndIsAnsweredByTheModem) {
    network.modem().setAutoAnswerRings(2);
    schedule.add("0401", 1'000, 0);
    clock.advanceTo(1'500);
    ModemLines l;
    ASSERT_EQ(host->getModemLines(l), DevError::Ok);
    EXPECT_TRUE(l.ring);
    EXPECT_FALSE(l.dcd);
    std::string got = read();
    EXPECT_NE(got.find("RING"), std::string::npos) << got;
    EXPECT_EQ(got.find("CONNECT"), std::string::npos) << got;

    clock.advanceTo(10'000);  // second ring at 4 s, answer a second later
    got = read();
    EXPECT_NE(got.find("RING"), std::string::npos) << got;
    EXPECT_NE(got.find("CONNECT 9600"), std::string::npos) << got;
    EXPECT_LT(got.find("RING"), got.find("CONNECT"));
    ASSERT_EQ(host->getModemLines(l), DevError::Ok);
    EXPECT_TRUE(l.dcd);
    EXPECT_TRUE(network.modem().callUp());
    EXPECT_EQ(network.modem().ringsSent(), 2);
    EXPECT_EQ(entry(0).calls, 1u);
}

TEST_F(SimCallInTest, SkipsWhileACallIsUpAndCallsAgainAfterIt) {
    network.modem().setAutoAnswerRings(1);
    schedule.add("0401", 10'000, 600'000);
    clock.advanceTo(20'000);
    ASSERT_TRUE(network.modem().callUp());
    const int rings = network.modem().ringsSent();

    clock.advanceTo(610'000);  // the first call is still up
    EXPECT_EQ(entry(0).calls, 1u);
    EXPECT_EQ(entry(0).skipped, 1u);
    EXPECT_EQ(network.modem().ringsSent(), rings);

    network.modem().remoteHangup();
    clock.advanceTo(1'210'000);  // without a retry delay the next try is the next period
    EXPECT_EQ(entry(0).calls, 2u);
    EXPECT_EQ(entry(0).skipped, 1u);
}

TEST_F(SimCallInTest, ACallThatFindsTheModemRingingTriesAgainAfterTheRetryDelay) {
    network.modem().setAutoAnswerRings(0);
    network.modem().setMaxRings(3);  // rings at 10, 13 and 16 s, then the first caller gives up
    schedule.add("0401", 10'000, 600'000);
    schedule.add("0402", 11'000, 600'000, 4'000);
    clock.advanceTo(11'000);
    EXPECT_EQ(entry(1).calls, 0u);
    EXPECT_EQ(entry(1).skipped, 1u);
    clock.advanceTo(15'000);  // retry at 15 s: the first caller still rings
    EXPECT_EQ(entry(1).calls, 0u);
    EXPECT_EQ(entry(1).skipped, 2u);
    clock.advanceTo(19'000);
    EXPECT_EQ(entry(1).calls, 1u);
    // The regular calls keep their period from the first due time.
    EXPECT_EQ(entry(1).nextMs, 611'000);
}

TEST_F(SimCallInTest, ACallTheModemRefusesAsBusyIsTriedAgainAfterTheRetryDelay) {
    network.modem().setAutoAnswerRings(2);  // rings at 10 and 13 s would answer at 14 s
    network.modem().setEcho(false);
    schedule.add("0401", 10'000, 600'000, 15'000);
    clock.advanceTo(10'500);
    ASSERT_NE(read().find("RING"), std::string::npos);
    // The host dials out meanwhile (the call is up at 15.5 s): the ring at 13 s finds the line taken.
    const std::string dial = "ATD0402\r";
    ASSERT_EQ(host->write(reinterpret_cast<const uint8_t*>(dial.data()), dial.size()), DevError::Ok);
    clock.advanceTo(13'000);
    EXPECT_EQ(entry(0).calls, 1u);
    EXPECT_EQ(entry(0).skipped, 1u);
    EXPECT_EQ(entry(0).nextMs, 28'000);
    clock.advanceTo(28'000);  // the host's call is still up
    EXPECT_TRUE(network.modem().callUp());
    EXPECT_EQ(entry(0).skipped, 2u);
    network.modem().remoteHangup();
    read();

    clock.advanceTo(48'000);  // tried again at 43 s, answered at 47 s
    EXPECT_EQ(entry(0).calls, 2u);
    EXPECT_EQ(entry(0).skipped, 2u);
    EXPECT_TRUE(network.modem().callUp());
    const std::string got = read();
    EXPECT_NE(got.find("RING"), std::string::npos) << got;
    EXPECT_NE(got.find("CONNECT"), std::string::npos) << got;
    // The regular calls keep their period.
    EXPECT_EQ(entry(0).nextMs, 610'000);
}

TEST_F(SimCallInTest, ALongPauseBetweenServicesGivesOneCallNotABurst) {
    network.modem().setAutoAnswerRings(0);
    schedule.add("0401", 10'000, 600'000);
    // As on the real clock when the line was not used for a while: one late run.
    schedule.runUntil(2'000'000);
    EXPECT_EQ(entry(0).calls, 1u);
    EXPECT_EQ(entry(0).nextMs, 2'410'000);
}

TEST_F(SimCallInTest, LoggersRecordBetweenCalls) {
    SimLogger& logger = *network.site("0402")->logger;
    logger.formatMemory();
    logger.startRecording(clock.nowMs());
    const uint32_t before = logger.memory().ringPosition();
    clock.advance(int64_t(logger.memory().intervalMinutes()) * 60'000 * 3);
    EXPECT_EQ(logger.memory().ringPosition(), before + 3 * logger.recordSize());
}

}  // namespace
