// Renders the main window, as it opens in the current directory, into a PNG
// file, on the off-screen platform: tavrel_screenshot OUT.png [--panel N]
// A directory without "Tavrel.tvc" first gets the sample table (and, without
// "Tavrel.ini", settings that put the emulated modem behind COM1). The tree
// is shown expanded, so that every icon is in the picture, with the first site
// of the table selected; --panel N shows the panel of [View] MainWindow N
// instead of the one the settings choose.

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "monitor/Settings.h"
#include "monitor/ui/DemoNetwork.h"
#include "monitor/ui/ORVI_SiteView.h"
#include "monitor/ui/TSDIDecFrame.h"
#include "monitor/ui/TTestApp.h"
#include "tools/SampleTable.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::optional<uint8_t> panel;
    if (argc == 4 && std::strcmp(argv[2], "--panel") == 0) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(argv[3], &end, 10);
        if (end == argv[3] || *end != '\0' || n > 255) argc = 0;
        panel = static_cast<uint8_t>(n);
    }
    if (argc != 2 && !(argc == 4 && panel)) {
        std::fprintf(stderr, "usage: tavrel_screenshot OUT.png [--panel N]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    tavrel::ApplyProgramLocale();
    QCoreApplication::setApplicationName(QString::fromUtf8(tavrel::ApplicationName));

    const bool sample = !std::filesystem::exists(tavrel::SiteTableFileName);
    if (sample) tavrel::sample::createSampleIni(".");
    tavrel::InstallSettingsProviders();
    if (sample) {
        if (!tavrel::sample::createSampleTable(".")) {
            std::fprintf(stderr, "tavrel_screenshot: cannot write the sample %s\n",
                         tavrel::SiteTableFileName);
            return 1;
        }
        std::fprintf(stderr, "tavrel_screenshot: wrote the sample %s\n", tavrel::SiteTableFileName);
    }
    tavrel::startDemoNetwork();

    // The main window only: no command line, so no file association is written.
    tavrel::TTestApp app;
    app.InitMainWindow();
    tavrel::TSDIDecFrame* frame = app.mainWindow();
    frame->show();
    int result = 1;
    // Let layout, the view's set-up and the first paint settle before taking the picture.
    QTimer::singleShot(300, [&] {
        if (auto* view = qobject_cast<tavrel::ORVI_SiteView*>(frame->client())) {
            view->SetupWindow();
            view->tree()->expandAll();
            if (panel) view->settings().MainWindow = *panel;
            // The site in the lowest slot: the sample's first, a demo's first caller.
            for (uint32_t slot = 0; slot < view->table().count(); ++slot) {
                tavrel::TreeItemId item = tavrel::NoTreeItem;
                if (view->table().record(slot).isSite() && view->FindTreeItemByRecord(slot, item)) {
                    view->tree()->setCurrentItem(view->siteTree().itemOf(item));
                    break;
                }
            }
            view->UpdateSiteDisplay();
        }
        QCoreApplication::processEvents();
        const QPixmap picture = frame->grab();
        if (!picture.isNull() && picture.save(out, "PNG")) {
            result = 0;
        } else {
            std::fprintf(stderr, "tavrel_screenshot: cannot write %s\n", argv[1]);
        }
        QCoreApplication::quit();
    });
    QApplication::exec();
    return result;
}
