// The program ended by a signal (a logout, a service stop, kill) takes the way
// File > Exit takes: the table synced, its journal emptied, exit status 0.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>

#include "monitor/SiteTable.h"
#include "platform/Clock.h"
#include "program_process.h"

#ifdef TAVREL_PROGRAM

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::ProgramProcess;

class ShellSignals : public ProgramProcess, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        ProgramProcess::SetUp();
        // A port that does not exist, so the modem reset ends at once.
        std::ofstream(dir / "Tavrel.ini")
            << "[COM]\nPortNumber=1\n[Ports]\nCOM1=" << (dir / "no-such-tty").string() << "\n";
        // A table whose icons are out of date: the first walk saves it in place.
        SiteTable table(dir.string());
        table.LoadSiteTable();
        InitRegionRecord("North", table.scratch());
        uint32_t slot = 0;
        ASSERT_TRUE(table.CreateRegionRecord(slot));
        SimClock clock(1'800'000'000);
        for (uint16_t serial : {1, 2}) {
            InitSiteRecord(DeviceType::OrviPc, serial, table.scratch(), NewSiteCredentials{}, clock);
            table.scratch().setLogFile("");
            ASSERT_TRUE(table.CreateSiteRecord(0, slot));
        }
        table.record(1).setState(4);
        table.SaveSiteTable();
        site = 1;
    }
    uint32_t site = 0;
};

TEST_P(ShellSignals, EndsAsExitDoes) {
    const fs::path journal = dir / SiteTableJournalName;
    start();
    // Up and walking: the in-place save of the first icon wrote its journal entry.
    ASSERT_TRUE(waitForBytes(SiteTableJournalName, std::chrono::seconds(20))) << "the program did not save";

    signal(GetParam());
    const int status = waitForEnd(std::chrono::seconds(20));
    EXPECT_TRUE(endedWell(status)) << howItEnded(status);
    EXPECT_EQ(sizeOf(journal), 0u) << "the journal emptied behind a synced table";
    SiteTable table(dir.string());
    ASSERT_EQ(table.readFile(), TableLoadResult::Loaded);
    EXPECT_EQ(table.replayedEntries(), 0u);
    EXPECT_EQ(table.record(site).shownState(), 4);
}

using ShellStart = ShellSignals;

TEST_F(ShellStart, EndsOnASignalWhileTheBoxOfARejectedTableIsOpen) {
    // Header byte 0 not 0: the table is rejected, and the start shows a box.
    {
        std::fstream f(dir / SiteTableFileName, std::ios::in | std::ios::out | std::ios::binary);
        f.put(1);
    }
    start();
    ASSERT_TRUE(waitForBytes("xh_log.txt", std::chrono::seconds(20))) << "the load journaled nothing";
    // The box is up by now (the load's own save and the box follow the journal entry).
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(waitForEnd(std::chrono::milliseconds(0)), -1) << "ended before the signal";
    signal(SIGTERM);
    const int status = waitForEnd(std::chrono::seconds(20));
    EXPECT_TRUE(endedWell(status)) << howItEnded(status);
}

TEST_F(ShellStart, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProgram) {
    // The error journal fits; the journal entry of the first in-place save
    // (a record, 65 KB) does not.
    fileSizeLimit = 50'000;
    start();
    ASSERT_TRUE(waitForBytes("xh_log.txt", std::chrono::seconds(20))) << "nothing journaled";
    // Long enough for the walk to reach the site and try its save.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(sizeOf(dir / SiteTableJournalName), 0u) << "the torn entry was cut back";
    const int early = waitForEnd(std::chrono::milliseconds(0));
    ASSERT_EQ(early, -1) << howItEnded(early);
    signal(SIGTERM);
    const int status = waitForEnd(std::chrono::seconds(20));
    EXPECT_TRUE(endedWell(status)) << howItEnded(status);
    SiteTable table(dir.string());
    EXPECT_EQ(table.readFile(), TableLoadResult::Loaded);
}

INSTANTIATE_TEST_SUITE_P(Signal, ShellSignals, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& info) { return std::string(::sigabbrev_np(info.param)); });

}  // namespace
}  // namespace tavrel

#endif
