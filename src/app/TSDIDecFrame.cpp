/*
 * Builds the main window's command plumbing around one client widget. Menus, accelerators and the
 * toolbar are made from resource spans, and each entry gets its QAction through commandAction, so
 * a menu item, a shortcut and a button for the same id share one action and one enabled state. A
 * triggered action goes to dispatchCommand, which defers during a line wait, lets the command
 * filter take it, then asks the client's, the frame's and the application's response tables in
 * that order. updateCommands reruns the enablers after each build step, each dispatched command,
 * each menu opening and each call of the client's hook, and the status-bar clock is refreshed once
 * a second.
 */
#include "app/TSDIDecFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <algorithm>

#include "app/LineWaitGuard.h"
#include "app/TProj0002EditFile.h"
#include "platform/Clock.h"
#include "resources/Bitmaps.h"

namespace tavrel {

namespace {

// The locale's long time format without its time-zone field: the clock
// names its zone itself.
QString timeFormatWithoutZone(const QLocale& locale) {
    // Walks the format one character at a time, flipping quoted at each apostrophe so literal text
    // stays whole, and drops every unquoted 't', the zone field of a QLocale format; "h:mm:ss AP
    // t" becomes "h:mm:ss AP " and then, trimmed, "h:mm:ss AP".
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar ch : format) {
        if (ch == QLatin1Char('\'')) quoted = !quoted;
        if (!quoted && ch == QLatin1Char('t')) continue;
        out += ch;
    }
    return out.trimmed();
}

}  // namespace

