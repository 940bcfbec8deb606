// The direct-cable memory dump: steps and their ticks, the image it copies,
// the answer checks, waits, retries and the failure limit, and the PollState
// values that start, stop or leave it alone. The far end is the emulated cable
// logger at 19,200 baud with byte pacing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "readdata_support.h"
#include "sim/SimDirectLogger.h"

using namespace tavrel;
using namespace tavrel::test;

namespace {

constexpr uint8_t kSentinel = 0xEE;

struct TimedEvent {
    int tick;
    uint32_t code;
    bool operator==(const TimedEvent&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TimedEvent& e) {
    return os << "{tick " << e.tick << ", 0x" << std::hex << e.code << std::dec << "}";
}

// The clean dump, tick by tick, counted from the tick that finds PollState 2.
std::vector<TimedEvent> cleanTimeline() {
    std::vector<TimedEvent> t = {{1, CE_DumpStarted},
                                 {2, CE_DumpSecondStep},
                                 {3, CE_DumpHeaderBlocks},
                                 // tick 4 requests block 896, ticks 5..11 take 896..902
                                 {12, CE_DumpHeaderComplete},
                                 {13, CE_DumpHeaderComplete}};
    // tick 14 requests block 0; block k arrives on tick 15 + k
    for (uint32_t k = 0; k < 1023; ++k) t.push_back({static_cast<int>(15 + k), (k + 1) * 100 / 1024});
    t.push_back({1038, 100});
    t.push_back({1038, CE_DumpComplete});
    return t;
}
constexpr int kCleanTicks = 1038;

std::vector<uint32_t> codesOf(const std::vector<TimedEvent>& events) {
    std::vector<uint32_t> out;
    for (const TimedEvent& e : events) out.push_back(e.code);
    return out;
}

class CableDump : public EngineFixture {
  protected:
    SimDirectLogger logger{line};
    int tickNo = 0;
    std::vector<TimedEvent> timed;
    std::function<void(uint32_t)> react;  // runs inside the receiver

    void SetUp() override {
        EngineFixture::SetUp();
        line.setPacing(true);
        // Every block different, so a block in the wrong place shows.
        uint32_t x = 12345;
        for (uint8_t& b : logger.image()) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 16);
        }
        logger.attach();
        ASSERT_EQ(rd->OpenPort(&sink, 1), V24_OK);
        tick();
        ASSERT_EQ(sink.take(), (std::vector<Event>{{CE_LineDirectLogger, 0}}));
        rd->image().bytes().fill(kSentinel);
        clearJournal();
        sink.onEvent = [this](uint32_t code, uint32_t job) {
            EXPECT_EQ(job, 0u);
            timed.push_back({tickNo, code});
            if (react) react(code);
        };
    }

    void step() {
        ++tickNo;
        tick();
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) step();
    }
    bool ended() const {
        return std::any_of(timed.begin(), timed.end(), [](const TimedEvent& e) {
            return e.code == CE_DumpComplete || e.code == CE_DumpFailed;
        });
    }
    // Starts a dump and ticks until it ends; returns the ticks it took.
    int runDump(int limit = 20000) {
        ps = PollStartDump;
        tickNo = 0;
        timed.clear();
        while (tickNo < limit && !ended()) step();
        return tickNo;
    }
    int count(uint32_t code) const {
        return static_cast<int>(std::count_if(timed.begin(), timed.end(),
                                              [code](const TimedEvent& e) { return e.code == code; }));
    }
    std::vector<unsigned> requestedBlocks() const {
        std::vector<unsigned> out;
        for (const auto& r : logger.requests()) out.push_back(r.address / 64u);
        return out;
    }
    int requestsOf(unsigned block) const {
        auto b = requestedBlocks();
        return static_cast<int>(std::count(b.begin(), b.end(), block));
    }
    bool blockEqual(unsigned block) const {
        return std::memcmp(rd->image().data() + 64 * block, logger.image().data() + 64 * block, 64) == 0;
    }
    bool blockUntouched(unsigned block) const {
        const uint8_t* p = rd->image().data() + 64 * block;
        return std::all_of(p, p + 64, [](uint8_t b) { return b == kSentinel; });
    }
    bool imageEqual() const { return rd->image().bytes() == logger.image(); }
    // Every block either copied right or not copied at all.
    void expectNoWrongBlock() const {
        for (unsigned b = 0; b < 1024; ++b) EXPECT_TRUE(blockEqual(b) || blockUntouched(b)) << "block " << b;
    }
    std::vector<std::string> ownJournal() {
        std::vector<std::string> out;
        for (const JournalEntry& e : readJournal(journalDir))
            if (e.component == 103) out.push_back(e.text);
        return out;
    }
};

