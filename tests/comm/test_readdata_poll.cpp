// The poll: line watch, answers, time-outs, sending, and handlers that run
// inside it. The far end of the line speaks the link protocol from the wire
// format (readdata_support.h).

#include <gtest/gtest.h>

#include <cstring>

#include "comm/DeviceCommand.h"
#include "readdata_support.h"

using namespace tavrel;
using namespace tavrel::test;

namespace {

using Events = std::vector<Event>;

class EnginePoll : public EngineFixture {
  protected:
    // Entries of the engine itself (component 103), without the link's.
    std::vector<std::string> ownJournal() {
        std::vector<std::string> out;
        for (const JournalEntry& e : readJournal(journalDir)) {
            if (e.component == 103) out.push_back(e.text);
        }
        return out;
    }
};

// ---- line watch -----------------------------------------------------------

struct LineStep {
    bool cts, dsr, dcd;
    Events events;
    bool directAfter;
};
struct LineCase {
    const char* name;
    uint8_t openDirect;
    std::vector<LineStep> steps;  // lines set before each tick
};

class LineWatch : public EngineFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineWatch, Events) {
    const LineCase& c = GetParam();
    const LineStep& first = c.steps.front();
    setLines(first.cts, first.dsr, first.dcd);
    ASSERT_EQ(rd->OpenPort(&sink, c.openDirect), V24_OK);
    int n = 0;
    for (const LineStep& step : c.steps) {
        setLines(step.cts, step.dsr, step.dcd);
        tick();
        EXPECT_EQ(sink.take(), step.events) << "tick " << n;
        EXPECT_EQ(rd->directLink(), step.directAfter) << "tick " << n;
        ++n;
    }
    EXPECT_TRUE(journal().empty());
}

const Events none;
const Events ready{{CE_LineModemReady, 0}};
const Events carrierOn{{CE_LineCarrierDetected, 0}};
const Events carrierOff{{CE_LineCarrierLost, 0}};
const Events ctsOff{{CE_LineCtsLost, 0}};
const Events direct{{CE_LineDirectLogger, 0}};

