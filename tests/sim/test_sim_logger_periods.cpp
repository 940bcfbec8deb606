// An emulated logger left recording for weeks closes its statistic periods as a logger
// does, and the program's writers find each period's records, and only those, at the
// times the logger wrote them, also when a period holds more records than the ring.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "datafiles/DataFileFixture.h"
#include "datafiles/LoggerImage.h"
#include "datafiles/StaWriter.h"
#include "datafiles/Statistics.h"
#include "datafiles/TvdWriter.h"
#include "datafiles/TxtWriter.h"
#include "platform/Clock.h"
#include "sim/SimLogger.h"

namespace tavrel {
namespace {

// The default configuration's records: A1, A2, V1, T1, P1 and a status byte.
constexpr uint32_t RingRecords = 57300 / 6;

// Record i carries its own number: A1 the low byte, A2 the next, P1 the third.
IntervalValues numbered(uint64_t i) {
    IntervalValues v;
    v.a1 = static_cast<uint16_t>(i & 0xFF);
    v.a2 = static_cast<uint16_t>(i >> 8 & 0xFF);
    v.p1 = static_cast<uint8_t>(i >> 16);
    v.v1 = static_cast<uint8_t>(i % 12);
    return v;
}

std::string localText(int64_t seconds, const char* format) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[64];
    std::strftime(buf, sizeof buf, format, &local);
    return buf;
}

std::vector<std::string> fields(const std::string& row) {
    std::vector<std::string> out;
    std::istringstream in(row);
    for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
    return out;
}

// The data-file fixture's directory, journal and time zone, with a clock of its own whose
// start lies on a whole minute, as a logger's intervals do.
struct PeriodRunTest : test::DataFileTest {
    SimClock clock{1'800'000'000};

    // What the logger wrote, told from the outside: record i was written at the end of its
    // interval, t0 + (i + 1) x step; period k took the intervals that began in its week;
    // the ring keeps the newest RingRecords records.
    struct Expected {
        uint32_t first = 0, count = 0;  // record numbers first .. first + count - 1
        uint32_t all = 0;               // records the period took
        int64_t start = 0;              // the period's start
    };
    static std::map<unsigned, Expected> expectedPeriods(uint32_t written, int64_t t0, int64_t step) {
        const uint32_t perPeriod = static_cast<uint32_t>(7 * 86400 / step);
        const uint32_t oldest = written > RingRecords ? written - RingRecords : 0;
        std::map<unsigned, Expected> out;
        for (uint32_t k = 0; k * perPeriod < written; ++k) {
            Expected e;
            const uint32_t begin = k * perPeriod, end = std::min(written, begin + perPeriod);
            e.all = end - begin;
            e.first = std::max(begin, oldest);
            e.count = end > e.first ? end - e.first : 0;
            e.start = t0 + int64_t(begin) * step;
            out[k % 14 + 1] = e;
        }
        return out;
    }

    // Every data file below the base, by file name.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
            if (!e.is_regular_file() || e.path().filename() == "xh_log.txt") continue;
            out[e.path().filename().string()] = readText(e.path().string());
        }
        return out;
    }

    void checkFiles(const SimLogger& logger, uint32_t written, int64_t t0, int64_t step) {
        LoggerImage image;
        std::copy_n(logger.memory().data(), LoggerImageSize, image.data());
        std::filesystem::remove_all(path("SIMSITE_12345"));
        ASSERT_EQ(WriteTvdFiles(image, 0, dir_, clock), DataFilesOk);
        ASSERT_EQ(WriteStaFiles(image, 0, dir_, clock), DataFilesOk);
        ASSERT_EQ(WriteTxtFiles(image, 0, dir_, clock), DataFilesOk);
        SiteStatistics stats;
        BuildStatistics(image, stats);
        const std::map<std::string, std::string> byName = files();
        const std::map<unsigned, Expected> expected = expectedPeriods(written, t0, step);
        EXPECT_EQ(image.currentPeriodBlock(), expected.rbegin()->first);

        for (const auto& [block, e] : expected) {
            SCOPED_TRACE("block " + std::to_string(block));
            char name[16];
            std::snprintf(name, sizeof name, "SIMSITE_%02u", block);
            const std::string base = name;

            // The statistics files: the logger's start and count of the whole period.
            ASSERT_TRUE(byName.count(base + ".tvd"));
            const std::vector<std::string> tvd = test::splitCrlf(byName.at(base + ".tvd"));
            EXPECT_EQ(tvd[1], "Start    :\t" + localText(e.start, "%m,%d,%y\t%H:%M:00"));
            EXPECT_EQ(tvd[3], "nAverage :\t" + std::to_string(e.all));
            ASSERT_TRUE(byName.count(base + ".sta"));
            EXPECT_EQ(test::splitCrlf(byName.at(base + ".sta"))[0], "#SI" + localText(e.start, "%m%d%y%H%M") +
                                                                        std::to_string(e.all * 10) + " " +
                                                                        std::to_string(step / 60));

            // The time series: the records the ring still holds, each at its own time.
            const StatisticRecord r = stats.record(block);
            if (e.count == 0) {
                EXPECT_FALSE(byName.count(base + ".txt"));
                EXPECT_FALSE(r.holdsPeriod());
                continue;
            }
            ASSERT_TRUE(byName.count(base + ".txt"));
            const std::vector<std::string> lines = test::splitCrlf(byName.at(base + ".txt"));
            const auto column = std::find_if(lines.begin(), lines.end(),
                                             [](const std::string& l) { return l.rfind("Pos.\t", 0) == 0; });
            ASSERT_NE(column, lines.end());
            ASSERT_EQ(size_t(lines.end() - column - 1), e.count);
            for (uint32_t row = 0; row < e.count; ++row) {
                const std::vector<std::string> f = fields(*(column + 1 + row));
                ASSERT_EQ(f.size(), 8u) << *(column + 1 + row);
                const uint32_t n = std::stoul(f[3]) | std::stoul(f[4]) << 8 | (std::stoul(f[7]) - 850) << 16;
                const int64_t when = t0 + int64_t(e.first + row + 1) * step;
                ASSERT_EQ(n, e.first + row) << "row " << row + 1;
                ASSERT_EQ(f[1] + "\t" + f[2], localText(when, "%H:%M\t%m,%d,%y")) << "row " << row + 1;
            }

            // The statistics span the same records.
            EXPECT_EQ(r.recordCount(), e.count);
            EXPECT_EQ(r.startTime(), t0 + int64_t(e.first + 1) * step);
            EXPECT_EQ(r.endTime(), t0 + int64_t(e.first + e.count + 1) * step);
        }
    }
};