// ---- answer check ---------------------------------------------------------

TEST(CheckDumpBlock, SumAndEchoBothBigEndian) {
    SimClock clock;
    EmulatedLine line{clock, "check"};
    SimDirectLogger logger{line};
    for (size_t i = 0; i < 64; ++i) logger.image()[0x1240 + i] = static_cast<uint8_t>(0xF0 + i);
    auto good = logger.answerFor(0x1240);
    EXPECT_EQ(ReadData::CheckDumpBlock(0x1240, good.data()), 1);
    // Only the low 16 bits of the address are echoed.
    EXPECT_EQ(ReadData::CheckDumpBlock(0x11240, good.data()), 1);

    struct Case {
        const char* name;
        size_t index;
        uint8_t delta;
    };
    for (const Case& c : {Case{"data byte", 10, 1}, Case{"sum high", 64, 1}, Case{"sum low", 65, 1},
                          Case{"echo high", 66, 1}, Case{"echo low", 67, 0x40}}) {
        auto bad = good;
        bad[c.index] = static_cast<uint8_t>(bad[c.index] + c.delta);
        EXPECT_EQ(ReadData::CheckDumpBlock(0x1240, bad.data()), 0) << c.name;
    }
    // Sum and address swapped to little-endian.
    auto swapped = good;
    std::swap(swapped[64], swapped[65]);
    std::swap(swapped[66], swapped[67]);
    EXPECT_EQ(ReadData::CheckDumpBlock(0x1240, swapped.data()), 0);
}

// ---- the clean dump ---------------------------------------------------------

TEST_F(CableDump, CleanDumpEventsTicksRequestsAndImage) {
    const int ticks = runDump();
    EXPECT_EQ(ticks, kCleanTicks);
    EXPECT_EQ(timed, cleanTimeline());
    EXPECT_EQ(ps, PollIdle);

    // Header blocks first, then the whole memory; one request a tick, sent on the
    // tick the previous answer was taken.
    std::vector<unsigned> expected;
    for (unsigned b = 896; b < 904; ++b) expected.push_back(b);
    for (unsigned b = 0; b < 1024; ++b) expected.push_back(b);
    EXPECT_EQ(requestedBlocks(), expected);
    const auto& req = logger.requests();
    ASSERT_EQ(req.size(), 1032u);
    const int64_t tick1 = req.front().atMs - 300;  // block 896 goes out on tick 4
    for (size_t i = 0; i < req.size(); ++i) {
        const int sentOnTick = i < 8 ? static_cast<int>(4 + i) : static_cast<int>(14 + (i - 8));
        EXPECT_EQ((req[i].atMs - tick1) / 100 + 1, sentOnTick) << "request " << i;
    }
    EXPECT_EQ(logger.junkBytes(), 0u);

    EXPECT_TRUE(imageEqual());
    EXPECT_EQ(rd->dumpErrorCount(), 0);
    EXPECT_TRUE(journal().empty());

    // Done: later ticks send nothing and write nothing.
    steps(50);
    EXPECT_EQ(static_cast<int>(timed.size()), static_cast<int>(cleanTimeline().size()));
    EXPECT_EQ(logger.requests().size(), 1032u);
}

