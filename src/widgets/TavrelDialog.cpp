/*
 * Runs a modal dialog built once from its template. Create builds the controls, guards secret
 * edits, wires OK and Cancel, then calls SetupWindow. Every way of closing ends in CloseWindow.
 */
#include "widgets/TavrelDialog.h"

#include <QAbstractButton>

#include "widgets/SecretEdit.h"

namespace tavrel {

TavrelDialog::TavrelDialog(QWidget* parent, const DialogResource& resource)
    : QDialog(parent), resource_(resource) {
    setModal(true);
}

TavrelDialog::~TavrelDialog() {
    // Undoes what registerHelpContexts registered under this dialog.
    removeHelpContexts(this);
}

void TavrelDialog::Create() {
    // Execute calls Create again, so a second call must not rebuild the controls or connect the
    // buttons twice.
    if (created_) return;
    created_ = true;
    const QSize size = buildDialog(this, resource_);
    setFixedSize(size);
    // Runs after buildDialog, because only the built controls show which edits the template made
    // password edits.
    GuardSecretEdits(this);
    if (auto* ok = control<QAbstractButton>(IDOK)) {
        connect(ok, &QAbstractButton::clicked, this, [this] { CmOk(); });
    }
    if (auto* cancel = control<QAbstractButton>(IDCANCEL)) {
        connect(cancel, &QAbstractButton::clicked, this, [this] { CmCancel(); });
    }
    // Last, so an override finds every control built, guarded and wired.
    SetupWindow();
}

int TavrelDialog::Execute() {
    Create();
    return exec();
}

void TavrelDialog::CloseWindow(int result) {
    done(result);
}

void TavrelDialog::SetupWindow() {}

void TavrelDialog::CmOk() {
    CloseWindow(IDOK);
}

void TavrelDialog::CmCancel() {
    CloseWindow(IDCANCEL);
}

void TavrelDialog::onCommand(int id, std::function<void()> handler) {
    if (auto* button = control<QAbstractButton>(id)) {
        connect(button, &QAbstractButton::clicked, this, [handler = std::move(handler)] { handler(); });
    }
}

void TavrelDialog::registerHelpContexts(std::span<const THelpContext> table) {
    tavrel::registerHelpContexts(this, table);
}

void TavrelDialog::reject() {
    // Escape and the close box go through CmCancel, so a dialog's override of it applies to them
    // too.
    CmCancel();
}

}  // namespace tavrel