INSTANTIATE_TEST_SUITE_P(
    Table, LineWatch,
    ::testing::Values(LineCase{"ModemFoundAfterOpen",
                               0,
                               {{true, true, false, ready, false},
                                {true, true, false, none, false},
                                {true, true, false, none, false}}},
                      LineCase{"ModemFoundAfterDirectOpen",
                               1,
                               {{true, true, false, ready, false}, {true, true, false, none, false}}},
                      LineCase{"CableLoggerFound",
                               1,
                               {{true, false, false, direct, true}, {true, false, false, none, true}}},
                      LineCase{"CtsLostSwitchesToDirect",
                               0,
                               {{true, true, false, ready, false},
                                {false, true, false, ctsOff, true},
                                {false, true, false, none, true}}},
                      LineCase{"CarrierOnThenOff",
                               0,
                               {{true, true, false, ready, false},
                                {true, true, true, carrierOn, false},
                                {true, true, false, carrierOff, false}}},
                      LineCase{"CarrierPresentAtOpenWinsOverCts",
                               0,
                               {{true, true, true, carrierOn, false}, {true, true, true, none, false}}},
                      LineCase{"CarrierAndCtsInOneTick",
                               1,
                               {{false, false, false, none, true},
                                {true, true, true, carrierOn, true},
                                {true, true, true, none, true}}},
                      LineCase{"CtsLossWinsOverCarrier",
                               0,
                               {{true, true, false, ready, false},
                                {false, true, true, ctsOff, true},
                                {false, true, true, none, true}}},
                      LineCase{"QuietLineNothing",
                               0,
                               {{false, false, false, none, false}, {false, false, false, none, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- jobs under a reconfiguration of the line watch ------------------------

// A firmware download's pace: one block job at a time, the next posted when
// the answer is in. The line watch switches the port mid-way; the job then
// outstanding reaches its sender as a time-out, before the line event.
struct LineFaultCase {
    const char* name;
    bool jobWaiting;  // a further job is posted and not yet sent when the line goes
    bool ctsBack;     // after the drop, CTS comes back with DSR: a second reconfiguration
};

class JobsUnderLineFault : public EngineFixture, public ::testing::WithParamInterface<LineFaultCase> {};

TEST_P(JobsUnderLineFault, OutstandingJobIsAnsweredAsATimeout) {
    const LineFaultCase& c = GetParam();
    openModem();
    std::vector<std::pair<JobNumber, AnswerStatus>> fetched;
    std::vector<JobNumber> posted;
    auto postBlock = [&] {
        const Bytes payload(66, static_cast<uint8_t>(posted.size()));
        posted.push_back(post(DeviceCommand::DownloadProgramBlock, payload));
        ps = PollJobsToSend;
    };
    sink.onEvent = [&](uint32_t code, uint32_t job) {
        if (code != DeviceCommand::DownloadProgramBlock) return;
        fetched.emplace_back(job, rd->FetchAnswer(job, nullptr));
        if (fetched.back().second == AnswerOk && posted.size() < 50) postBlock();
    };
    postBlock();
    for (int block = 0; block < 3; ++block) {
        tick();
        flushLink();
        for (const Request& r : far.takeRequests()) answer(r.code, r.job, 0);
        tick();
    }
    tick();
    flushLink();
    const auto outstanding = far.takeRequests();
    ASSERT_EQ(outstanding.size(), 1u);
    const JobNumber lost = outstanding[0].job;
    ASSERT_EQ(fetched.size(), 3u);
    JobNumber waiting = JobSlotFree;
    if (c.jobWaiting) waiting = post(DeviceCommand::GetSerialNumber);
    sink.events.clear();
    line.setCts(false);
    tick();

    // Oldest first, and the line event after them.
    Events expected{{DeviceCommand::DownloadProgramBlock, lost}};
    if (c.jobWaiting) expected.push_back({DeviceCommand::GetSerialNumber, waiting});
    expected.push_back({CE_LineCtsLost, 0});
    EXPECT_EQ(sink.take(), expected);
    ASSERT_EQ(fetched.size(), 4u);
    EXPECT_EQ(fetched.back(), (std::pair<JobNumber, AnswerStatus>{lost, AnswerTimeout}));
    EXPECT_TRUE(rd->directLink());
    EXPECT_EQ(rd->JobQueueEmpty(), 1) << "nothing left that could answer later";

    if (c.ctsBack) {
        // A job posted on the cable is the sender's too when the modem comes back.
        const JobNumber onCable = post(DeviceCommand::GetSerialNumber);
        line.setCts(true);
        tick();
        EXPECT_EQ(sink.take(), (Events{{DeviceCommand::GetSerialNumber, onCable}, {CE_LineModemReady, 0}}));
        EXPECT_FALSE(rd->directLink());
        EXPECT_EQ(rd->JobQueueEmpty(), 1);
    }
    // No time-out comes a second time.
    ticks(450);
    EXPECT_EQ(sink.take(), Events{});
}

INSTANTIATE_TEST_SUITE_P(Table, JobsUnderLineFault,
                         ::testing::Values(LineFaultCase{"CtsDrop", false, false},
                                           LineFaultCase{"CtsDropThenBackWithDsr", false, true},
                                           LineFaultCase{"CtsDropWithAFurtherJobPosted", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The receiver may post while it hears of its dropped jobs: the new jobs live,
// and their numbers pass over the numbers still being reported.
TEST_F(EnginePoll, JobsPostedWhileDroppedOnesAreReportedLiveOn) {
    openModem();
    const JobNumber first = post(DeviceCommand::GetSerialNumber);
    const JobNumber second = post(DeviceCommand::GetSerialNumber);
    ps = PollJobsToSend;
    tick();
    std::vector<JobNumber> reposted;
    std::vector<AnswerStatus> statuses;
    sink.onEvent = [&](uint32_t code, uint32_t job) {
        if (code != DeviceCommand::GetSerialNumber) return;
        reposted.push_back(post(DeviceCommand::Logout));
        statuses.push_back(rd->FetchAnswer(job, nullptr));
    };
    line.setCts(false);
    tick();
    EXPECT_EQ(sink.take(), (Events{{DeviceCommand::GetSerialNumber, first},
                                   {DeviceCommand::GetSerialNumber, second},
                                   {CE_LineCtsLost, 0}}));
    EXPECT_EQ(statuses, (std::vector<AnswerStatus>{AnswerTimeout, AnswerTimeout}));
    ASSERT_EQ(reposted.size(), 2u);
    // Numbering starts again at 0, passing over 0 and 1 while their jobs are still held.
    EXPECT_EQ(reposted[0], 2u);
    EXPECT_EQ(reposted[1], 3u);
    sink.onEvent = nullptr;
    EXPECT_EQ(rd->JobQueueEmpty(), 0);
    EXPECT_EQ(rd->FetchAnswer(reposted[0], nullptr), AnswerTimeout);
    EXPECT_EQ(rd->FetchAnswer(reposted[1], nullptr), AnswerTimeout);
}

TEST_F(EnginePoll, UnreadableLinesJournalOnceAndLimitSends) {
    com.s.port.portNumber = 11;  // no such port
    rd->OpenPort(&sink, 0);
    EXPECT_EQ(ownJournal(), (std::vector<std::string>{"Can not open COM!!!", "Can not set COM status!!!"}));
    EXPECT_EQ(rd->PortFailure(), "Can not open COM11: no such port!!!");
    clearJournal();
    post(0x8008);
    post(0x8029);
    ps = PollJobsToSend;
    tick();
    // The failed open was journaled: the ticks that repeat it add nothing.
    EXPECT_TRUE(ownJournal().empty());
    EXPECT_EQ(rd->lastStatus(), V24_NOT_AVAILABLE);
    // At most one job per tick while the line status cannot be read.
    EXPECT_FALSE(rd->jobSlot(0).waiting);
    EXPECT_TRUE(rd->jobSlot(1).waiting);
    EXPECT_EQ(ps, PollJobsToSend);
    tick();
    EXPECT_FALSE(rd->jobSlot(1).waiting);
    for (int i = 0; i < 50; ++i) tick();
    EXPECT_TRUE(ownJournal().empty());
    EXPECT_TRUE(sink.events.empty());
}

// ---- requests and time-outs -----------------------------------------------

TEST_F(EnginePoll, UnansweredJobSentFourTimesThenOneTimeout) {
    openModem();
    const JobNumber job = post(DeviceCommand::GetSerialNumber);
    AnswerStatus fetched = 99;
    sink.onEvent = [&](uint32_t code, uint32_t j) {
        if (code == DeviceCommand::GetSerialNumber) fetched = rd->FetchAnswer(j, nullptr);
    };
    ps = PollJobsToSend;
    std::vector<int> sentAt;
    for (int i = 0; i <= 450; ++i) {
        uint64_t before = line.bytesToPeer();
        tick();
        if (line.bytesToPeer() != before) sentAt.push_back(i);
        for (const Request& r : far.takeRequests()) {
            EXPECT_EQ(r.length, 4);
            EXPECT_EQ(r.code, DeviceCommand::GetSerialNumber);
            EXPECT_EQ(r.job, job);
        }
        if (i == 399) {
            EXPECT_TRUE(sink.events.empty());
        }
    }
    // Handed to the link at polls 0, 100, 200 and 300; the link writes at its next poll.
    EXPECT_EQ(sentAt, (std::vector<int>{1, 101, 201, 301}));
    EXPECT_EQ(sink.events, (Events{{DeviceCommand::GetSerialNumber, job}}));
    EXPECT_EQ(fetched, AnswerTimeout);
    EXPECT_EQ(rd->JobQueueEmpty(), 1);
}

TEST_F(EnginePoll, TwoPollersRunTimeoutsAtDoubleSpeed) {
    openModem();
    const JobNumber job = post(DeviceCommand::GetSerialNumber);
    ps = PollJobsToSend;
    PollState dialog = PollIdle;
    int eventTick = -1;
    for (int i = 0; i < 300 && eventTick < 0; ++i) {
        rd->Poll(ps);
        rd->Poll(dialog);
        clock.advance(100);
        if (!sink.events.empty()) eventTick = i;
    }
    EXPECT_EQ(eventTick, 200);  // four answer timers of 100 polls, two polls a tick
    EXPECT_EQ(sink.events, (Events{{DeviceCommand::GetSerialNumber, job}}));
}

TEST_F(EnginePoll, WaitingJobsGoOutTogetherOnlyWithPollStateSeven) {
    openModem();
    post(0x8008);
    post(0x8029);
    post(0x8007, {1});
    ps = PollIdle;
    tick();
    flushLink();
    EXPECT_EQ(far.takeRequests().size(), 1u);
    EXPECT_EQ(ps, PollIdle);

    ps = PollJobsToSend;
    tick();
    flushLink();
    auto requests = far.takeRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].code, 0x8029);
    EXPECT_EQ(requests[1].code, 0x8007);
    EXPECT_EQ(requests[1].length, 5);
    EXPECT_EQ(requests[1].payload, Bytes{1});
    EXPECT_EQ(ps, PollIdle) << "the send loop found nothing more";

    rd->ClearJobTable();
    post(0x8008);
    post(0x8029);
    post(0x8007);
    ps = PollJobsToSend;
    tick();
    flushLink();
    EXPECT_EQ(far.takeRequests().size(), 3u);
}

// A job whose answer timer runs out while other answers keep arriving is only
// queued behind them: its timer starts again and no try is spent. Once the
// line has been quiet for a whole timer it is sent again as before.
TEST_F(EnginePoll, AnswerTimerWaitsWhileTheLinkDeliversOthers) {
    openModem();
    const JobNumber a = post(0x8008);
    const JobNumber b = post(0x8029);
    ps = PollJobsToSend;
    tick();  // poll 0
    flushLink();
    ASSERT_EQ(far.takeRequests().size(), 2u);
    ticks(98);
    answer(0x8023, 77, 0);  // an answer for a job we do not hold: the link is busy
    tick();                 // poll 99
    tick();                 // poll 100: both timers run out
    flushLink();
    EXPECT_TRUE(far.takeRequests().empty());
    EXPECT_EQ(rd->jobSlot(0).triesLeft, JobRetries);
    EXPECT_EQ(rd->jobSlot(1).triesLeft, JobRetries);
    ticks(99);  // poll 199
    flushLink();
    EXPECT_TRUE(far.takeRequests().empty());
    tick();  // poll 200: nothing came in meanwhile
    flushLink();
    auto requests = far.takeRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].job, a);
    EXPECT_EQ(requests[1].job, b);
    EXPECT_EQ(rd->jobSlot(0).triesLeft, JobRetries - 1);
    EXPECT_TRUE(sink.events.empty());
}

// ---- answers --------------------------------------------------------------

TEST_F(EnginePoll, AnswerForHighJobNumberMatches) {
    openModem();
    advanceJobCounter(0x8001);
    const JobNumber job = post(DeviceCommand::GetSerialNumber);
    ASSERT_EQ(job, 0x8001u);
    ps = PollJobsToSend;
    tick();
    flushLink();
    ASSERT_EQ(far.takeRequests().at(0).job, 0x8001);
    uint8_t data[66] = {};
    bool valid = false;
    AnswerStatus status = 99;
    sink.onEvent = [&](uint32_t, uint32_t j) { status = rd->FetchAnswer(j, data, &valid); };
    answer(0x8008, 0x8001, 0, {0x12, 0x34});
    tick();
    EXPECT_EQ(sink.events, (Events{{0x8008, 0x8001}}));
    EXPECT_EQ(status, AnswerOk);
    EXPECT_TRUE(valid);
    EXPECT_EQ(data[0], 0x12);
    EXPECT_EQ(data[1], 0x34);
    EXPECT_TRUE(journal().empty());
}

// An answer ahead of an earlier job is kept and reported in its turn (no error
// for the journal); the earlier request went missing, so it goes out again at
// once, spending no try.
TEST_F(EnginePoll, AnswerOvertakingEarlierJobIsKeptAndTheEarlierSentAgain) {
    openModem();
    advanceJobCounter(4);
    const Bytes name = {'N', 'E', 'W', 'S', 'I', 'T', 'E', 0};
    const JobNumber four = post(0x8008);
    const JobNumber five = post(0x8028, name);
    ps = PollJobsToSend;
    tick();
    flushLink();
    ASSERT_EQ(far.takeRequests().size(), 2u);

    answer(0x8028, static_cast<uint16_t>(five), 0);
    tick();
    flushLink();
    EXPECT_TRUE(sink.events.empty());
    EXPECT_TRUE(journal().empty()) << "kept, so nothing was lost";
    auto again = far.takeRequests();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].job, four);
    EXPECT_EQ(again[0].code, 0x8008);
    EXPECT_EQ(rd->jobSlot(0).triesLeft, JobRetries);

    std::vector<std::pair<AnswerStatus, uint8_t>> fetched;
    sink.onEvent = [&](uint32_t, uint32_t j) {
        uint8_t data[66] = {};
        fetched.push_back({rd->FetchAnswer(j, data), data[1]});
    };
    answer(0x8008, static_cast<uint16_t>(four), 0, {0, 7});
    tick();
    EXPECT_EQ(sink.take(), (Events{{0x8008, four}, {0x8028, five}}));
    EXPECT_EQ(fetched, (std::vector<std::pair<AnswerStatus, uint8_t>>{{AnswerOk, 7}, {AnswerOk, 0}}));
    // Nothing is left to go out again.
    ticks(400);
    flushLink();
    EXPECT_TRUE(far.takeRequests().empty());
    EXPECT_TRUE(sink.events.empty());
}

TEST_F(EnginePoll, ShortAnswerIsReportedWithStatusFiveAndNoStaleData) {
    openModem();
    uint8_t data[66];
    bool valid = false;
    AnswerStatus status = 99;
    sink.onEvent = [&](uint32_t, uint32_t j) { status = rd->FetchAnswer(j, data, &valid); };

    JobNumber job = post(0x8008);
    ps = PollJobsToSend;
    tick();
    answer(0x8008, static_cast<uint16_t>(job), 0, {0xAB, 0xCD});
    tick();
    ASSERT_EQ(status, AnswerOk);
    ASSERT_EQ(data[0], 0xAB);

    job = post(0x8008);
    ps = PollJobsToSend;
    tick();
    sink.take();
    answer(0x8008, static_cast<uint16_t>(job), 0, {0x01});
    tick();
    EXPECT_EQ(sink.take(), (Events{{0x8008, job}}));
    EXPECT_EQ(status, AnswerLengthOutOfRange);
    EXPECT_FALSE(valid);
    EXPECT_EQ(data[0], 0) << "a failed answer carries no bytes of an earlier one";
    EXPECT_EQ(data[1], 0);
    auto entries = readJournal(journalDir);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "KK Response Error!!!");
    EXPECT_EQ(entries[0].reason, 5u);
    EXPECT_EQ(entries[1].text, "MEMCOPY Error!!!");
    EXPECT_EQ(entries[1].reason, 5u);
    EXPECT_EQ(entries[1].component, 103u);
}

TEST_F(EnginePoll, UploadAnswerRefusedWritesNoResponseError) {
    openModem();
    AnswerStatus status = 99;
    sink.onEvent = [&](uint32_t, uint32_t j) { status = rd->FetchAnswer(j, nullptr); };
    JobNumber job = post(0x803D, {0x00, 0x10});
    ps = PollJobsToSend;
    tick();
    answer(0x803D, static_cast<uint16_t>(job), 4);
    tick();
    EXPECT_EQ(status, AnswerAccessDenied);
    EXPECT_EQ(journal(), std::vector<std::string>{"MEMCOPY Error!!!"});
}

TEST_F(EnginePoll, MessagesThatMatchNothing) {
    openModem();
    const JobNumber job = post(0x8008);
    ps = PollJobsToSend;
    tick();
    flushLink();
    far.takeRequests();

    struct Case {
        const char* name;
        Bytes message;
        std::string journal;
        uint32_t reason;
        const char* buffer;  // answer buffer text after it, or nullptr
    };
    const Case cases[] = {
        {"unknown code", answerTelegram(0x8015, static_cast<uint16_t>(job), 0), "MEMCOPY Error!!!", 255,
         nullptr},
        {"no such job", answerTelegram(0x8008, 0x0777, 0, {1, 2}), "MEMCOPY Error!!!", 0, nullptr},
        {"short", Bytes{0x00, 0x00, 0x80}, "Message too short!!!", 3, nullptr},
        {"all blocks", answerTelegram(0x0000, 0, 0), "", 0, "All Blocks received"},
        {"one block", answerTelegram(0x0123, 0, 0), "", 0, "Block received"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearJournal();
        far.sendMessage(c.message);
        tick();
        EXPECT_TRUE(sink.take().empty());
        auto entries = readJournal(journalDir);
        if (c.journal.empty()) {
            EXPECT_TRUE(entries.empty());
        } else {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].text, c.journal);
            EXPECT_EQ(entries[0].reason, c.reason);
        }
        if (c.buffer) {
            EXPECT_STREQ(reinterpret_cast<const char*>(rd->answerBuffer().data()), c.buffer);
        }
    }
    // The job itself is untouched and still answerable.
    EXPECT_EQ(rd->jobSlot(0).status, AnswerTimeout);
    answer(0x8008, static_cast<uint16_t>(job), 0, {1, 2});
    tick();
    EXPECT_EQ(sink.take(), (Events{{0x8008, job}}));
}

