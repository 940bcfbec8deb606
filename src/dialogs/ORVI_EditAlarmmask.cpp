/*
 * Edits a site record's alarm mask on a copy taken in the constructor. The Controls table maps
 * each alarm source to its severity combo and, for sources with thresholds, two edits and two
 * up-downs. SetupWindow fills the combos, sets each up-down's range, routes the steps of the
 * battery pairs (sources 6 and 7) through the pair rule, then loads the copy into the controls. A
 * threshold the operator has not moved is shown and stored from the copy rather than from its
 * up-down, so a stored byte outside the range survives. OK writes the controls into the copy and
 * the copy into the lent record, if there is one.
 */
#include "dialogs/ORVI_EditAlarmmask.h"

#include <QComboBox>
#include <QLineEdit>
#include <string>

#include "dialogs/RecordDialogRules.h"
#include "resources/HelpTopics.h"
#include "resources/RecordDialogs.h"
#include "widgets/OptionCombo.h"
#include "widgets/RecordText.h"

namespace tavrel {

// The row index is the source number passed to alarmMask and storeAlarmMask; rows with 0 for the
// four threshold ids name no threshold controls.
const std::array<ORVI_EditAlarmmask::SourceControls, AlarmSourceCount> ORVI_EditAlarmmask::Controls = {{
    {127, 0, 0, 0, 0, "Heartbeat"},
    {126, 0, 0, 0, 0, "Communication"},
    {105, 0, 0, 0, 0, "Login"},
    {125, 0, 0, 0, 0, "Reboot"},
    {106, 0, 0, 0, 0, "Door"},
    {124, 0, 0, 0, 0, "I2C"},
    {123, 167, 143, 168, 144, "BatteryInternal"},
    {122, 165, 141, 166, 142, "BatteryExternal"},
    {121, 153, 137, 154, 138, "Temperature"},
    {120, 155, 135, 156, 136, "Pressure"},
    {131, 163, 145, 164, 146, "Windspeed1"},
    {132, 161, 147, 162, 148, "Windspeed2"},
    {133, 159, 149, 160, 152, "Windspeed3"},
    {134, 157, 150, 158, 151, "Windspeed4"},
    {128, 0, 0, 0, 0, "Windvane1"},
    {129, 0, 0, 0, 0, "Windvane2"},
    {115, 0, 0, 0, 0, "External1"},
    {116, 0, 0, 0, 0, "External2"},
}};

namespace {

// OK and Cancel only, as in every dialog: the sources have no topics of their own.
constexpr THelpContext HelpContexts[] = {
    {OkButtonTopic, 0, IDOK},
    {CancelButtonTopic, 0, IDCANCEL},
};

// The BatteryInternal and BatteryExternal rows of Controls: the only sources whose A and B
// thresholds are stepped as a pair and shown as volts.
bool isBattery(unsigned source) {
    return source == 6 || source == 7;
}

}  // namespace

ORVI_EditAlarmmask::ORVI_EditAlarmmask(QWidget* parent, SiteRecord* record)
    : TavrelDialog(parent, AlarmMaskDialogResource()), record_(record) {
    // Without a record the copy stays default-constructed, and CmOk writes nothing back.
    if (record_) copy_ = *record_;
}

void ORVI_EditAlarmmask::SetupWindow() {
    TavrelDialog::SetupWindow();
    registerHelpContexts(HelpContexts);
    FillSeverityCombos();
    for (unsigned s = 0; s < AlarmSourceCount; ++s) {
        // Sources without thresholds keep their up-downs untouched.
        if (!HasThresholds(s)) continue;
        const ThresholdRange range = ThresholdRangeOf(s);
        for (int id : {Controls[s].upDownA, Controls[s].upDownB}) {
            if (auto* upDown = control<UpDownControl>(id)) upDown->setRange(range.lower, range.upper);
        }
    }
    // The handlers return true for every step, so an up-down never moves itself;
    // EvThresholdDeltaPos places both up-downs of the pair.
    for (unsigned s : {6u, 7u}) {
        if (auto* a = control<UpDownControl>(Controls[s].upDownA))
            // The pair's rule moves the up-downs itself; their own move never happens.
            a->setDeltaPosHandler([this, s](int step) {
                EvThresholdDeltaPos(s, true, step);
                return true;
            });
        if (auto* b = control<UpDownControl>(Controls[s].upDownB))
            b->setDeltaPosHandler([this, s](int step) {
                EvThresholdDeltaPos(s, false, step);
                return true;
            });
    }
    RecordToControls();
}

void ORVI_EditAlarmmask::FillSeverityCombos() {
    for (const SourceControls& c : Controls) {
        auto* combo = control<QComboBox>(c.combo);
        if (!combo) continue;
        combo->clear();
        combo->setFocus();
        FillOptionCombo(combo, SeverityTable);
    }
}

void ORVI_EditAlarmmask::RecordToControls() {
    for (unsigned s = 0; s < AlarmSourceCount; ++s) {
        const AlarmMaskEntry e = copy_.alarmMask(s);
        const std::string what = std::string(Controls[s].tag) + " severity!!!";
        // The what text names the source, e.g. "Door severity!!!", and goes with 107 to
        // SelectOptionValue for a severity that has no row in SeverityTable.
        SelectOptionValue(control<QComboBox>(Controls[s].combo), SeverityTable, e.severity(), 107,
                          what.c_str());
        if (!HasThresholds(s)) continue;
        // Outside the range: the nearest end.
        if (auto* a = control<UpDownControl>(Controls[s].upDownA))
            a->setPosition(ThresholdFromByte(s, e.thresholdA()));
        if (auto* b = control<UpDownControl>(Controls[s].upDownB))
            b->setPosition(ThresholdFromByte(s, e.thresholdB()));
    }
    // The battery edits and the partner ranges.
    EvThresholdDeltaPos(6, true, 0);
    EvThresholdDeltaPos(6, false, 0);
    EvThresholdDeltaPos(7, true, 0);
    EvThresholdDeltaPos(7, false, 0);
    // Nothing moved here is the operator's: the up-downs show their clamped
    // positions, the edits what is stored.
    for (unsigned s = 0; s < AlarmSourceCount; ++s) {
        if (!HasThresholds(s)) continue;
        for (int id : {Controls[s].upDownA, Controls[s].upDownB})
            if (auto* upDown = control<UpDownControl>(id)) upDown->markStored();
        // Called after the positions are marked as stored, so thresholdText takes the stored bytes
        // and the edits show them.
        showVolts(s);
    }
}

QString ORVI_EditAlarmmask::thresholdText(unsigned source, bool isA) const {
    // The value comes from the up-down only once it has moved; otherwise the stored byte is
    // converted, which keeps a byte beyond the range visible as stored.
    int value = 0;
    const auto* upDown = control<UpDownControl>(isA ? Controls[source].upDownA : Controls[source].upDownB);
    if (upDown && upDown->moved()) {
        value = upDown->position();
    } else {
        const AlarmMaskEntry e = copy_.alarmMask(source);
        value = ThresholdFromByte(source, isA ? e.thresholdA() : e.thresholdB());
    }
    // The battery sources are shown as volts text, all others as a plain number.
    return isBattery(source) ? latin1Text(VoltText(value)) : QString::number(value);
}

void ORVI_EditAlarmmask::ControlsToRecord() {
    for (unsigned s = 0; s < AlarmSourceCount; ++s) {
        AlarmMaskEntry e = copy_.alarmMask(s);
        // An empty result (no row selected) keeps the stored severity.
        if (auto v = SelectedOptionValue(control<QComboBox>(Controls[s].combo), SeverityTable))
            e.setSeverity(static_cast<uint8_t>(*v));
        // A threshold the operator did not move keeps its byte, also one beyond the range.
        if (HasThresholds(s)) {
            if (auto* a = control<UpDownControl>(Controls[s].upDownA); a && a->moved())
                e.setThresholdA(ThresholdToByte(s, a->position()));
            if (auto* b = control<UpDownControl>(Controls[s].upDownB); b && b->moved())
                e.setThresholdB(ThresholdToByte(s, b->position()));
        }
        // Every entry is written back, also one that was not changed.
        copy_.storeAlarmMask(s, e);
    }
}

bool ORVI_EditAlarmmask::EvThresholdDeltaPos(unsigned source, bool isA, int step) {
    // Only the two battery sources are paired; for any other source the step is refused.
    if (!isBattery(source)) return false;
    auto* a = control<UpDownControl>(Controls[source].upDownA);
    auto* b = control<UpDownControl>(Controls[source].upDownB);
    if (!a || !b) return false;
    const ThresholdRange bounds = ThresholdRangeOf(source);
    // The pair's overall bounds come first, then the position and current range of A, then those
    // of B; the step rule may change both ranges and positions.
    ThresholdPair pair{bounds.lower, bounds.upper,  a->position(), a->lower(),
                       a->upper(),   b->position(), b->lower(),    b->upper()};
    // If the step is refused, both up-downs stay as they were.
    const bool taken = isA ? StepThresholdA(pair, step) : StepThresholdB(pair, step);
    if (taken) {
        // Ranges first, so the positions are not pulled back into the old ones.
        a->setRange(pair.aLower, pair.aUpper);
        b->setRange(pair.bLower, pair.bUpper);
        a->setPosition(pair.a);
        b->setPosition(pair.b);
    }
    // The edits are refreshed even after a refused step.
    showVolts(source);
    return taken;
}

void ORVI_EditAlarmmask::showVolts(unsigned source) {
    if (auto* edit = control<QLineEdit>(Controls[source].editA)) edit->setText(thresholdText(source, true));
    if (auto* edit = control<QLineEdit>(Controls[source].editB)) edit->setText(thresholdText(source, false));
}

void ORVI_EditAlarmmask::CmOk() {
    ControlsToRecord();
    // The copy replaces the lent record whole, and the dialog closes with IDOK in every case.
    if (record_) *record_ = copy_;
    CloseWindow(IDOK);
}

}  // namespace tavrel
