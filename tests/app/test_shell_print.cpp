// The printing facility: the three commands stay off, the text view pages
// into a PDF file, and the preview's page commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "app/PlaceholderClient.h"
#include "app/TApxPreviewWin.h"
#include "app/TApxPrintout.h"
#include "app/TProj0002EditFile.h"
#include "app/TSDIDecFrame.h"
#include "app/TTestApp.h"
#include "resources/MenuResources.h"
#include "support/test_shell_app.h"

namespace tavrel::test {
namespace {

QString lines(int n) {
    QString text;
    for (int i = 1; i <= n; ++i) text += QStringLiteral("Line %1\n").arg(i);
    text.chop(1);
    return text;
}

// Counts page objects in a PDF by finding each "/Type /Page" and skipping the ones that read
// "/Type /Pages", the page-tree node; the 12-character compare covers exactly that longer name.
int pdfPages(const QString& file) {
    std::ifstream in(file.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string pdf = s.str();
    int n = 0;
    // Each new search starts one past the last hit, so every occurrence is visited once.
    for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
        if (pdf.compare(at, 12, "/Type /Pages") != 0) ++n;
    return n;
}

// Two passes: the first with an empty view, the second after 40 lines were set. In both, the three
// print commands must be disabled, must refuse dispatch, and must create no application printer.
TEST(ShellPrint, ThePrintCommandsStayOffInEveryState) {
    shellTestApplication();
    TTestApp app;
    app.setCommandLine({});
    app.setClientFactory([] { return new TProj0002EditFile(); });
    app.InitMainWindow();
    TSDIDecFrame* frame = app.mainWindow();
    for (int pass = 0; pass < 2; ++pass) {
        frame->updateCommands();
        for (int id : {CmdFilePrint, CmdFilePrintSetup, CmdFilePrintPreview}) {
            EXPECT_FALSE(frame->commandAction(id)->isEnabled()) << id;
            EXPECT_FALSE(frame->dispatchCommand(id)) << id;
        }
        EXPECT_EQ(app.appPrinter(), nullptr) << "nothing was printed";
        // Text in the view changes nothing.
        qobject_cast<TProj0002EditFile*>(frame->client())->setPlainText(lines(40));
    }
}

TEST(ShellPrint, TheTextViewPagesIntoAPdfFile) {
    shellTestApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TProj0002EditFile view;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    int perPage = 0;
    {
        QPrinter probe(QPrinter::HighResolution);
        probe.setOutputFormat(QPrinter::PdfFormat);
        probe.setOutputFileName(dir.filePath("probe.pdf"));
        QPainter painter(&probe);
        // Lines per page is measured once on a probe PDF printer, then used to pick the case
        // sizes.
        perPage = view.linesPerPage(painter, QRect(0, 0, probe.width(), probe.height()));
    }
    // perPage above 10 keeps the last case at four pages: exactly perPage lines already spill onto
    // page 2, so a page holds perPage-1 lines. With perPage=60, for example, 185 lines need
    // ceil(185/59)=4 pages, and 4(perPage-1) covers 3*perPage+5 whenever perPage is at least 9.
    ASSERT_GT(perPage, 10);
    struct Case {
        int lines;
        int pages;
    };
    for (Case c : {Case{1, 1}, Case{perPage - 1, 1}, Case{perPage, 2}, Case{perPage + 1, 2},
                   Case{3 * perPage + 5, 4}}) {
        SCOPED_TRACE(c.lines);
        view.setPlainText(lines(c.lines));
        const QString file = dir.filePath(QStringLiteral("text%1.pdf").arg(c.lines));
        printer.setOutputFileName(file);
        TApxPrintout printout(QStringLiteral("Text"), &view, &printer);
        ASSERT_TRUE(printout.Print());
        // The printout's own page count and the pages actually written to the file must both match
        // the case.
        EXPECT_EQ(printout.maxPage(), c.pages);
        EXPECT_EQ(pdfPages(file), c.pages);
    }
    // A window that does not page itself prints as one page.
    PlaceholderClient other;
    other.resize(400, 300);
    printer.setOutputFileName(dir.filePath("window.pdf"));
    TApxPrintout printout(QStringLiteral("Window"), &other, &printer);
    ASSERT_TRUE(printout.Print());
    EXPECT_EQ(pdfPages(dir.filePath("window.pdf")), 1);
}

TEST(ShellPrint, PreviewPagesAndTheTwoPageView) {
    shellTestApplication();
    TProj0002EditFile view;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));

