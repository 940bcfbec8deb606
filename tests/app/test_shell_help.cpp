/*
 * Tests the shell's help facility: F1 in the main window, the Shift+F1 help mode that shows a
 * command's topic instead of running it, F1 on a highlighted menu item, the Help menu commands,
 * and the help window closing with the program. The ShellHelp fixture builds a TTestApp whose
 * client factory hands back a CountingClient, so each test can see whether CmdAddRegion actually
 * ran. After each action, the tests read the help viewer's last recorded request. Other tests
 * check the help resources without an application (topics and links) and how a dialog registers
 * help contexts for its controls, both with and without the application object.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTimer>
#include <set>

#include "app/TSDIDecFrame.h"
#include "app/TTestApp.h"
#include "resources/HelpTopics.h"
#include "resources/MenuResources.h"
#include "support/test_shell_app.h"
#include "widgets/HelpManager.h"
#include "widgets/TavrelDialog.h"

namespace tavrel {
namespace {

// Client window whose response table maps CmdAddRegion to a counter, so a test can tell a command
// that ran from one that only showed help.
class CountingClient : public QWidget, public CommandTarget {
  public:
    CountingClient() {
        table_.add(CmdAddRegion, [this] { ++runs; });
    }
    // Hands out the member table, so command dispatch finds CmdAddRegion on this client.
    const ResponseTable& responseTable() const override { return table_; }
    // Stays 0 while help mode or menu F1 intercepts the command; each real run adds one.
    int runs = 0;

  private:
    ResponseTable table_;
};

// Both events go through sendEvent, which delivers them synchronously, so the state they cause can
// be checked as soon as this returns.
void pressKey(QObject* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &release);
}

class ShellHelp : public ::testing::Test {
  protected:
    void SetUp() override {
        test::shellTestApplication();
        // The factory keeps the client it creates in client_. It is installed before
        // InitMainWindow, and the tests expect client_ to be set once SetUp returns.
        app_.setClientFactory([this] {
            client_ = new CountingClient();
            return client_;
        });
        app_.InitMainWindow();
        frame_ = app_.mainWindow();
        frame_->show();
    }
    // Most recent request the help viewer recorded; each test reads it right after the action
    // under test.
    const HelpRequest& last() { return app_.helpViewer().lastRequest(); }

    // Members are built in declaration order, so first_ exists before app_ is constructed and is
    // destroyed after it.
    test::ApplicationFirst first_;
    TTestApp app_;
    TSDIDecFrame* frame_ = nullptr;
    CountingClient* client_ = nullptr;
};

// Plain F1 with no help mode asks for topic 0 of Tavrel.hlp as a popup, and the viewer shows the
// contents page for it.
TEST_F(ShellHelp, F1InTheMainWindowShowsTopicZeroTheContents) {
    pressKey(frame_, Qt::Key_F1);
    EXPECT_EQ(last().kind, HelpRequestKind::Popup);
    EXPECT_EQ(last().file, "Tavrel.hlp");
    EXPECT_EQ(last().topic, 0u);
    HelpWindow* window = app_.helpViewer().window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->browser()->source().toString(), "qrc:/help/contents.html");
    EXPECT_EQ(window->browser()->documentTitle(), "Tavrel Help");
    EXPECT_FALSE(app_.helpUsed());  // only the Help menu commands count
}

// Shift+F1 turns help mode on with the what's-this cursor. The next triggered command requests its
// own id as the topic and does not run, and that request ends the mode and removes the override
// cursor.
TEST_F(ShellHelp, ShiftF1ThenACommandShowsItsTopicInsteadOfRunningIt) {
    pressKey(frame_, Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_TRUE(app_.helpModeOn());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WhatsThisCursor);

    frame_->findCommandAction(CmdAddRegion)->trigger();
    EXPECT_EQ(client_->runs, 0);
    EXPECT_EQ(last().topic, static_cast<uint32_t>(CmdAddRegion));
    EXPECT_EQ(app_.helpViewer().window()->browser()->source().toString(), "qrc:/help/cmd_8.html");
    EXPECT_FALSE(app_.helpModeOn());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    frame_->findCommandAction(CmdAddRegion)->trigger();  // the mode is over: the command runs
    EXPECT_EQ(client_->runs, 1);
}

// Escape ends help mode without any topic being requested, so the command that follows runs
// normally and the counter reaches 1.
TEST_F(ShellHelp, EscapeLeavesTheHelpMode) {
    pressKey(frame_, Qt::Key_F1, Qt::ShiftModifier);
    ASSERT_TRUE(app_.helpModeOn());
    pressKey(frame_, Qt::Key_Escape);
    EXPECT_FALSE(app_.helpModeOn());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    frame_->findCommandAction(CmdAddRegion)->trigger();
    EXPECT_EQ(client_->runs, 1);
}

TEST_F(ShellHelp, F1HeldWhileAMenuItemIsChosenShowsItsTopic) {
    // Menu index 1 on the bar is taken as the popup that holds the add-region item.
    QMenu* site = frame_->menuBar()->actions()[1]->menu();
    QAction* addRegion = frame_->findCommandAction(CmdAddRegion);
    // The popup is opened and events are processed so it is on screen before an item is made
    // active.
    site->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    site->setActiveAction(addRegion);
    ASSERT_EQ(site->activeAction(), addRegion);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(site, &press);
    QCoreApplication::processEvents();  // the Return that chooses the highlighted item
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(site, &release);
    site->hide();
    // F1 held while the highlighted item is chosen requests that item's topic instead of running
    // it, and help mode is never left on.
    EXPECT_EQ(client_->runs, 0);
    EXPECT_EQ(last().topic, static_cast<uint32_t>(CmdAddRegion));
    EXPECT_FALSE(app_.helpModeOn());
}

// Using Help and Contents are the commands that set helpUsed. Closing the frame sends a Quit
// request and drops the help window.
TEST_F(ShellHelp, HelpMenuCommandsAndClosing) {
    EXPECT_TRUE(frame_->dispatchCommand(CmdHelpUsing));
    EXPECT_EQ(last().kind, HelpRequestKind::UsingHelp);
    EXPECT_EQ(app_.helpViewer().window()->browser()->source().toString(), "qrc:/help/using_help.html");
    EXPECT_TRUE(frame_->dispatchCommand(CmdHelpContents));
    EXPECT_EQ(last().kind, HelpRequestKind::Contents);
    EXPECT_TRUE(app_.helpUsed());
    frame_->close();  // the help window goes with the program
    EXPECT_EQ(last().kind, HelpRequestKind::Quit);
    EXPECT_EQ(app_.helpViewer().window(), nullptr);
}

// Collects every command a user can reach (a menu item with text or a toolbar item with a glyph)
// and requires a non-empty help page for each; an id with no topic, such as 12345, gets an empty
// page. Every link in three pages must then resolve inside the help resources.
TEST(ShellHelpPages, EveryOfferedCommandHasATopicAndEveryLinkResolves) {
    test::shellTestApplication();
    std::set<int> commands;
    for (const MenuPopupResource& popup : MenuBar()) {
        for (const MenuItemResource& item : popup.items) {
            if (item.text) commands.insert(item.command);
        }
    }
    for (const ToolbarItemResource& item : MainToolbar()) {
        if (item.glyph) commands.insert(item.command);
    }
    // The service commands, all in the Service menu.
    for (int id : {11849, 11851, 11853, 11, 11846, 11900, 11842}) EXPECT_TRUE(commands.count(id)) << id;
    for (int id : commands) EXPECT_FALSE(tavrelHelpPage(static_cast<uint32_t>(id)).isEmpty()) << id;
    EXPECT_TRUE(tavrelHelpPage(12345).isEmpty());

    // Captures the quoted target of each href attribute; targets are resolved relative to :/help/.
    const QRegularExpression href(QStringLiteral("href=\"([^\"]+)\""));
    for (const QString& page : {tavrelContentsPage(), tavrelUsingHelpPage(), tavrelHelpPage(20)}) {
        QFile file(page.mid(3));  // "qrc:/help/x" -> ":/help/x"
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << page.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = href.globalMatch(text); it.hasNext();) {
            const QString target = it.next().captured(1);
            EXPECT_TRUE(QFile::exists(QStringLiteral(":/help/") + target))
                << page.toStdString() << " -> " << target.toStdString();
        }
    }
}

// Each listed topic must have context text, and no topic may appear twice in ContextHelpTopics.
TEST(ShellHelpPages, ContextTopicsOfEveryDialogHaveTexts) {
    // The topics that the dialogs register for their controls.
    const std::vector<uint32_t> topics = {
        11513, 11514,                                                                 // OK, Cancel
        11512, 11518, 11520, 11522, 11524, 11527, 11528, 11530, 11531,                // region, site
        11380, 11382, 11384, 11386, 11389, 11391, 11393, 11395, 11398, 11400, 11402,  // extended set-up
        11405, 11407, 11409, 11412, 11413, 11416, 177,   179,   143,   159,   161,   162,   181,   185,
        186,   11471, 11472, 11474, 11476,  // site properties
        11478, 11479, 11480, 11481, 11430, 11434, 11436, 2,     11438, 11439, 11440, 11441, 500,  // COM, FIFO
        11459, 11461, 11463, 11465, 11468, 176,                                                   // modem
        188,   189,   190,   191,   192,   193,  // modem test
        125,   126,   127,   128,   129,   130,   131,   132,   133,   134,   135,   136,   137,   138,
        139,  // windvane
        140,   141,   142,   144,   145,   11573, 11574, 11575, 11576, 11577, 11578, 11579, 11580, 11586,
        11587, 11588,  // actual data
        11589, 11590, 147,   148,   149,   150,   152,   153,   165,   166,   167,   172,   173,   174,
        175,   11552, 11554, 11559, 11562, 11563, 11564, 11565, 11566, 163,   164,   168,   187,  // firmware
        11550, 11555, 63,                                                    // command test
        124,   154,   155,   156,   157,   158,   169,   170,   171,   178,  // view settings
    };
    for (uint32_t topic : topics) EXPECT_NE(contextHelpText(topic), nullptr) << topic;
    std::set<uint32_t> seen;
    // insert().second is false on a repeat, which flags the duplicate topic.
    for (const ContextHelpTopic& t : ContextHelpTopics()) EXPECT_TRUE(seen.insert(t.topic).second) << t.topic;
}

// A dialog with a help-context table, as every dialog of the program has one.
constexpr ControlResource NameControls[] = {
    {.id = 102, .kind = ControlKind::Edit, .x = 10, .y = 10, .w = 100, .h = 12},
    {.id = 1, .kind = ControlKind::PushButton, .text = "OK", .x = 10, .y = 30, .w = 40, .h = 14},
    {.id = 2, .kind = ControlKind::PushButton, .text = "Cancel", .x = 60, .y = 30, .w = 40, .h = 14},
};
constexpr DialogResource NameDialog = {1, "Name", 120, 50, NameControls};
// Pairs topics with control ids: the edit field gets 11520, OK gets 11513 and Cancel gets 11514.
constexpr THelpContext NameHelp[] = {{11520, 0, 102}, {11513, 0, 1}, {11514, 0, 2}, {0, 0, 0}};

// Test dialog that registers NameHelp once the base set-up has run during Create.
class NameDialogWithHelp : public TavrelDialog {
  public:
    explicit NameDialogWithHelp(QWidget* parent) : TavrelDialog(parent, NameDialog) {}

  protected:
    void SetupWindow() override {
        TavrelDialog::SetupWindow();
        registerHelpContexts(NameHelp);
    }
};

// Create registers three entries with the manager and sets each control's what's-this text.
// Execute runs a modal loop, so the F1 check is queued with singleShot(0) and runs inside that
// loop. CloseWindow(IDCANCEL) then ends Execute with that result.
TEST_F(ShellHelp, DialogControlsGetTheirContextTopicOnF1) {
    THelpFileManager& manager = app_.helpManager();
    {
        NameDialogWithHelp dialog(frame_);
        dialog.Create();
        EXPECT_EQ(manager.entryCount(), 3u);
        QWidget* name = dialog.controlWidget(102);
        EXPECT_EQ(name->whatsThis().toStdString(), contextHelpText(11520));
        EXPECT_EQ(manager.topicFor(dialog.controlWidget(2)), 11514u);

        uint32_t shownTopic = 0;
        QString shownFile;
        // The lambda captures by reference: shownTopic, shownFile and dialog all outlive the
        // Execute call during which it runs.
        QTimer::singleShot(0, [&] {
            name->setFocus();
            ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
            pressKey(name, Qt::Key_F1);  // the modal dialog's own loop: control help
            shownTopic = last().topic;
            shownFile = last().file;
            dialog.CloseWindow(IDCANCEL);
        });
        EXPECT_EQ(dialog.Execute(), IDCANCEL);
        EXPECT_EQ(shownFile, "Context.hlp");
        EXPECT_EQ(shownTopic, 11520u);
    }
    EXPECT_EQ(manager.entryCount(), 0u);  // removed with the dialog
}

// With no TTestApp instance, Create has nowhere to register the contexts. It does not fail, and
// the controls keep an empty what's-this text.
TEST(ShellHelpWithoutApp, DialogRegistersNothingWithoutTheApplicationObject) {
    test::shellTestApplication();
    ASSERT_EQ(TTestApp::instance(), nullptr);
    NameDialogWithHelp dialog(nullptr);
    dialog.Create();  // nothing to register with, and no failure
    EXPECT_TRUE(dialog.controlWidget(102)->whatsThis().isEmpty());
}

}  // namespace
}  // namespace tavrel
