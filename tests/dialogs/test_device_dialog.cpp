// The device-dialog base against the emulated logger: its own poll, the engine
// lent and given back, posting, fetching, job numbers, keep-alive, the service
// login and the line events passed on to the view.
#include <gtest/gtest.h>

#include <vector>

#include "comm/DeviceCommand.h"
#include "dialogs/DeviceLineFixture.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;

// The read-only edit 102 becomes the status control in the constructor. Button id 1 is the OK that
// CloseWindow(IDOK) stands for.
constexpr ControlResource ProbeControls[] = {
    {102, ControlKind::Edit, "", 10, 10, 100, 12, ctl::ReadOnly},
    {1, ControlKind::PushButton, "&OK", 10, 30, 50, 14},
};
constexpr DialogResource ProbeResource{29999, "Probe", 120, 50, ProbeControls};

// A dialog that logs in, then does what the test asks of it.
class ProbeDialog final : public DeviceDialog {
  public:
    // There is no parent window. The engine is shared with the view, which gets it back when the
    // dialog closes.
    ProbeDialog(ReadData& engine, ConnectionEventSink* view)
        : DeviceDialog(nullptr, engine, ProbeResource, view) {
        // Status texts such as "Connection Error" go to edit 102, where the tests read them.
        setStatusControl(102);
    }
    // Each line event that reaches the dialog is recorded in order, login answers included.
    std::vector<Event> events;
    std::vector<LoginStep> loginSteps;
    std::vector<Answer> answers;

    using DeviceDialog::advanceExpectedJob;
    using DeviceDialog::FetchAnswer;
    using DeviceDialog::PostExpected;
    using DeviceDialog::PostJob;
    using DeviceDialog::SendKeepAlive;

  protected:
    // The service login is started only after the base setup has run.
    void SetupWindow() override {
        DeviceDialog::SetupWindow();
        StartServiceLogin();
    }
    // Each event is classified first by OnLoginAnswer. Login answers stop here and are never
    // fetched, so answers holds only the answers to the test's own posts.
    void EvConnectionEvent(uint32_t code, JobNumber job) override {
        events.push_back({code, job});
        const LoginStep step = OnLoginAnswer(code, job);
        if (step != LoginStep::NotLogin) {
            loginSteps.push_back(step);
            // A failed login shows the connection error in the status control;
            // RefusedLoginIsAFailure checks for it.
            if (step == LoginStep::Failed) ShowConnectionError();
            return;
        }
        answers.push_back(FetchAnswer(job));
    }
};

using DeviceDialogTest = DeviceLineTest;

TEST_F(DeviceDialogTest, LogsInWithTheServiceSettingsWhileHoldingTheEngine) {
    connect();
    ProbeDialog dialog(engine, &view);
    dialog.Create();
    EXPECT_TRUE(dialog.attached());
    ASSERT_TRUE(tickUntil(dialog, [&] { return dialog.loggedIn(); }));
    EXPECT_TRUE(logger->loggedIn());
    EXPECT_EQ(dialog.loginSteps, (std::vector<DeviceDialog::LoginStep>{DeviceDialog::LoginStep::PasswordSent,
                                                                       DeviceDialog::LoginStep::LoggedIn}));

    // The two telegrams carried the settings' values, and nothing wrote them anywhere.
    std::vector<std::string> sent;
    // The logger's request log shows what went over the line. The payloads of the two login
    // commands must be exactly the service user and password.
    for (const SimLoggerRequest& r : logger->counters().log)
        if (r.code == DC::LoginUserID || r.code == DC::LoginPassword)
            sent.emplace_back(r.payload.begin(), r.payload.end());
    EXPECT_EQ(sent, (std::vector<std::string>{kServiceUser, kServicePassword}));
    // The secrets must appear neither in the journal nor in the status text.
    EXPECT_EQ(journal().find(kServiceUser), std::string::npos);
    EXPECT_EQ(journal().find(kServicePassword), std::string::npos);
    EXPECT_EQ(dialog.statusText().toStdString().find(kServicePassword), std::string::npos);
    // The view heard nothing of the login.
    EXPECT_TRUE(view.events.empty());
}

TEST_F(DeviceDialogTest, RefusedLoginIsAFailure) {
    connect();
    // Status 3 on the password answer makes the second login step Failed.
    logger->setFault(DC::LoginPassword, CommandFault::withStatus(3));
    ProbeDialog dialog(engine, &view);
    dialog.Create();
    ASSERT_TRUE(tickUntil(dialog, [&] { return dialog.loginSteps.size() == 2; }));
    EXPECT_EQ(dialog.loginSteps.back(), DeviceDialog::LoginStep::Failed);
    EXPECT_FALSE(dialog.loggedIn());
    EXPECT_EQ(text(dialog, 102), "Connection Error");
}