    // A one-page document: the two-page view shows its page alone.
    view.setPlainText(lines(3));
    {
        TApxPreviewWin preview(nullptr, &view, &printer, QStringLiteral("Print Preview"));
        preview.SetupWindow();
        preview.resize(800, 600);
        EXPECT_EQ(preview.pageCount(), 1);
        EXPECT_EQ(preview.pageText(), "Page 1");
        EXPECT_FALSE(preview.action(CmdPreviewPrevious)->isEnabled());
        EXPECT_FALSE(preview.action(CmdPreviewNext)->isEnabled());
        EXPECT_FALSE(preview.action(CmdFilePrint)->isEnabled());
        EXPECT_TRUE(preview.action(CmdPreviewTwoPages)->isEnabled());
        preview.CmTwoPages();
        EXPECT_EQ(preview.firstPage(), 1);
        EXPECT_EQ(preview.lastPage(), 1);
        EXPECT_EQ(preview.pagesShown(), 1);
        EXPECT_EQ(preview.pageText(), "Page 1");
    }

    // Three pages.
    view.setPlainText(lines(400));
    TApxPreviewWin preview(nullptr, &view, &printer, QStringLiteral("Print Preview"));
    preview.SetupWindow();
    preview.resize(800, 600);
    // 400 lines give at least three pages, so the two-page view starting at page 2 can show pages
    // 2 and 3.
    ASSERT_GE(preview.pageCount(), 3);
    const int last = preview.pageCount();
    preview.CmNext();
    EXPECT_EQ(preview.pageText(), "Page 2");
    EXPECT_TRUE(preview.action(CmdPreviewPrevious)->isEnabled());
    preview.CmTwoPages();
    EXPECT_EQ(preview.pageText(), "Page 2 - 3");
    EXPECT_EQ(preview.pagesShown(), 2);
    while (preview.lastPage() < last) preview.CmNext();
    EXPECT_FALSE(preview.action(CmdPreviewNext)->isEnabled());
    preview.CmOnePage();
    EXPECT_EQ(preview.pagesShown(), 1);
    EXPECT_EQ(preview.firstPage(), preview.lastPage());
    // At the last page the two-page view steps back one page.
    while (preview.firstPage() < last) preview.CmNext();
    preview.CmTwoPages();
    EXPECT_EQ(preview.firstPage(), last - 1);
    EXPECT_EQ(preview.lastPage(), last);
    // The page picture holds the text: not all white.
    preview.show();
    QApplication::processEvents();
    const QImage image = preview.pageImage(0);
    ASSERT_FALSE(image.isNull());
    // The scan stops at the first pixel that is not pure white.
    bool ink = false;
    for (int y = 0; y < image.height() && !ink; ++y)
        for (int x = 0; x < image.width() && !ink; ++x) ink = image.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_TRUE(ink);

    // Landscape paper: no two-page view.
    printer.setPageOrientation(QPageLayout::Landscape);
    TApxPreviewWin wide(nullptr, &view, &printer, QStringLiteral("Print Preview"));
    wide.SetupWindow();
    EXPECT_FALSE(wide.action(CmdPreviewTwoPages)->isEnabled());
    wide.CmTwoPages();
    EXPECT_EQ(wide.pagesShown(), 1);
}

TEST(ShellPrint, APrinterThatFollowsTheDefaultIsReplacedWhenItChanges) {
    shellTestApplication();
    TTestApp app;
    app.setCommandLine({});
    app.setClientFactory([] { return new TProj0002EditFile(); });
    app.InitMainWindow();
    QString name = QStringLiteral("first");
    // The source captures name by reference, so changing name later changes what the default
    // printer source reports.
    app.setDefaultPrinterSource([&] { return name; });
    // The dialog runner declines. CmFilePrint still leaves an application printer behind, with
    // printNesting back at 0.
    app.setPrintDialogRunner([](QPrinter&) { return false; });
    app.CmFilePrint();
    QPrinter* before = app.appPrinter();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(app.printNesting(), 0);
    // An unchanged default name keeps the same printer object; once the name changes,
    // EvWinIniChange replaces it.
    app.EvWinIniChange();
    EXPECT_EQ(app.appPrinter(), before) << "unchanged default";
    name = QStringLiteral("second");
    app.EvWinIniChange();
    EXPECT_NE(app.appPrinter(), before);
}

}  // namespace
}  // namespace tavrel::test
