#pragma once
// Selection lists filled from option tables {display text, stored value}.
// A list stores the chosen row's value, never its position; a stored value
// without a row leaves the list without a selection and is journaled.
//
// rowOffset: the list shows rowOffset rows before the table's first row
// (a list whose row n is table row n - rowOffset); 0 for lists that are the table.

#include <QComboBox>
#include <cstdint>
#include <optional>
#include <span>

#include "comm/Iic.h"

namespace tavrel {

// Appends the table's texts (Latin-1), each row's value as its item data, and
// leaves the list without a selection (a QComboBox selects its first row itself).
void FillOptionCombo(QComboBox* combo, std::span<const OptionRow> table);

// Selects the row of value. A miss writes the journal entry "Can not select <what>"
// for component (107 site and configuration dialogs, 103 COM dialog, 0 command
// lists) and leaves no selection. True when found.
bool SelectOptionValue(QComboBox* combo, std::span<const OptionRow> table, uint32_t value,
                       uint16_t component, const char* what, int rowOffset = 0);

// The value of the selected row; nothing when no row of the table is selected.
std::optional<uint32_t> SelectedOptionValue(const QComboBox* combo, std::span<const OptionRow> table,
                                            int rowOffset = 0);

// The table's text of value, or nullptr.
const char* OptionText(std::span<const OptionRow> table, uint32_t value);

}  // namespace tavrel
