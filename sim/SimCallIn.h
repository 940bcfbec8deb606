#pragma once
// Loggers of a modem network that call the PC on their own, at a first delay
// and then at a fixed period, as a logger set to call in would. A call that
// falls due while the modem has a call up, is dialling or already rings is
// skipped and tried again after the retry delay; so is a call the modem refuses
// as busy because the host took the line while it rang.
//
// The schedule needs its moments run: SimNetworkLinePeer puts it (and the
// loggers' recording) on the modem's line, which runs it on either clock.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "sim/SimNetwork.h"

namespace tavrel {

class SimCallInSchedule final : public SimTimed {
  public:
    struct Entry {
        std::string phoneNumber;
        int64_t nextMs;        // next attempt
        int64_t slotMs;        // the regular call that attempt belongs to
        int64_t periodMs;      // 0: one call only
        int64_t retryMs;       // after a skipped call; 0: wait for the next period
        uint64_t calls = 0;    // calls that rang
        uint64_t skipped = 0;  // found the modem busy, at once or while ringing
    };

    // The network and the clock must outlive the schedule.
    SimCallInSchedule(SimModemNetwork& network, Clock& clock) : network_(network), clock_(clock) {}
    ~SimCallInSchedule() override;
    SimCallInSchedule(const SimCallInSchedule&) = delete;
    SimCallInSchedule& operator=(const SimCallInSchedule&) = delete;

    // The logger at phoneNumber calls in firstDelayMs from now, then every periodMs.
    void add(const std::string& phoneNumber, int64_t firstDelayMs, int64_t periodMs, int64_t retryMs = 0);
    const std::vector<Entry>& entries() const { return entries_; }

    int64_t nextEventMs() const override;
    void runUntil(int64_t nowMs) override;

  private:
    bool modemFree();
    // The next attempt after one at nowMs for the slot e.slotMs.
    void plan(Entry& e, int64_t nowMs, bool placed);
    void refused(size_t index, int64_t slotMs, int64_t nowMs);

    SimModemNetwork& network_;
    Clock& clock_;
    std::vector<Entry> entries_;
};

// Stands in front of the network's modem on its line: host traffic goes to the
// modem as before, and the line's timed work also runs the call-in schedule and
// every logger's own work (its recording goes on between calls, too).
class SimNetworkLinePeer final : public LinePeer {
  public:
    // Attaches itself to the line; the line, the network and the schedule must outlive it.
    SimNetworkLinePeer(EmulatedLine& line, SimModemNetwork& network, SimCallInSchedule* schedule);
    ~SimNetworkLinePeer() override;
    SimNetworkLinePeer(const SimNetworkLinePeer&) = delete;
    SimNetworkLinePeer& operator=(const SimNetworkLinePeer&) = delete;

    void onHostBytes(int64_t nowMs, const uint8_t* data, size_t count) override;
    void onControlLines(int64_t nowMs, bool rts, bool dtr) override;
    void onLineSettings(int64_t nowMs, const LineSettings& settings) override;
    void onHostOpen(int64_t nowMs, bool open) override;
    int64_t nextEventMs() const override;
    void runUntil(int64_t nowMs) override;

  private:
    EmulatedLine& line_;
    SimModemNetwork& network_;
    SimCallInSchedule* schedule_;
};

}  // namespace tavrel
