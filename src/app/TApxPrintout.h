#pragma once
// Printing a window: the printout that renders a window onto printer pages,
// and the interface of the windows that lay themselves out page by page (the
// text view). Any other window prints as one page, scaled so that the page
// resembles the window.
//
// Pages are drawn through a QPainter on any paint device (a printer, a PDF
// file, a preview image); sizes come from the device, so the same page breaks
// show in the preview and on paper.

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;
class QPrinter;

namespace tavrel {

class PagedPrintable {
  public:
    virtual ~PagedPrintable() = default;
    // The number of pages for a page of that size on the painter's device (at least 1).
    virtual int PrintPageCount(QPainter& painter, const QRect& page) = 0;
    // Draws page number `page` (from 1) into the page rectangle.
    virtual void PrintPage(QPainter& painter, const QRect& page, int pageNumber) = 0;
};

class TApxPrintout {
  public:
    struct DialogInfo {
        int minPage = 1;
        int maxPage = 1;
        int fromPage = 0;  // the selection start
        int toPage = 0;
    };

    // window: not owned. scale: the page is scaled to resemble the window.
    TApxPrintout(QString title, QWidget* window, QPrinter* printer, bool scale = true);

    const QString& title() const { return title_; }
    QWidget* window() const { return window_; }
    QPrinter* printer() const { return printer_; }

    DialogInfo GetDialogInfo() const;
    // Counts the pages for the painter's device: the window's own count for a
    // paged window, one page for any other.
    void BeginPrinting(QPainter& painter);
    bool HasPage(int page) const { return page >= minPage_ && page <= maxPage_; }
    // Draws one page into the whole of the painter's device.
    void PrintPage(QPainter& painter, int page);
    int minPage() const { return minPage_; }
    int maxPage() const { return maxPage_; }

    // Prints the whole job on the printer: every page of its range, or all of
    // them when it gives none. False when the printer cannot be painted on.
    bool Print();

  private:
    QString title_;
    QPointer<QWidget> window_;
    QPrinter* printer_ = nullptr;
    bool scale_ = true;
    int minPage_ = 1;
    int maxPage_ = 1;
};

}  // namespace tavrel
