#pragma once
// The file-open dialogs of the program go through here, so tests answer them
// with a fake instead of a window that waits for a choice.

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QFileDialog;

namespace tavrel {

struct FileOpenRequest {
    QWidget* parent = nullptr;
    // "Text Files (*.txt)|*.txt|All Files (*.*)|*.*|" (pairs of name and pattern); "" for none.
    std::string filter;
    bool mustExist = false;      // the file itself
    bool pathMustExist = false;  // its folder; the file may be new
};

struct FileOpenResult {
    bool chosen = false;  // a file was confirmed
    std::string path;     // the file system's bytes of the name, as the records hold paths
    long error = 0;       // not 0: the dialog failed (nothing chosen)
};

using FileOpenHandler = std::function<FileOpenResult(const FileOpenRequest&)>;

FileOpenResult PickOpenFile(QWidget* parent, const std::string& filter, bool mustExist,
                            bool pathMustExist = false);

// Replaces the real dialog (an empty handler restores it); returns the previous one.
FileOpenHandler SetFileOpenHandler(FileOpenHandler handler);

// For tests: answers every request with `answer` and records each request.
class ScopedFileOpen {
  public:
    explicit ScopedFileOpen(FileOpenResult answer);
    ~ScopedFileOpen();
    ScopedFileOpen(const ScopedFileOpen&) = delete;
    ScopedFileOpen& operator=(const ScopedFileOpen&) = delete;

    const std::vector<FileOpenRequest>& requests() const { return requests_; }
    void setAnswer(FileOpenResult answer) { answer_ = std::move(answer); }

  private:
    std::vector<FileOpenRequest> requests_;
    FileOpenResult answer_;
    FileOpenHandler previous_;
};

// The "name|pattern|" pairs as a Qt filter, each name followed by its patterns
// ("Text Files (*.txt)|*.txt|All Files (*.*)|*.*|" gives
// "Text Files (*.txt) (*.txt);;All Files (*.*) (*)": "*.*" is every file, also one without
// an extension).
QString QtFileFilter(const std::string& filter);
// Puts the filter on a file dialog, which then lists the names exactly as given.
void SetFileDialogFilter(QFileDialog& dialog, const std::string& filter);

}  // namespace tavrel
