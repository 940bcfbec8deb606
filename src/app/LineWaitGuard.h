#pragma once
// What the program does while the line waits for the modem (the served waits
// of platform/Clock.h): its windows are painted and nothing else runs. No
// timer and no socket notifier runs (the signal pipe is read after the wait),
// and no command: input that arrives meanwhile is dropped, not replayed
// afterwards, and a window's close or a command that a posted event brings is
// carried out after the wait. A busy cursor shows meanwhile, and the status
// says what is awaited.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QEvent;
class QWidget;

namespace tavrel {

class LineWaitGuard : public QObject {
    Q_OBJECT
  public:
    // Serves every wait from now on, until the guard goes (the last one made serves).
    explicit LineWaitGuard(QObject* parent = nullptr);
    ~LineWaitGuard() override;

    // Shows the text of what is awaited, and "" when the wait is over.
    void setStatusSink(std::function<void(const QString&)> sink) { statusSink_ = std::move(sink); }
    static QString StatusText(const std::string& awaited);
    bool waiting() const { return waiting_; }
    // Presses, keys, wheel turns and drops dropped during the waits so far.
    int droppedInputs() const { return dropped_; }
    // Closes of windows kept during a wait and not yet carried out.
    static int ClosesPending();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void begin(const std::string& awaited);
    void serve();
    void end();
    // A window's close kept for after the wait.
    void closeLater(QWidget* window);

    std::function<void(const QString&)> statusSink_;
    std::vector<QPointer<QWidget>> closes_;
    bool waiting_ = false;
    bool cursorShown_ = false;
    int dropped_ = 0;
};

// Runs action from the event loop, after the present event and never inside a
// line wait (not at all when context is gone by then).
void RunFromLoop(QObject* context, std::function<void()> action);
// Runs action when no line wait is under way: at once outside one; inside one,
// from the event loop once it is over (not at all when context is gone by then).
void RunAfterLineWait(QObject* context, std::function<void()> action);

}  // namespace tavrel
