// The tree of 3,000 sites in 20 regions, offscreen: filling the tree from a
// loaded table, and the site view's start-up from its constructor to the
// filled tree (settings, table load, fill, a port that cannot be opened).

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/ORVI_SiteView.h"
#include "app/SiteTreeWidget.h"
#include "bench/BenchSupport.h"
#include "monitor/Settings.h"
#include "monitor/SiteTable.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/XH.h"

using namespace tavrel;
using namespace tavrel::bench;

namespace {

constexpr int Regions = 20;
constexpr int Sites = 3000;
constexpr int Runs = 5;

// Regions first, then the sites dealt round the regions, names in no order.
bool writeTable(const std::string& path) {
    // Twenty region records come first (slots 0 to 19), then 3,000 site records (slots 20 to
    // 3019): 3,020 records after the header.
    const size_t count = Regions + Sites;
    const size_t size = SiteTableHeader::Size + SiteRecord::Size * count;
    std::vector<uint8_t> image(size, 0);
    image[1] = 1;
    // One record is reused for every slot; each pass overwrites it, then copies its bytes into the
    // image.
    auto rec = std::make_unique<SiteRecord>();
    SimClock clock(1'800'000'000);
    for (size_t i = 0; i < count; ++i) {
        if (i < Regions) {
            // Seven and 20 share no factor, so the 20 names are "Region 0" to "Region 19" out of
            // order, e.g. slot 1 is "Region 7" and slot 3 is "Region 1".
            InitRegionRecord("Region " + std::to_string((i * 7) % Regions), *rec);
        } else {
            const auto serial = static_cast<uint16_t>(i);
            InitSiteRecord(DeviceType::OrviRc, serial, *rec, NewSiteCredentials{}, clock);
            // 10007 is prime and every i is below it, so the 3,000 names differ yet run in no
            // order, e.g. slot 20 gives 158380 % 10007 = "Site 8275".
            rec->setName("Site " + std::to_string((i * 7919) % 10007));
            // Sites are dealt round the regions: slot 20 goes under region 0, slot 21 under region
            // 1, and so on, 150 per region.
            rec->setParentId(static_cast<uint32_t>(i % Regions));
            rec->setState(static_cast<uint8_t>(i % 6));
        }
        // Each own id equals its slot, so parent ids 0 to 19 name the region records.
        rec->setOwnId(static_cast<uint32_t>(i));
        std::memcpy(image.data() + SiteTableHeader::Size + SiteRecord::Size * i, rec->data(),
                    SiteRecord::Size);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // The stream's state after the write is the result; main returns 1 on false.
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string t = (std::filesystem::temp_directory_path() / "tavrel_bench_tree_XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in t's buffer in place and returns that path.
    const std::string dir = ::mkdtemp(t.data());
    XH_SetDirectory(dir);
    if (!writeTable(joinPath(dir, SiteTableFileName))) return 1;
    // Port 0 cannot be opened: the modem reset at start-up ends at once.
    std::ofstream(joinPath(dir, "Tavrel.ini")) << "[COM]\nPortNumber=0\n";
    SetTavrelIniPath(joinPath(dir, "Tavrel.ini"));

    std::vector<double> fillMs, startMs, loadMs;
    for (int run = 0; run < Runs; ++run) {
        const double t0 = nowMs();
        // A fresh table each run, so each load time includes construction and the whole read.
        SiteTable table(dir);
        if (table.readFile() != TableLoadResult::Loaded) return 1;
        loadMs.push_back(nowMs() - t0);
    }
    {
        SiteTable table(dir);
        // The count check ensures all 3,020 records load before the fill is timed.
        if (table.readFile() != TableLoadResult::Loaded || table.count() != Regions + Sites) return 1;
        QTreeWidget widget;
        SiteTreeWidget tree(&widget);
        for (int run = 0; run < Runs; ++run) {
            const double t0 = nowMs();
            tree.fill(table);
            fillMs.push_back(nowMs() - t0);
            // Checked after every run: refilling the same tree must leave 3,020 items, not add to
            // them.
            if (tree.size() != Regions + Sites) return 1;
        }
    }
    for (int run = 0; run < Runs; ++run) {
        const double t0 = nowMs();
        // Each start-up run times the view's constructor plus SetupWindow on the same directory.
        auto view = std::make_unique<ORVI_SiteView>(nullptr, dir);
        // Any message the view would show is discarded.
        view->setMessageBox([](const std::string&, const std::string&) {});
        view->SetupWindow();
        startMs.push_back(nowMs() - t0);
        // Only regions are top-level items, so 20 are expected.
        if (view->tree()->topLevelItemCount() != Regions) return 1;
        view->timer()->stop();
    }

    std::printf("tree.fill_3000.ms: %.1f\n", median(fillMs));
    std::printf("tree.startup_3000.ms: %.1f\n", median(startMs));
    // Of the start-up: reading the table (197 MB) alone.
    std::printf("table.load_3000.ms: %.1f\n", median(loadMs));
    // The ini path is cleared before its directory is deleted.
    SetTavrelIniPath("");
    std::filesystem::remove_all(dir);
    return 0;
}
