#include "app/TProj0002EditFile.h"

#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QTextBlock>
#include <algorithm>

#include "platform/RegularFile.h"
#include "widgets/MessageBoxes.h"
#include "widgets/TavrelDialog.h"

namespace tavrel {

namespace {

constexpr int LineReadLimit = 255;  // characters printed of one line
constexpr int FallbackLineHeight = 10;

}  // namespace

TProj0002EditFile::TProj0002EditFile(QWidget* parent, const TextFileData& data)
    : QPlainTextEdit(parent), data_(data) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
}

bool TProj0002EditFile::CanClear() {
    if (!document()->isModified()) return true;
    return ShowMessageBox(this, "The text has been changed. Discard the changes?", "Tavrel",
                          MessageButtons::OkCancel, MessageIcon::Question) == IDOK;
}

bool TProj0002EditFile::LoadFile(const QString& fileName) {
    // A file the operator dropped: a link is followed, a FIFO or device is not read (RegularFile.h),
    // nor a file larger than any text the view is for.
    std::string bytes;
    if (!readWholeFileWithin(QFile::encodeName(fileName).toStdString(), bytes, FinalLink::Followed,
                             DroppedFileLimit))
        return false;
    setPlainText(QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size())));
    document()->setModified(false);
    data_.fileName = fileName;
    return true;
}

QFont TProj0002EditFile::printFont() const {
    // A font set on the view itself; otherwise the printing font of the design.
    if (testAttribute(Qt::WA_SetFont)) return font();
    // 12 screen pixels high, whatever the device: the printout maps the page to the screen.
    QFont arial(QStringLiteral("Arial"));
    arial.setPointSizeF(12 * 72.0 / 96);
    arial.setWeight(QFont::Normal);
    return arial;
}

int TProj0002EditFile::printLineHeight(QPainter& painter) const {
    const QFontMetrics metrics(printFont(), painter.device());
    const int height = metrics.height() + metrics.leading();
    return height > 0 ? height : FallbackLineHeight;
}

int TProj0002EditFile::linesPerPage(QPainter& painter, const QRect& page) const {
    return page.height() / printLineHeight(painter);
}

int TProj0002EditFile::PrintPageCount(QPainter& painter, const QRect& page) {
    const int perPage = linesPerPage(painter, page);
    if (perPage < 1) return 1;
    const int lines = document()->blockCount();
    // A last page for the lines that do not fill one; a text that fills its
    // pages exactly gets this page too, empty (the count is whole pages + 1).
    return lines / perPage + 1;
}

void TProj0002EditFile::PrintPage(QPainter& painter, const QRect& page, int pageNumber) {
    if (page.isEmpty()) return;
    const int perPage = linesPerPage(painter, page);
    if (perPage < 1) return;
    const int lineHeight = printLineHeight(painter);
    painter.save();
    painter.setFont(QFont(printFont(), painter.device()));
    painter.setPen(Qt::black);
    const QFontMetrics metrics(painter.font(), painter.device());
    const int first = (std::max(pageNumber, 1) - 1) * perPage;
    for (int i = 0; i < perPage; ++i) {
        const QTextBlock block = document()->findBlockByNumber(first + i);
        if (!block.isValid()) break;
        const QString line = block.text().left(LineReadLimit);
        painter.drawText(page.left(), page.top() + i * lineHeight + metrics.ascent(), line);
    }
    painter.restore();
}

}  // namespace tavrel
