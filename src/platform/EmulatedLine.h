#pragma once
// An in-process serial line: the host end opens like a port, the far end is
// driven by emulated devices (modem, logger). Bytes travel both ways with
// optional pacing at the configured baud rate, a one-way latency and injected
// faults, all on the line's clock (simulated in tests, real in the demo).

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/SerialDevice.h"

namespace tavrel {

// A device at the far end of the line.
class LinePeer {
public:
    virtual ~LinePeer() = default;
    // Bytes from the host, delivered at the moment they arrive at the far end.
    virtual void onHostBytes(int64_t nowMs, const uint8_t* data, size_t count) = 0;
    // RTS/DTR changed (also called when the host end is opened or closed).
    virtual void onControlLines(int64_t /*nowMs*/, bool /*rts*/, bool /*dtr*/) {}
    // The host configured the port.
    virtual void onLineSettings(int64_t /*nowMs*/, const LineSettings& /*settings*/) {}
    // The host opened (true) or closed (false) the port.
    virtual void onHostOpen(int64_t /*nowMs*/, bool /*open*/) {}
    // Peer's own timed work (answer delays, escape guard times, ring writer).
    virtual int64_t nextEventMs() const { return SimTimed::kNever; }
    virtual void runUntil(int64_t /*nowMs*/) {}
};

// Faults applied to bytes in one direction, with a fixed seed for repeatability.
struct LineFaults {
    double dropRate = 0.0;       // a byte is lost
    double corruptRate = 0.0;    // a byte has one random bit flipped
    double duplicateRate = 0.0;  // a byte arrives twice
    int splitGapMs = 0;          // each write arrives in two halves this far apart
    uint32_t seed = 1;
};

enum class LineDirection { ToHost, ToPeer };

// How the host end is wired to the far end. Without modem lines (a 3-wire
// cable, a pseudo-terminal) only data passes: the host reads every line absent,
// as a pty reports them, and its RTS/DTR reach nobody.
enum class LineWiring { ModemLines, NoModemLines };

class EmulatedHostDevice;

class EmulatedLine final : public SimTimed {
public:
    // The clock must outlive the line. With a SimClock the line registers itself,
    // so advancing the clock delivers bytes and runs the peer.
    explicit EmulatedLine(Clock& clock, std::string name = "emulated");
    ~EmulatedLine() override;
    EmulatedLine(const EmulatedLine&) = delete;
    EmulatedLine& operator=(const EmulatedLine&) = delete;

    // ---- host end --------------------------------------------------------
    // One open at a time: a second open fails with AccessDenied. The wiring
    // holds for this open only.
    std::unique_ptr<SerialDevice> openHost(DevError& error, LineWiring wiring = LineWiring::ModemLines);
    bool hostOpen() const { return hostOpen_; }
    LineWiring hostWiring() const { return wiring_; }

    // ---- far end (used by peers) -------------------------------------------
    void attach(LinePeer* peer);  // one peer; nullptr detaches
    LinePeer* peer() const { return peer_; }
    // Queues bytes to the host: they start after any bytes still being sent.
    void sendToHost(const uint8_t* data, size_t count);
    void sendToHost(const std::string& text);
    void setCts(bool on);
    void setDsr(bool on);
    void setDcd(bool on);
    void setRing(bool on);
    ModemLines modemLines() const { return lines_; }
    bool rts() const { return rts_; }
    bool dtr() const { return dtr_; }
    const LineSettings& settings() const { return settings_; }

    // ---- line behaviour ----------------------------------------------------
    void setPacing(bool on) { pacing_ = on; }        // byte time from baud and frame
    void setLatencyMs(int ms) { latencyMs_ = ms; }   // one way, both directions
    void setFaults(LineDirection dir, const LineFaults& faults);
    // Makes host writes fail (a broken driver) until cleared.
    void setWriteFailure(DevError e) { writeFailure_ = e; }
    // Time one byte occupies the line at the current settings (0 without pacing).
    double byteTimeMs() const;

    // Statistics for benchmarks and tests.
    uint64_t bytesToHost() const { return bytesToHost_; }
    uint64_t bytesToPeer() const { return bytesToPeer_; }
    const std::string& name() const { return name_; }
    Clock& clock() { return clock_; }

    // ---- time ---------------------------------------------------------------
    int64_t nextEventMs() const override;
    void runUntil(int64_t nowMs) override;
    // Brings the line up to the clock's present (used on the real clock).
    void service();

private:
    friend class EmulatedHostDevice;
    struct Pending {
        int64_t atMs;
        std::vector<uint8_t> bytes;
    };
    void hostWrite(const uint8_t* data, size_t count);
    size_t hostRead(uint8_t* buffer, size_t maxCount);
    bool hostWait(int timeoutMs);
    void hostConfigure(const LineSettings& s);
    void hostSetControl(int rts, int dtr);
    void hostClosed();
    void enqueue(LineDirection dir, const uint8_t* data, size_t count);
    int64_t currentMs();
    double nextUnit(LineDirection dir);

    Clock& clock_;
    SimClock* simClock_;
    std::string name_;
    LinePeer* peer_ = nullptr;
    bool hostOpen_ = false;
    LineWiring wiring_ = LineWiring::ModemLines;
    ModemLines lines_;
    bool rts_ = false;
    bool dtr_ = false;
    LineSettings settings_;
    bool pacing_ = false;
    int latencyMs_ = 0;
    LineFaults faults_[2];
    std::mt19937 rng_[2];
    DevError writeFailure_ = DevError::Ok;
    double lineFreeAt_[2] = {0, 0};   // when each direction's transmitter is free
    std::deque<Pending> toHost_;
    std::deque<Pending> toPeer_;
    std::deque<uint8_t> hostRx_;      // arrived, not yet read by the host
    uint64_t bytesToHost_ = 0;
    uint64_t bytesToPeer_ = 0;
    EmulatedHostDevice* host_ = nullptr;  // the open host end, told when the line goes away
    bool running_ = false;                // inside runUntil: no re-entry
    int64_t eventMs_ = 0;                 // moment of the event being run
};

}  // namespace tavrel
