/*
 * Checks that simulated weather written into a simulated logger over three weeks leaves a memory
 * image whose period ring the image layer can walk, and that generated interval values stay within
 * fixed bounds. Each test first pins the process time zone, so local-time results do not depend on
 * the host.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "datafiles/LoggerImage.h"
#include "platform/Clock.h"
#include "sim/SimWeather.h"

using namespace tavrel;

namespace {
struct PinTz {
    PinTz() {
        // Overwrites any inherited TZ; tzset() makes the C library reread it, so local time is
        // UTC.
        setenv("TZ", "UTC0", 1);
        tzset();
    }
};
}  // namespace

TEST(SimWeather, ThreeWeeksOfHistoryFormPeriodsTheImageLayerCanWalk) {
    PinTz tz;
    SimClock clock(1'800'000'000);
    SimLogger logger(clock);
    SimWeather weather(3);
    FillLoggerHistory(logger, weather, 21, 7);
    EXPECT_EQ(logger.loggerTime(), clock.wallSeconds());  // the clock is back at the present

    LoggerImage image;
    std::copy_n(logger.memory().data(), LoggerImageSize, image.data());
    EXPECT_EQ(image.currentPeriodIndex(), 2u);  // periods 0, 1, 2: three weeks
    RingWalk walk(image, false);
    unsigned records = 0;
    for (const auto& v : walk) records += v.recordCount;
    // For example, a 10-minute interval gives 1440 / 10 = 144 records per day.
    const unsigned perDay = 24 * 60 / logger.memory().intervalMinutes();
    EXPECT_NEAR(records, 21u * perDay, 2u);
    // The oldest period starts three weeks ago.
    EXPECT_NEAR(static_cast<double>(image.header(1).startTime()), static_cast<double>(clock.wallSeconds() - 21 * 86400),
                120.0);
}

TEST(SimWeather, ValuesStayPlausible) {
    PinTz tz;
    SimWeather weather(9);
    for (int i = 0; i < 5000; ++i) {
        // Steps of 600 s, so 5000 calls span 3,000,000 s, about 34.7 days.
        IntervalValues v = weather.next(1'800'000'000 + i * 600);
        EXPECT_LE(v.a1, 511);
        EXPECT_LT(v.v1, 12);
        EXPECT_GE(v.t1, -40);
        EXPECT_LE(v.t1, 60);
        EXPECT_GE(v.p1, 130);
        EXPECT_LE(v.p1, 190);
    }
}
