/*
 * Keeps masked secret edits from giving their text away. GuardSecretEdit installs one SecretGuard
 * event filter per edit, parented to the edit, and marks the edit with a property. While the edit
 * is masked, the filter swallows undo, redo, copy and cut keys and replaces the context menu with
 * SecretEditMenu. SetSecretMasked switches the echo mode and dragging, and rebuilds the text
 * whenever the mode really changes, which drops the undo history.
 */
#include "widgets/SecretEdit.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include "resources/DialogTemplate.h"

namespace tavrel {

namespace {

// Dynamic property marking an edit as already guarded, so repeated GuardSecretEdit calls install
// only one filter.
constexpr const char* GuardedProperty = "tavrelSecretGuarded";

bool masked(const QLineEdit* edit) {
    return edit->echoMode() != QLineEdit::Normal;
}

// The keys that would bring a masked text back or out of the edit.
bool revealingKey(const QKeyEvent* key) {
    return key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
           key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut);
}

class SecretGuard : public QObject {
  public:
    explicit SecretGuard(QLineEdit* edit) : QObject(edit), edit_(edit) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Events of other objects, and all events of an unmasked edit, pass through, so in clear
        // the edit behaves as Qt's own.
        if (watched != edit_ || !masked(edit_)) return false;
        switch (event->type()) {
            // Accepting the ShortcutOverride and consuming the KeyPress keeps the key from both
            // window shortcuts and the edit's own handling.
            case QEvent::ShortcutOverride:
            case QEvent::KeyPress:
                if (revealingKey(static_cast<QKeyEvent*>(event))) {
                    event->accept();
                    return true;
                }
                return false;
            case QEvent::ContextMenu: {
                QMenu* menu = SecretEditMenu(edit_);
                // popup returns at once and nothing else holds the menu, so it deletes itself when
                // closed.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
                return true;
            }
            default:
                return false;
        }
    }

  private:
    QLineEdit* edit_;
};

// setText is the edit's one way to forget its undo history.
void dropHistory(QLineEdit* edit) {
    // setText moves the cursor to the end; restoring it keeps a cursor at 3 in "abcdef" at 3.
    const int cursor = edit->cursorPosition();
    edit->setText(edit->text());
    edit->setCursorPosition(cursor);
}

}  // namespace

void GuardSecretEdit(QLineEdit* edit, bool masked) {
    if (!edit) return;
    if (!edit->property(GuardedProperty).toBool()) {
        edit->setProperty(GuardedProperty, true);
        edit->installEventFilter(new SecretGuard(edit));
    }
    SetSecretMasked(edit, masked);
}

void GuardSecretEdits(QWidget* host) {
    if (!host) return;
    for (QLineEdit* edit : host->findChildren<QLineEdit*>())
        if (edit->echoMode() == QLineEdit::Password) GuardSecretEdit(edit, true);
}

void SetSecretMasked(QLineEdit* edit, bool masked) {
    if (!edit) return;
    // Read before setMasked, since afterwards the mode already equals the wanted one.
    const bool change = tavrel::masked(edit) != masked;
    setMasked(edit, masked);
    // Drag would start only in clear, where it may.
    edit->setDragEnabled(!masked);
    // Only a real change drops the history; repeating the same mask keeps undo.
    if (change) dropHistory(edit);
}

void ClearSecretEdit(QLineEdit* edit) {
    if (edit) edit->setText(QString());
}

QMenu* SecretEditMenu(QLineEdit* edit) {
    // Unmasked: the standard menu with every action.
    if (!masked(edit)) return edit->createStandardContextMenu();
    // Masked: only what puts text in or takes it away.
    auto* menu = new QMenu(edit);
    const bool writable = !edit->isReadOnly();
    QAction* paste = menu->addAction(QLineEdit::tr("&Paste"), edit, &QLineEdit::paste);
    paste->setObjectName(QStringLiteral("edit-paste"));
    paste->setEnabled(writable);
    QAction* del = menu->addAction(QLineEdit::tr("Delete"), edit, [edit] { edit->del(); });
    del->setObjectName(QStringLiteral("edit-delete"));
    // Delete acts on the selection only, so it is off when nothing is selected.
    del->setEnabled(writable && edit->hasSelectedText());
    menu->addSeparator();
    QAction* all = menu->addAction(QLineEdit::tr("Select All"), edit, &QLineEdit::selectAll);
    all->setObjectName(QStringLiteral("select-all"));
    all->setEnabled(!edit->text().isEmpty());
    return menu;
}

}  // namespace tavrel
