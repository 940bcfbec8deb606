#pragma once
// The print preview: a frame with a control bar (previous and next page, one
// or two pages, the page text, print, done) over one or two page pictures of
// the printout, each laid out centred with the printer page's aspect ratio in
// 95 % of the client's height or width.

#include <QImage>
#include <QMainWindow>
#include <functional>
#include <memory>

#include "app/TApxPrintout.h"

class QAction;
class QEventLoop;
class QLabel;
class QPrinter;
class QToolBar;

namespace tavrel {

inline constexpr int CmdPreviewPrevious = 24500;
inline constexpr int CmdPreviewNext = 24501;
inline constexpr int CmdPreviewOnePage = 24502;
inline constexpr int CmdPreviewTwoPages = 24503;
inline constexpr int PreviewPageTextId = 24504;
inline constexpr int CmdPreviewDone = 24505;

class PreviewPage;

class TApxPreviewWin : public QMainWindow {
    Q_OBJECT
  public:
    // window: the window previewed; printer: not owned. printEnabled tells
    // whether the bar's print button may be used (the application's enabler).
    TApxPreviewWin(QWidget* parent, QWidget* window, QPrinter* printer, const QString& title,
                   std::function<bool()> printEnabled = {});
    ~TApxPreviewWin() override;

    // The caption, the icon and the first page; the page count of the printout.
    void SetupWindow();
    // Runs until Done or the close box; returns at once when the preview was ended.
    void runModal();

    void CmPrevious();
    void CmNext();
    void CmOnePage();
    void CmTwoPages();
    void CmPreviewDone();
    // Runs the enablers of the bar.
    void updateCommands();

    int firstPage() const { return firstPage_; }
    int lastPage() const { return lastPage_; }
    int pageCount() const { return printout_->maxPage(); }
    // Pages shown side by side (1 or 2).
    int pagesShown() const;
    QString pageText() const;
    QAction* action(int id) const;
    TApxPrintout& printout() { return *printout_; }
    // The picture of a shown page (index 0 or 1) as last drawn.
    QImage pageImage(int index) const;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void showPages();
    void layOutPages();
    bool portraitPaper() const;

    int firstPage_ = 1;
    int lastPage_ = 1;
    QWidget* window_ = nullptr;
    QPrinter* printer_ = nullptr;
    std::unique_ptr<TApxPrintout> printout_;
    std::function<bool()> printEnabled_;
    QToolBar* bar_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QWidget* layout_ = nullptr;
    PreviewPage* page1_ = nullptr;
    PreviewPage* page2_ = nullptr;
    QEventLoop* loop_ = nullptr;
    bool ended_ = false;
};

}  // namespace tavrel
