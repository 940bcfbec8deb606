#include "app/LineWaitGuard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "app/TTestApp.h"
#include "platform/Clock.h"

namespace tavrel {

namespace {

LineWaitGuard* gServing = nullptr;
int gClosesPending = 0;

// What the operator does: keys, the mouse, the wheel, touch, a drop, a typed character.
bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

// One thing the operator did (a press, not its release or the moves after it).
bool isAction(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

// The window's own events come first, to the platform window: its widget.
QWidget* windowWidget(QObject* watched) {
    if (watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        return widget->isWindow() ? widget : nullptr;
    }
    if (auto* window = qobject_cast<QWindow*>(watched)) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == window) return top;
    }
    return nullptr;
}

// The toolkit's loop without timers; its socket notifiers run all the same
// (the glib loop does not leave them out), which is why the signal pipe's is held.
void paintOnly() {
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
}

}  // namespace

LineWaitGuard::LineWaitGuard(QObject* parent) : QObject(parent) {
    gServing = this;
    setWaitHooks(WaitHooks{
        [this](const std::string& awaited) { begin(awaited); },
        [this] { serve(); },
        [this] { end(); },
    });
    if (qApp) qApp->installEventFilter(this);
}

LineWaitGuard::~LineWaitGuard() {
    if (qApp) qApp->removeEventFilter(this);
    if (cursorShown_) QApplication::restoreOverrideCursor();
    if (waiting_) HoldTerminationSignals(false);
    if (gServing == this) {
        gServing = nullptr;
        setWaitHooks({});
    }
}

int LineWaitGuard::ClosesPending() {
    return gClosesPending;
}

QString LineWaitGuard::StatusText(const std::string& awaited) {
    return QStringLiteral("Waiting for %1: the program takes no input until then")
        .arg(awaited.empty() ? QStringLiteral("the modem") : QString::fromLatin1(awaited.c_str()));
}

void LineWaitGuard::begin(const std::string& awaited) {
    waiting_ = true;
    // Read after the wait: a signal ends the program from the event loop, not inside a wait.
    HoldTerminationSignals(true);
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cursorShown_ = true;
    }
    if (statusSink_) statusSink_(StatusText(awaited));
}

void LineWaitGuard::serve() {
    paintOnly();
}

void LineWaitGuard::end() {
    // What came in during the last piece is dropped too.
    paintOnly();
    waiting_ = false;
    if (cursorShown_) {
        QApplication::restoreOverrideCursor();
        cursorShown_ = false;
    }
    if (statusSink_) statusSink_(QString());
    HoldTerminationSignals(false);
    for (const QPointer<QWidget>& window : std::exchange(closes_, {})) {
        // Counted until carried out, even when the guard is gone by then.
        ++gClosesPending;
        RunAfterLineWait(qApp, [window] {
            --gClosesPending;
            if (window) window->close();
        });
    }
}

void LineWaitGuard::closeLater(QWidget* window) {
    for (const QPointer<QWidget>& kept : closes_)
        if (kept == window) return;
    closes_.emplace_back(window);
}

bool LineWaitGuard::eventFilter(QObject* watched, QEvent* event) {
    if (!waiting_) return false;
    if (isInput(event->type())) {
        if (isAction(event->type())) ++dropped_;
        return true;
    }
    if (event->type() == QEvent::Close) {
        if (QWidget* window = windowWidget(watched)) {
            event->ignore();
            closeLater(window);
            return true;
        }
    }
    return false;
}

void RunFromLoop(QObject* context, std::function<void()> action) {
    // A timer: no wait serves timers, so it runs from a loop outside the wait.
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context,
                     [timer, context, action = std::move(action)]() mutable {
                         timer->deleteLater();
                         RunAfterLineWait(context, std::move(action));
                     });
    timer->start(0);
}

void RunAfterLineWait(QObject* context, std::function<void()> action) {
    if (InsideWait())
        RunFromLoop(context, std::move(action));
    else
        action();
}

}  // namespace tavrel
