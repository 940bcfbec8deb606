// One whole connection, dialled through the emulated modem to an emulated logger
// with weeks of data, on a paced line: from the dial to the hang-up, then the
// site log, the data files, the hex dump, the statistics and the saved table.

#include <gtest/gtest.h>

#include "datafiles/Statistics.h"
#include "monitor/DataReadFixture.h"
#include "sim/SimWeather.h"

namespace tavrel::test {

namespace DC = DeviceCommand;

class ConnectionEndToEnd : public DataReadFixture {};

TEST_F(ConnectionEndToEnd, DialToHangupLeavesLogFilesHexDumpStatisticsAndTable) {
    line.setPacing(true);
    line.setLatencyMs(200);
    com.s.port.baudIndex = 5;
    engine->ReadComSettings();

    const uint32_t slot = addSite(region, 4711, "5550001");
    SimLogger& logger = addLogger("5550001", 4711, 15000);
    logger.state().averageTime = 5;  // differs from the record: one setting to write
    SimWeather weather(11);
    FillLoggerHistory(logger, weather, 16, 7);  // periods 1, 2 complete, 3 running

    select(slot);
    CmConnectSite(*seq);
    ASSERT_TRUE(runToEnd(60000));
    EXPECT_FALSE(network.modem().callUp()) << "hung up";

    // The chain: identified, logged in, synchronised, read, ended.
    const std::vector<uint16_t> codes = requestCodes(logger);
    ASSERT_GE(codes.size(), 5u);
    EXPECT_EQ(codes.front(), DC::GetSerialNumber);
    EXPECT_EQ(std::vector<uint16_t>(codes.end() - 2, codes.end()), (std::vector<uint16_t>{DC::Logout, DC::Bye}));
    EXPECT_EQ(logger.state().averageTime, rec(slot).averageTime()) << "the record's value was written";
    EXPECT_TRUE(imageEqualsLogger(logger));

    // Site log: the configuration change, no alarm.
    const std::vector<std::string> log = siteLog(slot);
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& l) { return l.rfind("Configuration updated", 0) == 0; }),
              log.end());
    for (const std::string& l : log) EXPECT_EQ(l.find("Alarm raised"), std::string::npos) << l;

    // Data files for every period with a name, in the site's date directory.
    EXPECT_EQ(filesWithExtension(".tvd").size(), 3u);
    EXPECT_EQ(filesWithExtension(".sta").size(), 3u);
    const auto txt = filesWithExtension(".txt");
    EXPECT_EQ(std::count_if(txt.begin(), txt.end(), [](const fs::path& p) { return p.filename() != "xh_log.txt"; }),
              3);

    // The site's hex dump is the next starting image: it reads back as the logger's memory.
    LoggerImage back;
    ASSERT_EQ(ReadHexDump(rec(slot).winFile(), back, nullptr), 0);
    EXPECT_TRUE(std::equal(back.data(), back.data() + LoggerImageSize, logger.memory().data()));

    // Statistics of the complete periods.
    const SiteStatistics stats = SiteStatistics::fromBytes(rec(slot).statisticsBytes());
    EXPECT_EQ(stats.currentPeriodIndex(), 2u);
    EXPECT_TRUE(stats.record(1).holdsPeriod());
    EXPECT_GT(stats.record(1).recordCount(), 900u);  // a week of 10-minute records

    // The table on disk holds the ring position reached and the next call time.
    SiteTable reloaded(dir.string());
    ASSERT_EQ(reloaded.readFile(), TableLoadResult::Loaded);
    EXPECT_EQ(reloaded.record(slot).ringPosition(), logger.memory().ringPosition());
    EXPECT_GT(reloaded.record(slot).nextCallTime(), clock.wallSeconds());
    EXPECT_TRUE(reloaded.record(slot).unreadData());
}

}  // namespace tavrel::test
