#pragma once
// The main frame: menu, dockable toolbar, status bar with a clock, and one
// client window. Every menu item, toolbar button and accelerator is a
// QAction that carries its command id; the frame routes a command to the
// client's response table, then its own, then the application's, and runs
// the enablers whenever the command states may have changed.

#include <QLocale>
#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <span>

#include "app/Commands.h"
#include "resources/MenuResources.h"

class QAction;
class QLabel;
class QTimer;
class QToolBar;

namespace tavrel {

// The clock's text: the date and the time of wallSeconds (UTC, as the
// platform's system time gives it) in the locale's formats, marked "UTC".
QString FormatClockText(int64_t wallSeconds, const QLocale& locale);

class TSDIDecFrame : public QMainWindow, public CommandTarget {
    Q_OBJECT
  public:
    TSDIDecFrame(QWidget* parent, const QString& title, QWidget* client, bool trackMenuSelection);
    ~TSDIDecFrame() override;

    // The client window fills the frame; the frame owns it. A client that is
    // a CommandTarget is asked first for every command.
    void setClient(QWidget* client);
    QWidget* client() const { return client_; }
    // Asked after the client and the frame (the application object).
    void setApplicationTarget(CommandTarget* target);

    // Menu, accelerators and toolbar from their resources.
    void assignMenu(std::span<const MenuPopupResource> menu);
    void assignAccelerators(std::span<const AcceleratorResource> accelerators);
    QToolBar* insertToolbar(std::span<const ToolbarItemResource> items, const QString& caption);
    void createStatusBar();

    // The one action of a command id (created on first use, disabled until an enabler allows it).
    QAction* commandAction(int id);
    // Nullptr when the frame has no action for that id.
    QAction* findCommandAction(int id) const;
    QToolBar* toolbar() const { return toolbar_; }
    QLabel* clockGadget() const { return clock_; }

    // Runs every enabler once and enables exactly the commands that may run.
    void updateCommands();
    // Carries out a command as if chosen; false when it is disabled or nobody handles it.
    bool dispatchCommand(int id);
    // Sees every chosen command first; returning true takes it (help mode).
    void setCommandFilter(std::function<bool(int)> filter) { commandFilter_ = std::move(filter); }
    // Asked before the frame closes.
    void setCanCloseHook(std::function<bool()> hook) { canClose_ = std::move(hook); }
    // Receives the names of dropped files.
    void setDropHook(std::function<void(const QStringList&)> hook) { dropHook_ = std::move(hook); }

    void refreshClock();
    const ResponseTable& responseTable() const override { return ownTable_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    const ResponseTable::Entry* findHandler(int id) const;
    void onActionTriggered(int id);

    QWidget* client_ = nullptr;
    CommandTarget* clientTarget_ = nullptr;
    CommandTarget* appTarget_ = nullptr;
    ResponseTable ownTable_;
    std::map<int, QAction*> actions_;
    QToolBar* toolbar_ = nullptr;
    QLabel* clock_ = nullptr;
    QTimer* clockTimer_ = nullptr;
    bool trackMenuSelection_ = true;
    std::function<bool(int)> commandFilter_;
    std::function<bool()> canClose_;
    std::function<void(const QStringList&)> dropHook_;
};

}  // namespace tavrel
