#pragma once
// Time enters the program only through Clock, so tests and benchmarks can run
// modem waits, guard times and hour-long schedules on simulated time.

#include <cstdint>
#include <functional>
#include <vector>

namespace tavrel {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds, for deadlines and guard times.
    virtual int64_t nowMs() = 0;
    // Wall time in seconds since the epoch (what time() returns).
    virtual int64_t wallSeconds() = 0;
    // Lets the given time pass (blocking on the real clock, advancing a simulated one).
    virtual void sleepMs(int64_t ms) = 0;
};

// The real clocks of the machine.
class SystemClock final : public Clock {
public:
    int64_t nowMs() override;
    int64_t wallSeconds() override;
    void sleepMs(int64_t ms) override;
};

// The process-wide clock; the system clock unless a test or the demo replaced it.
Clock& appClock();
// Replaces the process-wide clock (nullptr restores the system clock). The caller keeps ownership.
void setAppClock(Clock* clock);

// The line's blocking waits (the modem dialogue) call ServeWait about every
// WaitStepMs, so the program can keep its window painted meanwhile. The hook
// runs one level deep: a wait started from inside it does not call it again.
inline constexpr int64_t WaitStepMs = 50;
void setWaitHook(std::function<void()> hook);
void ServeWait();
// The hook is running: what must not run inside a line wait (the tick, a
// dialog's poll) waits for its end.
bool InsideWait();
// Lets ms pass on the clock in pieces of WaitStepMs, serving the wait between them.
void SleepServed(Clock& clock, int64_t ms);

// Something on simulated time that has work to do at given moments (a line, a modem, a logger).
class SimTimed {
public:
    static constexpr int64_t kNever = INT64_MAX;
    virtual ~SimTimed() = default;
    // The next moment at which runUntil has work to do, or kNever.
    virtual int64_t nextEventMs() const = 0;
    // Does all work due at or before nowMs.
    virtual void runUntil(int64_t nowMs) = 0;
};

// A simulated clock. Advancing it runs every registered SimTimed at the exact
// moments its events fall due, in time order, so causality holds across devices.
class SimClock final : public Clock {
public:
    explicit SimClock(int64_t startWallSeconds = 1'800'000'000, int64_t startMs = 0);
    int64_t nowMs() override { return now_; }
    int64_t wallSeconds() override;
    void sleepMs(int64_t ms) override { advance(ms); }

    void advance(int64_t ms);
    void advanceTo(int64_t targetMs);
    // Sets wall time without moving monotonic time (a test jumping a day ahead).
    void setWallSeconds(int64_t wall);

    void addTimed(SimTimed* t);
    void removeTimed(SimTimed* t);
    // Runs everything already due at the current moment without advancing.
    void runDue();
    // Earliest pending event among the registered objects.
    int64_t nextEventMs() const;

private:
    int64_t now_;
    int64_t wallBaseSeconds_;
    int64_t wallBaseMs_;
    std::vector<SimTimed*> timed_;
    bool running_ = false;
};

}  // namespace tavrel
