// A seeded random run of the operator and the line: commands, dialogs that
// borrow the engine (a call ending or the modem dropping off under them), call-ins
// from known and new loggers, sites deleted (and their slots reused) under
// their reads, port and modem settings changed, CTS drops, line damage,
// restarts and an exit asked for during a modem wait, over hours of simulated
// time, on a port with modem lines, one without (a pty) and one whose carrier
// is held high by a modem that answers nothing. After every step the line's
// rules are checked: no call up, no job left, nothing lent, nothing but AT
// commands ever in the modem's command mode, no logger's set-up overwritten.
// The test runs a few fixed seeds; with TAVREL_SOAK_SECONDS set it runs fresh
// seeds for about that long (scripts/soak), printing every seed and its steps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

#include "comm/DeviceCommand.h"
#include "monitor/LineOwner.h"
#include "monitor/SequencerFixture.h"
#include "platform/Clock.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;

// A dialog's stand-in while it holds the engine: it takes the answers and
// passes the line's events on as a device dialog does (a lost call to the
// view, the others to the call's record). It asks whatever the line is: the
// link gate is what keeps its requests off a modem in command mode.
struct BorrowingDialog : ConnectionEventSink {
    ReadData* engine = nullptr;
    Sequencer* view = nullptr;
    uint32_t OnConnectionEvent(uint32_t code, uint32_t job) override {
        if (IsCommandEvent(code)) {
            uint8_t data[JobPayloadMax];
            engine->FetchAnswer(job, data, nullptr);
        } else if (code == CE_LineCarrierLost || code == CE_LineCtsLost) {
            view->EvConnectionEvent(code, 0);
        } else if (code >= CE_LineModemReady && code <= CE_LineDirectLogger) {
            view->line().OnLineEvent(code);
        }
        return 0;
    }
};

