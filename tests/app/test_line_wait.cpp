// While the line waits for the modem only painting runs: what the operator
// does meanwhile is dropped, not carried out inside the wait or after it; a
// double click queued before the wait and a window's close during it are
// carried out after it; a busy cursor and the status bar say what is awaited.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <algorithm>

#include "app/TSDIDecFrame.h"
#include "app/TTestApp.h"
#include "dialogs/ORVI_TestModem.h"
#include "monitor/LineOwner.h"
#include "sim/SimLogger.h"
#include "test_site_view.h"
#include "widgets/MessageBoxes.h"

namespace tavrel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kLoggerNumber = "0301111";
constexpr int kConnectAfterMs = 3000;

// The operator's hand on simulated time: every WaitStepMs it looks whether its
// moment has come, and then acts once, from inside whatever advances the clock.
class Hand : public SimTimed {
  public:
    Hand(SimClock& clock, std::function<bool()> when, std::function<void()> act)
        : clock_(clock), when_(std::move(when)), act_(std::move(act)), next_(clock.nowMs()) {
        clock_.addTimed(this);
    }
    ~Hand() override { clock_.removeTimed(this); }
    int64_t nextEventMs() const override { return done_ ? kNever : next_; }
    void runUntil(int64_t nowMs) override {
        next_ = nowMs + WaitStepMs;
        if (done_ || !when_()) return;
        done_ = true;
        act_();
    }
    bool done() const { return done_; }

  private:
    SimClock& clock_;
    std::function<bool()> when_;
    std::function<void()> act_;
    int64_t next_;
    bool done_ = false;
};

// A click as the window system brings it: queued, and delivered by the loop.
void postClick(QWidget* widget) {
    const QPointF at = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(at);
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

void runLoop() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

class LineWait : public SiteViewTest {
  protected:
    void SetUp() override {
        SiteViewTest::SetUp();
        network.addSite(kLoggerNumber, SimLoggerConfig{}, kConnectAfterMs);
        north = region("north");
        sylt = site(north, "Sylt", 1001, 5, kLoggerNumber);
    }
    // The modem has been sent the dial and has not connected yet.
    bool dialling() {
        const auto dials = dialCount();
        return dials > dialsBefore && !network.modem().callUp();
    }
    size_t dialCount() {
        const std::vector<std::string> all = modemCommands();
        return static_cast<size_t>(std::count_if(all.begin(), all.end(), [](const std::string& c) {
            return c.find(kLoggerNumber) != std::string::npos;
        }));
    }
    void select(uint32_t slot) { view->tree()->setCurrentItem(tree().itemOf(itemOf(slot))); }

    uint32_t north = 0;
    uint32_t sylt = 0;
    size_t dialsBefore = 0;
};

// The probe: a second click on "Test Online" while the first test dials ran a
// second whole test, dialling the logger again, with no busy cursor.
TEST_F(LineWait, ClicksDuringAWaitAreDroppedNotCarriedOutInsideOrAfterIt) {
    setUpView();
    showView();
    dialsBefore = dialCount();
    bool busyCursor = false;
    view->setDialogRunner([&](TavrelDialog& dialog) {
        auto& d = static_cast<ORVI_TestModem&>(dialog);
        d.Create();
        d.show();
        QPushButton* online = d.control<QPushButton>(113);
        d.control<QLineEdit>(103)->setText(kLoggerNumber);
        Hand hand(
            clock, [&] { return dialling(); },
            [&] {
                busyCursor = QApplication::overrideCursor() &&
                             QApplication::overrideCursor()->shape() == Qt::WaitCursor;
                postClick(online);
                postClick(online);
            });
        online->click();
        EXPECT_TRUE(hand.done()) << "the test dialled";
        runLoop();  // whatever waited for the end of the test
        return IDOK;
    });
    view->CmModemTest();
    view->setDialogRunner({});
    runLoop();
    EXPECT_EQ(dialCount() - dialsBefore, 1u) << "the logger was dialled once";
    EXPECT_TRUE(busyCursor) << "a busy cursor during the wait";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "and none after it";
    EXPECT_FALSE(network.modem().callUp());
}

// A double click queued just before a dial began (the tree hands it on queued)
// opened Edit Site modally inside the dial's wait.
TEST_F(LineWait, ADoubleClickQueuedBeforeAWaitOpensItsDialogAfterIt) {
    setUpView();
    showView();
    select(sylt);
    bool connectReturned = false;
    int opened = 0;
    bool openedInsideTheDial = false;
    view->setDialogRunner([&](TavrelDialog&) {
        ++opened;
        openedInsideTheDial = !connectReturned;
        return IDCANCEL;
    });
    QTreeWidgetItem* item = tree().itemOf(itemOf(sylt));
    emit view->tree()->itemDoubleClicked(item, 0);
    view->CmConnectSite();
    connectReturned = true;
    runLoop();
    view->setDialogRunner({});
    EXPECT_EQ(opened, 1) << "the double click is carried out";
    EXPECT_FALSE(openedInsideTheDial) << "but not inside the dial";
    EXPECT_TRUE(network.modem().callUp()) << "the dial went on and connected";
}

// The main window closed during a dial (the window manager's close box) ran the
// program's end inside the dial's wait: nothing to hang up yet, and the call
// that connected afterwards stayed up.
TEST_F(LineWait, AWindowsCloseDuringAWaitIsCarriedOutAfterIt) {
    TTestApp app;
    ORVI_SiteView* client = setUpInFrame(app);
    TSDIDecFrame* frame = app.mainWindow();
    frame->show();
    client->tree()->setCurrentItem(client->siteTree().itemOf([&] {
        TreeItemId node = NoTreeItem;
        client->FindTreeItemByRecord(sylt, node);
        return node;
    }()));
    dialsBefore = dialCount();
    QString statusDuringTheDial;
    Hand hand(
        clock, [&] { return dialling(); },
        [&] {
            statusDuringTheDial = frame->statusBar()->currentMessage();
            QCoreApplication::postEvent(frame, new QCloseEvent);
        });
    client->CmConnectSite();
    EXPECT_TRUE(hand.done());
    EXPECT_TRUE(frame->isVisible()) << "not closed inside the wait";
    EXPECT_TRUE(network.modem().callUp()) << "the dial connected";
    EXPECT_THAT(statusDuringTheDial.toStdString(),
                StartsWith("Waiting for the modem's connection to 0301111"));
    runLoop();
    EXPECT_FALSE(frame->isVisible()) << "closed after the wait";
    EXPECT_FALSE(network.modem().callUp()) << "the end after the wait hung the call up";
    EXPECT_THAT(fileText(client->table().record(sylt).logFile()), HasSubstr(CallHungUpText("Exit")));
    EXPECT_TRUE(frame->statusBar()->currentMessage().isEmpty());
}

// A close that came during a wait is what happens next: the ticks before it
// start nothing, not even the dial of a site whose call is due.
TEST_F(LineWait, NoTickStartsADialWhileACloseFromAWaitIsPending) {
    SiteRecordRef due = table().record(sylt);
    due.setUpdateCycle(1);
    due.setModemModeInEffect(0);
    due.setNextCallTime(static_cast<uint32_t>(clock.wallSeconds() - 60));
    table().SaveSiteTable();
    TTestApp app;
    ORVI_SiteView* client = setUpInFrame(app);
    TSDIDecFrame* frame = app.mainWindow();
    frame->show();
    dialsBefore = dialCount();
    // A wait of the program's own: the modem's answer to a command.
    network.modem().setAnswerDelayMs(1000);
    Hand hand(
        clock, [&] { return InsideWait(); }, [&] { QCoreApplication::postEvent(frame, new QCloseEvent); });
    std::string reply;
    client->readData().SendAtCommand(5000, "AT", reply);
    ASSERT_TRUE(hand.done());
    for (int i = 0; i < 10; ++i) {
        client->EvTimer();
        clock.advance(ORVI_SiteView::TimerPeriodMs);
    }
    EXPECT_EQ(dialCount(), dialsBefore) << "no dial before the close";
    runLoop();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(client->ended());
    EXPECT_EQ(dialCount(), dialsBefore);
}

// A table that cannot be saved at the end (a FIFO stands at its path) is told
// in the error journal and on stderr, never in a box that nobody would close.
TEST_F(LineWait, ATableThatCannotBeSavedAtTheEndIsJournaledNotShownInABox) {
    ScopedMessageBoxes boxes(IDOK);
    {
        TTestApp app;
        ORVI_SiteView* client = setUpInFrame(app, true);
        std::filesystem::remove(path(SiteTableFileName));
        ASSERT_EQ(::mkfifo(path(SiteTableFileName).c_str(), 0600), 0);
        client->table().record(sylt).setState(2);
        client->table().SaveSiteTable();
        runLoop();
        ASSERT_EQ(boxes.shown().size(), 1u) << "told while the program runs";
        ::testing::internal::CaptureStderr();
        app.mainWindow()->close();
    }
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(boxes.shown().size(), 1u) << "no box at the end";
    EXPECT_THAT(told, HasSubstr("Site table not saved: " + path(SiteTableFileName)));
    EXPECT_THAT(fileText(path("xh_log.txt")), HasSubstr("Site table not saved: "));
}

}  // namespace
}  // namespace tavrel::test

