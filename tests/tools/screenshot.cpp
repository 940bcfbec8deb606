// Renders the main window, as it opens in the current directory, into a PNG
// file, on the off-screen platform: tavrel_screenshot OUT.png

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "monitor/Settings.h"
#include "monitor/ui/DemoNetwork.h"
#include "monitor/ui/TSDIDecFrame.h"
#include "monitor/ui/TTestApp.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavrel_screenshot OUT.png\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    tavrel::ApplyProgramLocale();
    QCoreApplication::setApplicationName(QString::fromUtf8(tavrel::ApplicationName));
    tavrel::InstallSettingsProviders();
    tavrel::startDemoNetwork();

    // The main window only: no command line, so no file association is written.
    tavrel::TTestApp app;
    app.InitMainWindow();
    tavrel::TSDIDecFrame* frame = app.mainWindow();
    frame->show();
    int result = 1;
    // Let layout and the first paint settle before taking the picture.
    QTimer::singleShot(300, [&] {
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
