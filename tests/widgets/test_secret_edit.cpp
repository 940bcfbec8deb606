// A secret edit gives its text to nothing while masked, and a secret removed
// from it never comes back by undo, whatever the mask does afterwards.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <memory>

#include "support/test_shell_app.h"
#include "widgets/SecretEdit.h"

namespace tavrel::test {
namespace {

// Sends the key the way real keyboard input arrives: a ShortcutOverride event first, so the edit's
// handling of that event is exercised too, then the KeyPress itself; only the first combination of
// the standard key's sequence is used.
void press(QLineEdit* edit, QKeySequence::StandardKey key) {
    const QKeyCombination combination = QKeySequence(key)[0];
    QKeyEvent override(QEvent::ShortcutOverride, combination.key(), combination.keyboardModifiers());
    QApplication::sendEvent(edit, &override);
    QKeyEvent event(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QApplication::sendEvent(edit, &event);
}

// The menu's entries as their texts name them ("Undo", "Copy", ...).
QStringList menuActions(QLineEdit* edit) {
    // The unique_ptr deletes the menu once the names are collected.
    std::unique_ptr<QMenu> menu(SecretEditMenu(edit));
    QStringList names;
    // Separators are skipped, and '&' mnemonics and any tab-separated shortcut text are stripped,
    // so "&Copy\tCtrl+C" is listed as "Copy".
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) names << action->text().remove(u'&').section(u'\t', 0, 0);
    return names;
}

// Triggers every menu action whose text starts with "Undo", so undo is also tried through the
// context menu.
void triggerUndo(QLineEdit* edit) {
    std::unique_ptr<QMenu> menu(SecretEditMenu(edit));
    for (QAction* action : menu->actions())
        if (action->text().remove(u'&').startsWith(u"Undo")) action->trigger();
}

class SecretEditTest : public ::testing::Test {
  protected:
    ApplicationFirst application;
    QLineEdit edit;
};

TEST_F(SecretEditTest, ARemovedSecretDoesNotComeBack) {
    // How the secret left the edit, then how the operator tries to bring it back.
    struct Case {
        const char* name;
        void (*remove)(QLineEdit*);
    };
    const Case cases[] = {
        {"deleted, then unmasked",
         [](QLineEdit* e) {
             e->selectAll();
             e->del();
             SetSecretMasked(e, false);
         }},
        {"unmasked, then emptied",
         [](QLineEdit* e) {
             SetSecretMasked(e, false);
             ClearSecretEdit(e);
         }},
        {"emptied while masked, then unmasked",
         [](QLineEdit* e) {
             ClearSecretEdit(e);
             SetSecretMasked(e, false);
         }},
    };
    // Each case gets a fresh guarded edit, so no undo history carries over from an earlier case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit e;
        GuardSecretEdit(&e);
        // Two separate inserts give the edit more than one step of history to undo.
        e.insert(QStringLiteral("Gehe"));
        e.insert(QStringLiteral("im12"));
        c.remove(&e);
        // Every case ends unmasked, so undo is then tried three ways: by key, by undo(), and by
        // the menu entry.
        ASSERT_EQ(e.echoMode(), QLineEdit::Normal);
        EXPECT_FALSE(e.isUndoAvailable());
        press(&e, QKeySequence::Undo);
        EXPECT_EQ(e.text(), "");
        e.undo();
        EXPECT_EQ(e.text(), "");
        // The menu must offer Undo; otherwise triggerUndo would silently try nothing.
        ASSERT_TRUE(menuActions(&e).contains(QStringLiteral("Undo")));
        triggerUndo(&e);
        EXPECT_EQ(e.text(), "");
    }
}

TEST_F(SecretEditTest, MaskedItGivesTheTextToNothing) {
    GuardSecretEdit(&edit);
    edit.insert(QStringLiteral("Geheim12"));
    EXPECT_EQ(edit.displayText(), "********");
    // A known clipboard text shows whether the copy or cut below wrote the secret.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    edit.selectAll();
    press(&edit, QKeySequence::Copy);
    press(&edit, QKeySequence::Cut);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    EXPECT_EQ(edit.text(), "Geheim12");
    press(&edit, QKeySequence::Undo);
    EXPECT_EQ(edit.text(), "Geheim12");
    EXPECT_FALSE(edit.dragEnabled());

    // Masked, the menu offers only these three entries, in this order.
    EXPECT_EQ(menuActions(&edit), (QStringList{"Paste", "Delete", "Select All"}));

    // In clear it is an ordinary edit again.
    SetSecretMasked(&edit, false);
    // Unmasked, the usual entries come back; a failure prints the full list.
    const QStringList clear = menuActions(&edit);
    for (const char* name : {"Undo", "Redo", "Cut", "Copy", "Paste"})
        EXPECT_TRUE(clear.contains(QLatin1String(name))) << name << " " << clear.join(u',').toStdString();
    EXPECT_TRUE(edit.dragEnabled());
}

}  // namespace
}  // namespace tavrel::test
