/*
 * Shows a printout as one or two page pictures under a toolbar, in a window that runs its own
 * modal loop until Done or the close box. SetupWindow creates the first page widget and has the
 * printout count its pages against a quarter-size image; every command then moves firstPage_ and
 * lastPage_ and calls showPages, which numbers the page widgets, sets the label, lays the pages
 * out and refreshes the enablers. Each page widget renders its page lazily into an image cached at
 * the widget's own size. The two-page view exists only while page2_ does.
 */
#include "app/TApxPreviewWin.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QResizeEvent>
#include <QStyle>
#include <QToolBar>
#include <algorithm>

#include "resources/Bitmaps.h"

namespace tavrel {

namespace {

constexpr int CmdFilePrintId = 24337;
// Applied to the height and to each page's share of the width, so at least 5 % of the limiting
// side stays free around a page.
constexpr double PageFill = 0.95;

// The printer page in device pixels, and its resolution.
QSize printerPage(const QPrinter* printer) {
    const QRect r = printer->pageLayout().paintRectPixels(printer->resolution());
    // An empty paint rectangle becomes 1 x 1, so callers that divide by the page's width or height
    // never divide by zero.
    return r.isEmpty() ? QSize(1, 1) : r.size();
}

// A picture of the page at `size`, with the resolution scaled so that fonts
// and page breaks come out as on paper.
QImage renderPage(TApxPrintout& printout, const QPrinter* printer, int page, QSize size) {
    // Kept at least 1 x 1, as a widget that has not been sized yet may ask for an empty picture.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(Qt::white);
    const QSize paper = printerPage(printer);
    // Example: a 600 dpi printer with a 4800 pixel wide page and a 480 pixel wide image gives 60
    // dpi, so fonts measured on the image take the same share of the page as on paper.
    const double dpi = printer->resolution() * static_cast<double>(image.width()) / paper.width();
    // 60 dpi gives 2362 dots per metre; the floor of 1 keeps a tiny image's resolution valid.
    const int dotsPerMeter = std::max(1, static_cast<int>(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    // A page number below 1 leaves the picture blank white.
    if (page >= 1) {
        QPainter painter(&image);
        printout.PrintPage(painter, page);
    }
    return image;
}

}  // namespace

// One page picture of the preview.
class PreviewPage : public QWidget {
  public:
    PreviewPage(QWidget* parent, TApxPrintout& printout, const QPrinter* printer)
        : QWidget(parent), printout_(printout), printer_(printer) {}
    void setPage(int page) {
        // Dropping the cached picture makes the next paint render the new page; update() schedules
        // that paint.
        page_ = page;
        image_ = QImage();
        update();
    }
    int page() const { return page_; }
    QImage image() {
        // Rendered again when nothing is cached or the widget was resized since, so a new layout
        // gives a picture at the new size.
        if (image_.isNull() || image_.size() != size())
            image_ = renderPage(printout_, printer_, page_, size());
        return image_;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(0, 0, image());
        painter.setPen(Qt::black);
        // A one-pixel frame; the -1 adjustment keeps the right and bottom edges inside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

  private:
    TApxPrintout& printout_;
    const QPrinter* printer_;
    int page_ = 1;
    QImage image_;
};

namespace {

// The frame's client: lays the pages out whenever its size changes.
class PreviewLayout : public QWidget {
  public:
    PreviewLayout(QWidget* parent, std::function<void()> onResize)
        : QWidget(parent), onResize_(std::move(onResize)) {
        setBackgroundRole(QPalette::Dark);
        setAutoFillBackground(true);
    }

  protected:
    // Each resize calls back into the preview, which places the page widgets again.
    void resizeEvent(QResizeEvent*) override { onResize_(); }

  private:
    std::function<void()> onResize_;
};

}  // namespace

TApxPreviewWin::TApxPreviewWin(QWidget* parent, QWidget* window, QPrinter* printer, const QString& title,
                               std::function<bool()> printEnabled)
    : QMainWindow(parent, Qt::Window),
      window_(window),
      printer_(printer),
      printout_(std::make_unique<TApxPrintout>(QStringLiteral("Print Preview"), window, printer)),
      printEnabled_(std::move(printEnabled)) {
    setWindowTitle(title);
    bar_ = addToolBar(QStringLiteral("Preview"));
    bar_->setMovable(false);
    QFont barFont = bar_->font();
    barFont.setPointSize(10);
    bar_->setFont(barFont);
    // Each action carries its id in data(), which action() searches, and in an object name of the
    // form "c<id>".
    auto add = [this](int id, const QString& text, QStyle::StandardPixmap icon, auto handler) {
        QAction* a = bar_->addAction(style()->standardIcon(icon), text);
        a->setData(id);
        a->setObjectName(QStringLiteral("c%1").arg(id));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    add(CmdPreviewPrevious, QStringLiteral("Previous Page"), QStyle::SP_ArrowLeft, [this] { CmPrevious(); });
    add(CmdPreviewNext, QStringLiteral("Next Page"), QStyle::SP_ArrowRight, [this] { CmNext(); });
    bar_->addSeparator();
    // The group makes One Page and Two Pages exclusive check marks.
    auto* group = new QActionGroup(this);
    QAction* one =
        add(CmdPreviewOnePage, QStringLiteral("One Page"), QStyle::SP_FileIcon, [this] { CmOnePage(); });
    QAction* two = add(CmdPreviewTwoPages, QStringLiteral("Two Pages"), QStyle::SP_FileDialogDetailedView,
                       [this] { CmTwoPages(); });
    for (QAction* a : {one, two}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    one->setChecked(true);
    bar_->addSeparator();
    pageLabel_ = new QLabel(QStringLiteral("Page 1"), bar_);
    pageLabel_->setObjectName(QStringLiteral("c%1").arg(PreviewPageTextId));
    pageLabel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pageLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Ten average characters plus 8 pixels, so that a "Page n - m" text fits.
    pageLabel_->setMinimumWidth(pageLabel_->fontMetrics().averageCharWidth() * 10 + 8);
    bar_->addWidget(pageLabel_);
    bar_->addSeparator();
    add(CmdFilePrintId, QStringLiteral("Print"), QStyle::SP_DialogSaveButton, [this] {
        // Prints only when an enabler was given and answers true; without one the button does
        // nothing.
        if (printEnabled_ && printEnabled_()) printout_->Print();
    });
    bar_->addSeparator();
    add(CmdPreviewDone, QStringLiteral("Done"), QStyle::SP_DialogCloseButton, [this] { CmPreviewDone(); });

    layout_ = new PreviewLayout(this, [this] { layOutPages(); });
    setCentralWidget(layout_);
}

TApxPreviewWin::~TApxPreviewWin() = default;

void TApxPreviewWin::SetupWindow() {
    // The caption is copied from the parent window, cut to 256 characters.
    if (QWidget* main = parentWidget()) setWindowTitle(main->windowTitle().left(256));
    setWindowIcon(resourceIcon(ProgramIconId));
    page1_ = new PreviewPage(layout_, *printout_, printer_);
    page1_->setObjectName(QStringLiteral("page1"));
    page1_->show();
    // The page count at the preview's own page size.
    QImage probe(printerPage(printer_) / 4, QImage::Format_RGB32);
    const int dotsPerMeter = std::max(1, static_cast<int>(printer_->resolution() / 4 / 0.0254));
    probe.setDotsPerMeterX(dotsPerMeter);
    probe.setDotsPerMeterY(dotsPerMeter);
    {
        QPainter painter(&probe);
        // The painter ends with this block, before the pages are shown.
        printout_->BeginPrinting(painter);
    }
    firstPage_ = lastPage_ = 1;
    showPages();
}

bool TApxPreviewWin::portraitPaper() const {
    const QSize page = printerPage(printer_);
    // Two pages need a portrait page: not landscape and at least as high as it is wide, so a
    // square page counts as portrait.
    return printer_->pageLayout().orientation() != QPageLayout::Landscape && page.height() >= page.width();
}

int TApxPreviewWin::pagesShown() const {
    // page2_ can exist yet be hidden, when both page numbers are equal.
    return page2_ && !page2_->isHidden() ? 2 : 1;
}

QString TApxPreviewWin::pageText() const {
    return pageLabel_->text();
}

QAction* TApxPreviewWin::action(int id) const {
    // Linear search by id; updateCommands uses the result unchecked, which holds because the
    // constructor adds every id it asks for.
    for (QAction* a : bar_->actions())
        if (a->data().toInt() == id) return a;
    return nullptr;
}

QImage TApxPreviewWin::pageImage(int index) const {
    PreviewPage* p = index == 0 ? page1_ : page2_;
    // An empty image for a page widget that is absent or hidden.
    return p && !p->isHidden() ? p->image() : QImage();
}

void TApxPreviewWin::updateCommands() {
    // Previous is off on page 1, Next is off once the last shown page is the printout's last.
    action(CmdPreviewPrevious)->setEnabled(firstPage_ != 1);
    action(CmdPreviewNext)->setEnabled(lastPage_ != printout_->maxPage());
    action(CmdPreviewTwoPages)->setEnabled(portraitPaper());
    action(CmdFilePrintId)->setEnabled(printEnabled_ ? printEnabled_() : false);
}

void TApxPreviewWin::showPages() {
    if (page1_) page1_->setPage(firstPage_);
    // A one-page document shows its page alone, also in the two-page view.
    const bool second = page2_ && lastPage_ != firstPage_;
    if (page2_) {
        page2_->setVisible(second);
        if (second) page2_->setPage(lastPage_);
    }
    pageLabel_->setText(firstPage_ == lastPage_
                            ? QStringLiteral("Page %1").arg(firstPage_)
                            : QStringLiteral("Page %1 - %2").arg(firstPage_).arg(lastPage_));
    layOutPages();
    updateCommands();
}

void TApxPreviewWin::layOutPages() {
    if (!page1_) return;
    const QSize client = layout_->size();
    const QSize paper = printerPage(printer_);
    const int n = pagesShown();
    // Each page in its share of the width, 95 % of whichever limits.
    const double cellW = client.width() / static_cast<double>(n);
    double h = client.height() * PageFill;
    double w = h * paper.width() / paper.height();
    if (w > cellW * PageFill) {
        w = cellW * PageFill;
        h = w * paper.height() / paper.width();
    }
    const QSize size(std::max(1, static_cast<int>(w)), std::max(1, static_cast<int>(h)));
    const int top = (client.height() - size.height()) / 2;
    page1_->setGeometry(static_cast<int>((cellW - size.width()) / 2), top, size.width(), size.height());
    if (n == 2)
        page2_->setGeometry(static_cast<int>(cellW + (cellW - size.width()) / 2), top, size.width(),
                            size.height());
}

void TApxPreviewWin::CmPrevious() {
    // Both numbers move together, so the view keeps its one or two pages; nothing happens at the
    // printout's first page.
    if (printout_->minPage() < firstPage_) {
        --firstPage_;
        --lastPage_;
        showPages();
    }
}

void TApxPreviewWin::CmNext() {
    // Stops once the last shown page is the printout's last.
    if (lastPage_ < printout_->maxPage()) {
        ++firstPage_;
        ++lastPage_;
        showPages();
    }
}

void TApxPreviewWin::CmOnePage() {
    action(CmdPreviewOnePage)->setChecked(true);
    // One Page deletes the second widget, and showPages then treats the view as one page.
    delete page2_;
    page2_ = nullptr;
    lastPage_ = firstPage_;
    showPages();
}

void TApxPreviewWin::CmTwoPages() {
    // Landscape paper ignores the command and keeps the current check mark.
    if (!portraitPaper()) return;
    action(CmdPreviewTwoPages)->setChecked(true);
    // Already in the two-page view: only the check mark is set.
    if (page2_) return;
    page2_ = new PreviewPage(layout_, *printout_, printer_);
    page2_->setObjectName(QStringLiteral("page2"));
    // Example: with 5 pages at page 5 the view shows 4 and 5; with a single page both numbers stay
    // 1, and showPages hides the second widget.
    if (firstPage_ == printout_->maxPage()) {
        // At the last page: step back, so that two pages of the document show.
        if (printout_->maxPage() >= 2) {
            --firstPage_;
            lastPage_ = firstPage_ + 1;
        } else {
            lastPage_ = firstPage_;
        }
    } else {
        lastPage_ = firstPage_ + 1;
    }
    showPages();
}

void TApxPreviewWin::CmPreviewDone() {
    // ended_ makes a later runModal return at once; a running loop is left here.
    ended_ = true;
    if (loop_) loop_->quit();
}

void TApxPreviewWin::runModal() {
    if (ended_) return;
    // A nested event loop; loop_ points at it only while exec runs.
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
}

void TApxPreviewWin::closeEvent(QCloseEvent* event) {
    CmPreviewDone();
    // The close box only ends the modal run; the event is ignored, so the window is not closed by
    // it.
    event->ignore();
}

}  // namespace tavrel
