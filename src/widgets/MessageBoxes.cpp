/*
 * Sends every modal message box through one place. Once the program's end has been flagged, a box
 * becomes a journal entry and a stderr line with a fixed answer. Otherwise an installed handler
 * answers it, and a real QMessageBox opens only when there is no handler. The handler sits in a
 * function-local static slot that SetMessageBoxHandler swaps. ScopedMessageBoxes installs a
 * recording handler for its lifetime and restores the previous one when destroyed, so nested
 * scopes unwind in reverse order.
 */
#include "widgets/MessageBoxes.h"

#include <QMessageBox>
#include <cstdio>
#include <vector>

#include "platform/XH.h"
#include "widgets/TavrelDialog.h"

namespace tavrel {

namespace {

MessageBoxHandler& handlerSlot() {
    static MessageBoxHandler handler;
    return handler;
}

bool gEnded = false;

// What a box closed without a choice answers.
int closedAnswer(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
            return IDOK;
        case MessageButtons::YesNo:
            return IDNO;
        case MessageButtons::OkCancel:
        case MessageButtons::YesNoCancel:
            return IDCANCEL;
    }
    return IDCANCEL;
}

// One line: the box's line breaks become blanks.
std::string oneLine(const std::string& text) {
    // A "\r\n" pair becomes two blanks; no characters are removed.
    std::string line = text;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

int realBox(const MessageRequest& request) {
    QMessageBox::Icon icon = QMessageBox::Warning;
    switch (request.icon) {
        case MessageIcon::Information: icon = QMessageBox::Information; break;
        case MessageIcon::Warning: icon = QMessageBox::Warning; break;
        case MessageIcon::Question: icon = QMessageBox::Question; break;
        case MessageIcon::Critical: icon = QMessageBox::Critical; break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (request.buttons) {
        case MessageButtons::Ok: buttons = QMessageBox::Ok; break;
        case MessageButtons::OkCancel: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
        case MessageButtons::YesNo: buttons = QMessageBox::Yes | QMessageBox::No; break;
        case MessageButtons::YesNoCancel: buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    }
    QMessageBox box(icon, QString::fromLatin1(request.caption.c_str()), QString::fromLatin1(request.text.c_str()),
                    buttons, request.parent);
    // Any result other than OK, Yes or No, including Cancel, answers IDCANCEL.
    switch (box.exec()) {
        case QMessageBox::Ok: return IDOK;
        case QMessageBox::Yes: return IDYES;
        case QMessageBox::No: return IDNO;
        default: return IDCANCEL;
    }
}

}  // namespace

int ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption, MessageButtons buttons,
                   MessageIcon icon) {
    if (gEnded) {
        TellInsteadOfBox(text, caption);
        return closedAnswer(buttons);
    }
    const MessageRequest request{parent, text, caption, buttons, icon};
    if (const MessageBoxHandler& handler = handlerSlot()) return handler(request);
    return realBox(request);
}

void SetMessageBoxesEnded(bool ended) {
    gEnded = ended;
}

bool MessageBoxesEnded() {
    return gEnded;
}

void TellInsteadOfBox(const std::string& text, const std::string& caption) {
    const std::string line = oneLine(text);
    XH_LOG(107, 0, line.c_str());
    std::fprintf(stderr, "Tavrel: %s: %s\n", caption.c_str(), line.c_str());
    std::fflush(stderr);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    // The old handler is moved out before the new one is moved in, so the caller gets it back. An
    // empty handler makes ShowMessageBox fall through to realBox.
    MessageBoxHandler previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

ScopedMessageBoxes::ScopedMessageBoxes(int answer) : answer_(answer) {
    // The lambda keeps this, which is why the object cannot be copied. handler_ is checked on
    // every box, so setAnswer applies to the boxes that follow.
    previous_ = SetMessageBoxHandler([this](const MessageRequest& request) {
        shown_.push_back(request);
        return handler_ ? handler_(request) : answer_;
    });
}

// answer_ stays IDOK, and it is used only once setAnswer has cleared handler_.
ScopedMessageBoxes::ScopedMessageBoxes(MessageBoxHandler handler) : ScopedMessageBoxes(IDOK) {
    handler_ = std::move(handler);
}

ScopedMessageBoxes::~ScopedMessageBoxes() {
    SetMessageBoxHandler(std::move(previous_));
}

}  // namespace tavrel
