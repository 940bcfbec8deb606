/*
 * Shows an open-file dialog, or passes the request to a handler set in its place. PickOpenFile
 * asks the handler when one is set and otherwise runs a QFileDialog. ScopedFileOpen sets, for its
 * lifetime, a handler that records each request and returns a fixed answer. QtFileFilter turns a
 * "name|patterns|..." filter into Qt's ";;"-joined form.
 */
#include "monitor/ui/FilePicker.h"

#include <QFileDialog>
#include <QStringList>

namespace tavrel {

namespace {

FileOpenHandler& handlerSlot() {
    // Empty until SetFileOpenHandler fills it, so PickOpenFile uses the real dialog by default.
    static FileOpenHandler handler;
    return handler;
}

FileOpenResult realDialog(const FileOpenRequest& request) {
    QFileDialog dialog(request.parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    SetFileDialogFilter(dialog, request.filter);
    FileOpenResult result;
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        result.chosen = true;
        result.path = dialog.selectedFiles().front().toLatin1().toStdString();
    }
    return result;
}

}  // namespace

QString QtFileFilter(const std::string& filter) {
    const QStringList parts = QString::fromLatin1(filter.c_str()).split(QLatin1Char('|'));
    QStringList entries;
    // Works on name and pattern pairs, and an empty name ends the list. For example,
    // "Tables|*.tvc;*.bak|All|*.*|" gives "Tables (*.tvc *.bak);;All (*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString patterns = parts[i + 1];
        // "*.*" means every file here, also those without an extension.
        patterns.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // The name as the program gives it, the patterns in the last parentheses: the
        // dialog takes its patterns from there and shows only the name.
        entries << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return entries.join(QStringLiteral(";;"));
}

void SetFileDialogFilter(QFileDialog& dialog, const std::string& filter) {
    const QString filters = QtFileFilter(filter);
    // With no usable entries, the dialog keeps its default filter.
    if (filters.isEmpty()) return;
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilter(filters);
}

FileOpenResult PickOpenFile(QWidget* parent, const std::string& filter, bool mustExist) {
    const FileOpenRequest request{parent, filter, mustExist};
    if (const FileOpenHandler& handler = handlerSlot()) return handler(request);
    return realDialog(request);
}

FileOpenHandler SetFileOpenHandler(FileOpenHandler handler) {
    FileOpenHandler previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

ScopedFileOpen::ScopedFileOpen(FileOpenResult answer) : answer_(std::move(answer)) {
    // The handler captures this, so the object must stay in place while it is set.
    previous_ = SetFileOpenHandler([this](const FileOpenRequest& request) {
        requests_.push_back(request);
        return answer_;
    });
}

ScopedFileOpen::~ScopedFileOpen() {
    // Scopes restore correctly only when they are destroyed in the reverse order of their
    // creation.
    SetFileOpenHandler(std::move(previous_));
}

}  // namespace tavrel
