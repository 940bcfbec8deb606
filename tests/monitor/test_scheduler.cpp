// The 100 ms tick: the walk over the tree, the missed-call alarm, the
// automatic dial, the region merge, the unread mark, the keep-alive; and the
// next call time and the site-wide settings.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "comm/DeviceCommand.h"
#include "datafiles/LoggerImage.h"
#include "monitor/CallSchedule.h"
#include "monitor/SequencerFixture.h"
#include "monitor/SiteLogTimes.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;

// Fills a broken-down time (years counted from 1900, months from 0), and timegm reads it as UTC
// whatever TZ is set; for example, utc(2027, 1, 4, 6, 0) is Monday 4 January 2027 at 06:00 UTC.
int64_t utc(int y, int mo, int d, int h, int mi, int s = 0) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return static_cast<int64_t>(timegm(&t));
}
// Delegates to localTimeToSeconds, so the same wall-clock fields are read in the zone that the
// surrounding ScopedZone has set.
int64_t local(int y, int mo, int d, int h, int mi, int s = 0) {
    return localTimeToSeconds(y, mo, d, h, mi, s);
}

// One row of a NextCallTime table: the update cycle code, the reference update time whose time of
// day and date anchor the schedule, the current time, the slot number and the expected result in
// seconds.
struct CallCase {
    const char* what;
    uint8_t cycle;
    int64_t updateTime;
    int64_t now;
    uint32_t slot;
    int64_t expected;
};

// Builds fresh settings for each row with only the cycle and the update time set, so no other
// field can shift a result. The update time is narrowed to uint32_t, just like the settings field.
void runCallCases(const std::vector<CallCase>& cases) {
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.what);
        SiteViewSettings s;
        s.UpdateCycle = c.cycle;
        s.UpdateTime = static_cast<uint32_t>(c.updateTime);
        uint32_t result = 0;
        // NextCallTime writes its answer through the reference; the failure message prints the
        // signed distance in seconds to make a wrong day or hour easy to read.
        NextCallTime(c.slot, result, s, c.now);
        EXPECT_EQ(result, c.expected) << "off by " << (result - c.expected) << " s";
    }
}

// Runs under UTC so no daylight shift enters. The rows show that the call must lie strictly after
// now (06:00 exactly gives the next day), that weekly and two-weekly steps count from Monday 4
// January, and that monthly day 31 clamps to 28, 29 or 30. Cycle codes 0 and 9 fall back to
// monthly. Each slot adds 10 minutes, so slot 3 is +30 min; daily slot 144 wraps back to the day's
// start, while weekly slot 144 is a day later.
TEST(NextCallTime, CasesInUtc) {
    ScopedZone zone("UTC0");
    const int64_t monday = utc(2027, 1, 4, 6, 0);
    const int64_t day31 = utc(2027, 1, 31, 6, 30, 45);
    runCallCases({
        {"daily, a minute before", 1, monday, utc(2027, 1, 10, 5, 59), 0, utc(2027, 1, 10, 6, 0)},
        {"daily, at the time exactly", 1, monday, utc(2027, 1, 10, 6, 0), 0, utc(2027, 1, 11, 6, 0)},
        {"daily, update time half a day ahead", 1, utc(2027, 1, 11, 0, 0), utc(2027, 1, 10, 12, 0), 0,
         utc(2027, 1, 12, 0, 0)},
        {"weekly", 2, monday, utc(2027, 1, 13, 10, 0), 0, utc(2027, 1, 18, 6, 0)},
        {"every two weeks", 3, monday, utc(2027, 1, 20, 10, 0), 0, utc(2027, 2, 1, 6, 0)},
        {"monthly, 31 January to February", 4, day31, utc(2027, 1, 31, 10, 0), 0, utc(2027, 2, 28, 6, 30)},
        {"monthly, a leap year", 4, day31, utc(2028, 1, 31, 10, 0), 0, utc(2028, 2, 29, 6, 30)},
        {"monthly, December", 4, day31, utc(2027, 12, 15, 9, 0), 0, utc(2028, 1, 31, 6, 30)},
        {"monthly, April has 30 days", 4, day31, utc(2027, 3, 31, 9, 0), 0, utc(2027, 4, 30, 6, 30)},
        {"manual is taken as monthly", 0, monday, utc(2027, 1, 10, 9, 0), 0, utc(2027, 2, 4, 6, 0)},
        {"above 4 is monthly", 9, monday, utc(2027, 1, 10, 9, 0), 0, utc(2027, 2, 4, 6, 0)},
        {"slot 3 comes 30 minutes later", 1, monday, utc(2027, 1, 10, 5, 0), 3, utc(2027, 1, 10, 6, 30)},
        {"slot 144 wraps to the day's start", 1, monday, utc(2027, 1, 10, 5, 0), 144, utc(2027, 1, 10, 6, 0)},
        {"slot 145", 1, monday, utc(2027, 1, 10, 5, 0), 145, utc(2027, 1, 10, 6, 10)},
        {"weekly slot 144 is a day later", 2, monday, utc(2027, 1, 13, 10, 0), 144, utc(2027, 1, 19, 6, 0)},
    });
}

