// Renders the main window, as it opens in the current directory, into a PNG
// file, on the off-screen platform: tavrel_screenshot OUT.png [--panel N]
// A directory without "Tavrel.tvc" first gets the sample table (and, without
// "Tavrel.ini", settings that put the emulated modem behind COM1). The tree
// is shown expanded, so that every icon is in the picture, with the first
// site of the tree selected; --panel N shows the panel of [View] MainWindow N
// instead of the one the settings choose.
//
// tavrel_screenshot OUT.png --dialog ID renders the dialog with resource id
// ID instead, as it opens from its command with the first site of the tree
// selected (the routes are in ScreenshotDialogs.cpp). Message boxes on the
// way are answered Cancel and printed; an unknown id, a disabled command or a
// dialog that does not open exits non-zero.

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/DemoNetwork.h"
#include "app/ORVI_SiteView.h"
#include "app/TSDIDecFrame.h"
#include "app/TTestApp.h"
#include "monitor/Settings.h"
#include "tools/SampleTable.h"
#include "tools/ScreenshotDialogs.h"
#include "widgets/MessageBoxes.h"
#include "widgets/TavrelDialog.h"

namespace {

using tavrel::TavrelDialog;

// Follows the dialogs that a command opens: clicks the route's buttons on the
// way, takes the picture of the wanted dialog, then cancels every open dialog.
class DialogCamera {
  public:
    DialogCamera(const tavrel::screenshot::DialogRoute& route, QString out)
        : route_(route), out_(std::move(out)) {
        clock_.start();
    }
    void start() { schedule(); }
    int result() const { return result_; }

  private:
    void schedule() {
        QTimer::singleShot(50, [this] { poll(); });
    }
    void poll() {
        auto* dialog = qobject_cast<TavrelDialog*>(QApplication::activeModalWidget());
        if (closing_) {
            if (!dialog) return;
            static_cast<QDialog*>(dialog)->reject();
            schedule();
            return;
        }
        if (dialog && dialog->resource().id == route_.dialog) {
            QCoreApplication::processEvents();
            const QPixmap picture = dialog->grab();
            if (!picture.isNull() && picture.save(out_, "PNG")) {
                result_ = 0;
            } else {
                std::fprintf(stderr, "tavrel_screenshot: cannot write %s\n", qPrintable(out_));
            }
            closeAll();
            return;
        }
        if (dialog && dialog != lastClicked_ && next_ < route_.buttons.size() && route_.buttons[next_] != 0) {
            const int id = route_.buttons[next_++];
            lastClicked_ = dialog;
            auto* button = dialog->control<QAbstractButton>(id);
            if (!button || !button->isEnabled()) {
                std::fprintf(stderr, "tavrel_screenshot: dialog %d has no enabled button %d\n",
                             dialog->resource().id, id);
                closeAll();
                return;
            }
            // Clicked from a timer of its own: the dialog it opens runs its loop there.
            QTimer::singleShot(0, button, [button] { button->click(); });
            schedule();
            return;
        }
        if (clock_.elapsed() > 15000) {
            std::fprintf(stderr, "tavrel_screenshot: dialog %d did not open\n", route_.dialog);
            closeAll();
            return;
        }
        schedule();
    }
    void closeAll() {
        closing_ = true;
        schedule();
    }

    const tavrel::screenshot::DialogRoute& route_;
    QString out_;
    QElapsedTimer clock_;
    size_t next_ = 0;
    QWidget* lastClicked_ = nullptr;
    bool closing_ = false;
    int result_ = 1;
};

// The first site under the first region that has one, as the tree shows them.
void selectFirstSite(QTreeWidget* tree) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* region = tree->topLevelItem(i);
        if (region->childCount() > 0) {
            tree->setCurrentItem(region->child(0));
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const bool dialogMode = argc == 4 && std::string(argv[2]) == "--dialog";
    std::optional<uint8_t> panel;
    if (argc == 4 && std::string(argv[2]) == "--panel") {
        char* end = nullptr;
        const unsigned long n = std::strtoul(argv[3], &end, 10);
        if (*argv[3] && *end == 0 && n <= 255) panel = static_cast<uint8_t>(n);
    }
    if (argc != 2 && !dialogMode && !panel) {
        std::fprintf(stderr, "usage: tavrel_screenshot OUT.png [--panel N | --dialog ID]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const tavrel::screenshot::DialogRoute* route = nullptr;
    if (dialogMode) {
        char* end = nullptr;
        const long id = std::strtol(argv[3], &end, 10);
        route = *argv[3] && *end == 0 ? tavrel::screenshot::FindDialogRoute(static_cast<int>(id)) : nullptr;
        if (!route) {
            std::fprintf(stderr, "tavrel_screenshot: no dialog with id %s; known:", argv[3]);
            for (const auto& r : tavrel::screenshot::DialogRoutes()) std::fprintf(stderr, " %d", r.dialog);
            std::fprintf(stderr, "\n");
            return 2;
        }
    }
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
    if (route) {
        tavrel::SetMessageBoxHandler([](const tavrel::MessageRequest& request) {
            std::fprintf(stderr, "tavrel_screenshot: message box \"%s\": %s (answered Cancel)\n",
                         request.caption.c_str(), request.text.c_str());
            return tavrel::IDCANCEL;
        });
        QTimer::singleShot(300, [&] {
            auto* view = qobject_cast<tavrel::ORVI_SiteView*>(frame->client());
            if (!view) {
                std::fprintf(stderr, "tavrel_screenshot: no site view\n");
                QCoreApplication::quit();
                return;
            }
            view->SetupWindow();
            view->tree()->expandAll();
            selectFirstSite(view->tree());
            QCoreApplication::processEvents();
            // Kept to the end of the run: its timers may still be pending when the command returns.
            auto* camera = new DialogCamera(*route, out);
            camera->start();
            if (!frame->dispatchCommand(route->command)) {
                std::fprintf(stderr, "tavrel_screenshot: command %d is not enabled\n", route->command);
            }
            result = camera->result();
            QCoreApplication::quit();
        });
        QApplication::exec();
        return result;
    }
    // Let layout, the view's set-up and the first paint settle before taking the picture.
    QTimer::singleShot(300, [&] {
        if (auto* view = qobject_cast<tavrel::ORVI_SiteView*>(frame->client())) {
            view->SetupWindow();
            view->tree()->expandAll();
            if (panel) view->settings().MainWindow = *panel;
            selectFirstSite(view->tree());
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
