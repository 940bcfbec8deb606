// The window while the line waits for the modem, and the program's end, from
// the real site view on the emulated modem in wall-clock time:
//  - line.wait.repaint_gap.seconds: the longest time the view goes without a
//    repaint during the waits of a dial and of a hang-up, while something asks
//    for one all the time (as a window uncovered does);
//  - line.wait.replayed_inputs: clicks made during those waits that are carried
//    out, inside the wait or after it (must be 0);
//  - line.exit_with_silent_modem.seconds: the end (the main window's close)
//    with a call up on a modem that answers nothing and holds DCD on (at most 10).

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/LineWaitGuard.h"
#include "app/ORVI_SiteView.h"
#include "app/TSDIDecFrame.h"
#include "app/TTestApp.h"
#include "monitor/LineOwner.h"
#include "monitor/Settings.h"
#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "platform/PortMap.h"
#include "platform/XH.h"
#include "sim/SimModem.h"
#include "sim/SimNetwork.h"
#include "widgets/MessageBoxes.h"

using namespace tavrel;

namespace {

constexpr int Port = 1;
constexpr const char* Phone = "0301111";

double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The wall clock, with the operator's hand on it: at every piece of a wait it
// clicks a button and asks the view for a repaint.
class BusyOperatorClock : public Clock {
  public:
    int64_t nowMs() override { return wall_.nowMs(); }
    int64_t wallSeconds() override { return wall_.wallSeconds(); }
    void sleepMs(int64_t ms) override {
        if (InsideWait() && button && view) {
            const QPointF at = QRectF(button->rect()).center();
            QCoreApplication::postEvent(
                button, new QMouseEvent(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton,
                                        Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(
                button, new QMouseEvent(QEvent::MouseButtonRelease, at, button->mapToGlobal(at),
                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
            ++clicksMade;
            view->update();
        }
        wall_.sleepMs(ms);
    }
    QPushButton* button = nullptr;
    QWidget* view = nullptr;
    int clicksMade = 0;

  private:
    SystemClock wall_;
};

// The paints of a widget and the waits' beginnings and ends, on one time line.
class WaitTimeline : public QObject {
  public:
    void begin() { marks_.push_back({seconds(), Mark::Begin}); }
    void end() { marks_.push_back({seconds(), Mark::End}); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) marks_.push_back({seconds(), Mark::Paint});
        return false;
    }
    // The longest stretch of a wait without a paint.
    double longestGap() const {
        double longest = 0, last = 0;
        bool inside = false;
        for (const auto& [at, what] : marks_) {
            if (what == Mark::Begin) {
                inside = true;
                last = at;
                continue;
            }
            if (!inside) continue;
            longest = std::max(longest, at - last);
            last = at;
            if (what == Mark::End) inside = false;
        }
        return longest;
    }
    int waits() const {
        return static_cast<int>(std::count_if(marks_.begin(), marks_.end(),
                                              [](const auto& m) { return m.second == Mark::Begin; }));
    }

  private:
    enum class Mark { Begin, End, Paint };
    std::vector<std::pair<double, Mark>> marks_;
};

// Runs the loop until done() holds or the time is up; false when it is up.
bool runUntil(const std::function<bool()>& done, double limitS) {
    const double until = seconds() + limitS;
    while (!done()) {
        if (seconds() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void makeTable(const std::string& dir) {
    SiteTable table(dir);
    table.LoadSiteTable();
    InitRegionRecord("Bench", table.scratch());
    uint32_t region = 0;
    table.CreateRegionRecord(region);
    SystemClock clock;
    InitSiteRecord(DeviceType::OrviRc, 1001, table.scratch(), NewSiteCredentials{}, clock);
    table.scratch().setName("SYLT");
    table.scratch().setPhoneNumber(Phone);
    table.scratch().setLogFile(dir + "/SYLT.log");
    table.scratch().setWinFile(dir + "/SYLT.hex");
    uint32_t slot = 0;
    table.CreateSiteRecord(region, slot);
    table.SaveSiteTable();
}

// Dial, read, Disconnect and the hang-up, with clicks and repaint requests all along.
int waitFigures(const std::string& dir) {
    BusyOperatorClock clock;
    setAppClock(&clock);
    EmulatedLine line(clock, "bench-modem");
    SimModemNetwork network(line, clock);
    SimLoggerConfig config;
    config.serialNumber = 1001;
    network.addSite(Phone, config, 3000);
    bindPortToLine(Port, &line);
    makeTable(dir);

    int carriedOut = 0;
    QPushButton button(QStringLiteral("Test Online"));
    QObject::connect(&button, &QPushButton::clicked, [&] { ++carriedOut; });
    button.show();
    auto view = std::make_unique<ORVI_SiteView>(nullptr, dir, clock);
    view->resize(view->minimumSize());
    view->show();
    QCoreApplication::processEvents();
    view->SetupWindow();

    WaitTimeline timeline;
    view->installEventFilter(&timeline);
    view->waitGuard().setStatusSink([&](const QString& text) {
        if (text.isEmpty())
            timeline.end();
        else
            timeline.begin();
    });
    clock.button = &button;
    clock.view = view.get();

    TreeItemId item = NoTreeItem;
    view->FindTreeItemByRecord(1, item);
    view->tree()->setCurrentItem(view->siteTree().itemOf(item));
    view->CmConnectSite();
    const bool linked = runUntil([&] { return view->sequencer().link.LinkState == LinkUp; }, 30);
    view->CmDisconnectSite();
    const bool ended =
        runUntil([&] { return view->sequencer().line().idle() && !network.modem().callUp(); }, 60);
    QCoreApplication::processEvents();
    clock.button = nullptr;
    clock.view = nullptr;
    view.reset();
    bindPortToLine(Port, nullptr);
    setAppClock(nullptr);
    if (!linked || !ended || timeline.waits() == 0) {
        std::fprintf(stderr, "the dial, the read or the hang-up did not happen\n");
        return 1;
    }
    std::printf("line.wait.repaint_gap.seconds: %.3f\n", timeline.longestGap());
    std::printf("line.wait.replayed_inputs: %d\n", carriedOut);
    std::printf("line.wait.inputs_made: %d\n", clock.clicksMade);
    return 0;
}

// The end with a call up on a modem that answers nothing (the site's table is the first part's).
int exitFigure(const std::string& dir) {
    SystemClock clock;
    EmulatedLine line(clock, "bench-silent");
    SimModem modem(line);
    modem.setSilent(true);
    modem.setCarrierAlwaysOn(true);
    modem.attach();
    bindPortToLine(Port, &line);
    auto* view = new ORVI_SiteView(nullptr, dir, clock);
    TSDIDecFrame frame(nullptr, QStringLiteral("Tavrel"), view, true);
    frame.createStatusBar();
    frame.show();
    QCoreApplication::processEvents();
    view->SetupWindow();
    // Connect Site: no answer to "AT", so the line is taken as in a call already.
    TreeItemId item = NoTreeItem;
    view->FindTreeItemByRecord(1, item);
    view->tree()->setCurrentItem(view->siteTree().itemOf(item));
    view->CmConnectSite();
    const bool callUp = view->sequencer().line().call().has_value();
    const double start = seconds();
    frame.close();
    const double took = seconds() - start;
    SetMessageBoxesEnded(false);
    bindPortToLine(Port, nullptr);
    if (!callUp) {
        std::fprintf(stderr, "no call on the silent modem's line\n");
        return 1;
    }
    std::printf("line.exit_with_silent_modem.seconds: %.3f\n", took);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ApplyProgramLocale();
    std::string t = (std::filesystem::temp_directory_path() / "tavrel_bench_wait_XXXXXX").string();
    const std::string dir = ::mkdtemp(t.data());
    XH_SetDirectory(dir);
    SetTavrelIniPath(dir + "/Tavrel.ini");
    std::ofstream(dir + "/Tavrel.ini") << "[COM]\nPortNumber=" << Port << "\n";
    int result = waitFigures(dir);
    if (result == 0) result = exitFigure(dir);
    std::filesystem::remove_all(dir);
    return result;
}