// The field is unsigned: call times after 2038 come out right, up to 2106.
TEST(NextCallTime, CasesAfter2038) {
    // The signed 32-bit limit is 2038-01-19 03:14:07 UTC, so the 06:00 call that day only comes
    // out right because the result and the update time are held unsigned.
    ScopedZone zone("UTC0");
    const int64_t from = utc(2040, 1, 2, 6, 0);
    runCallCases({
        {"daily in 2040", 1, from, utc(2040, 3, 10, 5, 59), 0, utc(2040, 3, 10, 6, 0)},
        {"the first call after the signed limit", 1, utc(2038, 1, 1, 6, 0), utc(2038, 1, 19, 4, 0), 0,
         utc(2038, 1, 19, 6, 0)},
        {"monthly in 2105", 4, utc(2105, 1, 31, 6, 30, 45), utc(2105, 3, 31, 9, 0), 0, utc(2105, 4, 30, 6, 30)},
    });
}

// CallTimeFits accepts 0 through 0xFFFFFFFF, and 2106-02-07 06:28:15 UTC is exactly 0xFFFFFFFF.
// CallTimeField gives 0 for negative input and clamps anything later to 0xFFFFFFFF, so one second
// past the limit still yields the all-ones field but is reported as not fitting.
TEST(CallTimeField, WhatFitsTheField) {
    struct Case {
        int64_t seconds;
        bool fits;
        uint32_t field;
    };
    const Case cases[] = {
        {-1, false, 0},
        {0, true, 0},
        {0x7FFFFFFF, true, 0x7FFFFFFF},
        {0x80000000LL, true, 0x80000000u},  // 2038-01-19 03:14:08 UTC
        {utc(2106, 2, 7, 6, 28, 15), true, 0xFFFFFFFFu},
        {utc(2106, 2, 7, 6, 28, 16), false, 0xFFFFFFFFu},
        {utc(2200, 1, 1, 0, 0), false, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(CallTimeFits(c.seconds), c.fits);
        EXPECT_EQ(CallTimeField(c.seconds), c.field);
    }
}

// In Central Europe the call stays at 06:00 local time across the switch to summer time. At 06:30
// local in July, the day's 06:00 is already past, so the daily call moves to the next day and the
// weekly one to the next Monday. Monthly calls keep the local hour both into and out of summer
// time.
TEST(NextCallTime, CasesWithDaylightSaving) {
    ScopedZone zone(CentralEurope);
    const int64_t monday = local(2027, 1, 4, 6, 0);
    runCallCases({
        {"winter", 1, monday, local(2027, 1, 10, 5, 59), 0, local(2027, 1, 10, 6, 0)},
        {"summer keeps the local hour", 1, monday, local(2027, 7, 10, 5, 30), 0, local(2027, 7, 10, 6, 0)},
        // Without the correction the result would be 06:00 of the same day, already past.
        {"summer, within the hour taken off", 1, monday, local(2027, 7, 10, 6, 30), 0,
         local(2027, 7, 11, 6, 0)},
        {"summer weekly, within the hour", 2, monday, local(2027, 7, 5, 6, 30), 0, local(2027, 7, 12, 6, 0)},
        {"monthly into summer time", 4, local(2027, 1, 15, 6, 0), local(2027, 3, 15, 10, 0), 0,
         local(2027, 4, 15, 6, 0)},
        {"monthly into winter time", 4, local(2027, 1, 15, 6, 0), local(2027, 10, 20, 10, 0), 0,
         local(2027, 11, 15, 6, 0)},
    });
}

// Fixture helpers over the sequencer fixture's table, tree, clock, modem and display; pass() ticks
// once per tree item plus one more, so the walk comes back to its start.
class SchedulerTest : public SequencerFixture {
  protected:
    // Once over the whole tree: every item, and the tick that visits nothing.
    void pass() { ticks(static_cast<int>(tree.size()) + 1); }
    // Looks a site up by serial; a missing serial fails the test and returns slot 0.
    uint32_t slotOf(uint16_t serial) {
        uint32_t slot = 0;
        EXPECT_TRUE(table->FindSiteBySerial(serial, slot));
        return slot;
    }
    // The image the tree currently shows for the record in that slot, which is the level the
    // scheduler drew there.
    uint8_t imageOf(uint32_t slot) { return tree.image(tree.findBySlot(slot)); }
    // Reads the heartbeat entry of the record's alarm table, which the missed-call alarm sets.
    bool heartbeatActive(uint32_t slot) {
        return rec(slot).alarmEntry(static_cast<unsigned>(AlarmSource::Heartbeat)).active();
    }
    // Counts lines that match the text exactly, so a longer line that merely contains it is not
    // counted.
    int count(const std::vector<std::string>& lines, const std::string& text) {
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }
    // A modem site due for its call at when, dialled by the scheduler.
    uint32_t dueSite(uint32_t region, uint16_t serial, const std::string& phone, int64_t when) {
        // Mode 0 in effect makes the scheduler dial out (0x01 means the logger calls in) and cycle
        // 1 is daily. A last call time of 0 marks a site that never called, which the missed-call
        // alarm ignores, so tests that want the alarm must set a last call themselves.
        const uint32_t slot = addSite(region, serial, phone);
        SiteRecordRef r = rec(slot);
        r.setModemModeInEffect(0);
        r.setUpdateCycle(1);
        r.setNextCallTime(static_cast<uint32_t>(when));
        r.setLastCallTime(0);
        return slot;
    }
};

// Regions are added as Beta, Alpha, Gone, yet the walk visits Alpha first, and b1 comes before b2;
// the order is by name, each region followed by its sites.
TEST_F(SchedulerTest, WalkVisitsEveryRegionFollowedByItsSitesThenOneEmptyTick) {
    const uint32_t beta = addRegion("Beta");
    const uint32_t alpha = addRegion("Alpha");
    const uint32_t gone = addRegion("Gone");
    const uint32_t b2 = addSite(beta, 2, "", DeviceType::OrviPc);
    const uint32_t b1 = addSite(beta, 1, "", DeviceType::OrviPc);
    const uint32_t a1 = addSite(alpha, 3, "", DeviceType::OrviPc);
    const uint32_t orphan = addSite(gone, 4, "", DeviceType::OrviPc);
    rec(b2).setName("b2");
    rec(b1).setName("b1");
    rec(a1).setName("a1");
    // Freeing the region leaves the site record in the table, but refillTree gives it no tree
    // item, so the walk never reaches it.
    rec(gone).setKind(RecordKind::Free);  // its site stays in the table but gets no item
    refillTree();
    ASSERT_EQ(tree.findBySlot(orphan), NoTreeItem);

    std::vector<int64_t> visited;
    // Twelve ticks make two passes of six: two regions, three sites and the empty tick. The slot
    // under the cursor is recorded before each tick, or -1 when the cursor is on no item.
    for (int i = 0; i < 12; ++i) {
        uint32_t slot = 0;
        visited.push_back(tree.itemData(scheduler->cursor(), slot) ? int64_t(slot) : -1);
        tick();
    }
    const std::vector<int64_t> onePass = {alpha, a1, beta, b1, b2, -1};
    std::vector<int64_t> twoPasses = onePass;
    twoPasses.insert(twoPasses.end(), onePass.begin(), onePass.end());
    EXPECT_EQ(visited, twoPasses);

    // A deleted item under the cursor: the walk starts again at the first region.
    scheduler->resetCursor();
    // After the reset, one tick moves the cursor from alpha to a1; removing a1 then leaves the
    // cursor on a deleted item.
    tick();
    tree.remove(tree.findBySlot(a1));
    tick();
    uint32_t slot = 0;
    ASSERT_TRUE(tree.itemData(scheduler->cursor(), slot));
    EXPECT_EQ(slot, alpha);
}

// Site state 3 together with a never-connected site (5) merges to 3 for the region. An empty
// region shows 0.
TEST_F(SchedulerTest, RegionShowsTheMergedLevelOfItsSitesAfterThePass) {
    const uint32_t north = addRegion("North");
    const uint32_t empty = addRegion("Empty");
    const uint32_t major = addSite(north, 1, "", DeviceType::OrviPc);
    addSite(north, 2, "", DeviceType::OrviPc);  // never connected (5)
    rec(major).setState(3);

    // On the first pass the region is visited before its sites have been drawn, so it still shows
    // its earlier image 1; only the second pass shows the merged value.
    pass();
    EXPECT_EQ(imageOf(major), 3);
    EXPECT_EQ(imageOf(north), 1) << "not before the walk has passed all of its sites";
    pass();
    EXPECT_EQ(imageOf(north), 3);
    EXPECT_EQ(imageOf(empty), 0);

    // Every redraw reached the file.
    SiteTable saved(dir.string());
    ASSERT_EQ(saved.readFile(), TableLoadResult::Loaded);
    EXPECT_EQ(saved.record(north).shownState(), 3);
    EXPECT_EQ(saved.record(major).shownState(), 3);
    EXPECT_EQ(saved.record(empty).shownState(), 0);
    EXPECT_GT(display.refreshes, 0);
}

// With the call expected at a given time, nothing is raised at +1800 s and the alarm comes at
// +1801 s. The log line needs a site that has called before and is on a non-manual cycle. Whether
// the alarm becomes active depends on the heartbeat severity, so severity 0 still logs the line
// but raises nothing.
TEST_F(SchedulerTest, ExpectedCallAlarmComesStrictlyAfterHalfAnHour) {
    const uint32_t region = addRegion("North");
    const int64_t expected = kStart + 100000;
    struct Case {
        const char* what;
        int32_t lastCall;
        uint8_t cycle;
        uint8_t heartbeat;
        bool line, raised;
    };
    const Case cases[] = {
        {"a site that called before", static_cast<int32_t>(kStart), 1, 4, true, true},
        {"never called", 0, 1, 4, false, false},
        {"manual cycle", static_cast<int32_t>(kStart), 0, 4, false, false},
        {"heartbeat disabled", static_cast<int32_t>(kStart), 1, 0, true, false},
    };
    uint16_t serial = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t slot = dueSite(region, serial++, "5550001", expected);
        SiteRecordRef r = rec(slot);
        // With mode 0x01 no dial attempt is made, so only the missed-call path acts on the site.
        r.setModemModeInEffect(0x01);  // the logger calls in: no dial in the way
        r.setLastCallTime(c.lastCall);
        r.setUpdateCycle(c.cycle);
        r.setDialAttempts(3);
        r.setState(0);
        AlarmMaskEntry hb = r.alarmMask(static_cast<unsigned>(AlarmSource::Heartbeat));
        hb.setSeverity(c.heartbeat);
        r.storeAlarmMask(static_cast<unsigned>(AlarmSource::Heartbeat), hb);

        clock.setWallSeconds(expected + 1800);
        pass();
        EXPECT_EQ(count(siteLog(slot), "Alarm raised: No expected call!!!"), 0);
        clock.setWallSeconds(expected + 1801);
        // Two passes past the limit still give one line: the first detection moves the next call
        // time forward, so the second pass finds nothing missed.
        pass();
        pass();
        EXPECT_EQ(count(siteLog(slot), "Alarm raised: No expected call!!!"), c.line ? 1 : 0);
        EXPECT_EQ(heartbeatActive(slot), c.raised);
        if (c.line) {
            uint32_t next = 0;
            // The new next call time equals NextCallTime computed from the moment of detection.
            // The dial attempts are reset to 0, and the alarm level takes the heartbeat severity.
            NextCallTime(slot, next, settings, expected + 1801);
            EXPECT_EQ(rec(slot).nextCallTime(), next);
            EXPECT_GT(rec(slot).nextCallTime(), expected + 1801);
            EXPECT_EQ(rec(slot).dialAttempts(), 0);
            EXPECT_EQ(rec(slot).failureClass(), FailNoExpectedCall);
            EXPECT_EQ(rec(slot).alarmLevel(), c.heartbeat);
        } else {
            EXPECT_EQ(rec(slot).nextCallTime(), expected);
            EXPECT_EQ(rec(slot).dialAttempts(), 3);
        }
        // Freeing the record and rebuilding the tree keeps earlier cases' sites out of the walk,
        // so each case's log and alarm belong to one site.
        rec(slot).setKind(RecordKind::Free);
        refillTree();
    }
}

