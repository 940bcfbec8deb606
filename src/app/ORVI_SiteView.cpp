#include "app/ORVI_SiteView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/LineWaitGuard.h"
#include "app/TTestApp.h"
#include "comm/ModemDialogue.h"
#include "monitor/Connection.h"
#include "monitor/LineOwner.h"
#include "platform/XH.h"
#include "resources/DialogTemplate.h"
#include "resources/Dialogs.h"
#include "resources/MenuResources.h"
#include "widgets/MessageBoxes.h"

namespace tavrel {

namespace {

constexpr int TreeControlId = 101;
constexpr int SiteNameControlId = 112;
constexpr int SerialControlId = 118;
constexpr int StatusControlId = 113;
constexpr int GaugeControlId = 114;

std::string currentDirectory() {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::string() : here.string();
}

// Takes the text of a finished label edit to the view instead of the model:
// the view names the record, and the item shows what the record stored.
class LabelEditDelegate final : public QStyledItemDelegate {
  public:
    using Edited = std::function<void(const QModelIndex&, const QString&)>;
    LabelEditDelegate(QObject* parent, Edited edited)
        : QStyledItemDelegate(parent), edited_(std::move(edited)) {}

    void setModelData(QWidget* editor, QAbstractItemModel* /*model*/,
                      const QModelIndex& index) const override {
        if (auto* line = qobject_cast<QLineEdit*>(editor)) edited_(index, line->text());
    }

  private:
    Edited edited_;
};

}  // namespace

ORVI_SiteView::ORVI_SiteView(QWidget* parent, std::string directory, Clock& clock)
    : QWidget(parent),
      directory_(std::move(directory)),
      clock_(clock),
      comSettings_([] { return TavrelIniDocument(); }),
      engine_(this),
      table_(directory_),
      sequencer_(engine_, table_, settings_, *this, clock_),
      scheduler_(sequencer_, siteTree_) {
    setObjectName(QStringLiteral("siteView"));
    // The journal lies beside the site table.
    XH_SetDirectory(directory_.empty() ? currentDirectory() : directory_);
    engine_.SetComSettingsSource(&comSettings_);
    sequencer_.setReceiver(this);
    sequencer_.setTree(&siteTree_);
    sequencer_.setDataDirectory(directory_);
    setUpSaveReport();
    // A view begins a run of the program: its boxes open (one started again
    // after an end, as tests and tools do, has them back).
    SetMessageBoxesEnded(false);
    // While the line waits for the modem the window is painted and nothing else runs.
    waitGuard_ = std::make_unique<LineWaitGuard>();
    waitGuard_->setStatusSink([this](const QString& text) { showWaitStatus(text); });
    messageBox_ = [this](const std::string& text, const std::string& caption) {
        ShowMessageBox(this, text, caption);
    };

    const QSize size = buildDialog(this, SiteViewDialogResource());
    setMinimumSize(size);
    tree_ = control<QTreeWidget>(this, TreeControlId);
    siteName_ = control<QLineEdit>(this, SiteNameControlId);
    serial_ = control<QLineEdit>(this, SerialControlId);
    status_ = control<QLineEdit>(this, StatusControlId);
    gauge_ = control<QProgressBar>(this, GaugeControlId);

    siteTree_.attach(tree_);
    tree_->setItemDelegate(new LabelEditDelegate(
        tree_, [this](const QModelIndex& index, const QString& text) { EvTreeEndLabelEdit(index, text); }));
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] { EvTreeSelChanged(); });
    // Queued: the tree ends its double click (and cancels its delayed label edit) before the dialog runs.
    connect(
        tree_, &QTreeWidget::itemDoubleClicked, this, [this] { EvTreeDblClk(); }, Qt::QueuedConnection);
    tree_->viewport()->installEventFilter(this);

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("timer%1").arg(TimerId));
    timer_->setInterval(TimerPeriodMs);
    connect(timer_, &QTimer::timeout, this, [this] { EvTimer(); });

    commands_.add(CmdConnectSite, this, &ORVI_SiteView::CmConnectSite, &ORVI_SiteView::CeConnectSite);
    commands_.add(CmdDisconnectSite, this, &ORVI_SiteView::CmDisconnectSite);
    registerRecordCommands();
    registerServiceCommands();
    registerFirmwareCommands();
    registerSettingsCommands();
    registerImportCommands();
    setUpPanels();
}