// While the dialog is open it receives the engine's events. Closing must give the receiver back to
// the view, leave no job queued and stop the poll timer.
TEST_F(DeviceDialogTest, ClosingGivesTheEngineBackWithAnEmptyJobTable) {
    connect();
    {
        ProbeDialog dialog(engine, &view);
        dialog.Create();
        ASSERT_EQ(engine.receiver(), &dialog);
        ASSERT_TRUE(dialog.PostJob(DC::GetTemperature));
        EXPECT_EQ(dialog.pollState(), PollJobsToSend);
        dialog.CloseWindow(IDOK);
        EXPECT_EQ(engine.receiver(), &view);
        EXPECT_TRUE(engine.JobQueueEmpty());
        EXPECT_FALSE(dialog.timer()->isActive());
    }
    // Destroyed while open: the receiver does not dangle either.
    {
        ProbeDialog dialog(engine, &view);
        dialog.Create();
        EXPECT_TRUE(dialog.timer()->isActive());
        EXPECT_EQ(dialog.timer()->interval(), DeviceDialog::TimerPeriodMs);
    }
    EXPECT_EQ(engine.receiver(), &view);
}

TEST_F(DeviceDialogTest, PostPadsThePayloadWithZerosToTheLengthSent) {
    connect();
    ProbeDialog dialog(engine, &view);
    dialog.Create();
    ASSERT_TRUE(tickUntil(dialog, [&] { return dialog.loggedIn(); }));
    const uint8_t block[] = {0x03, 0x83, 0xAA};
    // Three bytes are posted with a sent length of 66. The remaining 63 must go out as zeros.
    ASSERT_TRUE(dialog.PostExpected(DC::DownloadDataBlock, block, 66));
    ASSERT_TRUE(tickUntil(dialog, [&] { return !dialog.answers.empty(); }));
    const SimLoggerRequest& sent = logger->counters().log.back();
    ASSERT_EQ(sent.code, DC::DownloadDataBlock);
    std::vector<uint8_t> expected(66, 0);
    expected[0] = 0x03, expected[1] = 0x83, expected[2] = 0xAA;
    EXPECT_EQ(sent.payload, expected);
    EXPECT_TRUE(dialog.answers.back().accepted());
    EXPECT_EQ(logger->memory().byteAt(899 * 64), 0xAA);
}

// Posting a job does not return its answer. The answer has to be fetched by the job number that
// came with its event.
TEST_F(DeviceDialogTest, FetchTakesTheEventsJobAndTellsTheAwaitedOneApart) {
    connect();
    ProbeDialog dialog(engine, &view);
    dialog.Create();
    ASSERT_TRUE(tickUntil(dialog, [&] { return dialog.loggedIn(); }));
    JobNumber first = 0;
    ASSERT_TRUE(dialog.PostJob(DC::GetTemperature, {}, &first));
    ASSERT_TRUE(dialog.PostExpected(DC::GetPressure));
    ASSERT_TRUE(tickUntil(dialog, [&] { return dialog.answers.size() == 2; }));
    // Index 2 is the first event after the two login events that led to PasswordSent and LoggedIn.
    EXPECT_EQ(dialog.events[2], (Event{DC::GetTemperature, first}));
    // The GetTemperature answer was posted with PostJob, not PostExpected, so it is not marked as
    // the awaited one.
    EXPECT_FALSE(dialog.answers[0].expected);
    EXPECT_TRUE(dialog.answers[0].dataValid);
    EXPECT_EQ(dialog.answers[1].data[0], logger->state().pressure[0]);
    EXPECT_TRUE(dialog.answers[1].accepted());
    EXPECT_TRUE(engine.JobQueueEmpty());
}

TEST_F(DeviceDialogTest, JobNumbersWrapAsTheEngineNumbersThem) {
    struct Case {
        JobNumber n, next;
    };
    // 0xFFFE wraps to 0, so 0xFFFF is never handed out as a job number.
    for (const Case& c : {Case{0, 1}, Case{41, 42}, Case{0xFFFD, 0xFFFE}, Case{0xFFFE, 0}})
        EXPECT_EQ(DeviceDialog::NextJobNumber(c.n), c.next) << c.n;

    // Across the engine's own wrap: each post gets the number NextJobNumber predicts.
    connect();
    ProbeDialog dialog(engine, &view);
    dialog.Create();
    JobNumber last = 0;
    ASSERT_TRUE(dialog.PostJob(DC::GetTemperature, {}, &last));
    dialog.FetchAnswer(last);
    // 0x10002 posts go past a full cycle of the numbers. Each answer is fetched at once, so the
    // job table never fills.
    for (int i = 0; i < 0x10002; ++i) {
        JobNumber job = 0;
        ASSERT_TRUE(dialog.PostJob(DC::GetTemperature, {}, &job));
        ASSERT_EQ(job, DeviceDialog::NextJobNumber(last)) << i;
        dialog.FetchAnswer(job);
        last = job;
    }
}

