#include "app/TTestApp.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QPrinter>
#include <QSocketNotifier>
#include <atomic>
#include <limits>
#include <cerrno>
#include <clocale>
#include <csignal>

#include "app/CommandLine.h"
#include "app/DemoNetwork.h"
#include "app/LineWaitGuard.h"
#include "app/SiteViewClient.h"
#include "app/TProj0002EditFile.h"
#include "app/TSDIDecFrame.h"
#include "app/TTestAboutDlg.h"
#include "app/TableInUse.h"
#include "comm/ModemDialogue.h"
#include "monitor/Settings.h"
#include "resources/Bitmaps.h"
#include "resources/HelpTopics.h"
#include "resources/MenuResources.h"
#include "widgets/MessageBoxes.h"

namespace tavrel {

namespace {

TTestApp* theApp = nullptr;

// The handler counts, writes a byte and, for a signal that comes once the end
// is under way, shortens the modem waits the end has left; the loop reads the
// pipe and ends the program. Before the end nothing is cut short: a dial cut
// short might still connect, with nobody left to hang up.
int gSignalPipe[2] = {-1, -1};
std::atomic<unsigned> gSignals{0};
// Signals received when the end began; none began yet.
std::atomic<unsigned> gSignalsAtEnd{std::numeric_limits<unsigned>::max()};
static_assert(std::atomic<unsigned>::is_always_lock_free, "read and written inside a signal handler");
QPointer<QSocketNotifier> gSignalNotifier;
bool gEndNoted = false;

extern "C" void onTerminationSignal(int) {
    const int saved = errno;
    const unsigned received = gSignals.fetch_add(1, std::memory_order_relaxed) + 1;
    if (received > gSignalsAtEnd.load(std::memory_order_relaxed)) ModemDeadline::ShortenWaits();
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void EndOnTerminationSignals() {
    if (gSignalPipe[0] >= 0 || !qApp) return;
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    gSignalNotifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(gSignalNotifier, &QSocketNotifier::activated, qApp, [] {
        char bytes[16];
        while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (TTestApp* app = TTestApp::instance())
            app->EndAsExit();
        else
            QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    // Every one of them keeps this handler: a second signal during the end's
    // hang-up must not end the program with the call up and the table unsaved.
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;  // nohup
        ::sigaction(signal, &action, nullptr);
    }
}

void HoldTerminationSignals(bool hold) {
    if (gSignalNotifier) gSignalNotifier->setEnabled(!hold);
}

unsigned TerminationSignalsReceived() {
    return gSignals.load(std::memory_order_relaxed);
}

void NoteProgramEnd() {
    if (gEndNoted) return;
    gEndNoted = true;
    gSignalsAtEnd.store(TerminationSignalsReceived(), std::memory_order_relaxed);
}

void ApplyProgramLocale() {
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_TIME, "C");
}

int OwlMain(int argc, char** argv) {
    QApplication application(argc, argv);
    ApplyProgramLocale();
    QCoreApplication::setApplicationName(QString::fromUtf8(ApplicationName));
    QGuiApplication::setDesktopFileName(QStringLiteral("tavrel"));
    // One program at a time keeps the table in this directory, from here to the end.
    SiteTableLock tableLock;
    if (const std::optional<int> refused = RefuseSecondProgram(tableLock)) return *refused;
    InstallSettingsProviders();
    EndOnTerminationSignals();
    startDemoNetwork();
    int result = 0;
    {
        TTestApp app;
        result = app.Run();
    }
    ReportDemoNetworkAtExit();
    return result;
}

TTestApp::TTestApp() : helpManager_(QString::fromUtf8(ContextHelpFile)) {
    theApp = this;
    // Past a file-size limit a write fails (EFBIG) and is told like a full
    // disk, instead of the signal ending the program in the middle of a save.
    ::signal(SIGXFSZ, SIG_IGN);
    helpManager_.setViewer(&helpViewer_);
    SetApplicationHelpManager(&helpManager_);
    clientFactory_ = [] { return CreateSiteViewClient(); };
    table_.add(CmdHelpContents, this, &TTestApp::CmHelpContents);
    table_.add(CmdHelpUsing, this, &TTestApp::CmHelpUsing);
    table_.add(CmdHelpAbout, this, &TTestApp::CmHelpAbout);
    registerPrintCommands();
    installFilter();
}

void TTestApp::installFilter() {
    if (filterInstalled_ || !qApp) return;
    qApp->installEventFilter(this);
    filterInstalled_ = true;
}

TTestApp::~TTestApp() {
    if (filterInstalled_ && qApp) qApp->removeEventFilter(this);
    leaveHelpMode();
    helpViewer_.quit();
    frame_.reset();
    if (theApp == this) {
        theApp = nullptr;
        SetApplicationHelpManager(nullptr);
    }
}

TTestApp* TTestApp::instance() {
    return theApp;
}

void TTestApp::InitMainWindow() {
    installFilter();
    loadResourceBitmaps();
    QWidget* client = clientFactory_ ? clientFactory_() : nullptr;
    frame_ = std::make_unique<TSDIDecFrame>(nullptr, QString::fromUtf8(ApplicationName), client, true);
    TSDIDecFrame* frame = frame_.get();
    frame->setWindowIcon(resourceIcon(ProgramIconId));
    frame->assignMenu(MenuBar());
    frame->assignAccelerators(MainAccelerators());
    CreateToolbar(frame);
    frame->createStatusBar();
    frame->setApplicationTarget(this);
    frame->setCommandFilter([this](int id) { return interceptCommand(id); });
    frame->setCanCloseHook([this] { return CanClose(); });
    frame->setDropHook([this](const QStringList& names) { EvDropFiles(names); });
    helpViewer_.setOwner(frame);
}

void TTestApp::CreateToolbar(TSDIDecFrame* frame) {
    frame->insertToolbar(MainToolbar(), QString::fromUtf8(ToolbarCaption));
}

void TTestApp::InitInstance() {
    InitMainWindow();
    frame_->show();
    if (commandLine_) {
        ScanCommandLine(*commandLine_);
    } else {
        std::vector<std::string> arguments;
        const QStringList all = QCoreApplication::arguments();
        for (qsizetype i = 1; i < all.size(); ++i) arguments.push_back(all[i].toStdString());
        ScanCommandLine(arguments);
    }
}

int TTestApp::Run() {
    InitInstance();
    return QApplication::exec();
}

bool TTestApp::CanClose() {
    if (HelpUsed) helpViewer_.quit();
    return true;
}

void TTestApp::EndAsExit() {
    if (ending_) return;
    ending_ = true;
    NoteProgramEnd();
    SetMessageBoxesEnded();
    // Each modal dialog runs a loop of its own: closed as if cancelled, it ends.
    for (int i = 0; i < 16; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) break;
        modal->close();
        if (modal->isVisible()) break;
    }
    // From the loop, once the dialogs' loops are left and whoever ran them has
    // given back what it borrowed; never inside a line wait.
    RunFromLoop(this, [this] {
        if (frame_) frame_->close();
        // Whatever the windows say, the loops end (a dialog's among them).
        QCoreApplication::quit();
    });
}

FileAssociationPlace TTestApp::associationPlace() const {
    return place_ ? *place_ : DefaultFileAssociationPlace();
}

void TTestApp::ScanCommandLine(const std::vector<std::string>& arguments) {
    if (ScanCommandLineArguments(arguments) == CommandLineAction::UnregisterFileTypes) {
        UnregisterFileTypes();
    } else {
        RegisterFileTypes();
    }
}

void TTestApp::RegisterFileTypes() {
    tavrel::RegisterFileTypes(associationPlace());
}

void TTestApp::UnregisterFileTypes() {
    tavrel::UnregisterFileTypes(associationPlace());
}

void TTestApp::CmHelpContents() {
    HelpUsed = helpViewer_.showContents();
}

void TTestApp::CmHelpUsing() {
    HelpUsed = helpViewer_.showUsingHelp();
}

void TTestApp::CmHelpAbout() {
    TTestAboutDlg dialog(frame_.get());
    dialog.Execute();
}

void TTestApp::EvDropFiles(const QStringList& names) {
    // Only a text view as the client takes the file; the site view does not.
    auto* view = frame_ ? qobject_cast<TProj0002EditFile*>(frame_->client()) : nullptr;
    if (!view || names.isEmpty() || !view->CanClear()) return;
    view->LoadFile(names.first());
}

bool TTestApp::eventFilter(QObject* watched, QEvent* event) {
    return ProcessAppMsg(watched, event) || QObject::eventFilter(watched, event);
}

bool TTestApp::ProcessAppMsg(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
            return processKeyPress(watched, static_cast<QKeyEvent*>(event));
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F1 && !key->isAutoRepeat()) f1Down_ = false;
            return false;
        }
        case QEvent::ApplicationDeactivate:
            // The release may go to another program.
            f1Down_ = false;
            return false;
        default:
            return false;
    }
}