ORVI_SiteView::~ORVI_SiteView() {
    // Nothing is painted any more: a call still on the line is hung up all the
    // same, without a box for what fails (a view destroyed without its window's
    // close, as tools and tests do, leaves the boxes to whoever comes next).
    waitGuard_.reset();
    if (!ended_) {
        const bool boxesEnded = MessageBoxesEnded();
        SetMessageBoxesEnded();
        EndProgram();
        SetMessageBoxesEnded(boxesEnded);
    }
    endDrag();
    // The tree goes first, while everything its signals reach still exists.
    tree_->viewport()->removeEventFilter(this);
    tree_->blockSignals(true);
    siteTree_.attach(nullptr);
    delete tree_;
    tree_ = nullptr;
}

void ORVI_SiteView::EndProgram() {
    if (ended_) return;
    if (InsideWait()) {
        RunAfterLineWait(this, [this] { EndProgram(); });
        return;
    }
    ended_ = true;
    // No tick dials again.
    timer_->stop();
    {
        // The whole end within its bound, whatever the modem answers; the rest is quick.
        const ModemDeadline bounded(EndModemWaitsMs, clock_);
        sequencer_.line().ReleaseAtExit();
    }
    // What the table holds reaches the disk; one that cannot be saved is told
    // once more, as the end tells failures: in the journal and on stderr.
    table_.flushPendingSave();
    if (saveReport_.failing()) table_.SaveSiteTable();
    if (saveReport_.failing()) TellInsteadOfBox(saveReport_.note(), WarningCaption);
}

void ORVI_SiteView::showWaitStatus(const QString& text) {
    auto* frame = qobject_cast<QMainWindow*>(window());
    if (!frame) return;
    if (text.isEmpty())
        frame->statusBar()->clearMessage();
    else
        frame->statusBar()->showMessage(text);
}

void ORVI_SiteView::setMessageBox(MessageBox box) {
    messageBox_ = std::move(box);
}

void ORVI_SiteView::showMessage(const std::string& text, const std::string& caption) {
    if (messageBox_) messageBox_(text, caption);
}

void ORVI_SiteView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (setUp_ || setUpQueued_) return;
    setUpQueued_ = true;
    // After the first paint: the modem reset may hold the thread for a while.
    QTimer::singleShot(0, this, [this] { SetupWindow(); });
}

void ORVI_SiteView::SetupWindow() {
    // After the end (a signal before the first paint) nothing starts.
    if (setUp_ || ended_) return;
    setUp_ = true;

    gauge_->setRange(0, 100);
    gauge_->setValue(0);
    gauge_->setFormat(QStringLiteral("%p%"));
    gauge_->setTextVisible(true);
    gauge_->show();

    ReadIniSettings(settings_, clock_);
    showSettingsNotice();
    placeSaveStatus();
    LoadSiteTable();
    RefreshDisplay();
    // What the load has to say, once the panels show what they should.
    for (const auto& [text, caption] : std::exchange(loadMessages_, {})) showMessage(text, caption);
    timer_->start();
    // LinkState and KeepAliveTicks to 0, "AT", the PIN and init strings, then direct mode.
    sequencer_.line().ModemReset();
    commandStateChanged();
}

// ---- tree ------------------------------------------------------------------------

void ORVI_SiteView::LoadSiteTable() {
    siteTree_.clear();
    // The boxes of the load wait until the window is set up (SetupWindow).
    table_.setMessageBox([this](const std::string& text, const std::string& caption) {
        loadMessages_.emplace_back(text, caption);
    });
    // The load's own save tells the report of a table that cannot be written.
    const TableLoadResult loaded = table_.LoadSiteTable();
    // "Can not open file" was the table's own box; every other rejection is told here.
    if (loaded == TableLoadResult::Rejected || loaded == TableLoadResult::NoMemory)
        loadMessages_.emplace_back(table_.rejectionMessage(), WarningCaption);
    table_.setMessageBox(
        [this](const std::string& text, const std::string& caption) { showMessage(text, caption); });
    siteTree_.fill(table_);
    scheduler_.resetCursor();
}

void ORVI_SiteView::GetSelectedRecord() {
    tavrel::GetSelectedRecord(siteTree_, table_);
}

bool ORVI_SiteView::FindTreeItemByHandle(TreeItemId handle, TreeItemId& node) const {
    return siteTree_.findByHandle(handle, table_.count(), node);
}

bool ORVI_SiteView::FindTreeItemByRecord(uint32_t slot, TreeItemId& node) const {
    return siteTree_.findByRecord(slot, table_.count(), node);
}

void ORVI_SiteView::EvTreeSelChanged() {
    UpdateSiteDisplay();
    commandStateChanged();
}

