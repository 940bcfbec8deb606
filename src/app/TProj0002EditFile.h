#pragma once
// The plain text view the main frame would take as its client if it were given
// none (the program always gives it the site view). It edits one text file and
// prints itself page by page: as many lines per page as the page's height
// holds in the view's font, or "Arial" 12 screen pixels high without one.

#include <QPlainTextEdit>
#include <QString>
#include <cstddef>

#include "app/TApxPrintout.h"

namespace tavrel {

// The file-dialog data of the text view: the last file name, the filter and
// the default extension.
struct TextFileData {
    QString fileName;
    QString filter = QStringLiteral("All Files (*)");
    QString defaultExtension = QStringLiteral("txt");
};

// A dropped file larger than this is not loaded: far above any site log or data
// file, far below what would hold the window for long.
inline constexpr size_t DroppedFileLimit = size_t{64} << 20;  // 64 MiB

class TProj0002EditFile : public QPlainTextEdit, public PagedPrintable {
    Q_OBJECT
  public:
    // data: the application's; copied at set-up.
    explicit TProj0002EditFile(QWidget* parent = nullptr, const TextFileData& data = {});

    // True when the text may be replaced: nothing unsaved, or the operator lets it go.
    bool CanClear();
    // Replaces the text with the file's; false when it cannot be read or is larger than
    // DroppedFileLimit (the text stays).
    bool LoadFile(const QString& fileName);
    const TextFileData& fileData() const { return data_; }

    // The font lines are printed in, and their height on the painter's device.
    QFont printFont() const;
    int printLineHeight(QPainter& painter) const;
    int linesPerPage(QPainter& painter, const QRect& page) const;

    int PrintPageCount(QPainter& painter, const QRect& page) override;
    void PrintPage(QPainter& painter, const QRect& page, int pageNumber) override;

  private:
    TextFileData data_;
};

}  // namespace tavrel