TEST_F(EnginePoll, ByeAnswerIsTakenAsText) {
    openModem();
    const JobNumber job = post(DeviceCommand::Bye);
    ps = PollJobsToSend;
    tick();
    uint8_t data[66];
    std::memset(data, 0xEE, sizeof data);
    AnswerStatus status = 99;
    sink.onEvent = [&](uint32_t, uint32_t j) { status = rd->FetchAnswer(j, data); };
    answer(DeviceCommand::Bye, static_cast<uint16_t>(job), 0);
    tick();
    EXPECT_EQ(status, AnswerOk);
    EXPECT_EQ(data[0], 0);
}

// ---- handlers inside the poll ----------------------------------------------

TEST_F(EnginePoll, HandlerReopeningThePortEndsTheReceiveLoop) {
    openModem();
    const JobNumber j0 = post(0x8008);
    const JobNumber j1 = post(0x8008);
    ps = PollJobsToSend;
    tick();
    flushLink();
    ASSERT_EQ(far.takeRequests().size(), 2u);
    const uint32_t generation = rd->portGeneration();
    sink.onEvent = [&](uint32_t code, uint32_t j) {
        if (code != 0x8008) return;
        rd->FetchAnswer(j, nullptr);
        rd->ClosePort();
        EXPECT_EQ(rd->OpenPort(&sink, 0), V24_OK);
    };
    // Both answers are complete at the port in the same tick.
    answer(0x8008, static_cast<uint16_t>(j0), 0, {1, 1});
    answer(0x8008, static_cast<uint16_t>(j1), 0, {2, 2});
    tick();
    EXPECT_EQ(sink.take(), (Events{{0x8008, j0}}));
    EXPECT_GT(rd->portGeneration(), generation);
    EXPECT_EQ(rd->JobQueueEmpty(), 1);
    EXPECT_EQ(rd->jobCounter(), 0u);
    sink.onEvent = nullptr;
    // The reopened port reports its lines again.
    tick();
    EXPECT_EQ(sink.take(), ready);
}

