/*
 * Shows help pages in a help window that is created when first needed, and turns a focused control
 * into a context-help popup. HelpViewer keeps at most one HelpWindow at a time, creates it on the
 * first page request and deletes it in quit, and each show call first stores a HelpRequest in
 * last_. THelpFileManager keeps entries of window, topic, menu item and control id, mostly filled
 * through registerHelpContexts once SetApplicationHelpManager has set a manager. HelpRequestFor
 * finds the entry for a control and passes its topic to the viewer.
 */
#include "widgets/HelpManager.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <algorithm>

#include "resources/Bitmaps.h"
#include "resources/DialogTemplate.h"
#include "resources/HelpTopics.h"

namespace tavrel {

// With Qt::Window this is its own top-level window, yet still a child of owner, so it is destroyed
// together with the owner.
HelpWindow::HelpWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(QStringLiteral("Tavrel Help"));
    setWindowIcon(resourceIcon(ProgramIconId));
    auto* contents = new QPushButton(QStringLiteral("&Contents"), this);
    auto* back = new QPushButton(QStringLiteral("&Back"), this);
    browser_ = new QTextBrowser(this);
    browser_->setOpenLinks(true);
    browser_->setOpenExternalLinks(false);
    connect(contents, &QPushButton::clicked, this, [this] { showPage(tavrelContentsPage()); });
    connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    // Back is enabled only while the browser has history to return to; it starts disabled because
    // a new browser has none.
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    back->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents);
    buttons->addWidget(back);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(browser_, 1);
    resize(560, 480);
}

void HelpWindow::showPage(const QString& page) {
    // An empty page name shows a short notice with a link to the contents page, so the window is
    // never left blank.
    if (page.isEmpty()) {
        browser_->setHtml(
            QStringLiteral("<p>There is no help for this item.</p>"
                           "<p><a href=\"qrc:/help/contents.html\">Contents</a></p>"));
    } else {
        browser_->setSource(QUrl(page));
    }
}

HelpViewer::HelpViewer(QWidget* owner) : owner_(owner) {}

HelpViewer::~HelpViewer() {
    quit();
}

// A new window is created on first use, after quit, and after the owner has destroyed it, because
// the QPointer then reads null. Every call returns true.
bool HelpViewer::openPage(const QString& page) {
    if (!window_) window_ = new HelpWindow(owner_);
    window_->showPage(page);
    window_->show();
    window_->raise();
    window_->activateWindow();
    return true;
}

bool HelpViewer::showContents() {
    last_ = HelpRequest{HelpRequestKind::Contents, QString::fromUtf8(TavrelHelpFile), ContentsTopic};
    return openPage(tavrelContentsPage());
}

bool HelpViewer::showUsingHelp() {
    last_ = HelpRequest{HelpRequestKind::UsingHelp, QString::fromUtf8(TavrelHelpFile), 0};
    return openPage(tavrelUsingHelpPage());
}

bool HelpViewer::showTopic(uint32_t topic) {
    last_ = HelpRequest{HelpRequestKind::Popup, QString::fromUtf8(TavrelHelpFile), topic};
    return openPage(tavrelHelpPage(topic));
}

// The request is recorded even when the topic has no text or there is no control; in those cases
// nothing is shown.
void HelpViewer::showContextPopup(QWidget* control, uint32_t topic) {
    last_ = HelpRequest{HelpRequestKind::Popup, QString::fromUtf8(ContextHelpFile), topic};
    const char* text = contextHelpText(topic);
    if (!text || !control) return;
    QWhatsThis::showText(control->mapToGlobal(control->rect().center()), QString::fromUtf8(text), control);
}

void HelpViewer::quit() {
    if (window_) {
        last_ = HelpRequest{HelpRequestKind::Quit, QString::fromUtf8(TavrelHelpFile), 0};
        // The owner may already be on its way out; closing is enough then.
        window_->close();
        // Deleting the window clears window_, so the next openPage builds a fresh window with
        // empty history.
        delete window_.data();
    }
}

THelpFileManager::THelpFileManager(QString helpFile) : helpFile_(std::move(helpFile)) {}

// Entries are appended without a duplicate check. The what's-this text is set only when the
// control is found and the topic has a context text.
void THelpFileManager::AddContextInfo(QWidget* window, uint32_t topic, uint32_t menuItem, uint32_t control) {
    if (!window) return;
    entries_.push_back(Entry{window, THelpContext{topic, menuItem, control}});
    if (QWidget* w = findControl(window, static_cast<int>(control))) {
        if (const char* text = contextHelpText(topic)) w->setWhatsThis(QString::fromUtf8(text));
    }
}

void THelpFileManager::RemoveContextInfo(QWidget* window) {
    // Entries whose window has already been destroyed are dropped in the same pass.
    std::erase_if(entries_, [window](const Entry& e) { return e.window.isNull() || e.window == window; });
}

const THelpFileManager::Entry* THelpFileManager::findEntry(QWidget* control, int* foundControlId) const {
    // The focus may sit in a part of a control (the field of a combo box).
    for (QWidget* w = control; w; w = w->parentWidget()) {
        const int id = controlId(w);
        if (id == NoControlId) continue;
        // Entries are tried in the order they were added, so for the same id under the same window
        // the earliest entry wins. The walk goes upward, so the innermost widget with a matching
        // entry decides.
        for (const Entry& e : entries_) {
            if (e.window && e.context.control == static_cast<uint32_t>(id) && e.window->isAncestorOf(w)) {
                if (foundControlId) *foundControlId = id;
                return &e;
            }
        }
    }
    return nullptr;
}

uint32_t THelpFileManager::topicFor(QWidget* control) const {
    const Entry* e = findEntry(control);
    return e ? e->context.topic : 0;
}

bool THelpFileManager::HelpRequestFor(QWidget* control) {
    int id = NoControlId;
    const Entry* e = findEntry(control, &id);
    if (!e) return false;
    // The popup goes beside the control registered under that id if the window still has it,
    // otherwise beside the widget that asked. True is returned even when no viewer is set.
    QWidget* target = findControl(e->window, id);
    if (viewer_) viewer_->showContextPopup(target ? target : control, e->context.topic);
    return true;
}

size_t THelpFileManager::entryCount() const {
    // Entries of destroyed windows stay in the list until RemoveContextInfo runs, but they are not
    // counted here.
    return static_cast<size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.window.isNull(); }));
}

namespace {

// Not owned here; registering and removing do nothing while it is null.
THelpFileManager* applicationManager = nullptr;

}  // namespace

void SetApplicationHelpManager(THelpFileManager* manager) {
    applicationManager = manager;
}

void registerHelpContexts(QWidget* window, std::span<const THelpContext> table) {
    if (!applicationManager) return;
    for (const THelpContext& row : table) {
        // Rows after the first all-zero row are ignored; a table without such a row is read to the
        // end of its span.
        if (row.topic == 0 && row.menuItem == 0 && row.control == 0) break;
        applicationManager->AddContextInfo(window, row.topic, row.menuItem, row.control);
    }
}

void removeHelpContexts(QWidget* window) {
    if (applicationManager) applicationManager->RemoveContextInfo(window);
}

}  // namespace tavrel
