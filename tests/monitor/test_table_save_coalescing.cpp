// Saves of one tick or one connection event are made once, at its end, and
// then the file holds the table: counted through the table's save counter on
// whole calls against the emulated logger.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "monitor/SequencerFixture.h"
#include "platform/AtomicFile.h"
#include "sim/SimWeather.h"

namespace tavrel::test {
namespace {

class SaveCoalescing : public SequencerFixture {
  protected:
    // Between the engine and the sequencer: the saves each event made.
    struct CountingSink : ConnectionEventSink {
        SaveCoalescing* t = nullptr;
        uint64_t eventSaves = 0;
        uint64_t mostInOneEvent = 0;
        uint64_t eventsThatSaved = 0;
        bool fileBehind = false;
        bool leftPending = false;
        uint32_t OnConnectionEvent(uint32_t code, uint32_t jobNumber) override {
            const uint64_t before = t->table->savesWritten();
            const uint32_t r = t->seq->EvConnectionEvent(code, jobNumber);
            const uint64_t made = t->table->savesWritten() - before;
            eventSaves += made;
            mostInOneEvent = std::max(mostInOneEvent, made);
            // Nothing the event asked to save waits for a later moment.
            leftPending = leftPending || t->table->savePending();
            if (made > 0) {
                ++eventsThatSaved;
                t->noteSaveBytes();
                // Saved before the event returned.
                fileBehind = fileBehind || !t->fileHoldsTable();
            }
            return r;
        }
    } sink;
    uint64_t mostInOneTick = 0;  // a tick's own saves, its events' apart
    uint64_t ticksThatSaved = 0;
    uint64_t mostBytesInASave = 0;

    void noteSaveBytes() { mostBytesInASave = std::max(mostBytesInASave, table->lastSaveBytes()); }

    void SetUp() override {
        SequencerFixture::SetUp();
        sink.t = this;
        seq->setReceiver(&sink);
    }
    bool fileHoldsTable() const {
        std::string bytes;
        return readWholeFile(table->path(), bytes) && bytes.size() == table->imageSize() &&
               std::memcmp(bytes.data(), table->image(), bytes.size()) == 0;
    }
    void countedTick() {
        const uint64_t before = table->savesWritten();
        const uint64_t eventsBefore = sink.eventSaves;
        tick();
        const uint64_t own = table->savesWritten() - before - (sink.eventSaves - eventsBefore);
        mostInOneTick = std::max(mostInOneTick, own);
        if (own > 0) {
            ++ticksThatSaved;
            noteSaveBytes();
        }
    }
    bool countedRunToEnd(int maxTicks = 60000) {
        for (int i = 0; i < maxTicks && seq->link.LinkState != LinkIdle; ++i) countedTick();
        return seq->link.LinkState == LinkIdle;
    }
};

TEST_F(SaveCoalescing, ANewLoggerCallingInSavesOncePerEvent) {
    SimLogger& logger = addLogger("5550001", 4711);
    logger.state().userIds[0] = fixedText<8>("LodmXE0");
    logger.state().passwords[0] = fixedText<8>("Brombeer");
    startUp();
    const uint64_t start = table->savesWritten();

    ASSERT_TRUE(network.callIn("5550001"));
    for (int i = 0; i < 3000 && (seq->link.LinkState != LinkIdle || table->count() < 2); ++i) countedTick();
    ASSERT_EQ(seq->link.LinkState, LinkIdle);
    for (uint32_t i = 0; i < 2 * table->count() + 2; ++i) countedTick();  // the walk meets the new items

    uint32_t site = 0;
    ASSERT_TRUE(table->FindSiteBySerial(4711, site));
    // Region, site and the identification in one event were three saves.
    EXPECT_EQ(sink.mostInOneEvent, 1u);
    EXPECT_LE(mostInOneTick, 1u);
    EXPECT_FALSE(sink.fileBehind);
    EXPECT_FALSE(sink.leftPending);
    EXPECT_EQ(table->savesWritten() - start, sink.eventsThatSaved + ticksThatSaved);
    EXPECT_TRUE(fileHoldsTable());
}

TEST_F(SaveCoalescing, ARoutineCallOfAKnownSiteSavesAtMostTwice) {
    const uint32_t region = addRegion("North");
    const uint32_t slot = addSite(region, 4242, "5554242");
    SimLogger& logger = addLogger("5554242", 4242);
    SimWeather weather(5);
    FillLoggerHistory(logger, weather, 20, 7);
    startUp();
    select(slot);
    CmConnectSite(*seq);
    ASSERT_TRUE(countedRunToEnd());
    ticks(50);

    // A day later, with a day of new records.
    for (int i = 0; i < 144; ++i) {
        clock.setWallSeconds(clock.wallSeconds() + 600);
        logger.appendInterval(weather.next(logger.loggerTime()));
    }
    const uint64_t start = table->savesWritten();
    sink.mostInOneEvent = 0;
    mostInOneTick = 0;
    select(slot);
    CmConnectSite(*seq);
    ASSERT_TRUE(countedRunToEnd());
    for (uint32_t i = 0; i < 2 * table->count() + 2; ++i) countedTick();

    // The call time at identification, and the end of the read; the alarm
    // history step and the walk's icon find nothing new to write.
    EXPECT_EQ(table->savesWritten() - start, 2u);
    EXPECT_LE(sink.mostInOneEvent, 1u);
    EXPECT_LE(mostInOneTick, 1u);
    EXPECT_FALSE(sink.fileBehind);
    EXPECT_FALSE(sink.leftPending);
    EXPECT_TRUE(fileHoldsTable());
}

// Among many sites whose logs were read since their last call, the walk writes
// each one's unread mark back as it was: no change, so the call's two saves
// write the site's record, not the table.
TEST_F(SaveCoalescing, ARoutineCallAmongManySitesWritesOnlyTheSite) {
    const uint32_t region = addRegion("North");
    const uint32_t slot = addSite(region, 4242, "5554242");
    const std::string readLog = path("read.log");
    std::ofstream(readLog) << "read\r\n";
    for (uint16_t serial = 1; serial <= 24; ++serial) {
        const uint32_t other = addSite(region, serial, "555" + std::to_string(serial));
        rec(other).setLogFile(readLog);
        rec(other).setShownState(rec(other).state());
    }
    SimLogger& logger = addLogger("5554242", 4242);
    SimWeather weather(5);
    FillLoggerHistory(logger, weather, 20, 7);
    startUp();
    select(slot);
    CmConnectSite(*seq);
    ASSERT_TRUE(countedRunToEnd());

    // The next start: loaded from the file, then a pass of the walk.
    ASSERT_EQ(table->readFile(), TableLoadResult::Loaded);
    refillTree();
    ticks(static_cast<int>(table->count()) * 2 + 2);
    for (int i = 0; i < 144; ++i) {
        clock.setWallSeconds(clock.wallSeconds() + 600);
        logger.appendInterval(weather.next(logger.loggerTime()));
    }
    const uint64_t start = table->savesWritten();
    mostBytesInASave = 0;
    select(slot);
    CmConnectSite(*seq);
    ASSERT_TRUE(countedRunToEnd());
    for (uint32_t i = 0; i < 2 * table->count() + 2; ++i) countedTick();

    EXPECT_EQ(table->savesWritten() - start, 2u);
    EXPECT_GT(mostBytesInASave, 0u);
    EXPECT_LE(mostBytesInASave, 2 * SiteRecord::Size);  // the site's record (and its region's)
    EXPECT_TRUE(fileHoldsTable());
}

}  // namespace
}  // namespace tavrel::test