TEST_F(EnginePoll, HandlerSwitchingToDirectStopsTelegrams) {
    openModem();
    const JobNumber j0 = post(0x8008);
    ps = PollJobsToSend;
    tick();
    flushLink();
    far.takeRequests();
    sink.onEvent = [&](uint32_t code, uint32_t j) {
        if (code != 0x8008) return;
        rd->FetchAnswer(j, nullptr);
        rd->ReconfigurePort(1);
        JobNumber n = 0;
        rd->PostJob(0x8029, 0, n, nullptr);
        ps = PollJobsToSend;
    };
    answer(0x8008, static_cast<uint16_t>(j0), 0, {1, 1});
    const uint64_t before = line.bytesToPeer();
    tick();
    EXPECT_EQ(sink.take(), (Events{{0x8008, j0}}));
    EXPECT_TRUE(rd->directLink());
    // Nothing went out on the direct line, and the job posted there waits.
    EXPECT_EQ(line.bytesToPeer(), before);
    EXPECT_TRUE(rd->jobSlot(0).waiting);
    sink.onEvent = nullptr;
    // A logger on the cable now: the direct line is watched, and the job waits
    // for its time-out, not for a dump.
    line.setDsr(false);
    ticks(3);
    EXPECT_EQ(sink.take(), direct);
    EXPECT_EQ(line.bytesToPeer(), before);
    EXPECT_FALSE(rd->jobSlot(0).waiting);
    EXPECT_NE(rd->jobSlot(0).timer, JobNoTimer);
    EXPECT_EQ(ps, PollIdle) << "jobs to send are not a dump step";
}

