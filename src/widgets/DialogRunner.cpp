/*
 * Keeps a single process-wide runner. RunDialog creates the dialog and hands it to that runner
 * when one is set. The scoped guard installs a runner and restores the previous one.
 */
#include "widgets/DialogRunner.h"

namespace tavrel {

namespace {

DialogRunner& currentRunner() {
    static DialogRunner runner;
    return runner;
}

}  // namespace

int RunDialog(TavrelDialog& dialog) {
    if (DialogRunner runner = currentRunner()) {
        dialog.Create();
        return runner(dialog);
    }
    return dialog.Execute();
}

ScopedDialogRunner::ScopedDialogRunner(DialogRunner runner) : previous_(std::move(currentRunner())) {
    currentRunner() = std::move(runner);
}

ScopedDialogRunner::~ScopedDialogRunner() {
    currentRunner() = std::move(previous_);
}

}  // namespace tavrel
