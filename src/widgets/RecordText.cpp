/*
 * Converts record text fields, held as bytes, to and from Qt strings. Ordinary fields use Latin-1;
 * paths use UTF-8, falling back to Latin-1 for bytes that are not valid UTF-8. Writes are limited
 * to the field's width less one byte. Line edits get a typing limit, stored in a widget property,
 * that never cuts text the program itself puts in.
 */
#include "widgets/RecordText.h"

#include <QStringDecoder>
#include <algorithm>

namespace tavrel {

QString latin1Text(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string latin1Bytes(const QString& text) {
    // toLatin1 turns what Latin-1 lacks into "?"; a typed NUL would end the field early.
    std::string bytes = text.toLatin1().toStdString();
    std::replace(bytes.begin(), bytes.end(), '\0', '?');
    return bytes;
}

QString PathText(const std::string& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // A stored path that is not valid UTF-8 is shown as Latin-1, one character per byte.
    return utf8.hasError() ? latin1Text(bytes) : text;
}

std::string PathBytes(const QString& text) {
    std::string bytes = text.toStdString();  // UTF-8
    std::replace(bytes.begin(), bytes.end(), '\0', '?');
    return bytes;
}

std::string PathFromEdit(const QLineEdit* edit, const std::string& stored) {
    // An unedited text returns the stored bytes unchanged, so a Latin-1 path is not rewritten as
    // UTF-8 just because the dialog was opened and accepted.
    if (!edit || edit->text() == PathText(stored)) return stored;
    return PathBytes(edit->text());
}

std::string FitPathBytes(std::string bytes, size_t maxBytes) {
    if (bytes.size() <= maxBytes) return bytes;
    size_t end = maxBytes;
    // A UTF-8 continuation byte is 10xxxxxx: back to the start of its character.
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
    bytes.resize(end);
    return bytes;
}

bool EditToPathField(const QLineEdit* edit, SiteRecordRef record, TextField field, FieldTail tail) {
    if (!edit) return true;
    const std::string path = PathFromEdit(edit, record.text(field));
    // A path too long for the field leaves the record unchanged and returns false, whereas
    // SetFieldText cuts the text to fit.
    if (path.size() > field.width - 1) return false;
    record.setText(field, path, tail == FieldTail::Zeroed);
    return true;
}

QString FieldText(ConstSiteRecordRef record, TextField field) {
    return latin1Text(record.text(field));
}

void SetFieldText(SiteRecordRef record, TextField field, const QString& text, FieldTail tail,
                  size_t maxChars) {
    std::string bytes = latin1Bytes(text);
    // Example: a 21-byte field with maxChars 10 keeps at most 10 bytes.
    const size_t limit = std::min(maxChars, field.width - 1);
    if (bytes.size() > limit) bytes.resize(limit);
    record.setText(field, bytes, tail == FieldTail::Zeroed);
}

namespace {

constexpr const char* TypingLimitProperty = "tavrelTypingLimit";

// Qt's own limit also cuts what the program puts in, so it is kept at the
// typing limit or the text's length, whichever is more.
void fitLimit(QLineEdit* edit, qsizetype length) {
    const int limit = edit->property(TypingLimitProperty).toInt();
    edit->setMaxLength(std::max(limit, static_cast<int>(length)));
}

}  // namespace

void LimitTyping(QLineEdit* edit, int maxChars) {
    if (!edit) return;
    const bool first = !edit->property(TypingLimitProperty).isValid();
    edit->setProperty(TypingLimitProperty, maxChars);
    fitLimit(edit, edit->text().size());
    // Connecting only on the first call stops repeated calls from stacking up handlers.
    if (first)
        QObject::connect(edit, &QLineEdit::textChanged, edit,
                         [edit](const QString& text) { fitLimit(edit, text.size()); });
}

void SetEditText(QLineEdit* edit, const QString& text) {
    if (!edit) return;
    // Qt cuts setText to maxLength, so the limit is raised first when the new text is longer.
    if (edit->property(TypingLimitProperty).isValid()) fitLimit(edit, text.size());
    edit->setText(text);
}

void FieldToEdit(QLineEdit* edit, ConstSiteRecordRef record, TextField field, int maxChars) {
    if (!edit) return;
    LimitTyping(edit, maxChars > 0 ? maxChars : static_cast<int>(field.width - 1));
    SetEditText(edit, FieldText(record, field));
}

void EditToField(const QLineEdit* edit, SiteRecordRef record, TextField field, FieldTail tail,
                 size_t maxChars) {
    if (!edit) return;
    SetFieldText(record, field, edit->text(), tail, maxChars);
}

}  // namespace tavrel
