#pragma once
// Launchers run their dialogs modally through here, so tests can drive a
// dialog (set controls, press buttons) instead of a loop that waits for a user.

#include <functional>

#include "widgets/TavrelDialog.h"

namespace tavrel {

// Gets the created dialog and answers its result (IDOK, IDCANCEL, ...).
using DialogRunner = std::function<int(TavrelDialog&)>;

// Execute, or the runner when one is set.
int RunDialog(TavrelDialog& dialog);

// For tests: every dialog run meanwhile goes to the runner (an inner one wins).
class ScopedDialogRunner {
  public:
    explicit ScopedDialogRunner(DialogRunner runner);
    ~ScopedDialogRunner();
    ScopedDialogRunner(const ScopedDialogRunner&) = delete;
    ScopedDialogRunner& operator=(const ScopedDialogRunner&) = delete;

  private:
    DialogRunner previous_;
};

}  // namespace tavrel
