// The period statistics an emulated logger keeps in its period header while it
// writes records, read back through the program's own image and statistics
// layers.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "datafiles/LoggerImage.h"
#include "datafiles/Statistics.h"
#include "datafiles/TvdWriter.h"
#include "sim/SimLogger.h"

namespace tavrel {
namespace {

struct StatisticsFixture : ::testing::Test {
    SimClock clock{1'800'000'000};
    std::unique_ptr<SimLogger> logger;

    StatisticsFixture() {
        setenv("TZ", "UTC0", 1);
        tzset();
        SimLoggerConfig config;
        config.configByte = {0x83, 0x19};  // A1, A2, V1, T1, P1, status
        logger = std::make_unique<SimLogger>(clock, config);
        // 10:00 of some day, one record every 10 minutes.
        logger->setLoggerTime(1'800'000'000 / 86400 * 86400 + 10 * 3600);
        logger->formatMemory();
    }
    void add(uint16_t a1, uint16_t a2, uint8_t v1) {
        IntervalValues v;
        v.a1 = a1;
        v.a2 = a2;
        v.v1 = v1;
        ASSERT_TRUE(logger->appendInterval(v));
        logger->setLoggerTime(logger->loggerTime() + 600);
    }
    LoggerImage image() const {
        LoggerImage img;
        std::copy_n(logger->memory().data(), LoggerImageSize, img.data());
        return img;
    }
};

TEST_F(StatisticsFixture, HeaderHoldsThePeriodsStatistics) {
    // (A1, A2, V1): a calm spell of three records, a gust of 30.0 m/s, a vane
    // byte beyond the twelve sectors, and a calm spell still going on.
    add(0, 0, 0);
    add(25, 20, 1);
    add(25, 30, 1);
    add(300, 100, 2);
    add(15, 10, 13);

    const SimLoggerMemory& m = logger->memory();
    for (unsigned hb : {0u, 1u}) {
        SCOPED_TRACE(hb);
        const auto word = [&](size_t off) { return m.headerWord(hb, off); };
        const auto byte = [&](size_t off) { return m.headerByte(hb, off); };
        EXPECT_EQ(word(0xD8), 5);  // nAverage
        // Speed classes of A1: calm, 1.5 m/s in class 2, 2.5 in class 3, 30.0 in the last.
        EXPECT_EQ(word(0x00), 1);
        EXPECT_EQ(word(0x00 + 2 * 2), 1);
        EXPECT_EQ(word(0x00 + 2 * 3), 2);
        EXPECT_EQ(word(0x00 + 2 * 27), 1);
        EXPECT_EQ(word(0x100 + 2 * 2), 1);   // A2 1.0 m/s
        EXPECT_EQ(word(0x100 + 2 * 11), 1);  // A2 10.0 m/s
        // Direction counts of the twelve sectors; the vane byte 13 counts nowhere.
        EXPECT_EQ(word(0x38), 1);
        EXPECT_EQ(word(0x38 + 2), 2);
        EXPECT_EQ(word(0x38 + 4), 1);
        EXPECT_EQ(word(0x38 + 6), 0);
        // Mean and maximum per sector, bytes (30.0 m/s does not fit).
        EXPECT_EQ(byte(0x58 + 1), 25);
        EXPECT_EQ(byte(0x58 + 2), 255);
        EXPECT_EQ(byte(0x68 + 2), 255);
        EXPECT_EQ(byte(0x158 + 1), 25);  // A2: (20 + 30) / 2
        EXPECT_EQ(byte(0x168 + 1), 30);
        // Period means and last values.
        EXPECT_EQ(byte(0xDA), 73);  // (0 + 25 + 25 + 300 + 15) / 5
        EXPECT_EQ(byte(0x1DA), 32);
        EXPECT_EQ(byte(0xDC), 15);
        EXPECT_EQ(byte(0x1DC), 10);
        EXPECT_EQ(byte(0xDD), 13);
        // Calm below 3.0 m/s: a finished spell of 30 minutes and one of 10 going on,
        // of 50 minutes: 80 % in spells of up to 8 minutes, 60 % of 16, none of 32.
        for (unsigned k : {0u, 1u, 4u}) EXPECT_EQ(word(0x78 + 2 * k), 80) << k;
        EXPECT_EQ(word(0x78 + 2 * 5), 60);
        EXPECT_EQ(word(0x78 + 2 * 6), 0);
        // Below 4.0 m/s A2 is calm in four records, two spells.
        EXPECT_EQ(word(0x190), 80);
        // Diurnal course: all in the hour from 10:00; without a deviation channel the
        // spread of the hour's values.
        EXPECT_EQ(byte(0xA8 + 10), 73);
        EXPECT_EQ(byte(0xC0 + 10), 114);
        EXPECT_EQ(byte(0xA8 + 11), 0);
    }
    // The .tvd head's mean, recomputed from the sectors since the stored one disagrees.
    EXPECT_NE(formatTvdFile(image(), 1, false).find("Average A1:\t61\tLastA1-:\t15\tLastDir-:\t13"),
              std::string::npos);
}

TEST_F(StatisticsFixture, DeviationChannelGivesTheHourlyDeviationAndANewPeriodStartsAgain) {
    SimLoggerConfig config;
    config.configByte = {0x03, 0x1D};  // A1, A2, A1s, V1, T1, P1
    logger = std::make_unique<SimLogger>(clock, config);
    logger->setLoggerTime(1'800'000'000 / 86400 * 86400 + 3 * 3600);
    logger->formatMemory();
    IntervalValues v;
    v.a1 = 100;
    v.a1s = 12;
    logger->appendInterval(v);
    v.a1s = 18;
    logger->appendInterval(v);
    EXPECT_EQ(logger->memory().headerByte(1, 0xC0 + 3), 15);

    // The builder takes the course because A1s is present.
    SiteStatistics stats;
    BuildStatistics(image(), stats);
    EXPECT_EQ(stats.record(1).diurnalCourse(Anemometer::A1)[3], 100);
    EXPECT_EQ(stats.record(1).diurnalCourse(Anemometer::A1)[24 + 3], 15);
    EXPECT_EQ(stats.record(1).calmClasses(Anemometer::A1).wsl1(), 30);

    logger->startNewPeriod();
    const SimLoggerMemory& m = logger->memory();
    EXPECT_EQ(m.headerWord(2, 0x00 + 2 * 11), 0);
    EXPECT_EQ(m.headerWord(1, 0x00 + 2 * 11), 2);  // the closed period keeps its own
    v.a1 = 0;
    logger->appendInterval(v);
    EXPECT_EQ(m.headerWord(2, 0x00), 1);
    EXPECT_EQ(m.headerWord(0, 0x00), 1);
    EXPECT_EQ(m.headerWord(0, 0x00 + 2 * 11), 0);
}

}  // namespace
}  // namespace tavrel
