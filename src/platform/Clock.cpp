#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

namespace tavrel {

int64_t SystemClock::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t SystemClock::wallSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

void SystemClock::sleepMs(int64_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {
SystemClock gSystemClock;
Clock* gAppClock = nullptr;
}  // namespace

Clock& appClock() { return gAppClock ? *gAppClock : gSystemClock; }
void setAppClock(Clock* clock) { gAppClock = clock; }

namespace {
WaitHooks gWaitHooks;
int gWaitDepth = 0;        // open ServedWait scopes
bool gInsideHook = false;  // a hook runs

// Runs a hook unless one runs already.
template <typename Call>
void runHook(Call&& call) {
    if (gInsideHook) return;
    gInsideHook = true;
    call();
    gInsideHook = false;
}
}  // namespace

void setWaitHooks(WaitHooks hooks) {
    gWaitHooks = std::move(hooks);
}

void setWaitHook(std::function<void()> hook) {
    setWaitHooks(WaitHooks{{}, std::move(hook), {}});
}

ServedWait::ServedWait(const std::string& awaited) {
    if (gWaitDepth++ == 0 && gWaitHooks.begin) runHook([&] { gWaitHooks.begin(awaited); });
}

ServedWait::~ServedWait() {
    // The end is told while the wait still counts as under way.
    if (gWaitDepth == 1 && gWaitHooks.end) runHook([] { gWaitHooks.end(); });
    --gWaitDepth;
}

void ServeWait() {
    if (gWaitHooks.serve) runHook([] { gWaitHooks.serve(); });
}

bool InsideWait() {
    return gInsideHook || gWaitDepth > 0;
}

void SleepServed(Clock& clock, int64_t ms) {
    const ServedWait wait;
    while (ms > 0) {
        const int64_t step = ms < WaitStepMs ? ms : WaitStepMs;
        clock.sleepMs(step);
        ms -= step;
        ServeWait();
    }
}

SimClock::SimClock(int64_t startWallSeconds, int64_t startMs)
    : now_(startMs), wallBaseSeconds_(startWallSeconds), wallBaseMs_(startMs) {}

int64_t SimClock::wallSeconds() {
    int64_t elapsed = now_ - wallBaseMs_;
    // Floor division keeps the wall time monotonic for negative offsets too.
    int64_t secs = elapsed >= 0 ? elapsed / 1000 : -((-elapsed + 999) / 1000);
    return wallBaseSeconds_ + secs;
}

void SimClock::setWallSeconds(int64_t wall) {
    wallBaseSeconds_ = wall;
    wallBaseMs_ = now_;
}

void SimClock::addTimed(SimTimed* t) {
    if (std::find(timed_.begin(), timed_.end(), t) == timed_.end()) timed_.push_back(t);
}

void SimClock::removeTimed(SimTimed* t) { timed_.erase(std::remove(timed_.begin(), timed_.end(), t), timed_.end()); }

int64_t SimClock::nextEventMs() const {
    int64_t next = SimTimed::kNever;
    for (auto* t : timed_) next = std::min(next, t->nextEventMs());
    return next;
}

void SimClock::runDue() {
    if (running_) return;  // a device acting inside runUntil must not recurse
    running_ = true;
    // Events may schedule further events at the same moment; bound the rounds.
    for (int round = 0; round < 10000; ++round) {
        bool any = false;
        auto copy = timed_;
        for (auto* t : copy) {
            if (std::find(timed_.begin(), timed_.end(), t) == timed_.end()) continue;
            if (t->nextEventMs() <= now_) {
                t->runUntil(now_);
                any = true;
            }
        }
        if (!any) break;
    }
    running_ = false;
}

void SimClock::advanceTo(int64_t targetMs) {
    if (running_) {
        // Called from inside a device's own work: only time moves.
        if (targetMs > now_) now_ = targetMs;
        return;
    }
    runDue();
    while (true) {
        int64_t next = nextEventMs();
        if (next > targetMs) break;
        // A device that keeps reporting a past event must not stall time.
        now_ = next > now_ ? next : now_ + 1;
        runDue();
    }
    if (targetMs > now_) now_ = targetMs;
    runDue();
}

void SimClock::advance(int64_t ms) { advanceTo(now_ + std::max<int64_t>(ms, 0)); }

}  // namespace tavrel
