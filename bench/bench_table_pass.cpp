// The site table at 3,000 sites under the scheduler's walk: one change saved
// after a full pass of the walk (which visits every site and writes its unread
// mark back), and the saves of a routine call of one site among them, in
// simulated time.
//
// Built on the sequencer's test fixture; gtest only hosts it, its printer is
// removed so that only the figures are printed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "bench/BenchSupport.h"
#include "monitor/SequencerFixture.h"
#include "sim/SimWeather.h"

using namespace tavrel;
using namespace tavrel::bench;
using namespace tavrel::test;

namespace {

constexpr uint32_t Sites = 3000;
constexpr int Runs = 7;

class TablePassBench : public SequencerFixture {
  protected:
    // One region and 3,000 sites written as a file, then loaded as at start-up.
    // Slot 1 is the site that is called; the others' logs have been read.
    void loadLargeTable() {
        const std::string readLog = path("read.log");
        std::ofstream(readLog) << "read\r\n";
        std::vector<uint8_t> image(SiteTableHeader::Size + SiteRecord::Size * (Sites + 1), 0);
        auto rec = std::make_unique<SiteRecord>();
        InitRegionRecord("Bench", *rec);
        std::memcpy(image.data() + SiteTableHeader::Size, rec->data(), SiteRecord::Size);
        for (uint32_t i = 1; i <= Sites; ++i) {
            const auto serial = static_cast<uint16_t>(i == 1 ? 4242 : i);
            rec->clear();
            InitSiteRecord(DeviceType::OrviRc, serial, *rec, clock);
            rec->setOwnId(i);
            rec->setParentId(0);
            rec->setLogFile(i == 1 ? path("site4242.log") : readLog);
            rec->setWinFile(path("site" + std::to_string(serial) + ".hex"));
            if (i == 1) rec->setPhoneNumber("5554242");
            std::memcpy(image.data() + SiteTableHeader::Size + SiteRecord::Size * i, rec->data(),
                        SiteRecord::Size);
        }
        int fd = ::open(table->path().c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
        ::fsync(fd);
        ::close(fd);
        ASSERT_EQ(table->LoadSiteTable(), TableLoadResult::Loaded);
        ASSERT_EQ(table->count(), Sites + 1);
        refillTree();
    }
    void pass() { ticks(static_cast<int>(table->count()) + 1); }
};

}  // namespace

TEST_F(TablePassBench, ThreeThousandSites) {
    loadLargeTable();
    startUp();

    // One icon change after each full pass of the walk.
    std::vector<double> changeMs;
    for (int run = 0; run < Runs; ++run) {
        pass();
        rec(2 + run).setState(static_cast<uint8_t>(2 + run % 3));
        const double t0 = nowMs();
        ASSERT_EQ(table->SaveSiteTable(), TableSaveResult::Saved);
        changeMs.push_back(nowMs() - t0);
    }

    // A routine call of one site: the first reads its history, the second a day.
    const uint32_t slot = 1;
    SimLogger& logger = addLogger("5554242", 4242);
    SimWeather weather(5);
    FillLoggerHistory(logger, weather, 20, 7);
    select(slot);
    CmConnectSite(*seq);
    ASSERT_TRUE(runToEnd(60000));
    pass();
    for (int i = 0; i < 144; ++i) {
        clock.setWallSeconds(clock.wallSeconds() + 600);
        logger.appendInterval(weather.next(logger.loggerTime()));
    }
    select(slot);
    const uint64_t savesBefore = table->savesWritten();
    CmConnectSite(*seq);
    ASSERT_TRUE(runToEnd(60000));
    // Until the walk has met the site again (its icon), as the call's own saves.
    ticks(static_cast<int>(table->count()) * 2 + 2);
    const uint64_t saves = table->savesWritten() - savesBefore;

    std::printf("table.pass_then_one_change_3000.ms: %.2f\n", median(changeMs));
    std::printf("table.saves_per_call_3000: %llu\n", static_cast<unsigned long long>(saves));
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    return RUN_ALL_TESTS();
}