// A next call after 2038 is neither missed nor due today; when it is missed, the
// new one lies after it, and both survive the table's file.
TEST_F(SchedulerTest, CallTimesAfter2038) {
    // The next call lies in 2040, far past the starting clock, so the first passes neither raise
    // the alarm nor change it; a detection at +1801 s moves it later.
    const uint32_t region = addRegion("North");
    const int64_t expected = utc(2040, 6, 1, 6, 0);
    const uint32_t slot = dueSite(region, 10, "5550001", expected);
    rec(slot).setModemModeInEffect(0x01);  // the logger calls in: no dial in the way
    rec(slot).setLastCallTime(static_cast<uint32_t>(kStart));
    EXPECT_EQ(rec(slot).nextCallTime(), expected);
    pass();
    pass();
    EXPECT_EQ(count(siteLog(slot), "Alarm raised: No expected call!!!"), 0);
    EXPECT_EQ(rec(slot).nextCallTime(), expected);

    clock.setWallSeconds(expected + 1801);
    pass();
    pass();
    EXPECT_EQ(count(siteLog(slot), "Alarm raised: No expected call!!!"), 1);
    EXPECT_GT(rec(slot).nextCallTime(), expected + 1801);
    const uint32_t next = rec(slot).nextCallTime();
    // The saved and reloaded table must keep both 32-bit call times unchanged, including values
    // above the signed limit.
    table->SaveSiteTable();
    SiteTable reloaded(dir.string());
    reloaded.LoadSiteTable();
    EXPECT_EQ(reloaded.record(slot).nextCallTime(), next);
    EXPECT_EQ(reloaded.record(slot).lastCallTime(), static_cast<uint32_t>(kStart));
}

