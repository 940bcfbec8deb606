#include <gtest/gtest.h>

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
