#pragma once
// Help: the viewer of "Tavrel.hlp" (a help window with the topic pages) and
// the context-help manager that maps the controls of open dialogs to topics
// of "Context.hlp", shown as what's-this popups.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <span>
#include <vector>

class QTextBrowser;

namespace tavrel {

// One row of a dialog's help-context table; a row of three zeros ends a table.
struct THelpContext {
    uint32_t topic;
    uint32_t menuItem;
    uint32_t control;
};

enum class HelpRequestKind : uint8_t { None, Contents, UsingHelp, Popup, Quit };

// The last thing asked of a help file (tests and the status of the viewer).
struct HelpRequest {
    HelpRequestKind kind = HelpRequestKind::None;
    QString file;
    uint32_t topic = 0;
};

// The help window: a page browser with Contents and Back.
class HelpWindow : public QWidget {
    Q_OBJECT
  public:
    explicit HelpWindow(QWidget* owner);
    void showPage(const QString& page);
    QTextBrowser* browser() const { return browser_; }

  private:
    QTextBrowser* browser_;
};

// Shows the topics of "Tavrel.hlp" for one owner window.
class HelpViewer {
  public:
    explicit HelpViewer(QWidget* owner = nullptr);
    ~HelpViewer();
    void setOwner(QWidget* owner) { owner_ = owner; }

    bool showContents();
    bool showUsingHelp();
    // The topic of a context number; an unknown number shows a short notice.
    bool showTopic(uint32_t topic);
    // Shows a text of "Context.hlp" as a popup beside a control.
    void showContextPopup(QWidget* control, uint32_t topic);
    // Closes the help window, if it was opened.
    void quit();

    const HelpRequest& lastRequest() const { return last_; }
    // The window, or nullptr when it was never opened or has been closed.
    HelpWindow* window() const { return window_; }

  private:
    bool openPage(const QString& page);

    QPointer<QWidget> owner_;
    QPointer<HelpWindow> window_;
    HelpRequest last_;
};

// The context-help manager: entries (window, topic, menu item, control id).
class THelpFileManager {
  public:
    explicit THelpFileManager(QString helpFile);
    const QString& helpFile() const { return helpFile_; }
    void setViewer(HelpViewer* viewer) { viewer_ = viewer; }

    // Also gives the control its what's-this text.
    void AddContextInfo(QWidget* window, uint32_t topic, uint32_t menuItem, uint32_t control);
    // Removes every entry of that window.
    void RemoveContextInfo(QWidget* window);
    // A help request for a control (F1 in a dialog): shows the topic of the
    // entry whose control id is the control's and whose window holds it.
    // False when there is none.
    bool HelpRequestFor(QWidget* control);
    // The topic registered for a control, or 0.
    uint32_t topicFor(QWidget* control) const;
    size_t entryCount() const;

  private:
    struct Entry {
        QPointer<QWidget> window;
        THelpContext context;
    };
    const Entry* findEntry(QWidget* control, int* foundControlId = nullptr) const;

    QString helpFile_;
    HelpViewer* viewer_ = nullptr;
    std::vector<Entry> entries_;
};

// The application object's manager, set while it lives; the dialogs below the
// application register with it.
void SetApplicationHelpManager(THelpFileManager* manager);
// Registers a dialog's table (up to its row of zeros) with the application's
// help manager; nothing when there is none.
void registerHelpContexts(QWidget* window, std::span<const THelpContext> table);
void removeHelpContexts(QWidget* window);

}  // namespace tavrel
