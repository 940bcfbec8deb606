// The application's printing facility: print, print set-up and print preview
// of the main window's client. It exists, but its enabler keeps the three
// commands off, and nothing offers them.

#include <QApplication>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "app/TApxPreviewWin.h"
#include "app/TApxPrintout.h"
#include "app/TSDIDecFrame.h"
#include "app/TTestApp.h"
#include "resources/MenuResources.h"

namespace tavrel {

void TTestApp::registerPrintCommands() {
    table_.add(
        CmdFilePrint, [this] { CmFilePrint(); }, [this] { return CeFilePrint(); });
    table_.add(
        CmdFilePrintSetup, [this] { CmFilePrintSetup(); }, [this] { return CeFilePrint(); });
    table_.add(
        CmdFilePrintPreview, [this] { CmFilePrintPreview(); }, [this] { return CeFilePrint(); });
}

QString TTestApp::defaultPrinterName() const {
    return defaultPrinter_ ? defaultPrinter_() : QPrinterInfo::defaultPrinterName();
}

QPrinter& TTestApp::printer() {
    // A change of the default printer is seen when the printer is next used:
    // the system sends no notice of it here.
    EvWinIniChange();
    if (!AppPrinter) {
        AppPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printerFollows_ = defaultPrinterName();
        if (!printerFollows_.isEmpty()) AppPrinter->setPrinterName(printerFollows_);
        printerMade_ = AppPrinter->printerName();
    }
    return *AppPrinter;
}

void TTestApp::EvWinIniChange() {
    if (!AppPrinter) return;
    const QString now = defaultPrinterName();
    // Only a printer that still is the one it was made for follows the default:
    // one the operator chose in the dialogs stays.
    const bool following = AppPrinter->printerName() == printerMade_;
    if (following && now != printerFollows_) {
        AppPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printerFollows_ = now;
        if (!now.isEmpty()) AppPrinter->setPrinterName(now);
        printerMade_ = AppPrinter->printerName();
    }
}

void TTestApp::CmFilePrint() {
    QPrinter& p = printer();
    QWidget* client = frame_ ? frame_->client() : nullptr;
    const QString title = frame_ ? frame_->windowTitle().left(260) : QString();
    TApxPrintout printout(title, client, &p);
    ++PrintNesting;
    bool print = false;
    if (printDialogRunner_) {
        print = printDialogRunner_(p);
    } else {
        QPrintDialog dialog(&p, QApplication::activeWindow());
        dialog.setMinMax(printout.GetDialogInfo().minPage, 9999);
        print = dialog.exec() == QDialog::Accepted;
    }
    if (print) printout.Print();
    --PrintNesting;
}

void TTestApp::CmFilePrintSetup() {
    QPageSetupDialog dialog(&printer(), frame_.get());
    dialog.exec();
}

void TTestApp::CmFilePrintPreview() {
    TSDIDecFrame* frame = frame_.get();
    if (!frame) return;
    QPrinter& p = printer();
    ++PrintNesting;
    auto* preview = new TApxPreviewWin(frame, frame->client(), &p, QStringLiteral("Print Preview"),
                                       [this] { return CeFilePrint(); });
    preview->SetupWindow();
    preview->setGeometry(frame->geometry());
    preview->show();
    frame->hide();
    frame->setEnabled(false);
    if (previewRunner_)
        previewRunner_(*preview);
    else
        preview->runModal();
    frame->setEnabled(true);
    frame->setGeometry(preview->geometry());
    frame->show();
    --PrintNesting;
    frame->update();
    delete preview;
}

}  // namespace tavrel