namespace tavrel::test {
namespace {

// The end on a modem that answers nothing and holds DCD on: with a call up
// (the line taken as in a call, since "AT" got no answer) it escapes and sends
// the hang-up string, and all of it takes at most 10 s; without a call nothing
// is said to the modem and the end is at once.
TEST_F(SiteViewTest, TheEndIsBoundedWhateverTheModemAnswers) {
    for (const bool call : {true, false}) {
        SCOPED_TRACE(call ? "a call up" : "no call");
        network.modem().setSilent(true);
        network.modem().setCarrierAlwaysOn(true);
        const uint32_t north = region("north");
        const uint32_t sylt = site(north, "Sylt", 1001, 5, kLoggerNumber);
        setUpView();
        if (call) {
            view->tree()->setCurrentItem(tree().itemOf(itemOf(sylt)));
            view->CmConnectSite();
            ASSERT_TRUE(view->sequencer().line().call().has_value()) << editText(113);
        }
        const size_t commandsBefore = network.modem().commandLog().size();
        const int64_t start = clock.nowMs();
        QCloseEvent close;
        QCoreApplication::sendEvent(view.get(), &close);
        const int64_t took = clock.nowMs() - start;
        EXPECT_LE(took, call ? 10'000 : 2'000);
        const std::vector<std::string> sent = modemCommands();
        if (call) {
            EXPECT_GE(took, 7'000) << "the escape with its guard times";
            EXPECT_EQ(sent.back(), "ATH") << "and the hang-up string";
        } else {
            EXPECT_EQ(sent.size(), commandsBefore) << "nothing said to the modem without a call";
        }
        view.reset();
        std::filesystem::remove(path(SiteTableFileName));
        network.modem().setCarrierAlwaysOn(false);
        network.modem().clearCommandScripts();
    }
}

}  // namespace
}  // namespace tavrel::test
