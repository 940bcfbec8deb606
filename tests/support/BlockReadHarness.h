#pragma once
// A whole block read through the real stack: ReadData and the link layer on an
// emulated line, the emulated modem dialled to an emulated logger, all on
// simulated time. Used by the end-to-end tests and the link benchmark.

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "comm/ConnectionEvent.h"
#include "comm/DeviceCommand.h"
#include "comm/Kermit.h"
#include "comm/ReadData.h"
#include "comm/readdata_support.h"
#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "platform/PortMap.h"
#include "sim/SimNetwork.h"

namespace tavrel::test {

struct BlockReadOptions {
    uint32_t baudIndex = 5;  // 9,600 bit/s
    bool pacing = true;
    int latencyMs = 200;
    double corruptRate = 0.0;  // both directions
    double dropRate = 0.0;
    uint32_t seed = 7;
    unsigned blocks = 1024;
    unsigned outstanding = 12;
    int64_t maxSimulatedMs = 4LL * 3600 * 1000;
    int port = 3;
    int64_t loggerPollMs = 100;      // the logger services its link on a 100 ms tick
    bool cooperativeLogger = false;  // the peer that follows the program's resets
};

struct BlockReadResult {
    bool connected = false;
    bool complete = false;        // every block accepted
    bool failed = false;          // a block failed (time-out or bad status)
    bool imageEqual = false;      // the read blocks equal the logger's memory
    double readSeconds = 0;       // simulated, from the first request to the last answer
    uint64_t payloadBytes = 0;    // block data delivered
    unsigned maxOutstanding = 0;
    KermitStats linkStats{};
};

class BlockReadHarness : public ConnectionEventSink {
public:
    explicit BlockReadHarness(const BlockReadOptions& o)
        : options_(o), clock_(1'800'000'000), line_(clock_, "bench"), network_(line_, clock_) {
        line_.setPacing(o.pacing);
        line_.setLatencyMs(o.latencyMs);
        bindPortToLine(o.port, &line_);

        SimLoggerConfig cfg;
        cfg.requireLogin = false;
        cfg.link.pollMs = o.loggerPollMs;
        cfg.link.cooperative = o.cooperativeLogger;
        logger_ = &network_.addSite("5551234", cfg, 2000);
        std::mt19937 rng(o.seed);
        for (size_t i = 0; i < 65536; ++i) logger_->memory().data()[i] = static_cast<uint8_t>(rng());

        settings_.s.port.portNumber = static_cast<uint8_t>(o.port);
        settings_.s.port.baudIndex = o.baudIndex;
        engine_.SetComSettingsSource(&settings_);
        engine_.ReadComSettings();
    }
    ~BlockReadHarness() override {
        engine_.ClosePort();
        bindPortToLine(options_.port, nullptr);
    }

    SimClock& clock() { return clock_; }
    SimLogger& logger() { return *logger_; }
    ReadData& engine() { return engine_; }
    EmulatedLine& line() { return line_; }

    bool connect() {
        if (engine_.OpenPort(this, 0) != 0) return false;
        tick();  // the line watch reports the modem (0x700)
        std::string reply;
        if (engine_.DialSite("ATD", "5551234", reply) != 0) return false;
        // The damage is on the link's bytes; the modem dialogue is not what is measured.
        LineFaults f;
        f.corruptRate = options_.corruptRate;
        f.dropRate = options_.dropRate;
        f.seed = options_.seed;
        line_.setFaults(LineDirection::ToHost, f);
        f.seed = options_.seed + 1;
        line_.setFaults(LineDirection::ToPeer, f);
        return true;
    }

    BlockReadResult run() {
        BlockReadResult r;
        r.connected = connect();
        if (!r.connected) return r;
        startMs_ = clock_.nowMs();
        while (!done_ && !failed_ && clock_.nowMs() - startMs_ < options_.maxSimulatedMs) {
            fill();
            tick();
            if (onTick) onTick();
        }
        r.readSeconds = (lastAnswerMs_ - startMs_) / 1000.0;
        r.complete = done_;
        r.failed = failed_;
        r.payloadBytes = uint64_t(received_) * 64;
        r.maxOutstanding = maxOutstanding_;
        r.imageEqual = done_ && std::memcmp(engine_.image().data(), logger_->memory().data(),
                                            size_t(options_.blocks) * 64) == 0;
        r.linkStats = KermitGetStats(0);
        return r;
    }

    std::function<void()> onTick;  // after every poll (traces)

    uint32_t OnConnectionEvent(uint32_t code, uint32_t job) override {
        if (code != DeviceCommand::UploadDataBlock) return 0;
        uint8_t data[66] = {};
        bool valid = false;
        AnswerStatus status = engine_.FetchAnswer(job, data, &valid);
        if (outstanding_.empty() || outstanding_.front().job != job || status != 0 || !valid) {
            failed_ = true;
            return 0;
        }
        unsigned block = outstanding_.front().block;
        outstanding_.pop_front();
        std::memcpy(engine_.image().data() + block * 64, data, 64);
        ++received_;
        lastAnswerMs_ = clock_.nowMs();
        if (received_ == options_.blocks) done_ = true;
        fill();
        return 0;
    }

private:
    struct Pending {
        JobNumber job;
        unsigned block;
    };
    void fill() {
        while (nextBlock_ < options_.blocks && outstanding_.size() < options_.outstanding) {
            uint8_t payload[2] = {uint8_t(nextBlock_ >> 8), uint8_t(nextBlock_)};
            JobNumber job = 0;
            if (engine_.PostJob(DeviceCommand::UploadDataBlock, 2, job, payload) == 0) break;  // 1 = taken
            outstanding_.push_back({job, nextBlock_});
            ++nextBlock_;
            pollState_ = PollJobsToSend;
        }
        if (outstanding_.size() > maxOutstanding_) maxOutstanding_ = unsigned(outstanding_.size());
    }
    void tick() {
        clock_.advance(100);
        engine_.Poll(pollState_);
    }

    BlockReadOptions options_;
    SimClock clock_;
    EmulatedLine line_;
    SimModemNetwork network_;
    SimLogger* logger_ = nullptr;
    FixedComSettings settings_;
    ReadData engine_;
    PollState pollState_ = PollIdle;
    std::deque<Pending> outstanding_;
    unsigned nextBlock_ = 0;
    unsigned received_ = 0;
    unsigned maxOutstanding_ = 0;
    bool done_ = false;
    bool failed_ = false;
    int64_t startMs_ = 0;
    int64_t lastAnswerMs_ = 0;
};

}  // namespace tavrel::test
