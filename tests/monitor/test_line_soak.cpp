// A seeded random run of the operator and the line: commands, dialogs that
// borrow the engine, call-ins from known and new loggers, CTS drops, line
// damage and restarts over hours of simulated time, with the line's rules
// checked after every step (and a new logger's set-up never overwritten). The test runs a few fixed seeds; with
// TAVREL_SOAK_SECONDS set it runs fresh seeds for about that long
// (scripts/soak), printing every seed and its steps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

#include "comm/DeviceCommand.h"
#include "monitor/LineOwner.h"
#include "monitor/SequencerFixture.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;

// A dialog's stand-in while it holds the engine: it only takes the answers.
struct BorrowingDialog : ConnectionEventSink {
    ReadData* engine = nullptr;
    uint32_t OnConnectionEvent(uint32_t code, uint32_t job) override {
        if (IsCommandEvent(code)) {
            uint8_t data[JobPayloadMax];
            engine->FetchAnswer(job, data, nullptr);
        }
        return 0;
    }
};

class LineSoak : public SequencerFixture {
  protected:
    struct Logger {
        std::string phone;
        uint16_t serial;
        bool known;
    };
    std::vector<Logger> loggers = {
        {"5550001", 101, true}, {"5550002", 102, true}, {"5550003", 103, true}, {"5550009", 909, false}};
    std::vector<uint32_t> slots;
    PollState dialogPoll = PollIdle;
    // The set-up a record takes from its logger and would write back.
    struct LoggerSetUp {
        std::array<uint16_t, 4> windrun, offset;
        std::array<uint8_t, 2> vanes, config;
        uint8_t average;
        bool operator==(const LoggerSetUp&) const = default;
    };
    static LoggerSetUp setUpOf(const SimLogger& l) {
        const SimLoggerState& s = l.state();
        return {s.windrun, s.offset, s.windvaneTypes, s.configByte, s.averageTime};
    }
    SimLogger* newLogger = nullptr;
    LoggerSetUp newSetUp{};
    std::string exitFault_;

    void SetUp() override {
        SequencerFixture::SetUp();
        const uint32_t north = addRegion("North");
        for (const Logger& l : loggers) {
            SimLogger& logger = addLogger(l.phone, l.serial, 3000);
            if (l.known) {
                slots.push_back(addSite(north, l.serial, l.phone));
            } else {
                // A set-up unlike a new record's defaults, which must never reach this logger.
                SimLoggerState& state = logger.state();
                state.windrun[0] = 742;
                state.offset[0] = 636;
                state.windvaneTypes[0] = 2;
                state.averageTime = 15;
                newLogger = &logger;
                newSetUp = setUpOf(logger);
            }
        }
        for (uint32_t slot : slots) {
            rec(slot).setModemModeInEffect(0);
            rec(slot).setUpdateCycle(1);
            rec(slot).setNextCallTime(static_cast<int32_t>(clock.wallSeconds() + 3600 * (slot + 1)));
        }
        table->SaveSiteTable();
        startUp();
    }

    // The program ends and starts again on the table file.
    void restart() {
        seq->line().ReleaseAtExit();
        if (network.modem().callUp()) exitFault_ = "a call stays up after the program's end";
        scheduler.reset();
        seq.reset();
        engine->ClosePort();
        startProgram();
        refillTree();
        startUp();
    }

