// A port whose device is missing: the journal hears of it once until it opens
// again, and the connection status box says which device and why.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "monitor/SequencerFixture.h"
#include "platform/AtomicFile.h"

namespace tavrel::test {
namespace {

class PortFailureTest : public SequencerFixture {
  protected:
    std::string device;
    uint32_t site = 0;

    void SetUp() override {
        SequencerFixture::SetUp();
        device = path("ttyUSB0");
        site = addSite(addRegion("North"), 4711, "5550001");
        addLogger("5550001", 4711);
        unplug();
    }
    void TearDown() override {
        setPortPathProvider(nullptr);
        SequencerFixture::TearDown();
    }
    // [Ports] COM6=<device>, and no such device.
    void unplug() {
        bindPortToLine(kPort, nullptr);
        setPortPathProvider([this](int port) { return port == kPort ? device : std::string(); });
    }
    void plugIn() { bindPortToLine(kPort, &line); }
    size_t journaled(const std::string& text) const {
        const std::vector<std::string> all = journal();
        return static_cast<size_t>(std::count(all.begin(), all.end(), text));
    }
    std::string expectedStatus() const {
        return "Can not open COM6 (" + device + "): No such file or directory!!!";
    }
};

TEST_F(PortFailureTest, MissingDeviceIsJournaledOnceAndShownWithPathAndReason) {
    seq->line().ModemReset();
    ticks(150);  // 15 s of ticks, each failing to read the lines
    EXPECT_EQ(journaled("Can not open COM!!!"), 1u);
    EXPECT_LE(journal().size(), 3u) << testing::PrintToString(journal());
    EXPECT_EQ(display.status, expectedStatus());

    // Connect, and a scheduled dial: told again, nothing started, nothing more journaled.
    select(site);
    display.reset();
    CmConnectSite(*seq);
    EXPECT_EQ(display.status, expectedStatus());
    EXPECT_EQ(seq->link.LinkState, LinkIdle);
    ticks(50);
    EXPECT_EQ(seq->link.LinkState, LinkIdle);
    EXPECT_TRUE(queuedCodes().empty());
    EXPECT_EQ(journaled("Can not open COM!!!"), 1u);
    EXPECT_LE(journal().size(), 3u) << testing::PrintToString(journal());

    // The device comes back: the port opens and the failure is gone; when it goes
    // missing again, that is journaled and shown again.
    plugIn();
    seq->line().ModemReset();
    ticks(3);
    EXPECT_EQ(engine->PortFailure(), "");
    unplug();
    display.reset();
    seq->line().ModemReset();
    ticks(20);
    EXPECT_EQ(journaled("Can not open COM!!!"), 2u);
    EXPECT_EQ(display.status, expectedStatus());
}

TEST_F(PortFailureTest, PermissionProblemCarriesTheGroupHint) {
    if (::geteuid() == 0) GTEST_SKIP() << "root opens any device";
    ASSERT_TRUE(atomicWriteFile(device, ""));
    ::chmod(device.c_str(), 0);
    seq->line().ModemReset();
    ticks(3);
    EXPECT_EQ(display.status, "Can not open COM6 (" + device +
                                  "): Permission denied - add your user to the group \"dialout\" and log "
                                  "in again!!!");
}

}  // namespace
}  // namespace tavrel::test
