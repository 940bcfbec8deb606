#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "datafiles/LoggerImage.h"
#include "datafiles/Statistics.h"
#include "platform/Clock.h"
#include "sim/SimDemo.h"

using namespace tavrel;

namespace {

struct PinTz {
    PinTz() {
        setenv("TZ", "UTC0", 1);
        tzset();
    }
};

uint32_t walkedRecords(const uint8_t* memory, bool mxr, unsigned* periods = nullptr) {
    LoggerImage image;
    std::copy_n(memory, LoggerImageSize, image.data());
    RingWalk walk(image, mxr);
    uint32_t records = 0;
    unsigned withRecords = 0;
    for (const PeriodVisit& v : walk) {
        records += v.recordCount;
        if (v.hasRecords()) ++withRecords;
    }
    if (periods) *periods = withRecords;
    return records;
}

TEST(SimDemo, TheLoggersHoldWeeksOfHistoryTheImageLayerCanWalk) {
    PinTz tz;
    SimClock clock(1'800'000'000);
    auto demo = BuildDemoNetwork(clock);

    ASSERT_EQ(demo->network.sites().size(), DemoModemLoggers.size());
    std::set<uint16_t> serials;
    std::set<std::string> numbers;
    for (size_t i = 0; i < DemoModemLoggers.size(); ++i) {
        const DemoModemLogger& d = DemoModemLoggers[i];
        SCOPED_TRACE(d.siteName);
        SimSite* site = demo->network.site(d.phoneNumber);
        ASSERT_NE(site, nullptr);
        serials.insert(site->logger->state().serialNumber);
        numbers.insert(d.phoneNumber);
        EXPECT_EQ(site->logger->state().serialNumber, d.serialNumber);
        // Another average time than a new site record's 10 minutes for some of them.
        EXPECT_EQ(site->logger->memory().intervalMinutes(), d.averageTime);
        // The windvane the Windvane dialog reads is the one the set-up names: SEK-12
        // (set-up type 1, the vane's own type code 2).
        EXPECT_EQ(site->logger->state().windvaneTypes[0], 1);
        EXPECT_EQ(site->logger->vane().type, 2);

        unsigned periods = 0;
        const uint32_t records = walkedRecords(site->logger->memory().data(), false, &periods);
        const uint32_t perDay = 24 * 60 / d.averageTime;
        EXPECT_NEAR(records, uint32_t(d.historyDays) * perDay, 2u);
        // Weekly periods, the current one days old: it does not close as the demo starts.
        EXPECT_EQ(periods, unsigned(d.historyDays + 6) / 7);
        EXPECT_GT(site->logger->periodEnd() - site->logger->loggerTime(), 86400);
        EXPECT_LT(site->logger->periodEnd() - site->logger->loggerTime(), 7 * 86400);
    }
    EXPECT_EQ(serials.size(), DemoModemLoggers.size());
    EXPECT_EQ(numbers.size(), DemoModemLoggers.size());

    // The direct-cable memory is a direct-cable logger's: records without the second configuration's
    // channels.
    const uint8_t* direct = demo->direct.image().data();
    LoggerImage image;
    std::copy_n(direct, LoggerImageSize, image.data());
    EXPECT_EQ(image.serialNumber(), DemoDirectSerial);
    EXPECT_NEAR(walkedRecords(direct, true), uint32_t(DemoDirectHistoryDays) * 144, 2u);
    EXPECT_TRUE(demo->direct.attached());
}

TEST(SimDemo, TwoLoggersCallInAndTheOthersGoOnRecording) {
    PinTz tz;
    SimClock clock(1'800'000'000);
    auto demo = BuildDemoNetwork(clock);
    ASSERT_EQ(demo->callIns.entries().size(), 2u);
    DevError e = DevError::Ok;
    auto host = demo->modemLine.openHost(e);
    ASSERT_TRUE(host);

    clock.advanceTo(20'000);  // the first call at 10 s, answered after two rings
    EXPECT_TRUE(demo->network.modem().callUp());
    EXPECT_EQ(demo->callIns.entries()[0].calls, 1u);

    clock.advanceTo(30'000);  // the second finds the first still up and waits for its retry
    EXPECT_EQ(demo->callIns.entries()[1].calls, 0u);
    EXPECT_EQ(demo->callIns.entries()[1].skipped, 1u);
    demo->network.modem().remoteHangup();
    clock.advanceTo(50'000);
    EXPECT_EQ(demo->callIns.entries()[1].calls, 1u);

    // A logger that waits to be dialled records on its own clock all the same.
    SimLogger& waiting = *demo->network.site(DemoModemLoggers[3].phoneNumber)->logger;
    const uint32_t before = waiting.memory().ringPosition();
    clock.advance(int64_t(waiting.memory().intervalMinutes()) * 60'000 * 2);
    EXPECT_EQ(waiting.memory().ringPosition(),
              (before + 2 * waiting.recordSize()) % SimLoggerMemory::kRingSize);
    host.reset();
}

// Left recording for months, a demo logger closes a period a week: the ring then holds the
// newest records of ten periods or more, whose times follow on from one another up to the present.
TEST(SimDemo, LoggersGoOnClosingPeriodsForMonths) {
    PinTz tz;
    SimClock clock(1'800'000'000);
    auto demo = BuildDemoNetwork(clock);
    DevError e = DevError::Ok;
    auto host = demo->modemLine.openHost(e);
    ASSERT_TRUE(host);
    clock.advance(int64_t(70) * 86400 * 1000);

    SimLogger& logger = *demo->network.site(DemoModemLoggers[2].phoneNumber)->logger;
    ASSERT_EQ(logger.memory().intervalMinutes(), 10u);
    LoggerImage image;
    std::copy_n(logger.memory().data(), LoggerImageSize, image.data());
    SiteStatistics stats;
    BuildStatistics(image, stats);
    const std::vector<uint8_t> newest = RecordsNewestFirst(stats);
    ASSERT_GE(newest.size(), 10u);
    uint32_t records = 0;
    for (size_t i = 0; i < newest.size(); ++i) {
        const StatisticRecord r = stats.record(newest[i]);
        records += r.recordCount();
        if (i + 1 < newest.size()) {
            EXPECT_EQ(stats.record(newest[i + 1]).endTime(), r.startTime()) << i;
        }
    }
    EXPECT_EQ(records, 57300u / 6);  // the ring is full
    // The newest record is the last interval that ended; the oldest one a full ring before.
    const int64_t now = logger.loggerTime();
    const int64_t last = stats.record(newest.front()).endTime() - 600;
    EXPECT_LE(last, now);
    EXPECT_GT(last, now - 600);
    EXPECT_EQ(stats.record(newest.back()).startTime(), last - int64_t(records - 1) * 600);
    host.reset();
}

TEST(SimDemo, TheDirectCableLoggerIsPluggedIn) {
    SimClock clock;
    auto demo = BuildDemoNetwork(clock);
    DevError e = DevError::Ok;
    auto host = demo->directLine.openHost(e);
    ASSERT_TRUE(host);
    ModemLines l;
    ASSERT_EQ(host->getModemLines(l), DevError::Ok);
    EXPECT_TRUE(l.cts);
    EXPECT_FALSE(l.dsr);
}

}  // namespace