TEST_F(PeriodRunTest, WeeksOfTenMinuteRecordsCloseAPeriodEachWeek) {
    SimLogger logger(clock);
    clock.addTimed(&logger);
    const int64_t t0 = logger.loggerTime();
    EXPECT_EQ(logger.periodEnd(), t0 + 7 * 86400);
    logger.startRecording(clock.nowMs(), numbered);
    clock.advance(int64_t(30) * 86400 * 1000);
    clock.removeTimed(&logger);
    // Five periods: four whole weeks and two days of the fifth.
    EXPECT_EQ(logger.memory().currentPeriodIndex(), 4);
    checkFiles(logger, 30 * 144, t0, 600);
}

// A week of 1-minute records is more than the ring holds: the current period overwrites its
// own beginning, then the period before it, which keeps only what is left of it.
TEST_F(PeriodRunTest, WeeklyPeriodsOfOneMinuteRecordsOutgrowTheRing) {
    SimLoggerConfig config;
    config.averageTime = 1;
    SimLogger logger(clock, config);
    clock.addTimed(&logger);
    const int64_t t0 = logger.loggerTime();
    logger.startRecording(clock.nowMs(), numbered);
    int64_t days = 0;
    for (int64_t until : {7, 10, 16}) {
        SCOPED_TRACE(std::to_string(until) + " days");
        clock.advance((until - days) * 86400 * 1000);
        days = until;
        checkFiles(logger, static_cast<uint32_t>(days * 1440), t0, 60);
    }
    clock.removeTimed(&logger);
}

// The period length is the logger's, on its own clock; 0 keeps one period open.
TEST_F(PeriodRunTest, PeriodLengthFollowsTheLoggersClock) {
    SimLoggerConfig config;
    config.periodDays = 0;
    SimLogger open(clock, config);
    EXPECT_EQ(open.periodEnd(), SimTimed::kNever);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(open.appendIntervalAt(open.loggerTime() + i * 86400 * 30, {}));
    EXPECT_EQ(open.memory().currentPeriodIndex(), 0);

    SimLogger logger(clock);
    const int64_t t0 = logger.loggerTime();
    logger.setPeriodDays(2);
    EXPECT_EQ(logger.periodEnd(), t0 + 2 * 86400);
    EXPECT_TRUE(logger.appendIntervalAt(t0 + 2 * 86400 - 600, {}));
    EXPECT_EQ(logger.memory().currentPeriodIndex(), 0);
    // Switched off for five days: the next record begins a period of its own, in the rhythm.
    EXPECT_TRUE(logger.appendIntervalAt(t0 + 7 * 86400 + 1200, {}));
    EXPECT_EQ(logger.memory().currentPeriodIndex(), 1);
    EXPECT_EQ(logger.periodEnd(), t0 + 8 * 86400);
    const SimLoggerMemory& m = logger.memory();
    EXPECT_EQ(m.headerWord(2, SimLoggerMemory::kRingPointerLow), 6);  // after the first period's record
    EXPECT_EQ(m.headerWord(1, SimLoggerMemory::kNAverage), 1);
    EXPECT_EQ(m.headerWord(2, SimLoggerMemory::kNAverage), 1);
    // It began with that record's interval.
    const std::string start = std::to_string(m.headerByte(2, SimLoggerMemory::kStartDay)) + " " +
                              std::to_string(m.headerByte(2, SimLoggerMemory::kStartHour)) + ":" +
                              std::to_string(m.headerByte(2, SimLoggerMemory::kStartMinute));
    EXPECT_EQ(start, localText(t0 + 7 * 86400 + 1200, "%-d %-H:%-M"));
}

}  // namespace
}  // namespace tavrel