QString FormatClockText(int64_t wallSeconds, const QLocale& locale) {
    // The seconds are read as UTC, so the shown date and time do not move with the local zone.
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(wallSeconds, Qt::UTC);
    return locale.toString(utc.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(utc.time(), timeFormatWithoutZone(locale)) + QStringLiteral(" UTC");
}

// trackMenuSelection_ only decides whether new actions get a status tip, so it is set in the
// initializer, before any action exists.
TSDIDecFrame::TSDIDecFrame(QWidget* parent, const QString& title, QWidget* client, bool trackMenuSelection)
    : QMainWindow(parent), trackMenuSelection_(trackMenuSelection) {
    setWindowTitle(title);
    setAcceptDrops(true);
    // The frame's own table handles only CmdExit, and close() goes through closeEvent and its
    // can-close hook.
    ownTable_.add(CmdExit, [this] { close(); });
    // Given no client, the frame edits text.
    setClient(client ? client : new TProj0002EditFile());
}

TSDIDecFrame::~TSDIDecFrame() {
    // The client goes first, while the frame's routing still exists.
    if (clientTarget_) clientTarget_->setCommandUpdateHook({});
    // takeCentralWidget detaches the client so it is deleted here, in the destructor body, while
    // actions_ and the tables still exist.
    delete takeCentralWidget();
}

// The old client's hook is cleared before that client is deleted; a client that is not a
// CommandTarget leaves clientTarget_ null, so findHandler skips it, and a null client leaves the
// frame empty.
void TSDIDecFrame::setClient(QWidget* client) {
    if (clientTarget_) clientTarget_->setCommandUpdateHook({});
    delete takeCentralWidget();
    client_ = client;
    clientTarget_ = dynamic_cast<CommandTarget*>(client);
    if (client) setCentralWidget(client);
    if (clientTarget_) clientTarget_->setCommandUpdateHook([this] { updateCommands(); });
    updateCommands();
}

void TSDIDecFrame::setApplicationTarget(CommandTarget* target) {
    appTarget_ = target;
    updateCommands();
}

// New actions start disabled until updateCommands finds an enabled handler; the id is kept in the
// action's data and bound into the triggered lambda.
QAction* TSDIDecFrame::commandAction(int id) {
    if (QAction* existing = findCommandAction(id)) return existing;
    auto* action = new QAction(this);
    action->setData(id);
    action->setEnabled(false);
    if (const char* hint = CommandHint(id); hint && trackMenuSelection_)
        action->setStatusTip(QString::fromUtf8(hint));
    connect(action, &QAction::triggered, this, [this, id] { onActionTriggered(id); });
    actions_[id] = action;
    return action;
}

QAction* TSDIDecFrame::findCommandAction(int id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

void TSDIDecFrame::assignMenu(std::span<const MenuPopupResource> menu) {
    QMenuBar* bar = menuBar();
    // Clearing removes the previous menus' items, but the actions stay in actions_ and are reused
    // by id.
    bar->clear();
    for (const MenuPopupResource& popup : menu) {
        QMenu* m = bar->addMenu(QString::fromUtf8(popup.title));
        // Enablers run before a menu shows.
        connect(m, &QMenu::aboutToShow, this, &TSDIDecFrame::updateCommands);
        for (const MenuItemResource& item : popup.items) {
            // An item with no text is a separator.
            if (!item.text) {
                m->addSeparator();
                continue;
            }
            QAction* action = commandAction(item.command);
            action->setText(QString::fromUtf8(item.text));
            m->addAction(action);
        }
    }
    updateCommands();
}

void TSDIDecFrame::assignAccelerators(std::span<const AcceleratorResource> accelerators) {
    for (const AcceleratorResource& a : accelerators) {
        QAction* action = commandAction(a.command);
        action->setShortcut(QKeySequence(a.key));
        // WindowShortcut context and adding the action to the frame make the key work wherever the
        // focus is in this window, even when no menu shows the action.
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    updateCommands();
}

QToolBar* TSDIDecFrame::insertToolbar(std::span<const ToolbarItemResource> items, const QString& caption) {
    auto* bar = new QToolBar(caption, this);
    bar->setObjectName(caption);
    bar->setMovable(true);
    bar->setFloatable(true);
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    bar->setOrientation(Qt::Horizontal);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->setIconSize(QSize(ToolbarGlyphSize, ToolbarGlyphSize));
    QFont font = bar->font();
    font.setPointSize(10);
    bar->setFont(font);
    for (const ToolbarItemResource& item : items) {
        if (item.glyph == 0) {
            // A blank gap, as wide as the resource says.
            auto* gap = new QWidget(bar);
            gap->setFixedWidth(item.separatorWidth);
            bar->addWidget(gap);
            continue;
        }
        QAction* action = commandAction(item.command);
        action->setIcon(QIcon(resourceBitmap(item.glyph)));
        action->setProperty("glyph", item.glyph);
        // A button whose command has no menu item yet takes the command's hint as its text, which
        // the icon-only style shows as the tooltip.
        if (action->text().isEmpty()) action->setText(QString::fromUtf8(CommandHint(item.command)));
        bar->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, bar);
    // Only the last toolbar inserted is kept here.
    toolbar_ = bar;
    updateCommands();
    return bar;
}

void TSDIDecFrame::createStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(true);
    clock_ = new QLabel(bar);
    clock_->setObjectName(QStringLiteral("clock"));
    clock_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    clock_->setAlignment(Qt::AlignCenter);
    // As a permanent widget the clock is not covered by temporary status messages; refreshClock
    // runs at once so it is not empty for the first second.
    bar->addPermanentWidget(clock_);
    refreshClock();
    clockTimer_ = new QTimer(this);
    clockTimer_->setInterval(1000);
    connect(clockTimer_, &QTimer::timeout, this, &TSDIDecFrame::refreshClock);
    clockTimer_->start();
}

void TSDIDecFrame::refreshClock() {
    if (!clock_) return;
    const QString text = FormatClockText(appClock().wallSeconds(), QLocale::system());
    clock_->setText(text);
    const QFontMetrics metrics(clock_->font());
    // The width is the larger of 12 average characters and the text plus one average character on
    // each side; with an average of 7 pixels and a 140-pixel text, max(84, 154) = 154.
    clock_->setMinimumWidth(std::max(12 * metrics.averageCharWidth(),
                                     metrics.horizontalAdvance(text) + 2 * metrics.averageCharWidth()));
}

// The first table that has an entry for the id wins, even when that entry has no handler or its
// enabler refuses; later tables are then not asked.
const ResponseTable::Entry* TSDIDecFrame::findHandler(int id) const {
    for (const CommandTarget* target :
         {static_cast<const CommandTarget*>(clientTarget_), static_cast<const CommandTarget*>(this),
          static_cast<const CommandTarget*>(appTarget_)}) {
        if (!target) continue;
        if (const ResponseTable::Entry* e = target->responseTable().find(id)) return e;
    }
    return nullptr;
}

void TSDIDecFrame::updateCommands() {
    for (const auto& [id, action] : actions_) {
        const ResponseTable::Entry* e = findHandler(id);
        const bool enabled = e && e->handler && (!e->enabler || e->enabler());
        action->setEnabled(enabled);
    }
}

// During a line wait the command is queued to run after it, and true reports it as taken.
bool TSDIDecFrame::dispatchCommand(int id) {
    // A command a posted event brings during a line wait runs after it.
    if (InsideWait()) {
        RunAfterLineWait(this, [this, id] { dispatchCommand(id); });
        return true;
    }
    if (commandFilter_ && commandFilter_(id)) {
        updateCommands();
        return true;
    }
    const ResponseTable::Entry* e = findHandler(id);
    // Checked again here because dispatchCommand is public and can be called whatever the action's
    // enabled state is.
    if (!e || !e->handler || (e->enabler && !e->enabler())) return false;
    // A copy: the handler may change the tables it came from.
    const ResponseTable::Handler handler = e->handler;
    handler();
    updateCommands();
    return true;
}

void TSDIDecFrame::onActionTriggered(int id) {
    dispatchCommand(id);
}

void TSDIDecFrame::closeEvent(QCloseEvent* event) {
    if (canClose_ && !canClose_()) {
        event->ignore();
        return;
    }
    // The client settles what it holds (the line) while the window still shows.
    if (client_) {
        QCloseEvent clientClose;
        // sendEvent delivers the client's close synchronously, so the client is done before the
        // base class closes the frame.
        QCoreApplication::sendEvent(client_, &clientClose);
    }
    QMainWindow::closeEvent(event);
}

void TSDIDecFrame::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry URLs are accepted, which is what lets a drop arrive at all.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TSDIDecFrame::dropEvent(QDropEvent* event) {
    QStringList names;
    // Non-local URLs are skipped; the drop is accepted either way, but the hook runs only with at
    // least one name.
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) names << url.toLocalFile();
    }
    event->acceptProposedAction();
    if (dropHook_ && !names.isEmpty()) dropHook_(names);
}

}  // namespace tavrel