    // One step of the operator or the line; its name for the report.
    std::string step(std::mt19937& rng) {
        auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
        LineOwner& line = seq->line();
        switch (pick(9)) {
            case 0: {
                const uint32_t slot = slots[pick(slots.size())];
                select(slot);
                line.Connect();
                ticks(static_cast<int>(pick(300)));
                return "Connect " + std::to_string(slot);
            }
            case 1:
                line.Disconnect();
                return "Disconnect";
            case 2: {
                // A dialog holds the engine a while, then gives it back.
                line.Lend("Dialog");
                BorrowingDialog dialog;
                dialog.engine = engine.get();
                engine->AttachWindow(&dialog);
                for (int i = static_cast<int>(pick(200)); i > 0; --i) {
                    tick();
                    engine->Poll(dialogPoll);
                }
                line.GiveBack();
                return "Dialog";
            }
            case 3:
                line.Reinitialise("COM Setup");
                return "COM Setup";
            case 4: {
                const Logger& l = loggers[pick(loggers.size())];
                network.callIn(l.phone);
                ticks(static_cast<int>(pick(400)));
                return "call-in " + l.phone;
            }
            case 5:
                network.modem().detach();
                ticks(static_cast<int>(1 + pick(30)));
                network.modem().attach();
                return "CTS drop";
            case 6: {
                LineFaults faults;
                faults.dropRate = 0.002 * static_cast<double>(1 + pick(5));
                faults.seed = static_cast<uint32_t>(rng());
                line_.setFaults(LineDirection::ToHost, faults);
                ticks(static_cast<int>(pick(600)));
                line_.setFaults(LineDirection::ToHost, LineFaults{});
                return "line damage";
            }
            case 7: {
                // Half the time the program ends in the middle of a read.
                const bool reading = pick(2) == 0;
                if (reading) {
                    select(slots[pick(slots.size())]);
                    line.Connect();
                    ticks(static_cast<int>(pick(300)));
                }
                restart();
                return reading ? "restart during a read" : "restart";
            }
            default: {
                // Time passes: the schedule dials by itself.
                const int minutes = static_cast<int>(1 + pick(20));
                ticks(minutes * 600);
                return "wait " + std::to_string(minutes) + " min";
            }
        }
    }

    // The rules of the line once it has settled; "" when they hold.
    std::string broken() {
        if (!exitFault_.empty()) return std::exchange(exitFault_, "");
        const bool settled = tickUntil(
            [&] { return seq->line().use() == LineUse::Idle && !network.modem().callUp(); }, 36'000);
        if (!settled) {
            if (network.modem().callUp()) return "a call stays up without a chain (" + display.status + ")";
            return std::string("the line does not settle: ") + LineUseText(seq->line().use());
        }
        if (!engine->JobQueueEmpty()) return "jobs left in the table of an idle line";
        if (!(setUpOf(*newLogger) == newSetUp)) return "the new logger's set-up was overwritten";
        if (seq->link.EngineLent) return "the engine is still lent";
        return "";
    }

    // Runs one seed; false with the failure reported.
    bool runSeed(uint32_t seed, int steps) {
        std::mt19937 rng(seed);
        for (int i = 1; i <= steps; ++i) {
            const std::string what = step(rng);
            const std::string why = broken();
            if (!why.empty()) {
                ADD_FAILURE() << "seed " << seed << " step " << i << " (" << what << "): " << why;
                std::printf("soak: seed %u step %d (%s): %s\n", seed, i, what.c_str(), why.c_str());
                return false;
            }
        }
        return true;
    }

    EmulatedLine& line_ = line;

    void select(uint32_t slot) { table->setSelectedIndex(slot); }
};

TEST_F(LineSoak, FixedSeeds) {
    if (std::getenv("TAVREL_SOAK_SECONDS")) GTEST_SKIP() << "fresh seeds run in FreshSeeds";
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        if (!runSeed(seed, 40)) return;
    }
}

TEST_F(LineSoak, FreshSeeds) {
    const char* seconds = std::getenv("TAVREL_SOAK_SECONDS");
    if (!seconds) GTEST_SKIP() << "scripts/soak SECONDS";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(seconds));
    std::random_device fresh;
    int seeds = 0;
    constexpr int kSteps = 60;
    while (std::chrono::steady_clock::now() < until) {
        const uint32_t seed = fresh();
        std::printf("soak: seed %u, %d steps\n", seed, kSteps);
        std::fflush(stdout);
        if (!runSeed(seed, kSteps)) return;
        ++seeds;  // the next seed goes on from where this one left the line and the table
    }
    std::printf("soak: %d seeds of %d steps, every rule held\n", seeds, kSteps);
}

}  // namespace
}  // namespace tavrel::test