// The table has JobTableSize slots. The login holds one, so JobTableSize - 1 posts fill it.
TEST_F(DeviceDialogTest, FullQueueRefusesThePost) {
    connect();
    ProbeDialog dialog(engine, &view);
    dialog.Create();
    // The login holds one slot.
    for (size_t i = 1; i < JobTableSize; ++i) ASSERT_TRUE(dialog.PostJob(DC::GetTemperature));
    const JobNumber awaited = dialog.expectedJob();
    // A refused post must leave the awaited job number as it was.
    EXPECT_FALSE(dialog.PostExpected(DC::GetPressure));
    EXPECT_EQ(dialog.expectedJob(), awaited);
}

TEST_F(DeviceDialogTest, KeepAliveAndLineEventsReachTheView) {
    connect();
    ProbeDialog dialog(engine, &view);
    dialog.Create();
    ASSERT_TRUE(tickUntil(dialog, [&] { return dialog.loggedIn(); }));
    // A keep-alive reaches the view as CE_KeepAlive with job 0.
    dialog.SendKeepAlive();
    EXPECT_EQ(view.take(), (std::vector<Event>{{CE_KeepAlive, 0}}));

    // A remote hang-up must reach the view as CE_LineCarrierLost within 50 periods.
    network.modem().remoteHangup();
    ASSERT_TRUE(tickUntil(
        dialog, [&] { return !view.events.empty(); }, 50));
    EXPECT_EQ(view.events.front(), (Event{CE_LineCarrierLost, 0}));
    // Not the dialog's business.
    for (const Event& e : dialog.events) EXPECT_TRUE(IsCommandEvent(e.code));
}

// Every poll advances the link timers and the answer time-outs one tick, so
// with the view's timer polling beside the dialog's they run twice as fast.
TEST_F(DeviceDialogTest, TimeoutsRunTwiceAsFastWhileBothTimersPoll) {
    connect();
    ProbeDialog dialog(engine, &view);
    dialog.Create();
    ASSERT_TRUE(tickUntil(dialog, [&] { return dialog.loggedIn(); }));
    logger->setFault(DC::GetTemperature, CommandFault::dropAnswer());

    // This counts the dialog's periods until the dropped GetTemperature answer ends in
    // AnswerTimeout. The count stops at 5000 so the test cannot hang.
    auto periodsUntilTimeout = [&](bool viewPolls) {
        const size_t before = dialog.answers.size();
        EXPECT_TRUE(dialog.PostExpected(DC::GetTemperature));
        int periods = 0;
        while (dialog.answers.size() == before && periods < 5000) {
            tick(dialog, viewPolls);
            ++periods;
        }
        EXPECT_EQ(dialog.answers.back().status, AnswerTimeout);
        return periods;
    };
    // The alone run comes first; both runs use the same fault on the same connection.
    const int alone = periodsUntilTimeout(false);
    const int together = periodsUntilTimeout(true);
    // Four tries of 10 s each.
    EXPECT_NEAR(alone, 400, 8);
    EXPECT_NEAR(together * 2, alone, 8);
}

// These are the same texts the command test's CommandTestStatusText gives for the same statuses.
TEST(DeviceStatusText, EachStatusHasItsText) {
    struct Case {
        AnswerStatus status;
        const char* text;
    };
    // The superscript-two literal is split after \xB2. Otherwise the following C would be read as
    // a further hex digit of the escape.
    const Case cases[] = {
        {0, "Success!!!"},
        {1, "Parameter out of range!!!"},
        {2,
         "I\xC2\xB2"
         "C-Bus Error!!!"},
        {3, "Login Error!!!"},
        {4, "Access denied!!!"},
        {5, "Response length is out of range!!!"},
        {6, "Unknown Error!!!"},
        {7, "Unknown Error!!!"},
        {8, "Telegram Timeout Error!!!"},
        {12, "Unknown Error!!!"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(DeviceDialog::DeviceStatusText(c.status), c.text) << int(c.status);
}

}  // namespace
}  // namespace tavrel::test
