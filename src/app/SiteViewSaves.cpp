// Saves of the site table that fail: a note in the status bar while they do,
// one message box for each run of failures, and a table that loaded but
// cannot be written, told at start. The box opens from the event loop, never
// inside the tick or the connection event that saved: a call goes on while it
// is shown.

#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QStatusBar>
#include <QTimer>

#include "app/ORVI_SiteView.h"
#include "platform/Clock.h"
#include "widgets/MessageBoxes.h"

namespace tavrel {

namespace {

// The note takes the room left of the clock and ends in "..." where its words
// do not fit; the whole of it is the tooltip.
class SaveStatusLabel : public QLabel {
  public:
    explicit SaveStatusLabel(QWidget* parent) : QLabel(parent) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

}  // namespace

void ORVI_SiteView::setUpSaveReport() {
    saveStatus_ = new SaveStatusLabel(this);
    saveStatus_->setObjectName(QStringLiteral("tableSaveStatus"));
    saveStatus_->setStyleSheet(QStringLiteral("QLabel { color: #b00000; font-weight: bold; }"));
    saveStatus_->hide();
    table_.setSaveObserver(
        [this](TableSaveResult result, const std::string& why) { tableSaved(result, why); });
    // What the table tells on its own (at the load, a file replaced behind the
    // program's back) is shown as it comes; its failed saves come through the report.
    table_.setMessageBox(
        [this](const std::string& text, const std::string& caption) { showMessage(text, caption); });
}

QLabel* ORVI_SiteView::tableSaveStatus() const {
    return saveStatus_;
}

void ORVI_SiteView::placeSaveStatus() {
    auto* frame = qobject_cast<QMainWindow*>(window());
    QStatusBar* bar = frame ? frame->findChild<QStatusBar*>() : nullptr;
    if (!bar || !saveStatus_ || saveStatus_->parent() == bar) return;
    const bool shown = !saveStatus_->isHidden();
    // Left of the clock, in all the room there.
    bar->insertPermanentWidget(0, saveStatus_, 1);
    saveStatus_->setVisible(shown);
}

void ORVI_SiteView::tableSaved(TableSaveResult result, const std::string& why) {
    tell(saveReport_.saved(result, why));
}

void ORVI_SiteView::tell(const TableSaveNotice& notice) {
    if (saveStatus_) {
        saveStatus_->setText(QString::fromLocal8Bit(saveReport_.note()));
        saveStatus_->setToolTip(saveStatus_->text());
        saveStatus_->setVisible(saveReport_.failing());
    }
    if (notice.box.empty()) return;
    showBoxLater(notice.box);
}

void ORVI_SiteView::showBoxLater(const std::string& text) {
    QTimer::singleShot(0, this, [this, text] {
        // A box opened inside a modem wait would run the program inside the wait.
        if (InsideWait()) {
            showBoxLater(text);
            return;
        }
        // A save that succeeded meanwhile has nothing left to tell; at the
        // program's end the end tells it (EndProgram).
        if (saveReport_.failing() && !MessageBoxesEnded()) showMessage(text, WarningCaption);
    });
}

}  // namespace tavrel
