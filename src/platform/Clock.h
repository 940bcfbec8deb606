#pragma once
// Time enters the program only through Clock, so tests and benchmarks can run
// modem waits, guard times and hour-long schedules on simulated time.

#include <cstdint>
#include <functional>
#include <string>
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

// The line's blocking waits (the modem dialogue) are served waits: each holds
// a ServedWait from its start to its end and calls ServeWait about every
// WaitStepMs, so the program can keep its window painted meanwhile, hold back
// what must not run inside a wait and carry it out once the wait is over.
inline constexpr int64_t WaitStepMs = 50;

struct WaitHooks {
    // The wait begins; awaited says what for ("the modem's answer"), or is empty.
    std::function<void(const std::string& awaited)> begin;
    // Between two pieces of the wait.
    std::function<void()> serve;
    // The wait is over, on the waiting code's stack still.
    std::function<void()> end;
};
// The hooks run one level deep: a wait started from inside one of them is not
// served, and a wait inside another counts as part of it.
void setWaitHooks(WaitHooks hooks);
// Only the hook between the pieces.
void setWaitHook(std::function<void()> hook);

// One wait, from its start to its end.
class ServedWait {
  public:
    explicit ServedWait(const std::string& awaited = {});
    ~ServedWait();
    ServedWait(const ServedWait&) = delete;
    ServedWait& operator=(const ServedWait&) = delete;
};

void ServeWait();
// A wait is under way (or a hook of one runs): what must not run inside a line
// wait (the tick, a dialog's poll, a command) waits for its end.
bool InsideWait();
// Lets ms pass on the clock in pieces of WaitStepMs, as one served wait.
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
