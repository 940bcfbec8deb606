/*
 * Fills combo boxes from option tables and converts between a stored value and the selected row.
 * rowOffset shifts list rows against table rows, and signals are blocked while the selection is
 * changed.
 */
#include "widgets/OptionCombo.h"

#include <string>

#include "platform/XH.h"

namespace tavrel {

void FillOptionCombo(QComboBox* combo, std::span<const OptionRow> table) {
    if (!combo) return;
    const QSignalBlocker quiet(combo);
    for (const OptionRow& row : table) {
        // Items are appended after whatever the list already holds.
        combo->addItem(QString::fromLatin1(row.text), QVariant::fromValue<uint>(row.value));
    }
    combo->setCurrentIndex(-1);
}

bool SelectOptionValue(QComboBox* combo, std::span<const OptionRow> table, uint32_t value,
                       uint16_t component, const char* what, int rowOffset) {
    if (!combo) return false;
    const QSignalBlocker quiet(combo);
    size_t index = 0;
    if (FindValueIndex(value, table.size(), table.data(), index) == 1) {
        // Example: with rowOffset 1, the value at table index 2 selects list row 3. A row past the
        // end of the list counts as a miss.
        const int row = static_cast<int>(index) + rowOffset;
        if (row >= 0 && row < combo->count()) {
            combo->setCurrentIndex(row);
            return true;
        }
    }
    combo->setCurrentIndex(-1);
    const std::string text = std::string("Can not select ") + (what ? what : "");
    XH_LOG(component, 0, text.c_str());
    return false;
}

std::optional<uint32_t> SelectedOptionValue(const QComboBox* combo, std::span<const OptionRow> table,
                                            int rowOffset) {
    if (!combo) return std::nullopt;
    // Rows shown before the table give a negative row, and so no value.
    const int row = combo->currentIndex() - rowOffset;
    if (combo->currentIndex() < 0 || row < 0 || static_cast<size_t>(row) >= table.size()) return std::nullopt;
    return table[static_cast<size_t>(row)].value;
}

const char* OptionText(std::span<const OptionRow> table, uint32_t value) {
    size_t index = 0;
    return FindValueIndex(value, table.size(), table.data(), index) == 1 ? table[index].text : nullptr;
}

}  // namespace tavrel
