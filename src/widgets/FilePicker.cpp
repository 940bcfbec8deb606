#include "widgets/FilePicker.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include "widgets/MessageBoxes.h"

namespace tavrel {

namespace {

FileOpenHandler& handlerSlot() {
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
    while (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        const QString chosen = dialog.selectedFiles().front();
        // A new file is named in a folder that has to be there already.
        if (request.pathMustExist && !QFileInfo(chosen).absoluteDir().exists()) {
            ShowMessageBox(request.parent, "The folder of this file does not exist.", "WARNING");
            continue;
        }
        result.chosen = true;
        // The bytes the file system knows the file by; the edits show a path
        // byte for byte, so it reaches the record unchanged.
        result.path = QFile::encodeName(chosen).toStdString();
        break;
    }
    return result;
}

}  // namespace

QString QtFileFilter(const std::string& filter) {
    const QStringList parts = QString::fromLatin1(filter.c_str()).split(QLatin1Char('|'));
    QStringList entries;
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
    if (filters.isEmpty()) return;
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilter(filters);
}

FileOpenResult PickOpenFile(QWidget* parent, const std::string& filter, bool mustExist, bool pathMustExist) {
    const FileOpenRequest request{parent, filter, mustExist, pathMustExist};
    if (const FileOpenHandler& handler = handlerSlot()) return handler(request);
    return realDialog(request);
}

FileOpenHandler SetFileOpenHandler(FileOpenHandler handler) {
    FileOpenHandler previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

ScopedFileOpen::ScopedFileOpen(FileOpenResult answer) : answer_(std::move(answer)) {
    previous_ = SetFileOpenHandler([this](const FileOpenRequest& request) {
        requests_.push_back(request);
        return answer_;
    });
}

ScopedFileOpen::~ScopedFileOpen() {
    SetFileOpenHandler(std::move(previous_));
}

}  // namespace tavrel