TEST_F(CableDump, HeaderBlocksAreInTheImageAtBothIdentifications) {
    int seen = 0;
    react = [&](uint32_t code) {
        if (code != CE_DumpHeaderComplete) return;
        ++seen;
        for (unsigned b = 896; b < 904; ++b) EXPECT_TRUE(blockEqual(b)) << "block " << b;
        EXPECT_TRUE(blockUntouched(0));
        EXPECT_EQ(rd->dumpBlockCounter(), 0u);
    };
    runDump();
    EXPECT_EQ(seen, 2);
}

// ---- faults of single answers ----------------------------------------------

struct FaultCase {
    const char* name;
    unsigned block;  // block whose answers are spoiled
    DumpFault fault;
    int times;
    int gapMs;              // split gap (Split only)
    unsigned retriedBlock;  // block that is requested again
    int failures;           // failed attempts counted
    int extraTicks;         // beyond the clean dump
};

class CableDumpFault : public CableDump, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CableDumpFault, RequestedAgainAndImageStillEqual) {
    const FaultCase& c = GetParam();
    if (c.fault == DumpFault::Split) logger.setSplit(34, c.gapMs);
    logger.setExtraCount(5);
    logger.failBlock(c.block, c.fault, c.times);
    const int normal = c.retriedBlock >= 896 && c.retriedBlock < 904 ? 2 : 1;

    const int ticks = runDump();

