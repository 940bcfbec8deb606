/*
 * Draws a window onto pages of any QPainter device. BeginPrinting must run first: it sets the page
 * range that PrintPage checks through HasPage. A window implementing PagedPrintable counts and
 * draws its own pages; any other window is rendered as one page, laid out at the page's size in
 * screen pixels when scaling is on. Print joins these steps for the printer's page range.
 */
#include "app/TApxPrintout.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <algorithm>

namespace tavrel {

namespace {

QRect deviceRect(const QPainter& painter) {
    const QPaintDevice* d = painter.device();
    // The whole device from the origin; an empty rectangle when the painter has no device.
    return d ? QRect(0, 0, d->width(), d->height()) : QRect();
}

int screenDpi(bool horizontal) {
    const QScreen* s = QGuiApplication::primaryScreen();
    // 96 dpi when there is no screen or it reports no positive resolution.
    if (!s) return 96;
    const qreal dpi = horizontal ? s->logicalDotsPerInchX() : s->logicalDotsPerInchY();
    return dpi > 0 ? static_cast<int>(dpi) : 96;
}

}  // namespace

TApxPrintout::TApxPrintout(QString title, QWidget* window, QPrinter* printer, bool scale)
    : title_(std::move(title)), window_(window), printer_(printer), scale_(scale) {}

TApxPrintout::DialogInfo TApxPrintout::GetDialogInfo() const {
    DialogInfo info;
    info.minPage = 1;
    // At least one page; a from and to of 0 mean no selection.
    info.maxPage = std::max(maxPage_, 1);
    info.fromPage = 0;
    info.toPage = 0;
    return info;
}

void TApxPrintout::BeginPrinting(QPainter& painter) {
    minPage_ = 1;
    maxPage_ = 1;
    // A window's size limits say nothing about pages: only a window that pages
    // itself has more than one.
    if (auto* paged = dynamic_cast<PagedPrintable*>(window_.data()))
        maxPage_ = std::max(1, paged->PrintPageCount(painter, deviceRect(painter)));
}

void TApxPrintout::PrintPage(QPainter& painter, int page) {
    // Nothing is drawn once the window is gone or the page lies outside the counted range.
    if (!window_ || !HasPage(page)) return;
    const QRect rect = deviceRect(painter);
    if (auto* paged = dynamic_cast<PagedPrintable*>(window_.data())) {
        paged->PrintPage(painter, rect, page);
        return;
    }
    painter.save();
    const QSize old = window_->size();
    QSize logical = old;
    if (scale_) {
        // Laid out at the page's size in screen pixels, then drawn to the page.
        const int dpiX = std::max(1, painter.device()->logicalDpiX());
        const int dpiY = std::max(1, painter.device()->logicalDpiY());
        // Example: a 4800 pixel page at 600 dpi with a 96 dpi screen lays the window out 768
        // pixels wide and scales the painter by 6.25.
        logical = QSize(std::max(1, rect.width() * screenDpi(true) / dpiX),
                        std::max(1, rect.height() * screenDpi(false) / dpiY));
        window_->resize(logical);
        painter.scale(static_cast<qreal>(rect.width()) / logical.width(),
                      static_cast<qreal>(rect.height()) / logical.height());
    }
    window_->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    // The window gets back the size it had before printing.
    if (scale_) window_->resize(old);
    painter.restore();
}

bool TApxPrintout::Print() {
    if (!printer_) return false;
    printer_->setDocName(title_);
    QPainter painter;
    if (!painter.begin(printer_)) return false;
    BeginPrinting(painter);
    int from = printer_->fromPage();
    int to = printer_->toPage();
    // A range of 0 from the printer means the whole document; any range is then clamped to the
    // counted pages, and a start past the end prints nothing.
    if (from <= 0 || to <= 0) {
        from = minPage_;
        to = maxPage_;
    }
    from = std::max(from, minPage_);
    to = std::min(to, maxPage_);
    for (int page = from; page <= to; ++page) {
        // A new sheet between pages only, never before the first.
        if (page > from) printer_->newPage();
        PrintPage(painter, page);
    }
    return painter.end();
}

}  // namespace tavrel
