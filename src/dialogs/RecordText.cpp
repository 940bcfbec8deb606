/*
 * Converts record text fields between their Latin-1 bytes and Qt strings, and moves them between
 * line edits and a site record, cutting each to what its field holds.
 */
#include "dialogs/RecordText.h"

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

QString FieldText(ConstSiteRecordRef record, TextField field) {
    return latin1Text(record.text(field));
}

// At most the smaller of maxChars and the field width less one byte is kept. Example: a width of
// 16 with maxChars 20 keeps 15 bytes.
void SetFieldText(SiteRecordRef record, TextField field, const QString& text, FieldTail tail,
                  size_t maxChars) {
    std::string bytes = latin1Bytes(text);
    const size_t limit = std::min(maxChars, field.width - 1);
    if (bytes.size() > limit) bytes.resize(limit);
    record.setText(field, bytes, tail == FieldTail::Zeroed);
}

void FieldToEdit(QLineEdit* edit, ConstSiteRecordRef record, TextField field, int maxChars) {
    if (!edit) return;
    // A maxChars of zero or less falls back to the field width less one, matching the limit
    // SetFieldText applies.
    edit->setMaxLength(maxChars > 0 ? maxChars : static_cast<int>(field.width - 1));
    edit->setText(FieldText(record, field));
}

void EditToField(const QLineEdit* edit, SiteRecordRef record, TextField field, FieldTail tail,
                 size_t maxChars) {
    if (!edit) return;
    SetFieldText(record, field, edit->text(), tail, maxChars);
}

}  // namespace tavrel
