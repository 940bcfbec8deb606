#include "widgets/RecordText.h"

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

void SetFieldText(SiteRecordRef record, TextField field, const QString& text, FieldTail tail,
                  size_t maxChars) {
    std::string bytes = latin1Bytes(text);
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
    if (first)
        QObject::connect(edit, &QLineEdit::textChanged, edit,
                         [edit](const QString& text) { fitLimit(edit, text.size()); });
}

void SetEditText(QLineEdit* edit, const QString& text) {
    if (!edit) return;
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