bool TTestApp::processKeyPress(QObject* watched, QKeyEvent* key) {
    // Each key reaches the window first and then the widget; look at it once, at the widget.
    if (!watched->isWidgetType()) return false;
    const bool f1 = key->key() == Qt::Key_F1;
    if (f1) f1Down_ = true;
    if (QApplication::activeModalWidget()) {
        // A modal dialog runs its own loop: F1 asks for the help of the control
        // with the focus, which is where the key goes.
        if (f1 && !(key->modifiers() & Qt::ShiftModifier)) {
            helpManager_.HelpRequestFor(static_cast<QWidget*>(watched));
            return true;
        }
        return false;
    }
    if (auto* menu = qobject_cast<QMenu*>(watched)) {
        if (!f1) return false;
        // F1 in a menu: choose the highlighted item, whose command then shows its topic.
        HelpModeOn = true;
        QCoreApplication::postEvent(menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
        return true;
    }
    if (f1) {
        if (key->modifiers() & Qt::ShiftModifier) {
            enterHelpMode();
        } else {
            helpViewer_.showTopic(ContentsTopic);
        }
        return true;
    }
    if (key->key() == Qt::Key_Escape && HelpModeOn) {
        leaveHelpMode();
        return true;
    }
    return false;
}

bool TTestApp::interceptCommand(int id) {
    if (!HelpModeOn && !f1Down_) return false;
    leaveHelpMode();
    helpViewer_.showTopic(static_cast<uint32_t>(id));
    return true;
}

void TTestApp::enterHelpMode() {
    HelpModeOn = true;
    if (!HelpModeCursor) {
        QApplication::setOverrideCursor(Qt::WhatsThisCursor);
        HelpModeCursor = true;
    }
}

void TTestApp::leaveHelpMode() {
    HelpModeOn = false;
    if (HelpModeCursor) {
        QApplication::restoreOverrideCursor();
        HelpModeCursor = false;
    }
}

}  // namespace tavrel
