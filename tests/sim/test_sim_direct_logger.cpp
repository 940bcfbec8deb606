/*
 * Tests a simulated logger on the direct cable, driven over an emulated serial line on a simulated
 * clock. Each request frame carries a 16-bit block address, and the answer is 64 image bytes, a
 * 16-bit sum and the address echoed back, all big-endian. The fixture fills two blocks, attaches
 * the logger, and then talks to it through the host end of the line. Only moving the clock lets
 * the logger answer, so each exchange writes, advances and then drains the line.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "sim/SimDirectLogger.h"

using namespace tavrel;

namespace {

using Bytes = std::vector<uint8_t>;

// Frame is 0x02, 0x01, address high, address low, 0x03. The block number is the address divided by
// 64, so 0xE000 is block 896 and 0xFFC0 is block 1023.
Bytes request(uint16_t address) {
    return {0x02, 0x01, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF), 0x03};
}

class SimDirectLoggerTest : public ::testing::Test {
  protected:
    SimClock clock;
    EmulatedLine line{clock, "sim-cable"};
    SimDirectLogger logger{line};
    std::unique_ptr<SerialDevice> host;

    void SetUp() override {
        DevError e = DevError::Ok;
        host = line.openHost(e);
        ASSERT_TRUE(host);
        // Block 896 (0xE000) holds 0..63, block 1023 (0xFFC0) all 0xFF.
        for (int i = 0; i < 64; ++i) logger.image()[0xE000 + i] = static_cast<uint8_t>(i);
        for (int i = 0; i < 64; ++i) logger.image()[0xFFC0 + i] = 0xFF;
        logger.attach();
        clock.advance(1);
    }
    void TearDown() override { host.reset(); }

    void write(const Bytes& b) { ASSERT_EQ(host->write(b.data(), b.size()), DevError::Ok); }
    // Keeps reading until one read gives zero bytes, so an answer that arrived in several pieces
    // comes back whole.
    Bytes read() {
        Bytes out;
        uint8_t buf[512];
        size_t got = 0;
        do {
            got = 0;
            EXPECT_EQ(host->read(buf, sizeof buf, got), DevError::Ok);
            out.insert(out.end(), buf, buf + got);
        } while (got > 0);
        return out;
    }
    // The default 10 ms is enough for an answer when no response delay is set.
    Bytes exchange(const Bytes& b, int64_t ms = 10) {
        write(b);
        clock.advance(ms);
        return read();
    }
    static Bytes block896Answer() {
        Bytes a;
        for (int i = 0; i < 64; ++i) a.push_back(static_cast<uint8_t>(i));
        // sum 0 + 1 + ... + 63 = 2016 = 0x07E0, then the address 0xE000
        a.insert(a.end(), {0x07, 0xE0, 0xE0, 0x00});
        return a;
    }
};

TEST_F(SimDirectLoggerTest, CtsWithoutDsrWhileAttached) {
    ModemLines l;
    ASSERT_EQ(host->getModemLines(l), DevError::Ok);
    EXPECT_TRUE(l.cts);
    EXPECT_FALSE(l.dsr);
    EXPECT_FALSE(l.dcd);
    logger.detach();
    clock.advance(1);
    ASSERT_EQ(host->getModemLines(l), DevError::Ok);
    EXPECT_FALSE(l.cts);
    // A detached logger still sees the request but sends nothing back.
    EXPECT_TRUE(exchange(request(0xE000)).empty());
}

TEST_F(SimDirectLoggerTest, AnswersBlockRequestsBigEndian) {
    EXPECT_EQ(exchange(request(0xE000)), block896Answer());
    Bytes last(64, 0xFF);
    last.insert(last.end(), {0x3F, 0xC0, 0xFF, 0xC0});  // 64 x 255 = 0x3FC0
    EXPECT_EQ(exchange(request(0xFFC0)), last);
    Bytes zero(68, 0);
    // Block 0 was never written: 64 zero bytes, a zero sum and the echo 0x0000 make 68 zeros.
    EXPECT_EQ(exchange(request(0x0000)), zero);
    ASSERT_EQ(logger.requests().size(), 3u);
    EXPECT_EQ(logger.requests()[1].address, 0xFFC0);
}

TEST_F(SimDirectLoggerTest, FramesSplitAcrossWritesJunkAndBackToBack) {
    Bytes r = request(0xE000);
    // Only the first two of the five frame bytes arrive, so after 50 ms there is no answer yet.
    write(Bytes(r.begin(), r.begin() + 2));
    clock.advance(50);
    EXPECT_TRUE(read().empty());
    Bytes tail(r.begin() + 2, r.end());
    EXPECT_EQ(exchange(tail), block896Answer());
    // Junk before a request is skipped; two requests in one write get two answers.
    Bytes both = {0x55, 0x02, 0x03};
    both.insert(both.end(), r.begin(), r.end());
    both.insert(both.end(), r.begin(), r.end());
    Bytes twice = block896Answer();
    Bytes second = block896Answer();
    twice.insert(twice.end(), second.begin(), second.end());
    EXPECT_EQ(exchange(both), twice);
    EXPECT_EQ(logger.junkBytes(), 3u);
}

TEST_F(SimDirectLoggerTest, FaultModes) {
    const Bytes good = block896Answer();
    struct Case {
        DumpFault fault;
        Bytes expected;
    };
    Bytes badSum = good;
    // Byte 65 is the low byte of the sum (0xE0), so the answer is off by one.
    badSum[65] = 0xE1;
    Bytes badEcho = good;
    // The echo becomes 0xE040, which is the address of the next block.
    badEcho[66] = 0xE0, badEcho[67] = 0x40;
    Bytes extra = good;
    extra.insert(extra.end(), 5, 0x55);
    Bytes truncated(good.begin(), good.begin() + 34);
    std::vector<Case> cases = {
        {DumpFault::BadSum, badSum},       {DumpFault::BadEcho, badEcho}, {DumpFault::ExtraBytes, extra},
        {DumpFault::Truncated, truncated}, {DumpFault::Silence, {}},
    };
    for (const auto& c : cases) {
        logger.failNext(c.fault);
        // Faulted answers get 500 ms so that extra, late or missing bytes all show up before the
        // check.
        EXPECT_EQ(exchange(request(0xE000), 500), c.expected) << static_cast<int>(c.fault);
        EXPECT_EQ(exchange(request(0xE000)), good) << "only the next request fails";
    }
}

TEST_F(SimDirectLoggerTest, SplitAnswerComesInTwoPieces) {
    // The answer is split after 30 bytes, and the rest arrives only once 100 ms have passed since
    // the write.
    logger.setSplit(30, 100);
    logger.failNext(DumpFault::Split);
    write(request(0xE000));
    clock.advance(99);
    Bytes first = read();
    const Bytes whole = block896Answer();
    EXPECT_EQ(first, Bytes(whole.begin(), whole.begin() + 30));
    clock.advance(1);
    Bytes rest = read();
    first.insert(first.end(), rest.begin(), rest.end());
    EXPECT_EQ(first, whole);
}

TEST_F(SimDirectLoggerTest, FaultsPerBlockAndResponseDelay) {
    // Block 896 stays silent for two requests; block 1023, given no count, gets a bad sum on every
    // request until clearFaults.
    logger.failBlock(896, DumpFault::Silence, 2);
    logger.failBlock(1023, DumpFault::BadSum);  // always
    EXPECT_TRUE(exchange(request(0xE000)).empty());
    EXPECT_TRUE(exchange(request(0xE000)).empty());
    EXPECT_EQ(exchange(request(0xE000)), block896Answer());
    // The correct low sum byte of block 1023 is 0xC0, so 0xC1 marks the injected bad sum.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(exchange(request(0xFFC0))[65], 0xC1);
    Bytes block1(66, 0);
    // Block 1 (address 0x0040) has zero data and a zero sum, then echoes 0x00, 0x40.
    block1.push_back(0x00), block1.push_back(0x40);
    EXPECT_EQ(exchange(request(0x0040)), block1);  // other blocks fine
    logger.clearFaults();
    EXPECT_EQ(exchange(request(0xFFC0))[65], 0xC0);

    logger.setResponseDelayMs(35);
    write(request(0xE000));
    // With a 35 ms delay set, nothing is sent at 34 ms and the whole answer is there at 35 ms.
    clock.advance(34);
    EXPECT_TRUE(read().empty());
    clock.advance(1);
    EXPECT_EQ(read(), block896Answer());
}

}  // namespace