// Dials fall at 1, 181, 361, 541 and 721 s after the expected call, never at the call time itself.
// After the fifth nothing follows up to 1799 s, just before the half hour at which the missed-call
// alarm takes over.
TEST_F(SchedulerTest, FiveDialAttemptsThreeMinutesApartAndNoSixth) {
    const uint32_t region = addRegion("North");
    const int64_t expected = kStart + 100000;
    const uint32_t slot = dueSite(region, 7, "5559999", expected);  // no logger there: NO CARRIER
    struct Step {
        int64_t at;
        size_t dials;
    };
    const Step steps[] = {{0, 0},   {1, 1},   {180, 1}, {181, 2}, {360, 2},  {361, 3},
                          {541, 4}, {720, 4}, {721, 5}, {900, 5}, {1700, 5}, {1799, 5}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        clock.setWallSeconds(expected + s.at);
        pass();
        EXPECT_EQ(network.modem().dialLog().size(), s.dials);
        EXPECT_EQ(rec(slot).dialAttempts(), s.dials);
    }
    // The status keeps the result of the last dial, and each failed dial leaves the link idle.
    EXPECT_EQ(display.status, "Dialing 5559999 --> NO CARRIER");
    EXPECT_EQ(seq->link.LinkState, LinkIdle);
    EXPECT_TRUE(siteLog(slot).size() == 1) << "failed dials are not logged";
}

