#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Clock.h"

using namespace tavrel;

namespace {
// Records the moments it runs; each run may schedule a follow-up.
struct Ticker : SimTimed {
    std::vector<int64_t> due;
    std::vector<int64_t> ran;
    int64_t followUpMs = 0;
    int64_t nextEventMs() const override { return due.empty() ? kNever : due.front(); }
    void runUntil(int64_t now) override {
        while (!due.empty() && due.front() <= now) {
            ran.push_back(now);
            due.erase(due.begin());
            if (followUpMs) due.push_back(now + followUpMs), followUpMs = 0;
        }
    }
};
}  // namespace

TEST(SimClock, RunsEventsAtTheirMomentsInOrder) {
    SimClock clock(1000);
    Ticker a, b;
    a.due = {50, 300};
    b.due = {120};
    b.followUpMs = 10;
    clock.addTimed(&a);
    clock.addTimed(&b);
    clock.advance(200);
    EXPECT_EQ(a.ran, (std::vector<int64_t>{50}));
    EXPECT_EQ(b.ran, (std::vector<int64_t>{120, 130}));
    EXPECT_EQ(clock.nowMs(), 200);
    clock.advance(100);
    EXPECT_EQ(a.ran, (std::vector<int64_t>{50, 300}));
    EXPECT_EQ(clock.wallSeconds(), 1000);  // 300 ms later still the same second
    clock.advance(700);
    EXPECT_EQ(clock.wallSeconds(), 1001);
}

TEST(SimClock, SetWallKeepsMonotonicTime) {
    SimClock clock(5000);
    clock.advance(2500);
    clock.setWallSeconds(10);
    EXPECT_EQ(clock.nowMs(), 2500);
    EXPECT_EQ(clock.wallSeconds(), 10);
    clock.advance(1000);
    EXPECT_EQ(clock.wallSeconds(), 11);
}

// A served wait tells its beginning once, is served between its pieces and
// tells its end once, while it still counts as under way; a wait inside it,
// or one that a hook starts, is part of it and tells nothing of its own.
TEST(ServedWait, BeginsOnceIsServedBetweenItsPiecesAndEndsOnce) {
    SimClock clock;
    std::vector<std::string> seen;
    setWaitHooks(WaitHooks{
        [&](const std::string& awaited) {
            EXPECT_TRUE(InsideWait());
            seen.push_back("begin " + awaited);
        },
        [&] {
            seen.push_back("serve");
            // A wait the hook starts is neither begun nor served again.
            SleepServed(clock, WaitStepMs);
        },
        [&] {
            EXPECT_TRUE(InsideWait()) << "the end is told inside the wait";
            seen.push_back("end");
        },
    });
    EXPECT_FALSE(InsideWait());
    {
        const ServedWait wait("the modem's answer");
        SleepServed(clock, 2 * WaitStepMs);  // part of the wait around it
        ServeWait();
    }
    EXPECT_FALSE(InsideWait());
    EXPECT_EQ(seen, (std::vector<std::string>{"begin the modem's answer", "serve", "serve", "serve", "end"}));

    seen.clear();
    SleepServed(clock, 120);  // a wait of its own: 50, 50 and 20 ms
    EXPECT_EQ(seen, (std::vector<std::string>{"begin ", "serve", "serve", "serve", "end"}));
    setWaitHooks({});
}
