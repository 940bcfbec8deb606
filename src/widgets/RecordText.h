#pragma once
// Fixed-width text fields of a record shown in and taken from edits. A field
// is read up to its first zero or its width; texts are Latin-1, one byte per
// character, so every stored byte comes back unchanged. A character the
// operator types outside Latin-1 is stored as "?".

#include <QLineEdit>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

#include "monitor/SiteRecord.h"

namespace tavrel {

// What a write does with the bytes of the field behind the new terminator.
enum class FieldTail : uint8_t { Zeroed, Kept };

// A record's or a setting's text (a name as the tree shows it, a field, a status
// line) as the windows show it, and back; a typed NUL becomes "?".
QString latin1Text(const std::string& bytes);
std::string latin1Bytes(const QString& text);

// A file name as the records and settings hold it (the file system's bytes,
// UTF-8) as the edits show it, and back: the one conversion between paths and
// texts. A stored name that is not UTF-8 (written elsewhere) is shown as
// Latin-1; PathFromEdit keeps its bytes while the edit still shows it.
QString PathText(const std::string& bytes);
std::string PathBytes(const QString& text);
std::string PathFromEdit(const QLineEdit* edit, const std::string& stored);
// At most maxBytes bytes, cut before a character rather than inside one.
std::string FitPathBytes(std::string bytes, size_t maxBytes);

// The field's text (up to its first zero or its width).
QString FieldText(ConstSiteRecordRef record, TextField field);
// At most maxChars characters (and never more than width - 1) with a terminator.
void SetFieldText(SiteRecordRef record, TextField field, const QString& text, FieldTail tail,
                  size_t maxChars = SIZE_MAX);

// An edit's text limit as the dialogs' templates mean it: the operator types at
// most maxChars characters, while a longer text the program puts in (a stored
// value) is shown whole and kept; such a text can then only get shorter.
void LimitTyping(QLineEdit* edit, int maxChars);
// Puts text into an edit whole, whatever its typing limit.
void SetEditText(QLineEdit* edit, const QString& text);

// A path field from its edit, by the path conversion; the field keeps its
// bytes while the edit shows them unchanged. A path longer than the field holds
// is not cut (it would name another file): false, and the field stays.
bool EditToPathField(const QLineEdit* edit, SiteRecordRef record, TextField field, FieldTail tail);

// The edit shows the field whole; the operator types at most maxChars
// characters (0: the field's width - 1).
void FieldToEdit(QLineEdit* edit, ConstSiteRecordRef record, TextField field, int maxChars = 0);
void EditToField(const QLineEdit* edit, SiteRecordRef record, TextField field, FieldTail tail,
                 size_t maxChars = SIZE_MAX);

}  // namespace tavrel
