#pragma once
// Edits that hold a secret (a password, the PIN or an init string that may
// carry it). Masked, such an edit shows an asterisk for every character and
// gives the text to nothing: no copy, cut or drag, no undo or redo from the keys
// or the context menu. The undo history goes whenever the edit is masked or
// unmasked or emptied, so a secret never comes back after it was removed.

#include <QString>

class QLineEdit;
class QMenu;
class QWidget;

namespace tavrel {

// Guards the edit once (later calls only set the mask).
void GuardSecretEdit(QLineEdit* edit, bool masked = true);
// Every edit of host that its template builds masked.
void GuardSecretEdits(QWidget* host);
// Masks or unmasks a guarded edit; a change drops the undo history.
void SetSecretMasked(QLineEdit* edit, bool masked);
// Empties the edit with nothing to undo.
void ClearSecretEdit(QLineEdit* edit);
// The context menu the edit offers at this moment (the caller owns it): while
// masked it has no undo, redo, cut or copy.
QMenu* SecretEditMenu(QLineEdit* edit);

}  // namespace tavrel