void ORVI_SiteView::EvTreeEndLabelEdit(const QModelIndex& index, const std::optional<QString>& text) {
    if (!text) return;
    const TreeItemId item = siteTree_.idAt(index);
    uint32_t slot = 0;
    if (!siteTree_.itemData(item, slot) || slot >= table_.count()) return;
    const std::string name = latin1Bytes(text->left(NameLength));
    if (!RenameAllowed(slot, name)) return;
    SiteRecordRef r = table_.record(slot);
    r.setName(name);
    siteTree_.setItemText(item, r.name());
    siteTree_.setItemImage(item, r.state() & 15);
    siteTree_.sortAll();
    table_.SaveSiteTable();
}

bool ORVI_SiteView::EvTreeBeginDrag(QPoint position) {
    if (dragging_) return false;
    QTreeWidgetItem* hit = tree_->itemAt(position);
    TreeItemId node = NoTreeItem;
    if (!FindTreeItemByHandle(siteTree_.idOf(hit), node)) return false;
    uint32_t slot = 0;
    if (!siteTree_.itemData(node, slot) || slot >= table_.count() || !table_.record(slot).isSite())
        return false;

    dragging_ = true;
    dragItem_ = node;
    dropTarget_ = NoTreeItem;
    // The dragged item's picture follows the mouse, its top-left corner at the pointer.
    dragImage_ = std::make_unique<QLabel>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    dragImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
    dragImage_->setAttribute(Qt::WA_ShowWithoutActivating);
    const QRect rect = tree_->visualItemRect(hit);
    if (!rect.isEmpty())
        dragImage_->setPixmap(tree_->viewport()->grab(rect));
    else
        dragImage_->setText(hit->text(0));
    dragImage_->move(tree_->viewport()->mapToGlobal(position));
    dragImage_->show();
    tree_->viewport()->setCursor(Qt::DragMoveCursor);
    return true;
}

void ORVI_SiteView::EvMouseMove(QPoint position) {
    if (!dragging_) return;
    if (dragImage_) dragImage_->move(tree_->viewport()->mapToGlobal(position));
    // Leaving the items keeps the last target.
    if (!tree_->viewport()->rect().contains(position)) return;
    const TreeItemId under = siteTree_.idOf(tree_->itemAt(position));
    if (under != NoTreeItem) dropTarget_ = under;
}

void ORVI_SiteView::EvLButtonUp(QPoint /*position*/) {
    if (!dragging_) return;
    const TreeItemId dragged = dragItem_;
    const TreeItemId target = dropTarget_;
    endDrag();

    TreeItemId draggedNode = NoTreeItem;
    TreeItemId targetNode = NoTreeItem;
    uint32_t draggedSlot = 0;
    uint32_t targetSlot = 0;
    if (target == NoTreeItem || target == dragged || !FindTreeItemByHandle(dragged, draggedNode) ||
        !FindTreeItemByHandle(target, targetNode) || !siteTree_.itemData(draggedNode, draggedSlot) ||
        !siteTree_.itemData(targetNode, targetSlot) || draggedSlot >= table_.count() ||
        targetSlot >= table_.count())
        return;
    SiteRecordRef site = table_.record(draggedSlot);
    ConstSiteRecordRef onto = table_.record(targetSlot);
    // Only a site moves, and only under a region: anything else would lose its item.
    if (!site.isSite() || !onto.inUse()) return;
    const TreeItemId newParent = onto.isRegion() ? targetNode : siteTree_.parent(targetNode);
    if (newParent == NoTreeItem) return;
    const uint32_t newParentId = onto.isRegion() ? targetSlot : onto.parentId();

    siteTree_.removeItem(draggedNode);
    site.setParentId(newParentId);
    siteTree_.addItem(newParent, draggedSlot, site.name(), site.state() & 15);
    siteTree_.sortChildren(newParent);
    siteTree_.sortChildren(targetNode);
    table_.SaveSiteTable();
    scheduler_.resetCursor();
}

void ORVI_SiteView::endDrag() {
    if (dragging_ && tree_) tree_->viewport()->unsetCursor();
    dragging_ = false;
    dragItem_ = NoTreeItem;
    dropTarget_ = NoTreeItem;
    dragImage_.reset();
}