TEST_F(EnginePoll, NestedPollDoesNothing) {
    openModem();
    const JobNumber job = post(0x8008);
    ps = PollJobsToSend;
    tick();
    int nested = 0;
    sink.onEvent = [&](uint32_t code, uint32_t j) {
        if (code != 0x8008) return;
        rd->FetchAnswer(j, nullptr);
        // A dialog's timer firing inside the handler: its poll must not run.
        line.setCts(false);
        PollState dialog = PollJobsToSend;
        rd->Poll(dialog);
        ++nested;
        EXPECT_EQ(dialog, PollJobsToSend);
        EXPECT_FALSE(rd->directLink());
    };
    answer(0x8008, static_cast<uint16_t>(job), 0, {1, 1});
    tick();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(sink.take(), (Events{{0x8008, job}}));
    sink.onEvent = nullptr;
    tick();
    EXPECT_EQ(sink.take(), ctsOff);
    EXPECT_TRUE(rd->directLink());
}

TEST_F(EnginePoll, HandlerPostingNextJobSendsItInTheSameTick) {
    openModem();
    JobNumber next = 0xFFFF;
    const JobNumber job = post(0x8008);
    ps = PollJobsToSend;
    tick();
    flushLink();
    far.takeRequests();
    sink.onEvent = [&](uint32_t code, uint32_t j) {
        rd->FetchAnswer(j, nullptr);
        if (code == 0x8008) {
            rd->PostJob(0x8011, 8, next, reinterpret_cast<const uint8_t*>("LodmXE0"));
            ps = PollJobsToSend;
        }
    };
    answer(0x8008, static_cast<uint16_t>(job), 0, {1, 1});
    tick();
    flushLink();
    auto requests = far.takeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].code, 0x8011);
    EXPECT_EQ(requests[0].job, next);
    EXPECT_EQ(requests[0].length, 12);
    EXPECT_EQ(requests[0].payload, (Bytes{'L', 'o', 'd', 'm', 'X', 'E', '0', 0}));
}

TEST_F(EnginePoll, DirectModeSendsNoTelegrams) {
    setLines(true, false, false);
    ASSERT_EQ(rd->OpenPort(&sink, 1), V24_OK);
    post(0x8008);
    ps = PollJobsToSend;
    ticks(3);
    EXPECT_EQ(sink.take(), direct);
    EXPECT_EQ(line.bytesToPeer(), 0u);
    // Gone nowhere: the job waits for its time-out.
    EXPECT_FALSE(rd->jobSlot(0).waiting);
    EXPECT_NE(rd->jobSlot(0).timer, JobNoTimer);
    EXPECT_EQ(ps, PollIdle);
}

}  // namespace
