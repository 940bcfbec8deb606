// A whole connection to a known site in simulated time: the dial (the emulated
// modem connects after 15 s, like a GSM call), login, a synchronisation with
// nothing to change, a read of one day of new data, the files, the hang-up;
// over the emulated line at 9,600 bit/s with 200 ms one-way latency.
//
// Built on the sequencer's test fixture; gtest only hosts it, its printer is
// removed so that only the figures are printed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "comm/DeviceCommand.h"
#include "monitor/SequencerFixture.h"
#include "sim/SimWeather.h"

using namespace tavrel;
using namespace tavrel::test;

namespace {

class ConnectionBench : public SequencerFixture {};

int64_t firstRequestAt(const SimLogger& logger, uint16_t code, size_t from) {
    const auto& log = logger.counters().log;
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].code == code) return log[i].atMs;
    return -1;
}
int64_t lastRequestAt(const SimLogger& logger, uint16_t code, size_t from) {
    const auto& log = logger.counters().log;
    int64_t at = -1;
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].code == code) at = log[i].atMs;
    return at;
}

}  // namespace

TEST_F(ConnectionBench, DayRead) {
    line.setPacing(true);
    line.setLatencyMs(200);
    com.s.port.baudIndex = 5;  // 9,600 bit/s
    engine->ReadComSettings();

    const uint32_t region = addRegion("Bench");
    const uint32_t slot = addSite(region, 4242, "5554242");
    SimLogger& logger = addLogger("5554242", 4242, 15000);
    SimWeather weather(5);
    FillLoggerHistory(logger, weather, 20, 7);
    startUp();

    // The first call reads everything and brings the settings in line.
    select(slot);
    CmConnectSite(*seq);
    ASSERT_TRUE(runToEnd(60000));
    ticks(50);

    // One day later: a day of new records.
    for (int i = 0; i < 144; ++i) {
        clock.setWallSeconds(clock.wallSeconds() + 600);
        logger.appendInterval(weather.next(logger.loggerTime()));
    }
    const size_t from = logger.counters().log.size();
    const size_t blocksBefore = logger.counters().uploadedBlocks.size();

    select(slot);
    const uint64_t savesBefore = table->savesWritten();
    const int64_t t0 = clock.nowMs();
    CmConnectSite(*seq);  // blocks through the dial, on simulated time
    const int64_t dialEnd = clock.nowMs();
    // Bytes on the line while the blocks are read (both directions, per tick).
    uint64_t hostStart = 0, peerStart = 0, hostEnd = 0, peerEnd = 0;
    bool reading = false, done = false;
    for (int i = 0; i < 60000 && seq->link.LinkState != LinkIdle; ++i) {
        tick();
        const bool started = firstRequestAt(logger, DeviceCommand::UploadDataBlock, from) >= 0;
        const bool finished = firstRequestAt(logger, DeviceCommand::GetDialTime, from) >= 0;
        if (started && !reading) {
            reading = true;
            hostStart = line.bytesToHost();
            peerStart = line.bytesToPeer();
        }
        if (reading && finished && !done) {
            done = true;
            hostEnd = line.bytesToHost();
            peerEnd = line.bytesToPeer();
        }
    }
    ASSERT_EQ(seq->link.LinkState, LinkIdle);
    const int64_t end = clock.nowMs();
    // Until the walk has met the site again (its icon), as the call's own saves.
    ticks(static_cast<int>(table->count()) * 2 + 2);
    const uint64_t saves = table->savesWritten() - savesBefore;
    const int64_t readStart = firstRequestAt(logger, DeviceCommand::UploadDataBlock, from);
    const int64_t lastBlock = lastRequestAt(logger, DeviceCommand::UploadDataBlock, from);
    const int64_t dialTime = firstRequestAt(logger, DeviceCommand::GetDialTime, from);
    const int64_t logout = lastRequestAt(logger, DeviceCommand::Logout, from);
    ASSERT_GT(readStart, dialEnd);
    ASSERT_GT(dialTime, lastBlock);
    ASSERT_GT(logout, dialTime);

    auto secs = [](int64_t ms) { return ms / 1000.0; };
    // The read: from the first block request to the last answer's arrival, which
    // lies within the files phase (the files are written in that answer's handler).
    const double readSeconds = secs(dialTime - readStart);
    const double lineBytes = static_cast<double>(std::max(hostEnd - hostStart, peerEnd - peerStart));
    std::printf("connection.day_read.seconds: %.1f\n", secs(end - t0));
    std::printf("connection.phase.dial.seconds: %.1f\n", secs(dialEnd - t0));
    std::printf("connection.phase.sync.seconds: %.1f\n", secs(readStart - dialEnd));
    std::printf("connection.phase.read.seconds: %.1f\n", secs(lastBlock - readStart));
    std::printf("connection.phase.files.seconds: %.1f\n", secs(dialTime - lastBlock));
    std::printf("connection.phase.hangup.seconds: %.1f\n", secs(end - logout));
    std::printf("connection.read_phase.ratio: %.2f\n",
                lineBytes > 0 ? readSeconds / (lineBytes / 960.0) : 0.0);
    std::printf("table.saves_per_call: %llu\n", static_cast<unsigned long long>(saves));
    std::printf("connection.read_phase.blocks: %zu\n",
                logger.counters().uploadedBlocks.size() - blocksBefore);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    return RUN_ALL_TESTS();
}
