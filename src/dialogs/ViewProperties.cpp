/*
 * View Data dialog: two radio groups choose the chart code ([View] Detailed) and the main window's
 * panel ([View] MainWindow). The Charts and Panels tables map each radio to its stored number. At
 * setup the base runs ReadViewIni and then SetViewSelection, and GetViewSelection takes the
 * choices back.
 */
#include "dialogs/ViewProperties.h"

#include <QButtonGroup>
#include <QRadioButton>

#include "monitor/Settings.h"
#include "resources/DataDialogs.h"
#include "resources/HelpTopics.h"

namespace tavrel {

namespace {

// Chart codes are not contiguous, so each radio is mapped through this table rather than by its
// position.
constexpr ViewChoiceRow Charts[] = {
    {110, 0},  {111, 1},  {113, 2},  {114, 4},  {115, 5},  {101, 6},  {108, 12},
    {109, 13}, {112, 14}, {116, 16}, {117, 17}, {118, 18}, {119, 20},
};
constexpr ViewChoiceRow Panels[] = {{106, 0}, {107, 1}, {104, 2}, {105, 3}, {120, 4}};

constexpr THelpContext Help[] = {
    {154, 0, 110},
    {157, 0, 111},
    {155, 0, 113},
    {156, 0, 114},
    {158, 0, 115},
    {124, 0, 101},
    {158, 0, 108},
    {124, 0, 109},
    {169, 0, 106},
    {178, 0, 107},
    {170, 0, 104},
    {171, 0, 105},
    {178, 0, 120},
    {OkButtonTopic, 0, IDOK},
    {CancelButtonTopic, 0, IDCANCEL},
};

// Checks the radio of value in rows, and none when no row has it. An exclusive
// group cannot uncheck its last button, so it is made non-exclusive meanwhile.
void selectRadio(const TavrelDialog& d, std::span<const ViewChoiceRow> rows, unsigned value) {
    for (const ViewChoiceRow& row : rows) {
        auto* radio = d.control<QRadioButton>(row.control);
        if (!radio) continue;
        QButtonGroup* group = radio->group();
        const bool exclusive = group && group->exclusive();
        // Exclusivity is put back after each button, so the group ends in the state it was found
        // in.
        if (group) group->setExclusive(false);
        // A value that no row holds leaves every radio of the table unchecked. For example,
        // Detailed 3 checks none of the charts.
        radio->setChecked(row.value == value);
        if (group) group->setExclusive(exclusive);
    }
}

}  // namespace

std::span<const ViewChoiceRow> ViewChartRadios() {
    return Charts;
}

std::span<const ViewChoiceRow> ViewPanelRadios() {
    return Panels;
}

ViewProperties::ViewProperties(QWidget* parent) : SettingsDialog(parent, ViewDataDialogResource()) {}

void ViewProperties::SetupWindow() {
    registerHelpContexts(Help);
    SettingsDialog::SetupWindow();  // ReadViewIni, SetViewSelection
}

void ViewProperties::ReadViewIni() {
    const IniSection view = TavrelIniSection("View");
    Detailed = static_cast<uint8_t>(view.getInt("Detailed", 0));
    MainWindow = static_cast<uint8_t>(view.getInt("MainWindow", 0));
}

// Written by OK in this order.
std::vector<IniKeyValue> ViewProperties::SettingsKeys() const {
    return {{"Detailed", std::to_string(Detailed)}, {"MainWindow", std::to_string(MainWindow)}};
}

void ViewProperties::GetViewSelection() {
    // The first checked chart in table order wins. With none checked, Detailed stays 0.
    Detailed = 0;
    for (const ViewChoiceRow& row : Charts) {
        auto* radio = control<QRadioButton>(row.control);
        if (radio && radio->isChecked()) {
            Detailed = row.value;
            break;
        }
    }
    // The last panel is what remains when none of the first four is set.
    MainWindow = 4;
    for (const ViewChoiceRow& row : std::span(Panels).first(4)) {
        auto* radio = control<QRadioButton>(row.control);
        if (radio && radio->isChecked()) {
            MainWindow = row.value;
            break;
        }
    }
}

void ViewProperties::SetViewSelection() {
    selectRadio(*this, Charts, Detailed);
    selectRadio(*this, Panels, MainWindow);
}

}  // namespace tavrel