// Each case first restores a dialable site, then applies one condition that must stop the dial.
TEST_F(SchedulerTest, NoAutomaticDialWhenItMustNotCall) {
    const uint32_t region = addRegion("North");
    const int64_t expected = kStart + 100000;
    const uint32_t slot = dueSite(region, 7, "5559999", expected);
    struct Case {
        const char* what;
        std::function<void(SiteRecordRef)> set;
        uint8_t linkState;
        bool engineLent = false;
    };
    const Case cases[] = {
        {"a device dialog holds the engine", [](SiteRecordRef) {}, LinkIdle, true},
        {"a link is up", [](SiteRecordRef) {}, LinkUp},
        {"the link just ended", [](SiteRecordRef) {}, LinkEnded},
        {"the logger calls in", [](SiteRecordRef r) { r.setModemModeInEffect(0x01); }, LinkIdle},
        {"a direct-cable site", [](SiteRecordRef r) { r.setDeviceType(DeviceType::OrviPc); }, LinkIdle},
        {"manual update cycle", [](SiteRecordRef r) { r.setUpdateCycle(0); }, LinkIdle},
        {"five attempts made", [](SiteRecordRef r) { r.setDialAttempts(5); }, LinkIdle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SiteRecordRef r = rec(slot);
        r.setModemModeInEffect(0);
        r.setDeviceType(DeviceType::OrviRc);
        r.setUpdateCycle(1);
        r.setDialAttempts(0);
        c.set(r);
        clock.setWallSeconds(expected + 100);
        seq->link.EngineLent = c.engineLent;
        for (int i = 0; i < 3; ++i) {
            // The link state is forced again before every tick because the tick itself changes it;
            // an ended link, for example, turns idle after one tick.
            seq->link.LinkState = c.linkState;
            tick();
        }
        seq->link.EngineLent = false;
        EXPECT_TRUE(network.modem().dialLog().empty());
        // A lent engine only postpones the dial, so the attempt counter must stay unchanged.
        if (c.engineLent) {
            EXPECT_EQ(rec(slot).dialAttempts(), 0) << "no attempt is used up";
        }
    }
}

// The dial runs up to CONNECT, and the same chain then runs to its end and sends Bye exactly once.
TEST_F(SchedulerTest, AutomaticDialStartsTheChainOnConnect) {
    const uint32_t region = addRegion("North");
    const int64_t expected = kStart + 100000;
    dueSite(region, 4711, "5550001", expected);
    SimLogger& logger = addLogger("5550001", 4711);
    clock.setWallSeconds(expected + 10);
    ASSERT_TRUE(tickUntil([&] { return seq->link.LinkState == LinkUp; }, 10));
    EXPECT_EQ(display.status.rfind("Dialing 5550001 --> CONNECT", 0), 0u) << display.status;
    // Connecting reloads the keep-alive counter, and the tick that saw the connect already took
    // one off.
    EXPECT_EQ(seq->link.KeepAliveTicks, KeepAliveReload - 1) << "reloaded, then counted down by the tick";
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(logger.counters().count(DC::Bye), 1u);
}

// A read that outlasts the half hour after the expected call (a damaged line)
// does not make the site on the line miss its call; another site still does.
TEST_F(SchedulerTest, SiteBeingReadHasNotMissedItsCall) {
    // Two sites expect the same call: onLine is dialled and read, while other calls in by itself
    // and never does.
    const uint32_t region = addRegion("North");
    const int64_t expected = kStart + 100000;
    const uint32_t onLine = dueSite(region, 4711, "5550001", expected);
    const uint32_t other = dueSite(region, 4712, "5550002", expected);
    for (uint32_t slot : {onLine, other}) rec(slot).setLastCallTime(static_cast<uint32_t>(kStart));
    rec(other).setModemModeInEffect(0x01);  // it calls in: never dialled, only missed
    SimLogger& logger = addLogger("5550001", 4711);
    clock.setWallSeconds(expected + 10);
    ASSERT_TRUE(tickUntil([&] { return seq->link.LinkState == LinkUp; }, 10));

    const std::string missed = "Alarm raised: No expected call!!!";
    // Dialled for it, not yet identified; then identified and reading its blocks.
    const std::vector<std::function<bool()>> phases = {
        [&] { return seq->state.ServedRecord.slot == NoServedRecord; },
        [&] { return logger.counters().count(DC::UploadDataBlock) > 20; },
    };
    // In each phase the wall clock jumps past the half hour (+1801 s, then +2401 s). The link
    // stays up and onLine raises nothing, while other is flagged once.
    int64_t wall = expected + 1801;
    for (const auto& reached : phases) {
        ASSERT_TRUE(tickUntil(reached));
        clock.setWallSeconds(wall);
        pass();
        pass();
        EXPECT_EQ(seq->link.LinkState, LinkUp);
        EXPECT_EQ(count(siteLog(onLine), missed), 0);
        EXPECT_FALSE(heartbeatActive(onLine));
        wall += 600;
    }
    EXPECT_EQ(count(siteLog(other), missed), 1);

    // The read's end sets the next expected call: still nothing missed.
    ASSERT_TRUE(runToEnd(30000));
    EXPECT_EQ(logger.counters().count(DC::Bye), 1u);
    EXPECT_GT(rec(onLine).nextCallTime(), wall);
    pass();
    EXPECT_EQ(count(siteLog(onLine), missed), 0);
}

TEST_F(SchedulerTest, AutomaticDialEndsWhenTheModemDoesNotAnswer) {
    const uint32_t region = addRegion("North");
    const int64_t expected = kStart + 100000;
    dueSite(region, 7, "5550001", expected);
    // A silent modem never answers the initialising AT, so no number is dialled and no dial result
    // ("-->") is shown, yet one attempt is counted.
    network.modem().setSilent(true);
    clock.setWallSeconds(expected + 10);
    pass();
    EXPECT_TRUE(display.showed("Initialising ( AT )"));
    for (const std::string& t : display.texts()) EXPECT_EQ(t.find("-->"), std::string::npos) << t;
    EXPECT_TRUE(network.modem().dialLog().empty());
    EXPECT_EQ(rec(slotOf(7)).dialAttempts(), 1);
}

TEST_F(SchedulerTest, KeepAliveHangsUpASilentLinkAfter1199Ticks) {
    const uint32_t region = addRegion("North");
    const uint32_t slot = addSite(region, 4711, "5550001");
    SimLogger& logger = addLogger("5550001", 4711);
    // Dropping the serial-number answer keeps the link up with no traffic, so only the keep-alive
    // can end it; the loop is capped at 2000 ticks.
    logger.setFault(DC::GetSerialNumber, CommandFault::dropAnswer());
    select(slot);
    CmConnectSite(*seq);
    ASSERT_EQ(seq->link.LinkState, LinkUp);
    ASSERT_TRUE(network.modem().callUp());

    int n = 0;
    while (seq->link.LinkState == LinkUp && n < 2000) {
        tick();
        ++n;
    }
    // 1199 ticks of 100 ms is 119.9 s. The hang-up also clears the site name, serial and status,
    // and the gauge ends at 0.
    EXPECT_EQ(n, 1199) << "119.9 s after the last reload";
    EXPECT_FALSE(network.modem().callUp());
    EXPECT_EQ(display.siteName, "");
    EXPECT_EQ(display.serial, "");
    EXPECT_EQ(display.status, "");
    EXPECT_EQ(display.gauge.back(), 0u);
    EXPECT_TRUE(siteLog(slot).size() == 1) << "no alarm, nothing logged";
    // Once idle, further ticks leave the counter at 0 rather than counting below it.
    ticks(3);
    EXPECT_EQ(seq->link.KeepAliveTicks, 0);
}

// The keep-alive ends a link a dialog holds: the dialog hears of its jobs.
TEST_F(SchedulerTest, KeepAliveExpiryAnswersTheJobsOfADialogHoldingTheEngine) {
    // The dialog is attached as the engine's window, so the job's event reaches it and FetchAnswer
    // reads that job's status inside the handler.
    startUp();
    RecordingSink dialog;
    std::vector<AnswerStatus> statuses;
    dialog.onEvent = [&](uint32_t code, uint32_t job) {
        if (IsCommandEvent(code)) statuses.push_back(engine->FetchAnswer(job, nullptr));
    };
    engine->AttachWindow(&dialog);
    seq->link.EngineLent = true;
    JobNumber job = 0;
    ASSERT_EQ(engine->PostJob(DC::GetTemperature, 0, job, nullptr), 1);
    seq->link.LinkState = LinkUp;
    // With the engine lent and 3 ticks left, the expiry must answer the queued job with
    // AnswerTimeout and empty the queue.
    seq->link.KeepAliveTicks = 3;
    ticks(3);
    EXPECT_EQ(seq->link.LinkState, LinkIdle);
    EXPECT_EQ(dialog.events, (std::vector<Event>{{DC::GetTemperature, job}}));
    EXPECT_EQ(statuses, (std::vector<AnswerStatus>{AnswerTimeout}));
    EXPECT_EQ(engine->JobQueueEmpty(), 1);
    // Reattaches the sequencer's receiver so that later engine events go back to the fixture.
    engine->AttachWindow(seq->receiver());
}

// An ended link turns idle on the next tick even with keep-alive ticks left.
TEST_F(SchedulerTest, EndedLinkIsIdleOneTickLater) {
    seq->link.LinkState = LinkEnded;
    seq->link.KeepAliveTicks = 2;
    tick();
    EXPECT_EQ(seq->link.LinkState, LinkIdle);
}

TEST_F(SchedulerTest, UnreadMarkClearsOnceTheLogWasReadSinceTheLastCall) {
    const uint32_t region = addRegion("North");
    const uint32_t slot = addSite(region, 1, "", DeviceType::OrviPc);
    // The log's times are set back to kStart, before the last call at kStart+50, so the first pass
    // keeps the unread bit.
    rec(slot).setLastCallTime(static_cast<int32_t>(kStart + 50));
    rec(slot).setState(static_cast<uint8_t>(2 | UnreadDataBit));
    const std::string log = rec(slot).logFile();
    struct timespec old[2] = {{static_cast<time_t>(kStart), 0}, {static_cast<time_t>(kStart), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, log.c_str(), old, 0), 0);

    pass();
    EXPECT_TRUE(rec(slot).unreadData());
    clock.setWallSeconds(kStart + 60);
    // Marking the log read at kStart+60, after the last call, lets the next pass clear the unread
    // bit while the level bits (2) stay.
    ASSERT_TRUE(MarkSiteLogRead(log, clock));
    pass();
    EXPECT_FALSE(rec(slot).unreadData());
    EXPECT_EQ(rec(slot).alarmLevel(), 2);
}

// Four passes over a missing log journal the error once; creating the file resets that, so
// removing it again journals a second entry.
TEST_F(SchedulerTest, MissingSiteLogIsJournaledOncePerSiteUntilItIsThere) {
    const uint32_t region = addRegion("North");
    const uint32_t slot = addSite(region, 1, "", DeviceType::OrviPc);
    const std::string log = path("missing.log");
    rec(slot).setLogFile(log);
    clearJournal();
    auto entries = [&] {
        std::vector<std::string> j = journal();
        return std::count(j.begin(), j.end(), "Can not access WinFile!!!");
    };
    for (int i = 0; i < 4; ++i) pass();
    EXPECT_EQ(entries(), 1);
    std::ofstream(log).put('x');
    pass();
    std::filesystem::remove(log);
    pass();
    pass();
    EXPECT_EQ(entries(), 2);
}

TEST(SiteLogTimes, SetBackMovesToTheLowerTimeUnitBoundary) {
    char tmpl[] = "/tmp/tavrel-logtimes-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir = tmpl;
    // The journal goes to the temporary directory for this test and is reset to empty at the end.
    XH_SetDirectory(dir.string());
    const std::string log = (dir / "site.log").string();
    std::ofstream(log) << "line\r\n";
    const struct timespec set[2] = {{1'800'000'123, 456'000'000}, {1'800'000'400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, log.c_str(), set, 0), 0);

    SetBackSiteLogTimes(log);
    struct stat st {};
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    // Times are compared in 100-ns units with this fixed offset added, the scale on which the
    // set-back works.
    constexpr int64_t epoch = 116444736000000000LL;
    for (auto [before, after] : {std::pair{set[0], st.st_atim}, std::pair{set[1], st.st_mtim}}) {
        const int64_t unitsBefore = int64_t(before.tv_sec) * 10'000'000 + before.tv_nsec / 100 + epoch;
        const int64_t unitsAfter = int64_t(after.tv_sec) * 10'000'000 + after.tv_nsec / 100 + epoch;
        // The result must have its low 32 bits clear and lie at most one 2^32-unit step (about
        // 429.5 s) below the original time, and never above it.
        EXPECT_EQ(unitsAfter % (int64_t(1) << 32), 0);
        EXPECT_GE(unitsAfter, unitsBefore - (int64_t(1) << 32));
        EXPECT_LE(unitsAfter, unitsBefore);
    }
    // No such file: nothing happens, nothing is journaled.
    SetBackSiteLogTimes((dir / "none.log").string());
    EXPECT_TRUE(journalTexts(dir).empty());
    XH_SetDirectory("");
    std::filesystem::remove_all(dir);
}

// Settings are applied to modem sites only; the direct-cable record must stay byte for byte the
// same.
TEST_F(SchedulerTest, ApplySiteSettingsReachesModemSitesOnly) {
    const uint32_t region = addRegion("North");
    const uint32_t rc = addSite(region, 1, "1");
    const uint32_t pc = addSite(region, 2, "", DeviceType::OrviPc);
    SiteRecord pcBefore;
    pcBefore.copyFrom(rec(pc).data());
    SiteViewSettings s;
    s.Firmware = 1;
    s.ImageFile = "/fw/rc2.img";
    s.FirmwareName = "ORVI-RC 2";
    s.FirmwareVersion = {1, 2, 3, 4};
    s.ModemMode = 0x40;
    s.StandbyTime = 20;
    s.UpdateCycle = 2;
    s.UpdateTime = 1'700'000'000;
    s.FileType = 3;

    // An unknown id returns false and changes nothing; the file type stays 15.
    EXPECT_FALSE(ApplySiteSettings(*table, 99, s)) << "no such id";
    EXPECT_EQ(rec(rc).fileType(), 15);
    EXPECT_TRUE(ApplySiteSettings(*table, AllSites, s));
    EXPECT_EQ(rec(rc).firmwareUpdate(), 1);
    EXPECT_EQ(rec(rc).imageFile(), "/fw/rc2.img");
    EXPECT_EQ(rec(rc).wantedModemMode(), 0x40);
    EXPECT_EQ(rec(rc).wantedStandbyTime(), 20);
    // Only the wanted mode is written; the mode in effect stays 0x01 until the logger confirms the
    // change.
    EXPECT_EQ(rec(rc).modemModeInEffect(), 0x01) << "takes effect once the logger confirms it";
    EXPECT_EQ(rec(rc).updateCycle(), 2);
    EXPECT_NE(rec(rc).nextCallTime(), s.UpdateTime) << "the next call itself is not written";
    EXPECT_EQ(rec(rc).fileType(), 3);
    EXPECT_EQ(std::memcmp(rec(pc).data(), pcBefore.data(), SiteRecord::Size), 0);

    // In line with the settings: nothing changes (mode bits 1-5 do not count).
    rec(rc).setFirmwareName("ORVI-RC 2");
    rec(rc).setFirmwareVersion({1, 2, 3, 4});
    rec(rc).setNextCallTime(s.UpdateTime);
    s.ModemMode = 0x42;
    EXPECT_FALSE(ApplySiteSettings(*table, rc, s));
    EXPECT_EQ(rec(rc).wantedModemMode(), 0x40);
}

}  // namespace
}  // namespace tavrel::test