void ORVI_SiteView::forgetTreePress() {
    // A release outside every item ends the tree's own handling of the press
    // without a click, so no label edit starts on the dragged item.
    forgettingPress_ = true;
    QWidget* viewport = tree_->viewport();
    const QPointF outside(-1, -1);
    QMouseEvent release(QEvent::MouseButtonRelease, outside, viewport->mapToGlobal(outside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &release);
    forgettingPress_ = false;
}

void ORVI_SiteView::EvTreeDblClk() {
    // A double click queued before a wait opens its dialog after it, not inside.
    if (InsideWait()) {
        RunAfterLineWait(this, [this] { EvTreeDblClk(); });
        return;
    }
    GetSelectedRecord();
    const bool region = table_.kindAt(table_.selectedIndex()) == static_cast<uint8_t>(RecordKind::Region);
    runCommand(region ? CmdEditRegion : CmdEditSite);
}

bool ORVI_SiteView::eventFilter(QObject* watched, QEvent* event) {
    if (!tree_ || watched != tree_->viewport() || forgettingPress_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // A drag whose release went elsewhere (a box opened meanwhile) ends without a drop.
            if (dragging_) endDrag();
            if (mouse->button() == Qt::LeftButton) {
                pressPosition_ = mouse->position().toPoint();
                pressArmed_ = true;
            }
            break;
        }
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint position = mouse->position().toPoint();
            if (dragging_) {
                EvMouseMove(position);
                return true;
            }
            if (pressArmed_ && (mouse->buttons() & Qt::LeftButton) &&
                (position - pressPosition_).manhattanLength() >= QApplication::startDragDistance()) {
                pressArmed_ = false;
                if (EvTreeBeginDrag(pressPosition_)) {
                    EvMouseMove(position);
                    return true;
                }
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            pressArmed_ = false;
            if (dragging_) {
                EvLButtonUp(mouse->position().toPoint());
                forgetTreePress();
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void ORVI_SiteView::contextMenuEvent(QContextMenuEvent* event) {
    // The view's context menu has no entries.
    event->accept();
}

// ---- timer and engine ------------------------------------------------------------

void ORVI_SiteView::EvTimer() {
    // A message box opened by a tick (a table that cannot be saved) runs its own
    // loop; the ticks it delivers must not start the walk again from inside the walk.
    if (inTick_ || InsideWait()) return;
    // A signal or a close that came during a wait ends the program next: no tick
    // starts anything (a dial) before it.
    if (TerminationSignalsReceived() > 0 || LineWaitGuard::ClosesPending() > 0) return;
    inTick_ = true;
    scheduler_.EvTimer();
    inTick_ = false;
    commandStateChanged();
}

uint32_t ORVI_SiteView::EvConnectionEvent(uint32_t code, uint32_t jobNumber) {
    return sequencer_.EvConnectionEvent(code, jobNumber);
}

// ---- commands --------------------------------------------------------------------

void ORVI_SiteView::runCommand(int id) {
    if (InsideWait()) {
        RunAfterLineWait(this, [this, id] { runCommand(id); });
        return;
    }
    const ResponseTable::Entry* entry = commands_.find(id);
    if (!entry || !entry->handler) return;
    if (entry->enabler && !entry->enabler()) return;
    entry->handler();
}

bool ORVI_SiteView::CeConnectSite() const {
    // Between a chain's answers the line is not idle.
    return sequencer_.line().idle();
}

void ORVI_SiteView::CmConnectSite() {
    GetSelectedRecord();
    sequencer_.line().Connect();
    commandStateChanged();
}

void ORVI_SiteView::CmDisconnectSite() {
    sequencer_.line().Disconnect();
    commandStateChanged();
}

void ORVI_SiteView::closeEvent(QCloseEvent* event) {
    // The program ends (File > Exit, the window manager, a signal), the window
    // still painted; nobody may be there to close a box from now on.
    RunAfterLineWait(this, [this] {
        NoteProgramEnd();
        SetMessageBoxesEnded();
        EndProgram();
    });
    QWidget::closeEvent(event);
}

// ---- display ---------------------------------------------------------------------

void ORVI_SiteView::setEditText(QLineEdit* edit, const std::string& text) {
    if (edit) edit->setText(latin1Text(text));
}

void ORVI_SiteView::setServedSiteName(const std::string& text) {
    setEditText(siteName_, text);
}

void ORVI_SiteView::setServedSerial(const std::string& text) {
    setEditText(serial_, text);
}

void ORVI_SiteView::clearStatus() {
    status_->clear();
    status_->setToolTip(QString());
}

void ORVI_SiteView::appendStatus(const std::string& text) {
    // Longer than the field, a message is read from its start; a reply appended
    // to a step shows at the end, beside it. The tooltip holds the whole status.
    const bool first = status_->text().isEmpty();
    status_->setText(status_->text() + latin1Text(text));
    if (first) status_->setCursorPosition(0);
    status_->setToolTip(status_->text());
}

void ORVI_SiteView::setGauge(uint32_t percent) {
    gauge_->setValue(static_cast<int>(std::min<uint32_t>(percent, 100)));
}

}  // namespace tavrel
