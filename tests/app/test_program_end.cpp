// The program's end from outside, on the demonstration network behind a cable
// without modem lines (as a pty: no carrier tells of the call): a termination
// signal during a read, and another one during the hang-up that follows, end
// the program with status 0, the connection told as broken off and the call
// hung up; a signal during a dial is carried out once the dial is over, and the
// call it made is hung up. The demo network says at the end whether a call is
// left up.
#include <gmock/gmock.h>

#include <csignal>
#include <ctime>
#include <fstream>
#include <string>

#include "monitor/LineOwner.h"
#include "monitor/SiteTable.h"
#include "platform/Clock.h"
#include "program_process.h"
#include "sim/SimDemo.h"

#ifdef TAVREL_PROGRAM

namespace tavrel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

constexpr const char* NoCallLeftUp = "Tavrel demo network: no call is up";

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class ProgramEnd : public ProgramProcess {
  protected:
    void SetUp() override {
        ProgramProcess::SetUp();
        // The emulated modem lives in the program; it says at the end whether a call is up.
        std::ofstream(dir / "Tavrel.ini") << "[COM]\nPortNumber=1\n[Ports]\nCOM1=emulated:modem,nolines\n";
    }
    // A site behind the demo modem whose call is due: the walk's first visit dials it.
    void dueSite(const DemoModemLogger& logger, const std::string& log) {
        SiteTable table(dir.string());
        table.LoadSiteTable();
        InitRegionRecord("North", table.scratch());
        uint32_t region = 0;
        ASSERT_TRUE(table.CreateRegionRecord(region));
        SystemClock clock;
        InitSiteRecord(DeviceType::OrviRc, logger.serialNumber, table.scratch(), NewSiteCredentials{}, clock);
        table.scratch().setName(logger.siteName);
        table.scratch().setPhoneNumber(logger.phoneNumber);
        table.scratch().setLogFile(path(log));
        table.scratch().setUpdateCycle(1);
        table.scratch().setModemModeInEffect(0);
        table.scratch().setNextCallTime(static_cast<uint32_t>(std::time(nullptr) - 60));
        uint32_t slot = 0;
        ASSERT_TRUE(table.CreateSiteRecord(region, slot));
        table.SaveSiteTable();
    }
};

TEST_F(ProgramEnd, TwoSignalsDuringAReadEndItWithTheConnectionToldAndTheCallHungUp) {
    const std::string log = "RUEGEN.log";
    dueSite(DemoModemLoggers[2], log);
    start();
    ASSERT_TRUE(waitUntil(
        [&] { return fileText(log).find("Configuration updated: Actual Time") != std::string::npos; }, 60s))
        << "no read";
    std::this_thread::sleep_for(2s);  // into the data blocks
    ASSERT_TRUE(running());
    signal(SIGTERM);
    std::this_thread::sleep_for(500ms);  // the hang-up's guard time
    // As timeout(1) does: to the process, then to its group.
    ::kill(-child, SIGTERM);
    const int status = waitForEnd(60s);
    EXPECT_TRUE(endedWell(status)) << howItEnded(status);
    const std::string told = fileText(log);
    EXPECT_EQ(count(told, "Connection broken off by Exit!!!"), 1u) << told;
    EXPECT_EQ(count(told, CallHungUpText("Exit")), 1u) << told;
    EXPECT_THAT(errors(), HasSubstr(NoCallLeftUp));
}

// One signal during the dial, or two close together as timeout(1) sends them: the dial
// is not cut short (it might connect with nobody left to hang up), and the call
// it makes is hung up.
class ProgramEndDial : public ProgramEnd, public ::testing::WithParamInterface<int> {};

TEST_P(ProgramEndDial, SignalsDuringADialEndTheProgramOnceTheCallIsUpAndHangItUp) {
    const std::string log = "RUEGEN.log";
    dueSite(DemoModemLoggers[2], log);
    start();
    ASSERT_TRUE(waitUntil([&] { return errors().find("0303333 dialled") != std::string::npos; }, 30s))
        << "no dial";
    // The logger's modem answers 3 s after the dial.
    std::this_thread::sleep_for(1s);
    signal(SIGTERM);
    if (GetParam() == 2) {
        // Apart enough that the second is not merged into the first still pending.
        std::this_thread::sleep_for(50ms);
        ::kill(-child, SIGTERM);
    }
    const int status = waitForEnd(60s);
    EXPECT_TRUE(endedWell(status)) << howItEnded(status);
    const std::string told = fileText(log);
    EXPECT_EQ(count(told, CallHungUpText("Exit")), 1u) << told;
    EXPECT_THAT(told, Not(HasSubstr("Configuration updated"))) << "ended before the chain got far";
    EXPECT_THAT(errors(), HasSubstr(NoCallLeftUp));
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramEndDial, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "One" : "Two"; });

}  // namespace
}  // namespace tavrel::test

#endif
