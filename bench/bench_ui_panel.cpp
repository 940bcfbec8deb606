// One refresh of the site view's panels (UpdateSiteDisplay and the repaint it
// causes) for each [View] MainWindow panel, with a selected site in a table of
// 1,000 sites whose records hold real statistics and a full alarm history, and
// a 20 MB site log whose newest 100 lines of the site lie in its last 2 MB.
// Off screen; medians of several runs. The slowest panel is panel.update.ms.

#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/ORVI_SiteView.h"
#include "app/TTestApp.h"
#include "bench/BenchSupport.h"
#include "comm/Iic.h"
#include "datafiles/Statistics.h"
#include "monitor/Settings.h"
#include "monitor/SitePanel.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "platform/PortMap.h"
#include "platform/XH.h"
#include "sim/SimNetwork.h"
#include "sim/SimWeather.h"
#include "widgets/ChartPainters.h"

using namespace tavrel;
using namespace tavrel::bench;

namespace {

constexpr int Sites = 1000;
constexpr int Runs = 21;
constexpr uint16_t Serial = 500;
constexpr size_t LogBytes = 20u << 20;
constexpr size_t RecentBytes = 2u << 20;

std::string logLine(unsigned n, uint16_t serial) {
    char buf[128];
    std::snprintf(buf, sizeof buf,
                  "12/%02u/2026 %02u:%02u:%02u SITE_%05u : Configuration updated: Dial Time!!!\r\n",
                  n % 28 + 1, n / 3600 % 24, n / 60 % 60, n % 60, serial);
    return buf;
}

// Other sites' lines, and in the last 2 MB the site's own 100 spread evenly.
void writeLog(const std::string& path) {
    std::string log;
    log.reserve(LogBytes + 4096);
    const size_t other = logLine(0, 1).size();
    const size_t recentLines = RecentBytes / other;
    const size_t every = recentLines / 100;
    unsigned n = 0;
    for (; log.size() < LogBytes - RecentBytes; ++n) log += logLine(n, static_cast<uint16_t>(n % 7 + 1));
    for (size_t i = 0; i < recentLines; ++i, ++n) log += logLine(n, i % every == 0 ? Serial : 3);
    std::ofstream(path, std::ios::binary) << log;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ApplyProgramLocale();
    std::string t = (std::filesystem::temp_directory_path() / "tavrel_bench_panel_XXXXXX").string();
    const std::string dir = ::mkdtemp(t.data());
    XH_SetDirectory(dir);
    SetTavrelIniPath(joinPath(dir, "Tavrel.ini"));
    const std::string logPath = joinPath(dir, "site.log");
    writeLog(logPath);

    // Statistics of four weeks of emulated weather, the same in every record.
    SimClock clock;
    SimLoggerConfig config;
    config.configByte = {0x03, 0x1D};
    SimLogger logger(clock, config);
    SimWeather weather(5);
    FillLoggerHistory(logger, weather, 28, 7);
    LoggerImage image;
    std::memcpy(image.data(), logger.memory().data(), LoggerImageSize);

    {
        const size_t size = SiteTableHeader::Size + SiteRecord::Size * (Sites + 1);
        std::vector<uint8_t> table(size, 0);
        table[1] = 1;
        auto rec = std::make_unique<SiteRecord>();
        InitRegionRecord("Bench", *rec);
        std::memcpy(table.data() + SiteTableHeader::Size, rec->data(), SiteRecord::Size);
        for (int i = 1; i <= Sites; ++i) {
            InitSiteRecord(DeviceType::OrviRc, static_cast<uint16_t>(i), *rec, NewSiteCredentials{}, clock);
            rec->setOwnId(static_cast<uint32_t>(i));
            rec->setName("SITE" + std::to_string(i));
            rec->setLogFile(logPath);
            BuildStatistics(image, rec->statisticsBytes());
            for (unsigned s = 0; s < AlarmSourceCount; ++s) {
                rec->setAlarm(AlarmAction::Raise, 3, static_cast<AlarmSource>(s), clock);
                if (s % 2) rec->setAlarm(AlarmAction::Clear, 3, static_cast<AlarmSource>(s), clock);
            }
            std::memcpy(table.data() + SiteTableHeader::Size + SiteRecord::Size * i, rec->data(),
                        SiteRecord::Size);
        }
        std::ofstream(joinPath(dir, SiteTableFileName), std::ios::binary)
            .write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
    }

    // The modem the view resets at its set-up: the emulated one on COM1, on the
    // bench's clock, never a serial port of the machine.
    setAppClock(&clock);
    EmulatedLine line(clock, "bench");
    SimModemNetwork network(line, clock);
    bindPortToLine(1, &line);
    std::ofstream(joinPath(dir, "Tavrel.ini")) << "[COM]\nPortNumber=1\n";

    ORVI_SiteView view(nullptr, dir, clock);
    view.LoadSiteTable();
    view.resize(view.minimumSize());
    view.show();
    view.tree()->expandAll();
    QCoreApplication::processEvents();
    TreeItemId item = NoTreeItem;
    if (!view.FindTreeItemByRecord(Serial, item)) return 1;
    view.tree()->setCurrentItem(view.siteTree().itemOf(item));
    QCoreApplication::processEvents();

    struct Panel {
        uint8_t mainWindow;
        const char* name;
    } panels[] = {{0, "status"}, {1, "alarm_history"}, {2, "extended"}, {3, "chart"}, {4, "log_history"}};
    double slowest = 0;
    for (const Panel& p : panels) {
        view.settings().MainWindow = p.mainWindow;
        view.settings().Detailed = 4;  // the two wind roses, the most drawing
        std::vector<double> ms, call;
        for (int run = 0; run < Runs; ++run) {
            const double t0 = nowMs();
            view.UpdateSiteDisplay();
            const double t1 = nowMs();
            view.repaint();
            ms.push_back(nowMs() - t0);
            call.push_back(t1 - t0);
        }
        const double m = median(ms);
        slowest = std::max(slowest, m);
        std::printf("panel.update.%s.ms: %.2f\n", p.name, m);
        // The call alone, without the repaint it causes.
        std::printf("panel.update.%s.call_ms: %.2f\n", p.name, median(call));
    }
    std::printf("panel.update.ms: %.2f\n", slowest);

    // Where the time goes: the parts on their own.
    std::vector<double> history, search, render;
    for (int run = 0; run < Runs; ++run) {
        double t0 = nowMs();
        const std::vector<std::string> lines = ReadLogHistory(logPath, Serial);
        history.push_back(nowMs() - t0);
        if (lines.size() != 100) return 1;

        t0 = nowMs();
        long position = 0;
        std::string text;
        size_t found = 0;
        while (found < 100) {
            found += ReadLastLogLine(logPath, "", Serial, text, position);
            if (position == 0) break;
        }
        search.push_back(nowMs() - t0);

        t0 = nowMs();
        (void)view.chart()->render();
        render.push_back(nowMs() - t0);
    }
    std::printf("panel.log_history.read.ms: %.2f\n", median(history));
    std::printf("panel.log_history.line_by_line.ms: %.2f\n", median(search));
    std::printf("panel.chart.render.ms: %.2f\n", median(render));
    std::filesystem::remove_all(dir);
    return 0;
}
