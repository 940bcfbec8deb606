// The program ended by a signal (a logout, a service stop, kill) takes the way
// File > Exit takes: the table synced, its journal emptied, exit status 0.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "monitor/SiteTable.h"
#include "platform/Clock.h"

#ifdef TAVREL_PROGRAM

namespace tavrel {
namespace {

namespace fs = std::filesystem;

uint64_t sizeOf(const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

class ShellSignals : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "tavrel_signals_XXXXXX").string();
        dir = ::mkdtemp(t.data());
        fs::create_directories(dir / "home");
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
    void TearDown() override {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        fs::remove_all(dir);
    }
    void start() {
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::chdir(dir.c_str()) != 0) ::_exit(120);
            const std::string home = (dir / "home").string();
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            if (fileSizeLimit != RLIM_INFINITY) {
                struct rlimit limit {};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = fileSizeLimit;
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(TAVREL_PROGRAM, TAVREL_PROGRAM, static_cast<char*>(nullptr));
            ::_exit(121);
        }
    }
    // Waits for the child's end; its wait status, or -1 when it did not end in time.
    int waitForEnd(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) == child) {
                child = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    // Waits until path exists with at least one byte; false when it did not in time.
    static bool waitForBytes(const fs::path& path, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (sizeOf(path) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return sizeOf(path) > 0;
    }
    static std::string howItEnded(int status) {
        return WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                   : "exit status " + std::to_string(WEXITSTATUS(status));
    }

    fs::path dir;
    rlim_t fileSizeLimit = RLIM_INFINITY;  // RLIMIT_FSIZE of the program
    pid_t child = -1;
    uint32_t site = 0;
};

TEST_P(ShellSignals, EndsAsExitDoes) {
    const fs::path journal = dir / SiteTableJournalName;
    start();
    // Up and walking: the in-place save of the first icon wrote its journal entry.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sizeOf(journal) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(sizeOf(journal), 0u) << "the program did not save";

    ::kill(child, GetParam());
    const int status = waitForEnd(std::chrono::seconds(20));
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                : "exit status " + std::to_string(WEXITSTATUS(status)));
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
    ASSERT_TRUE(waitForBytes(dir / "xh_log.txt", std::chrono::seconds(20))) << "the load journaled nothing";
    // The box is up by now (the load's own save and the box follow the journal entry).
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(waitForEnd(std::chrono::milliseconds(0)), -1) << "ended before the signal";
    ::kill(child, SIGTERM);
    const int status = waitForEnd(std::chrono::seconds(20));
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << howItEnded(status);
}

TEST_F(ShellStart, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProgram) {
    // The error journal fits; the journal entry of the first in-place save
    // (a record, 65 KB) does not.
    fileSizeLimit = 50'000;
    start();
    ASSERT_TRUE(waitForBytes(dir / "xh_log.txt", std::chrono::seconds(20))) << "nothing journaled";
    // Long enough for the walk to reach the site and try its save.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(sizeOf(dir / SiteTableJournalName), 0u) << "the torn entry was cut back";
    const int early = waitForEnd(std::chrono::milliseconds(0));
    ASSERT_EQ(early, -1) << howItEnded(early);
    ::kill(child, SIGTERM);
    const int status = waitForEnd(std::chrono::seconds(20));
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << howItEnded(status);
    SiteTable table(dir.string());
    EXPECT_EQ(table.readFile(), TableLoadResult::Loaded);
}

INSTANTIATE_TEST_SUITE_P(Signal, ShellSignals, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& info) { return std::string(::sigabbrev_np(info.param)); });

}  // namespace
}  // namespace tavrel

#endif
