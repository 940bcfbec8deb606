#pragma once
// Every modal message box of the program goes through here, so tests answer
// them with a fake instead of a window that waits for a click.

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace tavrel {

inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageIcon { Information, Warning, Question, Critical };

struct MessageRequest {
    QWidget* parent = nullptr;
    std::string text;     // Latin-1, as the records hold texts
    std::string caption;  // "WARNING" for the failures the user must see
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::Warning;
};

// Answers IDOK, IDCANCEL (also for a box closed without a choice), IDYES or IDNO.
using MessageBoxHandler = std::function<int(const MessageRequest&)>;

int ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                   MessageButtons buttons = MessageButtons::Ok, MessageIcon icon = MessageIcon::Warning);

// Replaces the real boxes (an empty handler restores them); returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The program's end has begun (its window closes, a termination signal came):
// from now on no box opens, since nobody may be there to close it. What a box
// would say goes to the error journal and to stderr instead, and the box
// answers as one closed without a choice (OK where it offers nothing else).
// Stays so for the rest of the run; tests end it with false.
void SetMessageBoxesEnded(bool ended = true);
bool MessageBoxesEnded();
// Journal entry (component 107) and stderr line for a box that did not open.
void TellInsteadOfBox(const std::string& text, const std::string& caption);

// For tests: answers every box with `answer` (or the handler) and records each request.
class ScopedMessageBoxes {
  public:
    explicit ScopedMessageBoxes(int answer);
    explicit ScopedMessageBoxes(MessageBoxHandler handler);
    ~ScopedMessageBoxes();
    ScopedMessageBoxes(const ScopedMessageBoxes&) = delete;
    ScopedMessageBoxes& operator=(const ScopedMessageBoxes&) = delete;

    const std::vector<MessageRequest>& shown() const { return shown_; }
    void setAnswer(int answer) { answer_ = answer; handler_ = {}; }

  private:
    std::vector<MessageRequest> shown_;
    int answer_ = 1;
    MessageBoxHandler handler_;
    MessageBoxHandler previous_;
};

}  // namespace tavrel