enum class Wiring { ModemLines, NoModemLines, CarrierHeld };
const char* wiringName(Wiring w) {
    static const char* names[] = {"modem lines", "no modem lines", "a carrier held high, a silent modem"};
    return names[static_cast<int>(w)];
}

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
    std::vector<SimLogger*> knownLoggers;
    std::vector<LoggerSetUp> knownSetUps;
    std::string exitFault_;
    Wiring wiring = Wiring::ModemLines;
    // The port a COM Setup step moves to: a line with nothing on it.
    static constexpr int kOtherPort = kPort + 1;
    EmulatedLine otherLine{clock, "soak-other"};
    uint32_t north = 0;

    void SetUp() override {
        SequencerFixture::SetUp();
        north = addRegion("North");
        for (const Logger& l : loggers) {
            SimLogger& logger = addLogger(l.phone, l.serial, 3000);
            if (l.known) {
                slots.push_back(addSite(north, l.serial, l.phone));
                knownLoggers.push_back(&logger);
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
        bindPortToLine(kOtherPort, &otherLine);
        startUp();
        // The first call of each known logger brings it in line with its record;
        // from then on no step may change its set-up.
        for (uint32_t slot : slots) {
            select(slot);
            seq->line().Connect();
            tickUntil([&] { return seq->line().use() == LineUse::Idle && !network.modem().callUp(); },
                      36'000);
        }
        for (SimLogger* l : knownLoggers) knownSetUps.push_back(setUpOf(*l));
    }
    void TearDown() override {
        bindPortToLine(kOtherPort, nullptr);
        SequencerFixture::TearDown();
    }

    // The port's line wired otherwise, and the program started on it.
    void wire(Wiring w) {
        // The program ends before the line changes under it; a caller still ringing gives up.
        seq->line().ReleaseAtExit();
        network.modem().cancelIncomingCall();
        wiring = w;
        network.modem().setCarrierAlwaysOn(w == Wiring::CarrierHeld);
        network.modem().setSilent(w == Wiring::CarrierHeld);
        bindPortToLine(kPort, &line_,
                       w == Wiring::NoModemLines ? LineWiring::NoModemLines : LineWiring::ModemLines);
        restart();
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

    // A dialog holds the engine a while, asking the logger, then gives it back;
    // midway its call may end or its modem drop off and come back.
    enum class UnderTheDialog { Nothing, CallEnds, ModemDrops };
    void borrow(std::mt19937& rng, UnderTheDialog what) {
        auto pick = [&](size_t n) { return static_cast<int>(rng() % n); };
        LineOwner& line = seq->line();
        line.Lend("Dialog");
        BorrowingDialog dialog;
        dialog.engine = engine.get();
        dialog.view = seq.get();
        engine->AttachWindow(&dialog);
        auto poll = [&](int n) {
            for (int i = 0; i < n; ++i) {
                tick();
                engine->Poll(dialogPoll);
            }
        };
        JobNumber job = 0;
        if (engine->PostJob(DC::GetTemperature, 0, job, nullptr)) dialogPoll = PollJobsToSend;
        poll(pick(100));
        if (what == UnderTheDialog::CallEnds && network.modem().callUp()) {
            network.modem().remoteHangup();
        } else if (what == UnderTheDialog::ModemDrops) {
            network.modem().detach();
            poll(1 + pick(20));
            network.modem().attach();
        }
        if (engine->PostJob(DC::GetPressure, 0, job, nullptr)) dialogPoll = PollJobsToSend;
        poll(pick(400));
        line.GiveBack();
    }

    // A site deleted, now or under its own read, and half the time another one
    // added into its slot; then the table as it was.
    void deleteSite(std::mt19937& rng) {
        auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
        const uint32_t slot = slots[pick(slots.size())];
        if (pick(2) == 0 && wiring != Wiring::CarrierHeld) {
            select(slot);
            seq->line().Connect();
            ticks(static_cast<int>(pick(300)));
        }
        const auto before = std::make_unique<SiteRecord>();
        before->copyFrom(rec(slot).data());
        seq->line().RemoveRecord(slot, "Delete Site");
        tree.fill(*table);
        if (pick(2) == 0) {
            table->scratch().clear();
            InitSiteRecord(DeviceType::OrviRc, static_cast<uint16_t>(7000 + slot), table->scratch(), clock);
            table->scratch().setLogFile(path("added" + std::to_string(slot) + ".log"));
            table->scratch().setWinFile(path("added" + std::to_string(slot) + ".hex"));
            uint32_t added = 0;
            table->CreateSiteRecord(north, added);
            tree.fill(*table);
        }
        ticks(static_cast<int>(pick(600)));
        tickUntil([&] { return seq->line().idle(); }, 36'000);
        // Back as it was: whatever took the slot, and a record its logger got meanwhile, go.
        if (table->record(slot).inUse()) table->RemoveRecord(slot);
        uint32_t other = 0;
        while (table->FindSiteBySerial(before->serial(), other)) table->RemoveRecord(other);
        table->scratch().copyFrom(before->data());
        uint32_t again = 0;
        table->CreateSiteRecord(north, again);
        refillTree();
        table->SaveSiteTable();
    }

    // The program is asked to end while it waits for the modem: the request is
    // carried out once the wait is over.
    std::string exitDuringAWait(std::mt19937& rng) {
        auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
        bool asked = false;
        setWaitHook([&] { asked = true; });
        select(slots[pick(slots.size())]);
        if (pick(2) == 0 && wiring != Wiring::CarrierHeld)
            seq->line().Connect();
        else
            seq->line().Reinitialise("COM Setup");
        setWaitHook({});
        restart();
        return asked ? "exit asked during a modem wait" : "exit (no modem wait)";
    }

    // One step of the operator or the line; its name for the report.
    std::string step(std::mt19937& rng) {
        auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
        LineOwner& line = seq->line();
        // Now and then the port is wired otherwise (only on a settled line).
        if (pick(25) == 0) {
            const Wiring w = static_cast<Wiring>(pick(3));
            wire(w);
            return std::string("the port on a line with ") + wiringName(w);
        }
        size_t what = pick(16);
        // What the line cannot show without modem lines (a caller, a lost call, a
        // lost modem), and what takes a silent modem for one in a call (Connect,
        // a modem back on the line), are the other lines' steps.
        const bool noLines = wiring == Wiring::NoModemLines, held = wiring == Wiring::CarrierHeld;
        if ((noLines || held) && (what == 4 || what == 5 || what == 12 || what == 13)) what = 8;
        if (held && (what == 0 || what == 7)) what = 8;
        switch (what) {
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
            case 2:
                borrow(rng, UnderTheDialog::Nothing);
                return "Dialog";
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
            case 9:
                deleteSite(rng);
                return "Delete Site";
            case 10: {
                settings.PortNumber = kOtherPort;
                com.s.port.portNumber = kOtherPort;
                line.Reinitialise("COM Setup");
                ticks(static_cast<int>(pick(300)));
                settings.PortNumber = kPort;
                com.s.port.portNumber = kPort;
                line.Reinitialise("COM Setup");
                return "COM Setup to another port and back";
            }
            case 11:
                line.Reinitialise("Modem Setup", true);
                return "Modem Setup OK";
            case 12:
                borrow(rng, UnderTheDialog::CallEnds);
                return "a call that ends under a dialog's request";
            case 13:
                borrow(rng, UnderTheDialog::ModemDrops);
                return "the modem dropping off with a dialog open";
            case 14:
                return exitDuringAWait(rng);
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
        for (size_t i = 0; i < knownLoggers.size(); ++i)
            if (!(setUpOf(*knownLoggers[i]) == knownSetUps[i]))
                return "the set-up of logger " + std::to_string(loggers[i].serial) + " was overwritten";
        if (seq->link.EngineLent) return "the engine is still lent";
        if (network.modem().nonAtBytes() != 0)
            return std::to_string(network.modem().nonAtBytes()) + " bytes went into the modem's command mode";
        if (!network.modem().strayCommandLog().empty())
            return "the modem ran \"" + network.modem().strayCommandLog().back().text +
                   "\", which it was not sent";
        return "";
    }

    // Runs one seed; false with the failure reported.
    bool runSeed(uint32_t seed, int steps) {
        std::mt19937 rng(seed);
        const bool tell = std::getenv("TAVREL_SOAK_SEED") != nullptr;
        for (int i = 1; i <= steps; ++i) {
            const std::string what = step(rng);
            if (tell) std::printf("soak: step %d: %s\n", i, what.c_str());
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
    // One seed again, from a fresh start: TAVREL_SOAK_SEED=<seed>.
    if (const char* seed = std::getenv("TAVREL_SOAK_SEED")) {
        runSeed(static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)), 60);
        return;
    }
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