    EXPECT_EQ(ticks, kCleanTicks + c.extraTicks);
    EXPECT_EQ(rd->dumpErrorCount(), c.failures);
    EXPECT_EQ(requestsOf(c.retriedBlock), normal + c.failures);
    EXPECT_EQ(logger.requests().size(), 1032u + c.failures);
    // The same events in the same order, only later.
    EXPECT_EQ(codesOf(timed), codesOf(cleanTimeline()));
    EXPECT_EQ(count(CE_DumpFailed), 0);
    EXPECT_TRUE(imageEqual());
    EXPECT_TRUE(ownJournal().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CableDumpFault,
    ::testing::Values(
        // A complete bad answer is kept waiting for: drained and re-requested on the fourth tick.
        FaultCase{"BadSumData", 5, DumpFault::BadSum, 1, 0, 5, 1, 4},
        FaultCase{"BadSumTwiceLastBlock", 1023, DumpFault::BadSum, 2, 0, 1023, 2, 8},
        FaultCase{"BadEchoHeader", 899, DumpFault::BadEcho, 1, 0, 899, 1, 4},
        FaultCase{"BadEchoData", 700, DumpFault::BadEcho, 1, 0, 700, 1, 4},
        // Two pieces: taken when the second completes it, up to the fourth tick.
        FaultCase{"SplitNextTick", 3, DumpFault::Split, 1, 150, 3, 0, 1},
        FaultCase{"SplitFourthTick", 900, DumpFault::Split, 1, 350, 900, 0, 3},
        // No answer, or half of one: four ticks each, counted as failures.
        FaultCase{"SilenceThrice", 0, DumpFault::Silence, 3, 0, 0, 3, 12},
        FaultCase{"SilenceFirstHeaderBlock", 896, DumpFault::Silence, 1, 0, 896, 1, 4},
        FaultCase{"Truncated", 400, DumpFault::Truncated, 1, 0, 400, 1, 4},
        // Bytes behind a good answer spoil the next one, which is drained and asked again.
        FaultCase{"ExtraBytesAfterAnswer", 5, DumpFault::ExtraBytes, 1, 0, 6, 1, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the failure limit -------------------------------------------------------

struct LimitCase {
    int failures;
    bool completes;
};
class CableDumpLimit : public CableDump, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(CableDumpLimit, EightiethFailureEndsTheDump) {
    const LimitCase& c = GetParam();
    logger.failBlock(5, DumpFault::Silence, c.failures);
    runDump();
    if (c.completes) {
        EXPECT_EQ(count(CE_DumpComplete), 1);
        EXPECT_EQ(count(CE_DumpFailed), 0);
        EXPECT_EQ(tickNo, kCleanTicks + 4 * c.failures);
        EXPECT_TRUE(imageEqual());
        return;
    }
    // Block 5 goes out on tick 19; each silent attempt takes four ticks.
    ASSERT_FALSE(timed.empty());
    EXPECT_EQ(timed.back(), (TimedEvent{19 + 4 * 80, CE_DumpFailed}));
    EXPECT_EQ(count(CE_DumpFailed), 1);
    EXPECT_EQ(count(CE_DumpComplete), 0);
    EXPECT_EQ(ps, PollIdle);
    EXPECT_EQ(requestsOf(5), 80);
    for (unsigned b = 0; b < 5; ++b) EXPECT_TRUE(blockEqual(b));
    for (unsigned b = 5; b < 896; ++b) EXPECT_TRUE(blockUntouched(b)) << "block " << b;
}

INSTANTIATE_TEST_SUITE_P(Table, CableDumpLimit, ::testing::Values(LimitCase{79, true}, LimitCase{80, false}),
                         [](const auto& info) { return std::to_string(info.param.failures); });

TEST_F(CableDump, FailuresOnDifferentBlocksCountTogetherAndTheDumpStops) {
    logger.failBlock(898, DumpFault::BadSum, 20);
    logger.failBlock(100, DumpFault::Silence, 30);
    logger.failBlock(500, DumpFault::Truncated);  // always
    runDump();
    EXPECT_EQ(count(CE_DumpFailed), 1);
    EXPECT_EQ(timed.back().code, CE_DumpFailed);
    EXPECT_EQ(requestsOf(500), 30);
    EXPECT_EQ(ps, PollIdle);
    for (unsigned b = 0; b < 500; ++b) EXPECT_TRUE(blockEqual(b)) << "block " << b;
    for (unsigned b = 500; b < 896; ++b) EXPECT_TRUE(blockUntouched(b)) << "block " << b;

    // Stopped for good: no request, no event.
    const size_t events = timed.size(), requests = logger.requests().size();
    steps(100);
    EXPECT_EQ(timed.size(), events);
    EXPECT_EQ(logger.requests().size(), requests);
}

TEST_F(CableDump, ErrorCountLastsUntilAttachResetsIt) {
    logger.failBlock(20, DumpFault::Silence, 80);
    runDump();
    ASSERT_EQ(count(CE_DumpFailed), 1);

    // Started again on the same port: the count is still at its limit, so the
    // first failure ends it.
    logger.clearFaults();
    logger.failBlock(10, DumpFault::Silence, 1);
    runDump();
    EXPECT_EQ(count(CE_DumpFailed), 1);
    EXPECT_EQ(count(CE_DumpComplete), 0);

    rd->AttachWindow(&sink);
    EXPECT_EQ(rd->dumpErrorCount(), 0);
    logger.failBlock(10, DumpFault::Silence, 1);
    runDump();
    EXPECT_EQ(count(CE_DumpComplete), 1);
    EXPECT_EQ(rd->dumpErrorCount(), 1);
    EXPECT_TRUE(imageEqual());
}

TEST_F(CableDump, WriteFailureIsJournaledAndCountsAsAFailedAttempt) {
    ps = PollStartDump;
    steps(13);  // up to the second identification
    line.setWriteFailure(DevError::Aborted);
    step();  // tick 14: the request for block 0 is lost
    line.setWriteFailure(DevError::Ok);
    while (!ended() && tickNo < 5000) step();
    EXPECT_EQ(tickNo, kCleanTicks + 4);
    EXPECT_EQ(rd->dumpErrorCount(), 1);
    EXPECT_EQ(ownJournal(), std::vector<std::string>{"Can not write to COM!!!"});
    EXPECT_TRUE(imageEqual());
}

TEST_F(CableDump, PortGoneEndsTheDumpAfterEightyTicks) {
    ps = PollStartDump;
    steps(20);
    rd->ClosePort();
    clearJournal();
    const int before = tickNo;
    // Each tick: the line watch fails, the read fails (one failure) and the
    // request sent again cannot be written.
    const std::string open = "Can not open COM!!!", read = "Can not read from COM!!!",
                      write = "Can not write to COM!!!";
    step();
    EXPECT_EQ(ownJournal(), (std::vector<std::string>{open, read, write}));
    while (!ended() && tickNo < 1000) step();
    EXPECT_EQ(tickNo - before, 80);
    EXPECT_EQ(count(CE_DumpFailed), 1);
    // The line watch repeats its failure each tick and is journaled once; the
    // 80th failure sends nothing more.
    const auto j = ownJournal();
    ASSERT_GE(j.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(j.end() - 5, j.end()),
              (std::vector<std::string>{read, write, read, write, read}));
    EXPECT_EQ(std::count(j.begin(), j.end(), open), 0) << "only the first tick's, long out of the ring";
}

// ---- who starts and stops it ---------------------------------------------

TEST_F(CableDump, ValuesOtherThanDumpStepsDoNothing) {
    // 7 is what a caller writes after posting a job; 3..11 unmarked are not steps either.
    for (PollState v : {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x80, 0x81, 0x82, 0x86, 0x8A, 0x8C, 0xFF}) {
        ps = v;
        steps(6);
        EXPECT_EQ(ps, v) << int(v);
        EXPECT_TRUE(timed.empty()) << int(v);
    }
    EXPECT_TRUE(logger.requests().empty());
    EXPECT_EQ(line.bytesToPeer(), 0u);
}

TEST_F(CableDump, JobPostedInDirectModeNeitherStartsNorSteersADump) {
    JobNumber job = 0;
    ASSERT_EQ(rd->PostJob(0x8008, 0, job, nullptr), 1);
    ps = PollJobsToSend;
    steps(20);
    EXPECT_TRUE(timed.empty());
    EXPECT_EQ(line.bytesToPeer(), 0u);  // telegrams do not travel on a cable

    // In the middle of a dump the same write leaves it standing: nothing more is asked.
    ps = PollStartDump;
    steps(30);
    const size_t requests = logger.requests().size();
    ASSERT_GT(requests, 10u);
    ASSERT_EQ(rd->PostJob(0x8008, 0, job, nullptr), 1);
    ps = PollJobsToSend;
    const size_t events = timed.size();
    steps(20);
    EXPECT_EQ(logger.requests().size(), requests);
    EXPECT_EQ(timed.size(), events);
    EXPECT_EQ(ps, PollIdle);  // the job went nowhere and waits for its time-out
}

TEST_F(CableDump, JobsPostedAfterTheDumpRunOutByTheirTimersAndNothingGoesDownTheCable) {
    runDump();
    ASSERT_EQ(count(CE_DumpComplete), 1);
    const size_t requests = logger.requests().size();
    const uint64_t toCable = line.bytesToPeer();
    const auto dumpEvents = sink.onEvent;
    std::vector<Event> reported;
    sink.onEvent = [&](uint32_t code, uint32_t job) { reported.push_back({code, job}); };
    const JobNumber serial = post(0x8008);
    const JobNumber version = post(0x8007, {1});
    ps = PollJobsToSend;
    // Four tries of 100 ticks each, as on a modem line without a call.
    steps(395);
    EXPECT_TRUE(reported.empty());
    steps(10);
    EXPECT_EQ(reported, (std::vector<Event>{{0x8008, serial}, {0x8007, version}}));
    EXPECT_EQ(rd->FetchAnswer(serial, nullptr), AnswerTimeout);
    EXPECT_EQ(rd->FetchAnswer(version, nullptr), AnswerTimeout);
    EXPECT_TRUE(rd->JobQueueEmpty());
    EXPECT_TRUE(rd->directLink());
    EXPECT_EQ(logger.requests().size(), requests);
    EXPECT_EQ(line.bytesToPeer(), toCable);
    EXPECT_EQ(logger.junkBytes(), 0u);

    // The cable still dumps as before.
    sink.onEvent = dumpEvents;
    rd->image().bytes().fill(kSentinel);
    runDump();
    EXPECT_EQ(count(CE_DumpComplete), 1);
    EXPECT_TRUE(imageEqual());
}

TEST_F(CableDump, IdleStopsTheDumpAndStartAgainReadsAll) {
    ps = PollStartDump;
    steps(40);
    ps = PollIdle;
    const size_t requests = logger.requests().size(), events = timed.size();
    steps(20);
    EXPECT_EQ(logger.requests().size(), requests);
    EXPECT_EQ(timed.size(), events);

    // The answer to the last request of the stopped dump still waits on the
    // port: the first header block of the new dump is spoiled once by it.
    const uint8_t failuresBefore = rd->dumpErrorCount();
    const int ticks = runDump();
    EXPECT_EQ(ticks, kCleanTicks + 4);
    EXPECT_EQ(rd->dumpErrorCount(), failuresBefore + 1);
    EXPECT_EQ(codesOf(timed), codesOf(cleanTimeline()));
    EXPECT_TRUE(imageEqual());
}

TEST_F(CableDump, ReceiverStoppingInsideAnEventSendsNoFurtherRequest) {
    // Progress 10 comes with block 102 (103 x 100 / 1024).
    react = [&](uint32_t code) {
        if (code == 10) ps = PollIdle;
    };
    ps = PollStartDump;
    steps(200);
    EXPECT_EQ(count(10), 1);
    EXPECT_EQ(timed.back().code, 10u);
    EXPECT_EQ(requestedBlocks().back(), 102u);
    EXPECT_EQ(ps, PollIdle);
}

TEST_F(CableDump, ReceiverChangingThePortEndsTheTick) {
    // A receiver that puts the port into modem mode at the first identification:
    // the dump's next step must not talk to the modem.
    react = [&](uint32_t code) {
        if (code == CE_DumpHeaderComplete) rd->ReconfigurePort(0);
    };
    ps = PollStartDump;
    steps(30);
    EXPECT_EQ(count(CE_DumpHeaderComplete), 1);
    EXPECT_EQ(logger.requests().size(), 8u);
}

// ---- bounds ----------------------------------------------------------------

TEST_F(CableDump, FloodOnTheLineIsDrainedAndTheDumpCompletes) {
    ps = PollStartDump;
    steps(20);
    std::vector<uint8_t> flood(20000, 0xAA);
    line.sendToHost(flood.data(), flood.size());
    while (!ended() && tickNo < 20000) step();
    EXPECT_EQ(count(CE_DumpComplete), 1);
    EXPECT_EQ(count(CE_DumpFailed), 0);
    EXPECT_GT(rd->dumpErrorCount(), 0);
    EXPECT_LT(rd->dumpErrorCount(), 80);
    EXPECT_TRUE(imageEqual());
    EXPECT_EQ(rd->portSettings().portNumber, kPort);
}

TEST_F(CableDump, EndlessExtraBytesStayInBounds) {
    logger.setExtraCount(2000);
    logger.failNext(DumpFault::ExtraBytes, 5000);  // every answer of the run
    runDump();
    // Every answer after the first is behind 2,000 filler bytes, more than a
    // drain takes: the dump fails, and nothing but the good first block is copied.
    EXPECT_EQ(count(CE_DumpFailed), 1);
    EXPECT_EQ(count(CE_DumpComplete), 0);
    EXPECT_EQ(ps, PollIdle);
    EXPECT_TRUE(blockEqual(896));
    expectNoWrongBlock();
    EXPECT_EQ(rd->portSettings().portNumber, kPort);
    EXPECT_EQ(rd->fileType(), 15);
}

TEST_F(CableDump, StepByteSetFromOutsideAfterTheDumpNeverWritesPastTheImage) {
    runDump();
    ASSERT_EQ(count(CE_DumpComplete), 1);
    ASSERT_EQ(rd->dumpBlockCounter(), 1024u);
    // The counter stands past the last block; a forged data step asks for
    // address 0x10000 & 0xFFFF = 0, whose answer echoes 0 and sums right.
    rd->image().bytes().fill(kSentinel);
    ps = static_cast<PollState>(PollDumpStep | 7);
    timed.clear();
    for (int i = 0; i < 400 && !ended(); ++i) step();
    EXPECT_EQ(count(CE_DumpFailed), 1);
    for (unsigned b = 0; b < 1024; ++b) ASSERT_TRUE(blockUntouched(b)) << "block " << b;
    EXPECT_EQ(rd->portSettings().portNumber, kPort);
}

}  // namespace
